// Batch mode through the fenwright program, run as a script would run it:
// relative paths, options beside the file, exit status and standard error.
#include "batchtesttools.h"
#include "expectedrows.h"
#include "runfenwright.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace BatchTestTools;

class TestFenwrightBatchCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesDatabase_data();
    void writesDatabase();
    void refuses_data();
    void refuses();
    void helpDescribesBatchMode();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

using Run = RunFenwright::Run;

// No display: the program must not need one in batch mode either.
Run runFenwright(const QString &workingDirectory, const QStringList &arguments)
{
    return RunFenwright::run(arguments, workingDirectory);
}

QStringList optionArguments(const QStringList &options)
{
    QStringList arguments;
    for (const QString &option : options)
        arguments << QStringLiteral("--") + option;
    return arguments;
}

} // namespace

void TestFenwrightBatchCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Options that apply to every device, some with commas of their own.
void TestFenwrightBatchCli::writesDatabase_data()
{
    QTest::addColumn<QString>("batch");
    for (const char *name : {"aliyun domain", "tencent", "selfhosted shared server",
                             "selfhosted credential store file", "mq", "huawei server per device"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFenwrightBatchCli::writesDatabase()
{
    QFETCH(QString, batch);
    const BatchCase c = expectedBatches().value(batch);
    QVERIFY(!c.rows.isEmpty());
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("in.csv")),
                      csvBytes(c.lines, QStringLiteral("\r\n"), true)));

    const Run run = runFenwright(m_dir->path(), QStringList{QStringLiteral("--scheme"), c.scheme,
                                                            QStringLiteral("--csv=in.csv"),
                                                            QStringLiteral("--db=out.db")} +
                                                    optionArguments(c.options));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(readTable(m_dir->filePath(QStringLiteral("out.db"))).rows, c.rows);
}

void TestFenwrightBatchCli::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named"); // what standard error must name

    const QStringList aliyun = {QStringLiteral("--scheme"), QStringLiteral("aliyun")};
    const QString csv = QStringLiteral("--csv=in.csv");
    const QString db = QStringLiteral("--db=out.db");
    QTest::newRow("bad line") << aliyun + QStringList{csv, db} << 2
                              << "in.csv:3: DeviceSecret is empty";
    QTest::newRow("no such file") << aliyun + QStringList{QStringLiteral("--csv=none.csv"), db} << 2
                                  << "cannot read none.csv";
    // A line without end: refused after a bounded read, not loaded whole.
    QTest::newRow("endless line") << aliyun + QStringList{QStringLiteral("--csv=/dev/zero"), db}
                                  << 2 << "/dev/zero:1: the line is longer than 1048576 bytes";
    QTest::newRow("file without database") << aliyun + QStringList{csv} << 1 << "--db";
    QTest::newRow("database without file") << aliyun + QStringList{db} << 1 << "--csv";
    QTest::newRow("no scheme") << QStringList{csv, db} << 1 << "--scheme";
    QTest::newRow("option of another scheme")
        << aliyun + QStringList{csv, db, QStringLiteral("--product-id=P1")} << 1
        << "--product-id does not apply to scheme aliyun";
}

// Whatever went wrong, no database and nothing on standard output.
void TestFenwrightBatchCli::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("in.csv")),
                      "QRCode,DeviceName,DeviceSecret,ProductKey\n"
                      "SPK0001,dev01,secret01,a1B2c3\n"
                      "SPK0002,dev02,,a1B2c3\n"));

    const Run run = runFenwright(m_dir->path(), arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(named), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(filesIn(m_dir->path()), QStringList{QStringLiteral("in.csv")});
}

void TestFenwrightBatchCli::helpDescribesBatchMode()
{
    const Run run = runFenwright(m_dir->path(), {QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    for (const char *word : {"--csv", "--db", "MQTT", "QRcode,server,username,password,clientid",
                             "device number,DeviceName,DeviceSecret,ProductKey",
                             "DeviceName,DevicePSK,ProductID,device number",
                             "QRCode,server,port,username,password,topic", "port"})
        QVERIFY2(run.out.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestFenwrightBatchCli)
#include "tst_fenwright_batch_cli.moc"
