// The ledger's claims, schema and lists against a real PostgreSQL server.
#include "../common/ledgerserver.h"
#include "ledger.h"
#include "ledgerconnection.h"
#include "ledgerstation.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const QDateTime Start(QDate(2025, 3, 5), QTime(10, 0, 0));

// "A SMS1 M1 imei 0": station, number, module, kind, seconds after Start.
LedgerRecord recordFrom(const QString &step)
{
    const QStringList f = step.split(QLatin1Char(' '));
    LedgerRecord r;
    r.station = f.value(0);
    r.deviceNumber = f.value(1);
    r.moduleId = f.value(2);
    r.module =
        f.value(3) == QLatin1String("mac") ? LedgerRecord::Module::Mac : LedgerRecord::Module::Imei;
    r.producedAt = Start.addSecs(f.value(4).toInt());
    r.tool = QStringLiteral("dunmere");
    r.iccid = QStringLiteral("8986");
    r.imsi = QStringLiteral("4600");
    return r;
}

QString outcomeName(Ledger::Outcome o)
{
    switch (o) {
    case Ledger::Outcome::Claimed:
        return QStringLiteral("claimed");
    case Ledger::Outcome::Repeated:
        return QStringLiteral("repeated");
    case Ledger::Outcome::AlreadyRecorded:
        return QStringLiteral("recorded");
    case Ledger::Outcome::NumberTaken:
        return QStringLiteral("number_taken");
    case Ledger::Outcome::ModuleNumbered:
        return QStringLiteral("module_numbered");
    case Ledger::Outcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

class TestLedger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void claims_data();
    void claims();
    void uncommittedClaimLeavesNothing();
    void racingStationsOneWins_data();
    void racingStationsOneWins();
    void storedDuplicatesAreListed();
    void sameSecondTwiceIsTwoRecords();
    void renumbering();
    void schemaVersions();
    void severalStationsInitAtOnce();
    void unreachableServer();
    void serverGoneMidConnection();
    void redacted_data();
    void redacted();
    void stationSettings_data();
    void stationSettings();

private:
    // A new database with the ledger's schema; its connection string.
    QString freshLedger();

    TestLedgerServer m_server;
    LedgerConnection m_admin;
    int m_databases = 0;
};

void TestLedger::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_admin.open(m_server.conninfo(), 10000, &error), qPrintable(error));
}

void TestLedger::cleanupTestCase()
{
    m_admin.close();
    m_server.stop();
}

QString TestLedger::freshLedger()
{
    const QString name = QStringLiteral("ledger%1").arg(++m_databases);
    const auto created = m_admin.exec(QStringLiteral("CREATE DATABASE ") + name);
    if (!created.ok)
        qWarning() << created.error;
    const QString conninfo = m_server.conninfo(name);
    LedgerConnection db;
    QString error;
    if (!db.open(conninfo, 10000, &error) || !Ledger(&db).init(&error))
        qWarning() << "init failed:" << error;
    return conninfo;
}

