// Stations of the line sharing one production ledger: Dunmere windows
// (offscreen, driven by key events), each with its own simulated speaker,
// its own registry of ports and its own record file, against a real
// PostgreSQL server.
#include "../common/ledgerserver.h"
#include "../common/shortdevicechanges.h"
#include "../common/testfiles.h"
#include "../common/testidentities.h"
#include "atchannel.h"
#include "burnersession.h"
#include "burnerwindow.h"
#include "ledger.h"
#include "ledgerconnection.h"
#include "ledgerstation.h"
#include "portplatform_linux.h"
#include "productionrecord.h"
#include "speakersim.h"
#include "virtualports.h"

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {
// Upper bound in milliseconds for waits that do not involve a ledger reconnect.
constexpr int WaitMs = 5000;
// Long enough for a retry of the ledger's connection.
constexpr int ReconnectMs = LedgerStation::RetryMs + 10000;
// The stations' retry of an unreachable ledger: the outage tests only need
// the return, not the line's period.
constexpr int TestRetryMs = 200;

using TestIdentities::imei;
} // namespace

// One station: a Dunmere window watching its own port registry, with a
// simulated 4G speaker plugged into it.
struct Station
{
    QString name;
    // Directory of this station's virtual ports, under the temporary work directory.
    // VirtualPorts::DirectoryVariable must name it before this station's speaker is plugged in or
    // unplugged, because several stations coexist.
    QString registry;
    std::unique_ptr<SpeakerSim> sim;
    // The window's port enumeration (a window given one does not own it).
    std::unique_ptr<LinuxPortPlatform> platform;
    std::unique_ptr<Widget> window;
    // Operator log lines as the session emitted them, filled in by the logLine handler. Tests
    // compare against the last entry or count exact lines.
    QStringList logged;

    template <class T> T *child(const char *objectName) const
    {
        return window->findChild<T *>(QLatin1String(objectName));
    }
    bool idle() const
    {
        // Both conditions are required: no AT transaction open and the set button enabled again.
        // replaceSpeaker uses the button alone to detect the unplug.
        return !window->session()->channel()->inTransaction() &&
               child<QPushButton>("setaliyun")->isEnabled();
    }
    int count() const { return child<QLCDNumber>("lcdNumber")->intValue(); }
    QString ledgerLabel() const
    {
        const QLabel *l = child<QLabel>("ledgerstate");
        // Empty when the label is hidden, which is the case when the station has no ledger.
        return l->isVisible() ? l->text() : QString();
    }
    // Relative to the current directory, which is the test row's temporary directory; addStation
    // sets file_name to the station name to match.
    QString recordFile() const { return name + QStringLiteral(".csv"); }
    // Null when the station was started without a connection string.
    LedgerStation *ledger() const { return window->session()->ledger(); }
};

class TestLedgerStations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void numberScannedOnTwoStations();
    void moduleGivenASecondNumber();
    void serverStoppedMidRun();
    void duplicateFoundWhenBackOnline();
    void noLedgerConfigured();
    void recordsFromBeforeTheStartAreSent();
    void pelloryChecksTheMac_data();
    void pelloryChecksTheMac();

private:
    // A station with a fresh speaker of that IMEI, connected to conninfo
    // (empty: no ledger).
    Station *addStation(const QString &name, const QString &imei, const QString &conninfo);
    // The speaker of the station is replaced by a new one (the next
    // speaker on the line).
    void replaceSpeaker(Station *s, const QString &imei);
    void scan(Station *s, const QString &number);
    QString freshDatabase(TestLedgerServer &server);
    int ledgerRows(const QString &conninfo, const QString &where = QStringLiteral("true"));

    TestLedgerServer m_server;
    // Counter making database names unique: stations1, stations2 and so on, across both the shared
    // and the per-test servers.
    int m_databases = 0;
    QTemporaryDir *m_work = nullptr;
    QString m_previousDir;
    std::vector<std::unique_ptr<Station>> m_stations;
};

