// The two programs that serve Fenwright's command line: the console program
// fenwright-cli and the window program fenwright run with arguments. Both
// must give a script the same thing; only the window program adds its note.
#include "batchtesttools.h"
#include "runfenwright.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace BatchTestTools;

class TestFenwrightPrograms : public QObject
{
    Q_OBJECT

private slots:
    void sameCommandLine_data();
    void sameCommandLine();
    void consoleProgramNeedsNoWindowLibraries_data();
    void consoleProgramNeedsNoWindowLibraries();
};

namespace {

using Run = RunFenwright::Run;

const QString ConsoleProgram = QStringLiteral(FENWRIGHT_EXECUTABLE);
const QString WindowProgram = QStringLiteral(FENWRIGHT_WINDOW_EXECUTABLE);
const QString Note = QStringLiteral(
    "fenwright: the command line has its own console program: fenwright-cli (same options)\n");
const QString CredentialFile = QStringLiteral("in.csv");
const QString Database = QStringLiteral("out.db");

// A run in a directory of its own holding the credential file, with what it
// left in the profile database.
struct ProgramRun
{
    Run run;
    TableContents table;
};

ProgramRun runIn(const QString &program, const QStringList &arguments, const QByteArray &csv)
{
    ProgramRun result;
    QTemporaryDir dir;
    if (!dir.isValid() || (!csv.isEmpty() && !writeFile(dir.filePath(CredentialFile), csv)))
        return result;
    result.run = RunFenwright::runProgram(program, arguments, dir.path());
    // The usage line names the program as it was started.
    result.run.out.replace(program, QStringLiteral("PROGRAM"));
    result.table = readTable(dir.filePath(Database));
    return result;
}

} // namespace

void TestFenwrightPrograms::sameCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("exitCode");
    // What the console program must give, so that two runs that both fail
    // to do anything cannot pass as alike: standard output or not, and rows.
    QTest::addColumn<bool>("prints");
    QTest::addColumn<int>("rows");

    const QByteArray header = "QRCode,DeviceName,DeviceSecret,ProductKey\n";
    const QStringList batch = {QStringLiteral("--scheme=aliyun"),
                               QStringLiteral("--csv=") + CredentialFile,
                               QStringLiteral("--db=") + Database};
    QTest::newRow("scheme")
        << QStringList{QStringLiteral("--scheme"),        QStringLiteral("aliyun"),
                       QStringLiteral("--product-key"),   QStringLiteral("a1B2c3"),
                       QStringLiteral("--device-name"),   QStringLiteral("dev01"),
                       QStringLiteral("--device-secret"), QStringLiteral("秘密ab")}
        << QByteArray() << 0 << true << 0;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << QByteArray() << 0 << true
                          << 0;
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << QByteArray() << 0
                             << true << 0;
    QTest::newRow("unknown scheme")
        << QStringList{QStringLiteral("--scheme"), QStringLiteral("azure")} << QByteArray() << 1
        << false << 0;
    QTest::newRow("batch file") << batch
                                << header + "SPK0001,dev01,secret01,a1B2c3\n"
                                            "SPK0002,dev02,secret02,a1B2c3\n"
                                << 0 << false << 2;
    QTest::newRow("batch file with a bad line") << batch
                                                << header + "SPK0001,dev01,secret01,a1B2c3\n"
                                                            "SPK0002,dev02,,a1B2c3\n"
                                                << 2 << false << 0;
}

// Standard output, exit code and database alike; standard error alike but
// for the window program's note, which comes once, first.
void TestFenwrightPrograms::sameCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, csv);
    QFETCH(int, exitCode);
    QFETCH(bool, prints);
    QFETCH(int, rows);

    const ProgramRun console = runIn(ConsoleProgram, arguments, csv);
    const ProgramRun window = runIn(WindowProgram, arguments, csv);
    QCOMPARE(console.run.exitCode, exitCode);
    QCOMPARE(window.run.exitCode, exitCode);
    QCOMPARE(window.run.out, console.run.out);
    QCOMPARE(!console.run.out.isEmpty(), prints);
    QCOMPARE(console.table.rows.size(), rows);
    QCOMPARE(window.table.rows, console.table.rows);
    QCOMPARE(window.table.columns, console.table.columns);
    QVERIFY2(!console.run.err.contains(Note), qPrintable(console.run.err));
    QCOMPARE(window.run.err, Note + console.run.err);
}

void TestFenwrightPrograms::consoleProgramNeedsNoWindowLibraries_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("windowLibraries");
    QTest::newRow("fenwright-cli") << ConsoleProgram << false;
    // Shows that the check sees the libraries where they are.
    QTest::newRow("fenwright") << WindowProgram << true;
}

// The libraries the dynamic loader maps for the program itself (its ELF
// NEEDED entries): a console program that named Qt Gui or Widgets would pay
// for loading them on every run.
void TestFenwrightPrograms::consoleProgramNeedsNoWindowLibraries()
{
#ifndef Q_OS_LINUX
    QSKIP("reads ELF dynamic sections");
#else
    QFETCH(QString, program);
    QFETCH(bool, windowLibraries);

    // readelf: "(NEEDED)  Shared library: [libQt6Core.so.6]";
    // objdump -p: "  NEEDED  libQt6Core.so.6".
    QString tool = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    QStringList arguments{QStringLiteral("-d"), program};
    QRegularExpression entry(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    if (tool.isEmpty()) {
        tool = QStandardPaths::findExecutable(QStringLiteral("objdump"));
        arguments = QStringList{QStringLiteral("-p"), program};
        entry.setPattern(QStringLiteral("^\\s*NEEDED\\s+(\\S+)"));
    }
    if (tool.isEmpty())
        QSKIP("neither readelf nor objdump found");

    QProcess dump;
    dump.start(tool, arguments);
    QVERIFY(dump.waitForFinished(RunFenwright::TimeoutMs));
    QCOMPARE(dump.exitCode(), 0);
    QStringList needed;
    for (const QString &line : QString::fromLocal8Bit(dump.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            needed << match.captured(1);
    }
    const QRegularExpression core(QStringLiteral("Qt\\dCore"));
    if (needed.filter(core).isEmpty())
        QSKIP("Qt is linked statically");
    const QRegularExpression window(QStringLiteral("Qt\\d(Gui|Widgets)"));
    QVERIFY2(needed.filter(window).isEmpty() != windowLibraries,
             qPrintable(needed.join(QStringLiteral(", "))));
#endif
}

QTEST_GUILESS_MAIN(TestFenwrightPrograms)
#include "tst_fenwright_programs.moc"