void TestLedger::claims_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("outcomes");
    // The holder named for the last step: "number module station".
    QTest::addColumn<QString>("holder");

    QTest::newRow("free number and module")
        << QStringList{"A SMS1 M1 imei 0"} << QStringList{"claimed"} << QString();
    QTest::newRow("the same speaker set again")
        << QStringList{"A SMS1 M1 imei 0", "A SMS1 M1 imei 30"}
        << QStringList{"claimed", "repeated"} << QString("SMS1 M1 A");
    QTest::newRow("the same record sent again")
        << QStringList{"A SMS1 M1 imei 0", "A SMS1 M1 imei 0"} << QStringList{"claimed", "recorded"}
        << QString();
    QTest::newRow("number on another module, another station")
        << QStringList{"A SMS1 M1 imei 0", "B SMS1 M2 imei 5"}
        << QStringList{"claimed", "number_taken"} << QString("SMS1 M1 A");
    QTest::newRow("module already numbered")
        << QStringList{"A SMS1 M1 imei 0", "B SMS2 M1 imei 5"}
        << QStringList{"claimed", "module_numbered"} << QString("SMS1 M1 A");
    QTest::newRow("number and module both held: the number is named")
        << QStringList{"A SMS1 M1 imei 0", "A SMS2 M2 imei 1", "B SMS1 M2 imei 5"}
        << QStringList{"claimed", "claimed", "number_taken"} << QString("SMS1 M1 A");
    QTest::newRow("a refused claim holds nothing")
        << QStringList{"A SMS1 M1 imei 0", "B SMS1 M2 imei 5", "B SMS2 M2 imei 6"}
        << QStringList{"claimed", "number_taken", "claimed"} << QString();
    QTest::newRow("an IMEI and a MAC of the same text are two modules")
        << QStringList{"A SMS1 X1 imei 0", "A SMS2 X1 mac 1"} << QStringList{"claimed", "claimed"}
        << QString();
    QTest::newRow("numbers differing in case are two numbers")
        << QStringList{"A SMS1 M1 imei 0", "A sms1 M2 imei 1"} << QStringList{"claimed", "claimed"}
        << QString();
}

void TestLedger::claims()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, holder);
    LedgerConnection db;
    QVERIFY(db.open(freshLedger(), 10000));
    Ledger ledger(&db);
    Ledger::Claim last;
    for (int i = 0; i < steps.size(); ++i) {
        last = ledger.beginClaim(recordFrom(steps.at(i)));
        QVERIFY2(last.outcome != Ledger::Outcome::Failed, qPrintable(last.error));
        QCOMPARE(outcomeName(last.outcome), outcomes.at(i));
        if (last.accepted())
            QVERIFY(ledger.commit());
    }
    if (!holder.isEmpty()) {
        const QStringList h = holder.split(QLatin1Char(' '));
        QCOMPARE(last.holder.deviceNumber, h.at(0));
        QCOMPARE(last.holder.moduleId, h.at(1));
        QCOMPARE(last.holder.station, h.at(2));
        QCOMPARE(last.holder.producedAt, Start);
    }
    // A refused claim leaves no row; every accepted one (but a resent
    // record) leaves exactly one.
    const int expectedRows =
        int(outcomes.count(QStringLiteral("claimed")) + outcomes.count(QStringLiteral("repeated")));
    const auto rows = db.exec(QStringLiteral("SELECT count(*) FROM production"));
    QCOMPARE(rows.rows.value(0).value(0).toInt(), expectedRows);
}

void TestLedger::uncommittedClaimLeavesNothing()
{
    const QString conninfo = freshLedger();
    LedgerConnection dying;
    QVERIFY(dying.open(conninfo, 10000));
    Ledger first(&dying);
    QCOMPARE(first.beginClaim(recordFrom(QStringLiteral("A SMS1 M1 imei 0"))).outcome,
             Ledger::Outcome::Claimed);
    // The station dies before its record line is written: the server ends
    // the transaction with the connection.
    dying.close();

    LedgerConnection db;
    QVERIFY(db.open(conninfo, 10000));
    QTRY_COMPARE(db.exec(QStringLiteral("SELECT count(*) FROM production")).rows.value(0).value(0),
                 QStringLiteral("0"));
    Ledger other(&db);
    QCOMPARE(other.beginClaim(recordFrom(QStringLiteral("B SMS1 M2 imei 1"))).outcome,
             Ledger::Outcome::Claimed);
    QVERIFY(other.commit());
}

void TestLedger::racingStationsOneWins_data()
{
    QTest::addColumn<bool>("firstCommits");
    QTest::addColumn<QString>("secondOutcome");
    QTest::newRow("first commits: second refused") << true << QString("number_taken");
    QTest::newRow("first dies: second wins") << false << QString("claimed");
}