void TestLedgerStations::initTestCase()
{
    ShortDeviceChanges::apply();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestLedgerStations::cleanupTestCase()
{
    m_server.stop();
}

void TestLedgerStations::init()
{
    m_work = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void TestLedgerStations::cleanup()
{
    // Teardown order per station: the window first, then the platform it borrowed. The registry
    // variable is then pointed back at this station's directory before its speaker is destroyed.
    for (auto &s : m_stations) {
        s->window.reset();
        s->platform.reset();
        qputenv(VirtualPorts::DirectoryVariable, s->registry.toLocal8Bit());
        s->sim.reset();
    }
    m_stations.clear();
    qunsetenv("SPEAKER_LEDGER");
    qunsetenv("SPEAKER_STATION");
    QDir::setCurrent(m_previousDir);
    delete m_work;
}

QString TestLedgerStations::freshDatabase(TestLedgerServer &server)
{
    // No error is requested. On failure the result is empty, so the station gets no ledger and the
    // following Online wait fails.
    return server.createDatabase(QStringLiteral("stations%1").arg(++m_databases));
}

int TestLedgerStations::ledgerRows(const QString &conninfo, const QString &where)
{
    LedgerConnection db;
    if (!db.open(conninfo, 10000))
        return -1;
    const auto r = db.exec(QStringLiteral("SELECT count(*) FROM production WHERE ") + where);
    return r.ok ? r.rows.value(0).value(0).toInt() : -1;
}

Station *TestLedgerStations::addStation(const QString &name, const QString &imei,
                                        const QString &conninfo)
{
    auto s = std::make_unique<Station>();
    s->name = name;
    s->registry = m_work->filePath(QStringLiteral("ports-") + name);
    QDir().mkpath(s->registry);
    // The speaker plugs into whichever registry the variable names, so it must point at this
    // station's directory first.
    qputenv(VirtualPorts::DirectoryVariable, s->registry.toLocal8Bit());
    s->sim = std::make_unique<SpeakerSim>();
    s->sim->setImei(imei);
    if (!s->sim->plugIn(QStringLiteral("lte-19d1")))
        qFatal("speaker not plugged in: %s", qPrintable(s->sim->errorString()));

    // An empty connection string unsets the variable, leaving the window without a ledger, as in
    // noLedgerConfigured.
    if (conninfo.isEmpty())
        qunsetenv("SPEAKER_LEDGER");
    else
        qputenv("SPEAKER_LEDGER", conninfo.toUtf8());
    qputenv("SPEAKER_STATION", name.toUtf8());
    s->platform = std::make_unique<LinuxPortPlatform>(s->registry);
    s->window = std::make_unique<Widget>(BurnerVariant::dunmere(), s->platform.get());
    Station *station = s.get();
    // Rebuilds each log line by replacing %2, %3 and so on with values[0], values[1] and so on,
    // leaving %1 untouched. For example, format "[%1]x%2" with values {"SMS0001"} becomes
    // "[%1]xSMS0001", which is why expected lines keep "[%1]".
    connect(s->window->session(), &BurnerSession::logLine, this,
            [station](OperatorLog::Colour, const QString &format, const QStringList &values) {
                QString line = format;
                for (int i = 0; i < values.size(); ++i)
                    line = line.replace(QStringLiteral("%%1").arg(i + 2), values.at(i));
                station->logged << line;
            });
    // Shortened only when a ledger exists. Without a connection string there is nothing to retry.
    if (LedgerStation *ledger = s->window->session()->ledger())
        ledger->setRetryMsForTests(TestRetryMs);
    // Makes the record file name.csv, matching recordFile().
    s->child<QLineEdit>("file_name")->setText(name);
    s->window->show();
    if (!QTest::qWaitForWindowExposed(s->window.get()))
        qFatal("window not exposed");
    m_stations.push_back(std::move(s));
    return station;
}

void TestLedgerStations::replaceSpeaker(Station *s, const QString &imei)
{
    // Unplug acts on the registry the variable names, so it is set to this station's directory
    // first.
    qputenv(VirtualPorts::DirectoryVariable, s->registry.toLocal8Bit());
    s->sim->unplug();
    // The window must first notice the unplug, which disables its set button. Only then is the
    // next speaker plugged in, so the two are never mistaken for one another.
    QTRY_VERIFY_WITH_TIMEOUT(!s->child<QPushButton>("setaliyun")->isEnabled(), WaitMs);
    s->sim = std::make_unique<SpeakerSim>();
    s->sim->setImei(imei);
    // The new speaker starts with an empty command list, so later command checks see only its own
    // traffic.
    QVERIFY2(s->sim->plugIn(QStringLiteral("lte-19d1")), qPrintable(s->sim->errorString()));
}

void TestLedgerStations::scan(Station *s, const QString &number)
{
    // Waiting for idle first ensures the previous set has finished before the next label is typed.
    QTRY_VERIFY_WITH_TIMEOUT(s->idle(), WaitMs);
    s->window->activateWindow();
    auto *edit = s->child<QLineEdit>("devicesn");
    edit->setFocus();
    // Select-all makes the typed label replace the previous scan instead of appending to it.
    edit->selectAll();
    QTest::keyClicks(edit, number);
    QTest::keyClick(edit, Qt::Key_Return);
    // On a fresh speaker this waits for its first command. On a speaker already used it is
    // satisfied at once.
    QTRY_VERIFY_WITH_TIMEOUT(s->sim->commands().size() >= 1, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(s->idle(), WaitMs);
}

void TestLedgerStations::numberScannedOnTwoStations()
{
    const QString db = freshDatabase(m_server);
    Station *a = addStation(QStringLiteral("A"), imei(1), db);
    Station *b = addStation(QStringLiteral("B"), imei(2), db);
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(b->ledger()->state(), LedgerStation::State::Online, WaitMs);
    QCOMPARE(a->ledgerLabel(), QString::fromUtf8("生产账本：在线（工位A）"));

    scan(a, QStringLiteral("SMS0001"));
    QCOMPARE(a->sim->deviceNumber(), QStringLiteral("SMS0001"));
    QCOMPARE(a->count(), 1);

    // The same label scanned at the second station: its speaker is asked
    // who it is, and then left alone.
    const QString numberBefore = b->sim->deviceNumber();
    scan(b, QStringLiteral("SMS0001"));
    // Only the identity query reached B's speaker. The write command never went out.
    QCOMPARE(b->sim->commands(), QList<QByteArray>{"AT+INFO\n"});
    QCOMPARE(b->sim->deviceNumber(), numberBefore);
    QCOMPARE(b->count(), 0);
    // B produced nothing, so its record file was never created.
    QVERIFY(!QFile::exists(b->recordFile()));
    const QString refusal = b->logged.last();
    QVERIFY2(refusal.contains(QString::fromUtf8("设备编号SMS0001已属于另一台设备（模组") + imei(1) +
                              QString::fromUtf8("，工位A，")),
             qPrintable(refusal));
    QVERIFY(refusal.contains(QString::fromUtf8("本机未写入！")));
    QVERIFY(
        b->child<QTextEdit>("txtDataHex")->toPlainText().contains(QString::fromUtf8("本机未写入")));
    // One row, the first station's; its record line beside it.
    QCOMPARE(ledgerRows(db), 1);
    QCOMPARE(ledgerRows(db, QStringLiteral("station = 'A' AND device_number = 'SMS0001' AND "
                                           "module_id = '%1'")
                                .arg(imei(1))),
             1);
    QVector<ProductionRecord::Entry> lines;
    QVERIFY(ProductionRecord::read(a->recordFile(), &lines));
    QCOMPARE(lines.size(), 1);

    // The second station goes on with the right label.
    scan(b, QStringLiteral("SMS0002"));
    QCOMPARE(b->sim->deviceNumber(), QStringLiteral("SMS0002"));
    // With a free label B writes normally, giving two rows.
    QCOMPARE(ledgerRows(db), 2);
}

void TestLedgerStations::moduleGivenASecondNumber()
{
    const QString db = freshDatabase(m_server);
    Station *a = addStation(QStringLiteral("A"), imei(1), db);
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, WaitMs);
    scan(a, QStringLiteral("SMS0001"));
    // The same speaker set again with its own label: a repeat, written.
    scan(a, QStringLiteral("SMS0001"));
    QCOMPARE(a->count(), 2);
    // A second label on the same speaker: refused.
    scan(a, QStringLiteral("SMS0009"));
    QCOMPARE(a->sim->deviceNumber(), QStringLiteral("SMS0001"));
    QCOMPARE(a->count(), 2);
    QVERIFY2(a->logged.last().contains(QString::fromUtf8("本机模组") + imei(1) +
                                       QString::fromUtf8("已有设备编号SMS0001（工位A，")),
             qPrintable(a->logged.last()));
    QCOMPARE(ledgerRows(db), 2);
    QCOMPARE(ledgerRows(db, QStringLiteral("outcome = 'repeated'")), 1);
}

void TestLedgerStations::serverStoppedMidRun()
{
    // A server of its own, so killing it does not disturb the shared server the other tests use.
    TestLedgerServer own;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    const QString db = freshDatabase(own);
    Station *a = addStation(QStringLiteral("A"), imei(1), db);
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, WaitMs);
    scan(a, QStringLiteral("SMS0001"));

    QVERIFY(own.kill());
    // Seen at once, not only at the next speaker.
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Offline, WaitMs);
    // The station keeps producing: the next speaker is written and recorded.
    replaceSpeaker(a, imei(2));
    scan(a, QStringLiteral("SMS0002"));
    QCOMPARE(a->sim->deviceNumber(), QStringLiteral("SMS0002"));
    QCOMPARE(a->ledger()->state(), LedgerStation::State::Offline);
    QCOMPARE(a->ledgerLabel(),
             QString::fromUtf8("生产账本：离线，本工位查重，记录暂存本地（工位A）"));
    // The label's stylesheet carries the offline colour.
    QVERIFY(a->child<QLabel>("ledgerstate")->styleSheet().contains(QLatin1String("255, 220, 0")));
    QCOMPARE(a->logged.count(QString::fromUtf8(
                 "[%1]生产账本连接不上，继续生产：本工位按自己的生产记录查重，记录暂存本地，恢复后"
                 "自动补传。")),
             1);
    // Offline, the station's own record still catches a label used twice.
    replaceSpeaker(a, imei(3));
    // imei(2) wrote SMS0002 while offline. The local record alone must refuse it for imei(3).
    scan(a, QStringLiteral("SMS0002"));
    QVERIFY(a->sim->deviceNumber() != QStringLiteral("SMS0002"));
    QVERIFY2(a->logged.last().contains(QString::fromUtf8("设备编号SMS0002已属于另一台设备（模组") +
                                       imei(2) + QString::fromUtf8("，工位A，")),
             qPrintable(a->logged.last()));
    // A free label while still offline: written, giving a second line since the outage.
    scan(a, QStringLiteral("SMS0003"));
    // Said once, however many speakers pass while it is away.
    QCOMPARE(a->logged.count(QString::fromUtf8(
                 "[%1]生产账本连接不上，继续生产：本工位按自己的生产记录查重，记录暂存本地，恢复后"
                 "自动补传。")),
             1);

    // Back: the two lines written meanwhile arrive, once.
    QVERIFY(own.restart());
    // ReconnectMs allows for a full retry period after the server returns.
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, ReconnectMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        a->logged.contains(QString::fromUtf8("[%1]已补传2条生产记录到生产账本。")), WaitMs);
    QVERIFY(a->logged.contains(QString::fromUtf8("[%1]生产账本已恢复连接。")));
    // SMS0001 plus the two offline lines SMS0002 and SMS0003 make 3. The refused attempt by
    // imei(3) is not sent.
    QCOMPARE(ledgerRows(db), 3);
    QCOMPARE(ledgerRows(db, QStringLiteral("device_number = 'SMS0002'")), 1);

    // A second outage and return sends nothing twice.
    QVERIFY(own.kill());
    replaceSpeaker(a, imei(4));
    scan(a, QStringLiteral("SMS0004"));
    QVERIFY(own.restart());
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, ReconnectMs);
    // Four rows, four record lines and four 'produced' outcomes show that nothing from the first
    // outage was sent again.
    QTRY_COMPARE_WITH_TIMEOUT(ledgerRows(db), 4, WaitMs);
    QVector<ProductionRecord::Entry> lines;
    QVERIFY(ProductionRecord::read(a->recordFile(), &lines));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(ledgerRows(db, QStringLiteral("outcome = 'produced'")), 4);
}

