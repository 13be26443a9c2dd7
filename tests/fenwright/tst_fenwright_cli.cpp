// The fenwright program on the command line, run as a script would run it.
#include "expectedblocks.h"
#include "runfenwright.h"

#include <QtTest>

// Runs the fenwright command line in-process through RunFenwright and checks what a script would
// see: standard output, standard error and the exit code.
class TestFenwrightCli : public QObject
{
    Q_OBJECT

private slots:
    // For each scheme, feeds one device's options and names the expected nine-line block that
    // standard output must hold.
    void printsBlock_data();
    void printsBlock();
    // Feeds malformed argument lists and names the text that the error message must contain.
    void refusesBadArguments_data();
    void refusesBadArguments();
    void helpListsSchemesAndOptions();
};

namespace {

using Run = RunFenwright::Run;

// Returns the run's standard output, standard error and exit code together, so each test can check
// all three from one call.
Run runFenwright(const QStringList &arguments)
{
    return RunFenwright::run(arguments);
}

} // namespace

// One device per scheme, given as options; the blocks come from
// make_expected.py, so a wrongly mapped option shows as a wrong line.
void TestFenwrightCli::printsBlock_data()
{
    // Each row pairs an argument list with the key of its expected block in expectedBlocks().
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("block");

    // Converts from UTF-8, so that non-Latin-1 literals such as the payment secret reach the
    // program unchanged.
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("aliyun") << QStringList{s("--scheme"),        s("aliyun"),
                                           s("--product-key"),   s("a1B2c3"),
                                           s("--device-name"),   s("dev01"),
                                           s("--device-secret"), s("Q1l1D9j4D9l8R2h6R9k7")}
                            << s("aliyun worked example");
    // Uses the --option=value form, while the other rows pass the value as the next argument, so
    // both spellings are exercised.
    QTest::newRow("aliyun domain")
        << QStringList{s("--scheme=aliyun"), s("--product-key=a1B2c3"), s("--device-name=dev01"),
                       s("--device-secret=Q1l1D9j4D9l8R2h6R9k7"), s("--domain=mqtt.example.net")}
        << s("aliyun own domain");
    // The secret holds characters outside Latin-1; the expected block records how the payment
    // scheme hashes them.
    QTest::newRow("payment") << QStringList{s("--scheme"),        s("payment"),
                                            s("--product-key"),   s("k0PaY7xQ"),
                                            s("--device-name"),   s("SPK000123"),
                                            s("--device-secret"), s("秘密ab")}
                             << s("payment non-latin1 secret");
    QTest::newRow("bank") << QStringList{s("--scheme"),        s("bank"),
                                         s("--product-key"),   s("bNk42"),
                                         s("--device-name"),   s("BANK-7"),
                                         s("--device-secret"), s("zz-Top_secret")}
                          << s("bank");
    QTest::newRow("tencent") << QStringList{s("--scheme"),        s("tencent"),
                                            s("--product-id"),    s("ABCDEF1234"),
                                            s("--device-name"),   s("speaker01"),
                                            s("--device-secret"), s("MTIyGQE0Poa6CABtP5OiKc==")}
                             << s("tencent");
    // Markup and entity characters in the values must come out verbatim in the printed block.
    QTest::newRow("selfhosted") << QStringList{s("--scheme"),   s("selfhosted"),
                                               s("--server"),   s("1883,broker.example.com"),
                                               s("--topic"),    s("<b>x</b>&lt;"),
                                               s("--username"), s("u&v"),
                                               s("--password"), s("p<i>")}
                                << s("selfhosted markup");
    // Username and password are left out: the self-hosted scheme must still print its block
    // without them.
    QTest::newRow("selfhosted no login")
        << QStringList{s("--scheme"),          s("selfhosted"), s("--server"),
                       s("1883,192.168.1.10"), s("--topic"),    s("spk/0001")}
        << s("selfhosted");
    QTest::newRow("mq")
        << QStringList{s("--scheme"),           s("mq"),           s("--instance-id"),
                       s("post-cn-abc123"),     s("--client-id"),  s("GID_speaker@@@SN0001"),
                       s("--access-key-id"),    s("LTAI4Fabcdef"), s("--access-key-secret"),
                       s("AkSecret0123456789"), s("--topic"),      s("speaker/notify")}
        << s("mq");
    QTest::newRow("huawei") << QStringList{s("--scheme"),    s("huawei"),
                                           s("--server"),    s("1883,iot.example.com"),
                                           s("--device-id"), s("5f1a_SN0001"),
                                           s("--secret"),    s("pa55word")}
                            << s("huawei");
}