void TestLedger::racingStationsOneWins()
{
    QFETCH(bool, firstCommits);
    QFETCH(QString, secondOutcome);
    const QString conninfo = freshLedger();
    LedgerConnection a;
    QVERIFY(a.open(conninfo, 10000));
    Ledger first(&a);
    QCOMPARE(first.beginClaim(recordFrom(QStringLiteral("A SMS1 M1 imei 0"))).outcome,
             Ledger::Outcome::Claimed);

    // The second station claims the same number while the first is between
    // its claim and its commit: it waits for the first to finish.
    std::atomic<bool> done{false};
    Ledger::Outcome second = Ledger::Outcome::Failed;
    struct Joined : std::thread
    {
        using std::thread::thread;
        ~Joined()
        {
            if (joinable())
                join();
        }
    };
    Joined other([&] {
        LedgerConnection b;
        if (b.open(conninfo, 10000)) {
            Ledger ledger(&b);
            const Ledger::Claim c =
                ledger.beginClaim(recordFrom(QStringLiteral("B SMS1 M2 imei 1")));
            second = c.outcome;
            if (c.accepted())
                ledger.commit();
        }
        done = true;
    });
    // Still waiting while the first holds its claim open.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_admin.exec(QStringLiteral(
                         "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"))
                .rows.value(0)
                .value(0)
                .toInt() == 1,
        10000);
    QVERIFY(!done);
    if (firstCommits)
        QVERIFY(first.commit());
    else
        a.close();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    other.join();
    QCOMPARE(outcomeName(second), secondOutcome);
}

void TestLedger::storedDuplicatesAreListed()
{
    LedgerConnection db;
    QVERIFY(db.open(freshLedger(), 10000));
    Ledger ledger(&db);
    // Three stations' files sent after an outage: the records are facts,
    // kept even when they conflict. Station C numbering M2 again mends B's
    // duplicate (M2 was nobody's current module), which the list still
    // shows.
    const QStringList steps = {"A SMS1 M1 imei 0", "B SMS1 M2 imei 10", "C SMS9 M2 imei 20",
                               "A SMS2 M3 imei 30", "A SMS2 M3 imei 40"};
    const QStringList expected = {"claimed", "number_taken", "claimed", "claimed", "repeated"};
    for (int i = 0; i < steps.size(); ++i)
        QCOMPARE(outcomeName(ledger.store(recordFrom(steps.at(i))).outcome), expected.at(i));
    // Sent once more, nothing changes.
    for (const QString &step : steps)
        QCOMPARE(ledger.store(recordFrom(step)).outcome, Ledger::Outcome::AlreadyRecorded);

    bool ok = false;
    const QVector<Ledger::Conflict> conflicts = ledger.duplicates(nullptr, &ok);
    QVERIFY(ok);
    QCOMPARE(conflicts.size(), 2);
    QCOMPARE(conflicts.at(0).kind, Ledger::Conflict::Kind::Number);
    QCOMPARE(conflicts.at(0).value, QStringLiteral("SMS1"));
    QCOMPARE(conflicts.at(0).holders.size(), 2);
    QCOMPARE(conflicts.at(0).holders.at(0).moduleId, QStringLiteral("M1"));
    QCOMPARE(conflicts.at(0).holders.at(1).moduleId, QStringLiteral("M2"));
    QCOMPARE(conflicts.at(0).holders.at(1).station, QStringLiteral("B"));
    QCOMPARE(conflicts.at(0).holders.at(1).producedAt, Start.addSecs(10));
    QCOMPARE(conflicts.at(1).kind, Ledger::Conflict::Kind::Module);
    QCOMPARE(conflicts.at(1).value, QStringLiteral("M2"));
    QCOMPARE(conflicts.at(1).holders.at(0).deviceNumber, QStringLiteral("SMS1"));
    QCOMPARE(conflicts.at(1).holders.at(1).deviceNumber, QStringLiteral("SMS9"));

    const QVector<Ledger::DayRow> day = ledger.day(Start.date(), nullptr, &ok);
    QVERIFY(ok);
    QCOMPARE(day.size(), steps.size());
    QCOMPARE(day.at(1).outcome, QStringLiteral("duplicate"));
    QCOMPARE(day.at(4).outcome, QStringLiteral("repeated"));
    QVERIFY(ledger.day(Start.date().addDays(1), nullptr, &ok).isEmpty());
    QVERIFY(ok);
}