void TestLedgerStations::duplicateFoundWhenBackOnline()
{
    // A separate server, killed and restarted only within this test.
    TestLedgerServer own;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    const QString db = freshDatabase(own);
    Station *a = addStation(QStringLiteral("A"), imei(1), db);
    Station *b = addStation(QStringLiteral("B"), imei(2), db);
    QTRY_COMPARE_WITH_TIMEOUT(a->ledger()->state(), LedgerStation::State::Online, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(b->ledger()->state(), LedgerStation::State::Online, WaitMs);
    scan(a, QStringLiteral("SMS0001"));
    QVERIFY(own.kill());
    // Station B cannot know: it writes the number, as the line must go on.
    scan(b, QStringLiteral("SMS0001"));
    QCOMPARE(b->sim->deviceNumber(), QStringLiteral("SMS0001"));
    QVERIFY(own.restart());
    QTRY_COMPARE_WITH_TIMEOUT(b->ledger()->state(), LedgerStation::State::Online, ReconnectMs);
    // Found when B's line arrives: said on B's screen, and kept there.
    QTRY_VERIFY_WITH_TIMEOUT(
        b->logged
                .filter(QString::fromUtf8("补传发现重复：设备编号SMS0001（模组") + imei(2) +
                        QString::fromUtf8("）已属于模组") + imei(1) +
                        QString::fromUtf8("（工位A，"))
                .size() == 1,
        WaitMs);
    // The label keeps the count of duplicates found during upload.
    QVERIFY(b->ledgerLabel().contains(QString::fromUtf8("补传发现1处重复，请查核")));
    QVERIFY(b->child<QLabel>("ledgerstate")->styleSheet().contains(QLatin1String("255, 0, 0")));
    // And by the ledger's list.
    LedgerConnection conn;
    QVERIFY(conn.open(db, 10000));
    // The ledger's duplicates() reports the conflict independently of any station.
    const QVector<Ledger::Conflict> conflicts = Ledger(&conn).duplicates();
    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts.first().value, QStringLiteral("SMS0001"));
}

