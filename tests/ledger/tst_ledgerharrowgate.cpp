// Harrowgate stations sharing one production ledger: windows offscreen,
// driven by key events, each with its own simulated speaker, against a real
// PostgreSQL server. The record boxes decide which identity is checked.
#include "../common/ledgerserver.h"
#include "../common/shortdevicechanges.h"
#include "harrowgatesession.h"
#include "harrowgatewindow.h"
#include "ledgerconnection.h"
#include "ledgerstation.h"
#include "productionrecord.h"
#include "speakersim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {
// Upper bound in milliseconds for every QTRY wait in these tests: the port appearing, the first
// command, the session going idle and the ledger coming online.
constexpr int WaitMs = 5000;
} // namespace

// One station under test: a simulated speaker and the Brackwell window driving it. Widgets are
// looked up by object name.
struct HarrowgateStation
{
    std::unique_ptr<SpeakerSim> sim;
    // Declared after sim, so the window is destroyed before the speaker it talks to.
    std::unique_ptr<harrowgate::Brackwell> window;

    template <class T> T *child(const char *name) const
    {
        // findChild returns nullptr when no child has that object name, and the callers
        // dereference the result directly. A renamed widget therefore crashes the test rather than
        // failing a check.
        return window->findChild<T *>(QLatin1String(name));
    }
    QString status() const { return child<QLabel>("status")->text(); }
    // Idle means the window's session is no longer busy. set() waits for this, so the status label
    // read afterwards holds the final result.
    bool idle() const { return !window->session()->busy(); }
};

class TestLedgerHarrowgate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void numberOnTwoStations_data();
    void numberOnTwoStations();
    void unconfirmedSetLeavesNoClaim();

private:
    HarrowgateStation *addStation(const QString &name, bool wifi, const QString &moduleId);
    // Types the profile with the number as client id, ticks the record box
    // and presses F1.
    void set(HarrowgateStation *s, bool wifi, const QString &number);
    // The default condition "true" counts every row. The result is -1 when the connection or the
    // query fails, so any QCOMPARE against a real count then fails.
    int ledgerRows(const QString &where = QStringLiteral("true"));

    TestLedgerServer m_server;
    // Connection string of the database made for the current test row. It is handed to every
    // window through SPEAKER_LEDGER, so all stations of a row share one ledger.
    QString m_db;
    // Counter that gives each test row its own database: hg1, hg2 and so on.
    int m_databases = 0;
    // Created in init() and deleted in cleanup(), after the current directory has been moved back
    // out of it.
    QTemporaryDir *m_work = nullptr;
    QString m_previousDir;
    // Owns the stations until cleanup(), so their windows stay open across the whole test
    // function.
    std::vector<std::unique_ptr<HarrowgateStation>> m_stations;
};

