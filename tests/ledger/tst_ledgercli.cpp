// speaker-ledger as the line's staff use it, against a real server.
#include "../common/ledgerserver.h"
#include "ledgerconnection.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

const QByteArray LteHeader = "DeviceName,IMEI,ICCID,IMSI,Production time,\n";
const QByteArray WifiHeader = "DeviceName,MAC,Production time,\n";

QByteArray lteLine(const char *number, const char *imei, const char *time)
{
    return QByteArray("\"\t") + number + "\",\"\t" + imei + "\",\"\t8986\",\"\t4600\",2025" +
           "\xE5\xB9\xB4" + "03" + "\xE6\x9C\x88" + "05" + "\xE6\x97\xA5 " + time + ",\n";
}

QByteArray wifiLine(const char *number, const char *mac, const char *time)
{
    // As a Chinese Windows PC writes the date (GBK).
    return QByteArray("\"\t") + number + "\",\"\t" + mac + "\",2025" + "\xC4\xEA" + "03" +
           "\xD4\xC2" + "05" + "\xC8\xD5 " + time + ",\n";
}

} // namespace

class TestLedgerCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void usage_data();
    void usage();
    void importListExport();
    void unreadableFileStoresNothing();
    void exitCodes_data();
    void exitCodes();
    void passwordHiddenFromProcessList();
    void renumberFromTheConsole();

private:
    Run run(const QStringList &args, const QByteArray &ledger = QByteArray());
    QString writeFile(const QString &name, const QByteArray &content);
    QString freshDatabase();

    TestLedgerServer m_server;
    QTemporaryDir m_files;
    int m_databases = 0;
};

void TestLedgerCli::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestLedgerCli::cleanupTestCase()
{
    m_server.stop();
}

Run TestLedgerCli::run(const QStringList &args, const QByteArray &ledger)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SPEAKER_LEDGER"));
    if (!ledger.isEmpty())
        env.insert(QStringLiteral("SPEAKER_LEDGER"), QString::fromUtf8(ledger));
    env.insert(QStringLiteral("SPEAKER_STATION"), QStringLiteral("line-3"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SPEAKER_LEDGER_PROGRAM), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString TestLedgerCli::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_files.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QString TestLedgerCli::freshDatabase()
{
    return m_server.createDatabase(QStringLiteral("cli%1").arg(++m_databases));
}

void TestLedgerCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: speaker-ledger";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "speaker-ledger 1.0";
    QTest::newRow("no command") << QStringList{} << 1 << "no command given";
    QTest::newRow("unknown command") << QStringList{"purge"} << 1 << "unknown command \"purge\"";
    QTest::newRow("unknown option") << QStringList{"--force", "init"} << 1 << "force";
    QTest::newRow("no ledger") << QStringList{"init"} << 1 << "use --db or set SPEAKER_LEDGER";
    QTest::newRow("import without files")
        << QStringList{"--db", "host=/x", "import"} << 1 << "at least one file";
    QTest::newRow("export without a day")
        << QStringList{"--db", "host=/x", "export"} << 1 << "--day YYYY-MM-DD";
    QTest::newRow("export of no real day")
        << QStringList{"--db", "host=/x", "export", "--day", "2025-02-30"} << 1 << "--day";
    QTest::newRow("files for another command")
        << QStringList{"--db", "host=/x", "duplicates", "a.csv"} << 1 << "takes no file names";
    QTest::newRow("renumber without a module")
        << QStringList{"--db", "host=/x", "renumber", "--number", "A1"} << 1
        << "renumber needs --module ID and --number NUMBER";
    QTest::newRow("malformed connection string")
        << QStringList{"--db", "host", "init"} << 1 << "connection string is not understood";
}

void TestLedgerCli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    if (exitCode == 1)
        QVERIFY(r.err.endsWith(QLatin1String("Try speaker-ledger --help.\n")));
}

void TestLedgerCli::importListExport()
{
    const QByteArray db = freshDatabase().toUtf8();
    QCOMPARE(run({"init"}, db).exitCode, 0);

    // Two stations' files: station A's 4G file with its header, station B's
    // without (it existed empty), and a WiFi file in GBK.
    const QString a = writeFile("a.csv", LteHeader + lteLine("SMS1", "861", "10:00:00") +
                                             lteLine("SMS2", "862", "10:00:05"));
    const QString b =
        writeFile("b.csv", lteLine("SMS1", "869", "11:00:00") + lteLine("SMS3", "862", "11:00:05"));
    const QString w =
        writeFile("w.csv", WifiHeader + wifiLine("W1", "1C:2B:3A:4D:5E:6F", "12:00:00"));

    Run r = run({"import", "--station", "A", a, w}, db);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(a + ": 2 records: 2 new, 0 repeated, 0 already in the ledger, 0 "
                                "duplicates"),
             qPrintable(r.out));
    QVERIFY(r.out.contains(w + ": 1 records: 1 new"));
    // Imported again: nothing twice.
    r = run({"import", "--station", "A", a}, db);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("2 already in the ledger"));

    // The station defaults to SPEAKER_STATION.
    r = run({"import", b}, db);
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.out.contains(b + ":1: number SMS1 already held by module 861 (station A, "
                                "2025-03-05 10:00:00)"),
             qPrintable(r.out));
    QVERIFY(r.out.contains(b + ":2: module 862 already numbered SMS2 (station A, 2025-03-05 "
                               "10:00:05)"));

    r = run({"duplicates"}, db);
    QCOMPARE(r.exitCode, 5);
    QCOMPARE(r.out,
             QStringLiteral("number SMS1: module 861 at A 2025-03-05 10:00:00; module 869 at "
                            "line-3 2025-03-05 11:00:00\n"
                            "module 862: number SMS2 at A 2025-03-05 10:00:05; number SMS3 at "
                            "line-3 2025-03-05 11:00:05\n"));

    r = run({"export", "--day", "2025-03-05"}, db);
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("device_number,module_kind,module_id,iccid,imsi,tool,"
                                         "station,produced_at,outcome"));
    QCOMPARE(lines.at(1), QStringLiteral("SMS1,imei,861,8986,4600,import,A,2025-03-05 10:00:00,"
                                         "produced"));
    QVERIFY(lines.contains(QStringLiteral("SMS1,imei,869,8986,4600,import,line-3,2025-03-05 "
                                          "11:00:00,duplicate")));
    QVERIFY(lines.contains(QStringLiteral("W1,mac,1C:2B:3A:4D:5E:6F,,,import,A,2025-03-05 "
                                          "12:00:00,produced")));
    r = run({"export", "--day", "2025-03-06"}, db);
    QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
}