void TestLedgerStations::noLedgerConfigured()
{
    // An empty connection string gives a station with no ledger and a hidden ledger label.
    Station *a = addStation(QStringLiteral("A"), imei(1), QString());
    QVERIFY(!a->ledger());
    QVERIFY(!a->child<QLabel>("ledgerstate")->isVisible());
    scan(a, QStringLiteral("SMS0001"));
    // Without a ledger the set proceeds straight from identity query to write.
    QCOMPARE(a->sim->commands(), (QList<QByteArray>{"AT+INFO\n", "AT+DEVSN=SMS0001\r\n"}));
    // Another speaker with the same label: without a ledger, as before.
    replaceSpeaker(a, imei(2));
    // The same label on a second speaker is written, because nothing checks across speakers here.
    scan(a, QStringLiteral("SMS0001"));
    QCOMPARE(a->sim->deviceNumber(), QStringLiteral("SMS0001"));
}

void TestLedgerStations::recordsFromBeforeTheStartAreSent()
{
    // A station that produced without the server (or before the ledger was
    // set up) sends its file when it starts with one.
    const QString db = freshDatabase(m_server);
    // A.csv is written into the temporary directory before station A exists. It is the same file
    // the station will use, since file_name is set to "A".
    QVERIFY(ProductionRecord::append(QStringLiteral("A.csv"), ProductionRecord::Kind::Lte,
                                     {"SMS0100", imei(100), "8986", "4600"},
                                     QDateTime(QDate(2025, 3, 5), QTime(9, 0, 0))));
    QVERIFY(ProductionRecord::append(QStringLiteral("A.csv"), ProductionRecord::Kind::Lte,
                                     {"SMS0101", imei(101), "8986", "4600"},
                                     QDateTime(QDate(2025, 3, 5), QTime(9, 0, 1))));
    // The station's speaker is imei(100), the module of the first file line.
    Station *a = addStation(QStringLiteral("A"), imei(100), db);
    QTRY_VERIFY2_WITH_TIMEOUT(a->ledger()->state() == LedgerStation::State::Online,
                              qPrintable(a->ledger()->lastError()), WaitMs);
    // The file is the one the first set uses; the label scanned again on
    // its own speaker is a repeat, another label refused.
    scan(a, QStringLiteral("SMS0102"));
    QVERIFY2(a->logged
                     .filter(QString::fromUtf8("本机模组") + imei(100) +
                             QString::fromUtf8("已有设备编号SMS0100"))
                     .size() == 1,
             qPrintable(a->logged.join(QLatin1Char('\n'))));
    QCOMPARE(a->sim->commands(), QList<QByteArray>{"AT+INFO\n"});
    // Both file lines reach the ledger after start-up.
    QTRY_COMPARE_WITH_TIMEOUT(ledgerRows(db), 2, WaitMs);
    // SMS0100 on its own module is a repeat and is written, adding a third row.
    scan(a, QStringLiteral("SMS0100"));
    QCOMPARE(a->sim->deviceNumber(), QStringLiteral("SMS0100"));
    QCOMPARE(ledgerRows(db), 3);
}