void TestLedgerHarrowgate::initTestCase()
{
    ShortDeviceChanges::apply();
    QString error;
    // A failing initTestCase stops QtTest from running any test function. No test runs without the
    // server.
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestLedgerHarrowgate::cleanupTestCase()
{
    m_server.stop();
}

void TestLedgerHarrowgate::init()
{
    // Each test row runs with a fresh temporary directory as its current directory. Record files
    // named by ProductionRecord therefore start absent, which unconfirmedSetLeavesNoClaim relies
    // on when it checks that the 4G file does not exist.
    m_work = new QTemporaryDir;
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
    QString error;
    // init() runs once per data row. "4G record" and "WiFi record" therefore get separate
    // databases and never see each other's claims.
    m_db = m_server.createDatabase(QStringLiteral("hg%1").arg(++m_databases), &error);
    QVERIFY2(!m_db.isEmpty(), qPrintable(error));
}

void TestLedgerHarrowgate::cleanup()
{
    // The stations go first, while the temporary directory still exists. Within each station the
    // window goes before the speaker.
    m_stations.clear();
    // Unset so that a following test does not start a station with a stale ledger or name.
    qunsetenv("SPEAKER_LEDGER");
    qunsetenv("SPEAKER_STATION");
    QDir::setCurrent(m_previousDir);
    delete m_work;
}

int TestLedgerHarrowgate::ledgerRows(const QString &where)
{
    // A connection of its own, separate from any station's, so the count reflects what actually
    // reached the server.
    LedgerConnection db;
    if (!db.open(m_db, 10000))
        return -1;
    const auto r = db.exec(QStringLiteral("SELECT count(*) FROM production WHERE ") + where);
    // If the result has no row, value(0).value(0) is an empty QVariant and converts to 0.
    return r.ok ? r.rows.value(0).value(0).toInt() : -1;
}

HarrowgateStation *TestLedgerHarrowgate::addStation(const QString &name, bool wifi,
                                                    const QString &moduleId)
{
    auto s = std::make_unique<HarrowgateStation>();
    // The model decides the identity: a WiFi speaker is known by its MAC, a 4G speaker by its
    // IMEI. The port name passed to plugIn follows the same choice.
    s->sim = std::make_unique<SpeakerSim>(wifi ? SpeakerSim::Model::Wifi : SpeakerSim::Model::Lte);
    if (wifi)
        s->sim->setMac(moduleId);
    else
        s->sim->setImei(moduleId);
    // qFatal instead of QVERIFY, because QVERIFY returns without a value and cannot be used in a
    // function that returns a pointer.
    if (!s->sim->plugIn(wifi ? QStringLiteral("u1") : QStringLiteral("lte-19d1")))
        qFatal("not plugged in: %s", qPrintable(s->sim->errorString()));
    // Set just before each window is built. Both stations get the same database but their own
    // station name.
    qputenv("SPEAKER_LEDGER", m_db.toUtf8());
    qputenv("SPEAKER_STATION", name.toUtf8());
    s->window = std::make_unique<harrowgate::Brackwell>();
    s->window->show();
    if (!QTest::qWaitForWindowExposed(s->window.get()))
        qFatal("window not exposed");
    // The raw pointer is taken before the move. It stays valid because moving the unique_ptr does
    // not move the station itself.
    HarrowgateStation *station = s.get();
    m_stations.push_back(std::move(s));
    return station;
}

void TestLedgerHarrowgate::set(HarrowgateStation *s, bool wifi, const QString &number)
{
    auto *ports = s->child<QComboBox>("cboxPortName");
    // The port list fills in asynchronously. The test waits until the simulated speaker's port is
    // listed before selecting it.
    QTRY_VERIFY_WITH_TIMEOUT(ports->findText(s->sim->portName()) >= 0, WaitMs);
    ports->setCurrentIndex(ports->findText(s->sim->portName()));
    // The record box chosen here decides which identity is queried: the WiFi box leads to AT+WSMAC
    // and the 4G box to AT+INFO, as the data rows expect.
    s->child<QCheckBox>(wifi ? "radioButton_W" : "radioButton")->setChecked(true);
    s->window->activateWindow();
    const QList<QPair<const char *, QString>> fields = {
        {"__mqttserver", QStringLiteral("1883,mqtt.example.com")},
        {"__mqttusername", QStringLiteral("user")},
        {"__mqttpassword", QStringLiteral("secret")},
        {"__mqttclientid", number},
        {"__mqttsubtopic", QStringLiteral("sub")},
        {"__mqttpubtopic", QStringLiteral("pub")},
        {"__mqttcleansession", QStringLiteral("1")},
        {"__mqttprotocoltype", QStringLiteral("10")}};
    for (const auto &f : fields) {
        auto *edit = s->child<QLineEdit>(f.first);
        // Cleared first, because key clicks append to the field's existing text.
        edit->clear();
        QTest::keyClicks(edit, f.second);
    }
    // F1 in the client id field starts the set.
    QTest::keyClick(s->child<QLineEdit>("__mqttclientid"), Qt::Key_F1);
    // First wait for a command to reach the speaker, so the idle check cannot pass before the
    // session has started. Then wait for it to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!s->sim->commands().isEmpty(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(s->idle(), WaitMs);
}

void TestLedgerHarrowgate::numberOnTwoStations_data()
{
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<QString>("moduleA");
    QTest::addColumn<QString>("moduleB");
    QTest::addColumn<QByteArray>("identityCommand");
    // The two module identities differ only in their last characters. identityCommand is the one
    // command station B may send before refusing.
    QTest::newRow("4G record") << false << "866580896712340"
                               << "866580896712357" << QByteArray("AT+INFO\r\n");
    QTest::newRow("WiFi record") << true << "1C:2B:3A:4D:5E:6F"
                                 << "1C:2B:3A:4D:5E:70" << QByteArray("AT+WSMAC\r\n");
}

void TestLedgerHarrowgate::numberOnTwoStations()
{
    QFETCH(bool, wifi);
    QFETCH(QString, moduleA);
    QFETCH(QString, moduleB);
    QFETCH(QByteArray, identityCommand);
    HarrowgateStation *a = addStation(QStringLiteral("A"), wifi, moduleA);
    HarrowgateStation *b = addStation(QStringLiteral("B"), wifi, moduleB);
    // Only A's ledger is awaited here. The ledger label must also be shown once a ledger is
    // configured.
    QTRY_VERIFY_WITH_TIMEOUT(
        a->window->session()->ledger()->state() == LedgerStation::State::Online, WaitMs);
    QVERIFY(a->child<QLabel>("ledgerstate")->isVisible());

    set(a, wifi, QStringLiteral("HG0001"));
    QCOMPARE(a->status(), QString::fromUtf8("设置成功"));
    // Exactly one row, matching number, module, kind ("mac" or "imei") and station A.
    QCOMPARE(ledgerRows(QStringLiteral("device_number = 'HG0001' AND module_id = '%1' AND "
                                       "module_kind = '%2' AND station = 'A'")
                            .arg(moduleA, wifi ? "mac" : "imei")),
             1);
    // The record file depends on the kind, so each data row checks its own file.
    const QString file = wifi ? ProductionRecord::wifiFileName() : ProductionRecord::lteFileName();
    QVector<ProductionRecord::Entry> lines;
    QVERIFY(ProductionRecord::read(file, &lines));
    QCOMPARE(lines.size(), 1);

    // The same number at the second station: asked who it is, then left
    // alone, the status naming the module that holds the number.
    set(b, wifi, QStringLiteral("HG0001"));
    // B only asked for the identity and wrote nothing, because A already holds HG0001.
    QCOMPARE(b->sim->commands(), QList<QByteArray>{identityCommand});
    QVERIFY2(b->status().contains(QString::fromUtf8("设备编号HG0001已属于另一台设备（模组") +
                                  moduleA + QString::fromUtf8("，工位A，")),
             qPrintable(b->status()));
    // The LCD production count of station B stays at zero after a refusal.
    QCOMPARE(b->child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QVERIFY(ProductionRecord::read(file, &lines));
    QCOMPARE(lines.size(), 1);
    // Still one row in the whole ledger, so B's attempt left no claim.
    QCOMPARE(ledgerRows(), 1);
}

void TestLedgerHarrowgate::unconfirmedSetLeavesNoClaim()
{
    HarrowgateStation *a =
        addStation(QStringLiteral("A"), false, QStringLiteral("866580896712340"));
    HarrowgateStation *b =
        addStation(QStringLiteral("B"), false, QStringLiteral("866580896712357"));
    QTRY_VERIFY_WITH_TIMEOUT(
        a->window->session()->ledger()->state() == LedgerStation::State::Online, WaitMs);
    // The speaker refuses the profile: no line, and the claim is taken back.
    a->sim->setFault(SpeakerSim::Fault::Error);
    set(a, false, QStringLiteral("HG0001"));
    QCOMPARE(a->status(), QString::fromUtf8("指令错误"));
    // The fresh temporary directory guarantees the file was absent beforehand, so its absence here
    // shows nothing was recorded.
    QVERIFY(!QFile::exists(ProductionRecord::lteFileName()));
    QCOMPARE(ledgerRows(), 0);
    // So the number is free for the next speaker.
    set(b, false, QStringLiteral("HG0001"));
    QCOMPARE(b->status(), QString::fromUtf8("设置成功"));
    // B's row exists, proving A's withdrawn claim no longer blocks HG0001.
    QCOMPARE(ledgerRows(QStringLiteral("station = 'B'")), 1);
}

QTEST_MAIN(TestLedgerHarrowgate)
#include "tst_ledgerharrowgate.moc"