void TestLedger::sameSecondTwiceIsTwoRecords()
{
    LedgerConnection db;
    QVERIFY(db.open(freshLedger(), 10000));
    Ledger ledger(&db);
    // A speaker set twice within one second: two identical lines.
    ProductionRecord::Entry line;
    line.values = QStringList{"SMS1", "M1", "8986", "4600"};
    line.when = Start;
    const QVector<LedgerRecord> records = LedgerRecord::fromFile(
        {line, line}, ProductionRecord::Kind::Lte, QStringLiteral("A"), QStringLiteral("dunmere"));
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0).key() != records.at(1).key());
    QCOMPARE(ledger.store(records.at(0)).outcome, Ledger::Outcome::Claimed);
    QCOMPARE(ledger.store(records.at(1)).outcome, Ledger::Outcome::Repeated);
    // Sent again after an outage: still two.
    QCOMPARE(ledger.store(records.at(0)).outcome, Ledger::Outcome::AlreadyRecorded);
    QCOMPARE(ledger.store(records.at(1)).outcome, Ledger::Outcome::AlreadyRecorded);
    QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM production")).rows.value(0).value(0),
             QStringLiteral("2"));
}

void TestLedger::renumbering()
{
    LedgerConnection db;
    QVERIFY(db.open(freshLedger(), 10000));
    Ledger ledger(&db);
    auto claim = [&](const char *step) {
        const Ledger::Claim c = ledger.beginClaim(recordFrom(QLatin1String(step)));
        if (c.accepted())
            ledger.commit();
        return outcomeName(c.outcome);
    };
    QCOMPARE(claim("A SMS1 M1 imei 0"), QStringLiteral("claimed"));
    // The label was wrong: M1 is SMS2 from now on, and SMS1 is free.
    const QDateTime later = Start.addSecs(60);
    Ledger::Renumbering r =
        ledger.renumber(LedgerRecord::Module::Imei, QStringLiteral("M1"), QStringLiteral("SMS2"),
                        QStringLiteral("office"), later);
    QCOMPARE(r.outcome, Ledger::Renumbering::Done);
    QCOMPARE(r.holder.deviceNumber, QStringLiteral("SMS1"));
    QCOMPARE(claim("B SMS1 M2 imei 70"), QStringLiteral("claimed"));
    QCOMPARE(claim("A SMS2 M1 imei 80"), QStringLiteral("repeated"));
    QCOMPARE(claim("A SMS3 M1 imei 90"), QStringLiteral("module_numbered"));
    // Not onto a number another module holds; not for a module never made.
    r = ledger.renumber(LedgerRecord::Module::Imei, QStringLiteral("M1"), QStringLiteral("SMS1"),
                        QStringLiteral("office"), later.addSecs(1));
    QCOMPARE(r.outcome, Ledger::Renumbering::NumberTaken);
    QCOMPARE(r.holder.moduleId, QStringLiteral("M2"));
    r = ledger.renumber(LedgerRecord::Module::Imei, QStringLiteral("M9"), QStringLiteral("SMS9"),
                        QStringLiteral("office"), later.addSecs(2));
    QCOMPARE(r.outcome, Ledger::Renumbering::UnknownModule);
    r = ledger.renumber(LedgerRecord::Module::Imei, QStringLiteral("M1"), QStringLiteral("SMS2"),
                        QStringLiteral("office"), later.addSecs(3));
    QCOMPARE(r.outcome, Ledger::Renumbering::Unchanged);
    // A deliberate change is no duplicate; the history stays.
    bool ok = false;
    QVERIFY(ledger.duplicates(nullptr, &ok).isEmpty());
    QVERIFY(ok);
    QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM production WHERE module_id = 'M1'"))
                 .rows.value(0)
                 .value(0),
             QStringLiteral("3"));
}