void TestLedgerStations::pelloryChecksTheMac_data()
{
    // "held" is another station's row, given as "number MAC" and split at the space.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("says");
    // Another station's row, "number MAC", before the scan.
    QTest::newRow("free number, new module") << "WIFI0009 AA:BB:CC:00:00:09"
                                             << "WIFI0001" << true << "";
    QTest::newRow("number on another module")
        << "WIFI0001 AA:BB:CC:00:00:09"
        << "WIFI0001" << false
        << "设备编号WIFI0001已属于另一台设备（模组AA:BB:CC:00:00:09，工位Z，";
    QTest::newRow("module already numbered")
        << "WIFI0007 1C:2B:3A:4D:5E:6F"
        << "WIFI0001" << false << "本机模组1C:2B:3A:4D:5E:6F已有设备编号WIFI0007（工位Z，";
    QTest::newRow("same module, same number again") << "WIFI0001 1C:2B:3A:4D:5E:6F"
                                                    << "WIFI0001" << true << "";
}

void TestLedgerStations::pelloryChecksTheMac()
{
    QFETCH(QString, held);
    QFETCH(QString, number);
    QFETCH(bool, written);
    QFETCH(QString, says);
    const QString db = freshDatabase(m_server);
    {
        LedgerConnection conn;
        QVERIFY(conn.open(db, 10000));
        Ledger ledger(&conn);
        QVERIFY(ledger.init());
        LedgerRecord other;
        other.deviceNumber = held.section(QLatin1Char(' '), 0, 0);
        other.module = LedgerRecord::Module::Mac;
        other.moduleId = held.section(QLatin1Char(' '), 1, 1);
        other.station = QStringLiteral("Z");
        other.tool = QStringLiteral("pellory");
        other.producedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 0, 0));
        // Seeding must succeed as a claim, or the case tests nothing.
        QCOMPARE(ledger.store(other).outcome, Ledger::Outcome::Claimed);
    }

    // Built inline because addStation always creates a 4G speaker and a Dunmere window. No
    // file_name or shortened retry is set here.
    auto s = std::make_unique<Station>();
    s->name = QStringLiteral("P");
    s->registry = m_work->filePath(QStringLiteral("ports-P"));
    QDir().mkpath(s->registry);
    qputenv(VirtualPorts::DirectoryVariable, s->registry.toLocal8Bit());
    // No MAC is set. Cases using 1C:2B:3A:4D:5E:6F expect that to be this speaker's MAC.
    s->sim = std::make_unique<SpeakerSim>(SpeakerSim::Model::Wifi);
    QVERIFY2(s->sim->plugIn(QStringLiteral("u1")), qPrintable(s->sim->errorString()));
    qputenv("SPEAKER_LEDGER", db.toUtf8());
    qputenv("SPEAKER_STATION", "P");
    s->platform = std::make_unique<LinuxPortPlatform>(s->registry);
    s->window = std::make_unique<Widget>(BurnerVariant::pellory(), s->platform.get());
    Station *p = s.get();
    connect(p->window->session(), &BurnerSession::logLine, this,
            [p](OperatorLog::Colour, const QString &format, const QStringList &values) {
                QString line = format;
                for (int i = 0; i < values.size(); ++i)
                    line = line.replace(QStringLiteral("%%1").arg(i + 2), values.at(i));
                p->logged << line;
            });
    p->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p->window.get()));
    m_stations.push_back(std::move(s));
    auto *ports = p->child<QComboBox>("cboxPortName");
    // The port is chosen by hand, once the speaker's port appears in the list.
    QTRY_VERIFY_WITH_TIMEOUT(ports->findText(p->sim->portName()) >= 0, WaitMs);
    ports->setCurrentIndex(ports->findText(p->sim->portName()));
    QTRY_COMPARE_WITH_TIMEOUT(p->ledger()->state(), LedgerStation::State::Online, WaitMs);

    scan(p, number);
    QVector<ProductionRecord::Entry> lines;
    // Starts as Lte so the comparison proves that read() reported Wifi.
    ProductionRecord::Kind kind = ProductionRecord::Kind::Lte;
    if (written) {
        QCOMPARE(p->sim->commands(),
                 (QList<QByteArray>{"AT+WSMAC\r\n", "AT+DEVSN=" + number.toLatin1() + "\r\n"}));
        QCOMPARE(p->sim->deviceNumber(), number);
        // The WiFi record, the ledger's queue while its server is away.
        QVERIFY(ProductionRecord::read(ProductionRecord::wifiFileName(), &lines, &kind));
        QCOMPARE(kind, ProductionRecord::Kind::Wifi);
        QCOMPARE(lines.size(), 1);
        // A WiFi record line holds the number and the speaker's MAC.
        QCOMPARE(lines.first().values, (QStringList{number, p->sim->mac()}));
        QCOMPARE(ledgerRows(db, QStringLiteral("station = 'P' AND module_kind = 'mac'")), 1);
    } else {
        // Refused cases stop after the MAC query. There is no record file and no row for station
        // P.
        QCOMPARE(p->sim->commands(), QList<QByteArray>{"AT+WSMAC\r\n"});
        QVERIFY(!QFile::exists(ProductionRecord::wifiFileName()));
        QVERIFY2(p->logged.last().contains(QString::fromUtf8(says.toUtf8())),
                 qPrintable(p->logged.last()));
        QCOMPARE(ledgerRows(db, QStringLiteral("station = 'P'")), 0);
    }
}

QTEST_MAIN(TestLedgerStations)
#include "tst_ledgerstations.moc"