void TestLedgerCli::unreadableFileStoresNothing()
{
    const QByteArray db = freshDatabase().toUtf8();
    QCOMPARE(run({"init"}, db).exitCode, 0);
    const QString good = writeFile("good.csv", LteHeader + lteLine("SMS1", "861", "10:00:00"));
    const QString bad = writeFile("bad.csv", LteHeader + "SMS2,862,8986,4600\n");
    Run r = run({"import", good, bad}, db);
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains(bad + ": line 2 is not a production record"), qPrintable(r.err));
    r = run({"import", good, m_files.filePath("missing.csv")}, db);
    QCOMPARE(r.exitCode, 4);
    QVERIFY(r.err.contains("missing.csv"));
    // Neither run stored the good file's record.
    r = run({"export", "--day", "2025-03-05"}, db);
    QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
}

void TestLedgerCli::exitCodes_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("no server") << "none" << QStringList{"duplicates"} << 2
                               << "cannot reach the ledger";
    QTest::newRow("no tables yet")
        << "empty" << QStringList{"duplicates"} << 3 << "run \"speaker-ledger init\"";
    QTest::newRow("tables of a newer program")
        << "newer" << QStringList{"duplicates"} << 3 << "newer than this program's";
    QTest::newRow("init over a newer schema")
        << "newer" << QStringList{"init"} << 3 << "newer than this program's";
    QTest::newRow("no duplicates") << "ready" << QStringList{"duplicates"} << 0 << "";
}

void TestLedgerCli::exitCodes()
{
    QFETCH(QString, state);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QByteArray db;
    if (state == QLatin1String("none")) {
        db = "host=" + m_files.path().toUtf8() + " password=hunter2";
    } else {
        db = freshDatabase().toUtf8();
        if (state != QLatin1String("empty"))
            QCOMPARE(run({"init"}, db).exitCode, 0);
        if (state == QLatin1String("newer")) {
            LedgerConnection c;
            QVERIFY(c.open(QString::fromUtf8(db), 10000));
            QVERIFY(c.exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES (99)")).ok);
        }
    }
    const Run r = run(args, db);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(!(r.out + r.err).contains(QLatin1String("hunter2")));
}

void TestLedgerCli::passwordHiddenFromProcessList()
{
    const QString db = freshDatabase();
    QCOMPARE(run({"init"}, db.toUtf8()).exitCode, 0);
    // The import waits on a pipe with no writer yet, after connecting: time
    // to read its arguments as a process listing does.
    const QString fifo = m_files.filePath("slow.csv");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess p;
    p.start(QStringLiteral(SPEAKER_LEDGER_PROGRAM),
            {"--db", db + QStringLiteral(" password=hunter2"), "import", fifo});
    QVERIFY(p.waitForStarted());
    const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(p.processId());
    QByteArray listed;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile f(cmdline);
            listed = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return listed.contains("import") && !listed.contains("hunter2");
        }(),
        10000);
    QFile writer(fifo);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    writer.write(LteHeader + lteLine("SMS1", "861", "10:00:00"));
    writer.close();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!listed.contains("hunter2"));
    const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY2(out.contains("1 new"), out.constData());
}

void TestLedgerCli::renumberFromTheConsole()
{
    const QByteArray db = freshDatabase().toUtf8();
    QCOMPARE(run({"init"}, db).exitCode, 0);
    const QString a = writeFile("r.csv", LteHeader + lteLine("SMS1", "861", "10:00:00") +
                                             lteLine("SMS2", "862", "10:00:05"));
    QCOMPARE(run({"import", "--station", "A", a}, db).exitCode, 0);

    Run r = run({"renumber", "--module", "861", "--number", "SMS9"}, db);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("module 861: number SMS1 (station A, 2025-03-05 10:00:00) "
                                   "replaced by SMS9\n"));
    r = run({"renumber", "--module", "862", "--number", "SMS9"}, db);
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains("number SMS9 belongs to module 861"), qPrintable(r.err));
    r = run({"renumber", "--module", "1C:2B:3A:4D:5E:6F", "--number", "SMS7"}, db);
    QCOMPARE(r.exitCode, 6);
    QVERIFY(r.err.contains("module 1C:2B:3A:4D:5E:6F is not in the ledger"));
    QCOMPARE(run({"duplicates"}, db).exitCode, 0);
}

QTEST_GUILESS_MAIN(TestLedgerCli)
#include "tst_ledgercli.moc"