void TestFenwrightCli::printsBlock()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, block);
    // A misspelt block key yields an empty list, which fails the size check here rather than
    // comparing output against nothing.
    const QStringList expected = expectedBlocks().value(block);
    QCOMPARE(expected.size(), 9);

    const Run run = runFenwright(arguments);
    QCOMPARE(run.err, QString()); // no diagnostics, and never the secret
    QCOMPARE(run.exitCode, 0);
    // The nine expected lines joined by newlines, plus one trailing newline, must make up the
    // whole of standard output.
    QCOMPARE(run.out, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestFenwrightCli::refusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // what the message must name

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    QTest::newRow("missing secret")
        << QStringList{s("--scheme"), s("aliyun"),        s("--product-key"),
                       s("a"),        s("--device-name"), s("b")}
        << s("--device-secret");
    // A value given as empty after '=' must be reported exactly as if the option were absent.
    QTest::newRow("empty secret counts as missing")
        << QStringList{s("--scheme"),      s("bank"), s("--product-key"),   s("a"),
                       s("--device-name"), s("b"),    s("--device-secret=")}
        << s("--device-secret");
    QTest::newRow("tencent without product id")
        << QStringList{s("--scheme"), s("tencent"),         s("--device-name"),
                       s("b"),        s("--device-secret"), s("QUJD")}
        << s("--product-id");
    QTest::newRow("selfhosted without topic")
        << QStringList{s("--scheme"), s("selfhosted"), s("--server"),
                       s("1883,h"),   s("--username"), s("u")}
        << s("--topic");
    QTest::newRow("mq without access key secret")
        << QStringList{s("--scheme"),    s("mq"), s("--instance-id"),   s("i"),
                       s("--client-id"), s("c"),  s("--access-key-id"), s("k"),
                       s("--topic"),     s("t")}
        << s("--access-key-secret");
    // With several required options missing, the message must name them all in this order,
    // comma-separated.
    QTest::newRow("huawei without anything")
        << QStringList{s("--scheme"), s("huawei")} << s("--server, --device-id, --secret");
    QTest::newRow("no scheme") << QStringList{s("--device-name"), s("x")} << s("--scheme");
    // The expected text is "scheme" without dashes, so a message that names the option in either
    // form passes.
    QTest::newRow("scheme without value") << QStringList{s("--scheme")} << s("scheme");
    QTest::newRow("unknown scheme") << QStringList{s("--scheme"), s("azure")} << s("azure");
    // The unknown option takes a value, so the value cannot be what triggers the refusal.
    QTest::newRow("unknown option")
        << QStringList{s("--scheme"), s("huawei"), s("--bogus"), s("1")} << s("bogus");
    // An option of another scheme is most likely a mix-up, not something to
    // ignore silently.
    QTest::newRow("option of another scheme")
        << QStringList{s("--scheme"),        s("tencent"), s("--product-key"), s("a"),
                       s("--product-id"),    s("p"),       s("--device-name"), s("b"),
                       s("--device-secret"), s("QUJD")}
        << s("--product-key");
    // Every option here is valid for huawei; only the trailing positional argument is at fault.
    QTest::newRow("stray argument")
        << QStringList{s("--scheme"), s("huawei"),   s("--server"), s("1883,h"), s("--device-id"),
                       s("d"),        s("--secret"), s("s"),        s("extra")}
        << s("extra");
    // Scripts read one value per line.
    QTest::newRow("line break in a value")
        << QStringList{s("--scheme"), s("selfhosted"), s("--server"),
                       s("1883,h"),   s("--topic"),    s("a\nPassword:x")}
        << s("--topic");
}

void TestFenwrightCli::refusesBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    const Run run = runFenwright(arguments);
    // The failing exit code is shown if the check fails; any positive code is accepted.
    QVERIFY2(run.exitCode > 0, qPrintable(QString::number(run.exitCode)));
    // Nothing may reach standard output on failure, so a script never reads a partial block.
    QCOMPARE(run.out, QString());
    // On failure, standard error is printed so the actual message can be seen.
    QVERIFY2(run.err.contains(named), qPrintable(run.err));
}

void TestFenwrightCli::helpListsSchemesAndOptions()
{
    // Help must succeed with exit code 0 and go to standard output, which is where the words are
    // searched for.
    const Run run = runFenwright({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    // All seven scheme names and every scheme option must be mentioned; a scheme or option added
    // later also has to be added here.
    const QStringList mentioned = {
        "aliyun",        "payment",         "bank",
        "tencent",       "selfhosted",      "mq",
        "huawei",        "--scheme",        "--product-key",
        "--device-name", "--device-secret", "--domain",
        "--product-id",  "--server",        "--topic",
        "--username",    "--password",      "--instance-id",
        "--client-id",   "--access-key-id", "--access-key-secret",
        "--device-id",   "--secret",
    };
    for (const QString &word : mentioned)
        QVERIFY2(run.out.contains(word), qPrintable(word));
}

QTEST_GUILESS_MAIN(TestFenwrightCli)
#include "tst_fenwright_cli.moc"