void TestLedger::schemaVersions()
{
    const QString name = QStringLiteral("schema%1").arg(++m_databases);
    QVERIFY(m_admin.exec(QStringLiteral("CREATE DATABASE ") + name).ok);
    LedgerConnection db;
    QVERIFY(db.open(m_server.conninfo(name), 10000));
    Ledger ledger(&db);
    QCOMPARE(ledger.schemaVersion(), 0);
    QVERIFY(ledger.beginClaim(recordFrom(QStringLiteral("A SMS1 M1 imei 0"))).outcome ==
            Ledger::Outcome::Failed);
    QString error;
    QVERIFY2(ledger.init(&error), qPrintable(error));
    QCOMPARE(ledger.schemaVersion(), Ledger::SchemaVersion);
    QVERIFY(ledger.init(&error));
    // A ledger made by the first version is upgraded in place, its rows
    // kept.
    QVERIFY(ledger.store(recordFrom(QStringLiteral("A SMS1 M1 imei 0"))).accepted());
    QVERIFY(db.exec(QStringLiteral("DELETE FROM ledger_schema WHERE version > 1")).ok);
    QVERIFY(db.exec(QStringLiteral("DROP FUNCTION ledger_renumber")).ok);
    QCOMPARE(ledger.schemaVersion(), 1);
    QVERIFY2(ledger.init(&error), qPrintable(error));
    QCOMPARE(ledger.schemaVersion(), Ledger::SchemaVersion);
    QCOMPARE(ledger
                 .renumber(LedgerRecord::Module::Imei, QStringLiteral("M1"), QStringLiteral("SMS2"),
                           QStringLiteral("A"), Start)
                 .outcome,
             Ledger::Renumbering::Done);
    // A ledger upgraded by a newer program is left alone.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES (99)")).ok);
    QVERIFY(!ledger.init(&error));
    QVERIFY2(error.contains(QLatin1String("version 99")), qPrintable(error));
}

void TestLedger::severalStationsInitAtOnce()
{
    const QString name = QStringLiteral("together%1").arg(++m_databases);
    QVERIFY(m_admin.exec(QStringLiteral("CREATE DATABASE ") + name).ok);
    const QString conninfo = m_server.conninfo(name);
    std::atomic<int> succeeded{0};
    std::vector<std::thread> stations;
    for (int i = 0; i < 4; ++i) {
        stations.emplace_back([&] {
            LedgerConnection db;
            QString error;
            if (db.open(conninfo, 10000, &error) && Ledger(&db).init(&error))
                ++succeeded;
            else
                qWarning() << error;
        });
    }
    for (std::thread &t : stations)
        t.join();
    QCOMPARE(succeeded.load(), 4);
    LedgerConnection db;
    QVERIFY(db.open(conninfo, 10000));
    QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM ledger_schema")).rows.value(0).value(0),
             QString::number(Ledger::SchemaVersion));
}

void TestLedger::unreachableServer()
{
    QTemporaryDir empty;
    LedgerConnection db;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!db.open(QStringLiteral("host=%1 user=ledger password=hunter2").arg(empty.path()), 5000,
                     &error));
    QVERIFY(!db.isOpen());
    QVERIFY2(error.contains(empty.path()), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("hunter2")), qPrintable(error));
    QVERIFY(!db.open(QStringLiteral("host=%1 port=notanumber").arg(empty.path()), 5000, &error));
    QVERIFY(!db.open(QStringLiteral("nokey=1"), 5000, &error));
    QVERIFY2(error.contains(QLatin1String("nokey")), qPrintable(error));
}

void TestLedger::serverGoneMidConnection()
{
    TestLedgerServer own;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    LedgerConnection db;
    QVERIFY(db.open(own.conninfo(), 10000));
    QVERIFY(db.exec(QStringLiteral("SELECT 1")).ok);
    QVERIFY(own.kill());
    const auto r = db.exec(QStringLiteral("SELECT 1"), {}, 5000);
    QVERIFY(!r.ok);
    QVERIFY(r.sqlState.isEmpty());
    QVERIFY(!db.isOpen());
    QVERIFY(own.restart());
    QVERIFY(db.open(own.conninfo(), 10000, &error));
    QVERIFY(db.exec(QStringLiteral("SELECT 1")).ok);
}

void TestLedger::redacted_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("shown");
    QTest::newRow("key=value") << "host=ledger.lan dbname=line password=hunter2"
                               << "password=*** dbname=line host=ledger.lan";
    QTest::newRow("quoted password with blanks") << "host=db password='a b\\' c'"
                                                 << "password=*** host=db";
    QTest::newRow("URI") << "postgresql://station:hunter2@ledger.lan:6543/line?sslmode=require"
                         << "user=station password=*** dbname=line host=ledger.lan port=6543 "
                            "sslmode=require";
    QTest::newRow("no password") << "host=/run/ledger dbname=line"
                                 << "dbname=line host=/run/ledger";
    QTest::newRow("malformed") << "host" << QString();
}

void TestLedger::redacted()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, shown);
    QString error;
    const QString r = LedgerConnection::redacted(conninfo, &error);
    QCOMPARE(r.isEmpty(), shown.isEmpty());
    QVERIFY(!r.contains(QLatin1String("hunter2")));
    if (!shown.isEmpty()) {
        // The order is libpq's; compare as sets of pairs.
        QStringList got = r.split(QLatin1Char(' '));
        QStringList want = shown.split(QLatin1Char(' '));
        got.sort();
        want.sort();
        QCOMPARE(got, want);
    } else {
        QVERIFY(!error.isEmpty());
    }
}

void TestLedger::stationSettings_data()
{
    QTest::addColumn<QByteArray>("ledgerVariable"); // "-": not set
    QTest::addColumn<QByteArray>("stationVariable");
    QTest::addColumn<QByteArray>("iniFile"); // empty: none
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("station");
    const QString host = QSysInfo::machineHostName();
    QTest::newRow("nothing: no ledger")
        << QByteArray("-") << QByteArray("-") << QByteArray() << QString() << host;
    QTest::newRow("environment") << QByteArray("host=db") << QByteArray("line-2") << QByteArray()
                                 << "host=db"
                                 << "line-2";
    QTest::newRow("ledger.ini") << QByteArray("-") << QByteArray("-")
                                << QByteArray(
                                       "[ledger]\nconnection=host=db dbname=line\nstation=line-3\n")
                                << "host=db dbname=line"
                                << "line-3";
    QTest::newRow("the environment wins over the file")
        << QByteArray("host=other") << QByteArray("line-9")
        << QByteArray("[ledger]\nconnection=host=db\nstation=line-3\n") << "host=other"
        << "line-9";
    // An empty variable is a deliberate "no ledger here".
    QTest::newRow("empty variable turns the file's ledger off")
        << QByteArray("") << QByteArray("-") << QByteArray("[ledger]\nconnection=host=db\n")
        << QString() << host;
}

void TestLedger::stationSettings()
{
    QFETCH(QByteArray, ledgerVariable);
    QFETCH(QByteArray, stationVariable);
    QFETCH(QByteArray, iniFile);
    QFETCH(QString, conninfo);
    QFETCH(QString, station);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    if (!iniFile.isEmpty()) {
        QFile ini(QString::fromLatin1(LedgerStation::SettingsFile));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(iniFile);
    }
    auto set = [](const char *name, const QByteArray &value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("SPEAKER_LEDGER", ledgerVariable);
    set("SPEAKER_STATION", stationVariable);
    const LedgerStation::Settings s = LedgerStation::Settings::fromEnvironment();
    qunsetenv("SPEAKER_LEDGER");
    qunsetenv("SPEAKER_STATION");
    QDir::setCurrent(previous);
    QCOMPARE(s.conninfo, conninfo);
    QCOMPARE(s.enabled(), !conninfo.isEmpty());
    QCOMPARE(s.station, station);
}

QTEST_GUILESS_MAIN(TestLedger)
#include "tst_ledger.moc"
