// The configurator's session without a window: the set command and the
// read-back against the simulated speaker (which refuses a wrong check code
// with "+ERR" and stores a right one), the reply dispatcher against scripted
// replies, the set chain with its production records through the shared
// writer, and database mode on files written by the fenwright program.
#include "../common/scriptedspeaker.h"
#include "profilerows.h"

#include "../common/profiledatabase.h"
#include "../common/shortdevicechanges.h"
#include "../common/testfiles.h"
#include "atchannel.h"
#include "databaselock.h"
#include "harrowgatesession.h"
#include "mqttdatabase.h"
#include "mqttsetcommand.h"
#include "speakersim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

constexpr int WaitMs = 5000;
// A lookup of a locked database answers within this; a driver's default
// busy wait (seconds) would not.
constexpr int ResponsiveMs = 2000;

enum class Action
{
    Set,
    Read,
    Reset,
    PlayAll
};

QString lteFile()
{
    return QString::fromUtf8("4G产品生产记录.csv");
}

QString wifiFile()
{
    return QString::fromUtf8("WIFI产品生产记录.csv");
}

// One record line, the time left as a pattern.
QString recordPattern(const QStringList &values)
{
    QString pattern;
    for (const QString &v : values)
        pattern += QRegularExpression::escape(QStringLiteral("\"\t%1\",").arg(v));
    return pattern + QString::fromUtf8("\\d{4}年\\d\\d月\\d\\d日 \\d\\d:\\d\\d:\\d\\d,\n");
}

void checkRecordFile(const QString &path, const QByteArray &header, const QStringList &values,
                     int lines)
{
    // The tests run in the C.UTF-8 locale: the file is UTF-8.
    const QString text = QString::fromUtf8(readFile(path));
    QString pattern = QStringLiteral("^") + QRegularExpression::escape(QString::fromLatin1(header));
    for (int i = 0; i < lines; ++i)
        pattern += recordPattern(values);
    QVERIFY2(QRegularExpression(pattern + QStringLiteral("$")).match(text).hasMatch(),
             qPrintable(text));
}

const QByteArray LteHeader = "DeviceName,IMEI,ICCID,IMSI,Production time,\n";
const QByteArray WifiHeader = "DeviceName,MAC,Production time,\n";

// A SQLite file made with the statements, as a database tool would make it.
bool writeSqlDatabase(const QString &path, const QString &sql, QString *error)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char *message = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        *error = QString::fromUtf8(message ? message : db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// The columns fenwright writes, each with its type.
QString fenwrightColumns()
{
    return QStringLiteral("QRcode TEXT,server TEXT,username TEXT,password TEXT,clientid TEXT,"
                          "subtopic TEXT,pubtopic TEXT,keepalive TEXT,cleansession TEXT,"
                          "protocoltype TEXT,devicename TEXT");
}

// A profile database made by hand, as a database tool or a spreadsheet
// import would make it: the columns fenwright writes, one of them declared
// with a type of its own, and one row for "SN1" whose values are SQL
// literals, so that SQLite stores each as its column's type makes it.
bool writeTypedDatabase(const QString &path, const QString &column, const QString &declaredType,
                        const QStringList &literals, QString *error)
{
    static const QStringList names{
        "QRcode",   "server",    "username",     "password",     "clientid",   "subtopic",
        "pubtopic", "keepalive", "cleansession", "protocoltype", "devicename",
    };
    QStringList columns;
    for (const QString &name : names)
        columns << name + QLatin1Char(' ') +
                       (name == column ? declaredType : QStringLiteral("TEXT"));
    const QString sql = QStringLiteral("CREATE TABLE MQTT(%1);INSERT INTO MQTT VALUES(%2);")
                            .arg(columns.join(QLatin1Char(',')), literals.join(QLatin1Char(',')));
    return writeSqlDatabase(path, sql, error);
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestHarrowgateSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setAgainstSpeaker_data();
    void setAgainstSpeaker();
    void readBackRoundTrip();
    void unsafeValueWritesNothing_data();
    void unsafeValueWritesNothing();
    void replies_data();
    void replies();
    void replyTimers_data();
    void replyTimers();
    void refusedWhileBusy();
    void openFailure();

    void records_data();
    void records();
    void boxCheckedBeforeConfirmation();
    void recordNotSaved();

    void databaseLookup_data();
    void databaseLookup();
    void databaseFiles_data();
    void databaseFiles();
    void databaseSet();
    void databaseMiss_data();
    void databaseMiss();
    void databaseReplaced_data();
    void databaseReplaced();
    void databaseRemoved();
    void databaseValueTypes_data();
    void databaseValueTypes();
    void databaseBusy_data();
    void databaseBusy();

    void verifyAfterWrite_data();
    void verifyAfterWrite();

private:
    HarrowgateSession *makeSession();
    bool start(Action action, const QString &port);
    void waitIdle();
    QString lastStatus() const { return m_statuses.isEmpty() ? QString() : m_statuses.last(); }

    QTemporaryDir *m_workDir = nullptr;
    QString m_previousDir;
    SpeakerSim *m_sim = nullptr;
    HarrowgateSession *m_session = nullptr;
    QStringList m_statuses;
    QList<StatusTexts::Colour> m_colours;
    // Written once by the fenwright program from a credential file.
    QString m_database;
};

void TestHarrowgateSession::initTestCase()
{
    ShortDeviceChanges::apply();
    qRegisterMetaType<StatusTexts::Colour>();
    qRegisterMetaType<MqttProfile>();

    // A profile database as fenwright's batch mode writes it, with a number
    // that holds an apostrophe.
    static QTemporaryDir dbDir;
    QVERIFY(dbDir.isValid());
    const QByteArray rows = "SH0001,broker.example.com,1883,spk/0001,u&v,p<i>\r\n"
                            "SH'02,192.168.1.10,8883,spk/0002,user2,pw2\r\n";
    QString error;
    QVERIFY2(ProfileDatabase::write(dbDir.filePath(QStringLiteral("profiles.db")), rows, &error),
             qPrintable(error));
    m_database = dbDir.filePath(QStringLiteral("profiles.db"));
    QVERIFY(QFile::exists(m_database));
}

void TestHarrowgateSession::init()
{
    // Records go to the working directory: a fresh one per test.
    m_workDir = new QTemporaryDir;
    QVERIFY(m_workDir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir->path()));
    m_sim = new SpeakerSim(SpeakerSim::Model::Lte);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    m_statuses.clear();
    m_colours.clear();
}

void TestHarrowgateSession::cleanup()
{
    delete m_session;
    m_session = nullptr;
    delete m_sim;
    m_sim = nullptr;
    QDir::setCurrent(m_previousDir);
    delete m_workDir;
    m_workDir = nullptr;
}

HarrowgateSession *TestHarrowgateSession::makeSession()
{
    delete m_session;
    m_session = new HarrowgateSession;
    connect(m_session, &HarrowgateSession::statusChanged, this,
            [this](const QString &text, StatusTexts::Colour colour) {
                m_statuses << text;
                m_colours << colour;
            });
    return m_session;
}

bool TestHarrowgateSession::start(Action action, const QString &port)
{
    switch (action) {
    case Action::Set:
        return m_session->set(port);
    case Action::Read:
        return m_session->read(port);
    case Action::Reset:
        return m_session->reset(port);
    case Action::PlayAll:
        return m_session->playAll(port);
    }
    return false;
}

void TestHarrowgateSession::waitIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), WaitMs);
}

void TestHarrowgateSession::setAgainstSpeaker_data()
{
    QTest::addColumn<MqttProfile>("profile");
    QTest::addColumn<QByteArray>("command");
    for (const ProfileRow &row : profileRows())
        QTest::newRow(row.name) << row.profile << row.command;
}

// The speaker stores the profile only when the check code is right.
void TestHarrowgateSession::setAgainstSpeaker()
{
    QFETCH(MqttProfile, profile);
    QFETCH(QByteArray, command);
    makeSession()->setProfile(profile);
    QSignalSpy count(m_session, &HarrowgateSession::countChanged);
    QVERIFY(count.isValid());

    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_sim->commands(), QList<QByteArray>{command});
    QCOMPARE(m_sim->profile("MQTT"), storedValues(command));
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Success);
    QCOMPARE(count.count(), 1);
    QCOMPARE(m_session->confirmedSets(), 1);
}

// What was set comes back into the same fields, the box included.
void TestHarrowgateSession::readBackRoundTrip()
{
    const MqttProfile profile = makeProfile("1883,broker.example.com", "user", "p,w", "cid", "s/1",
                                            "p/1", "120", "1", "3", true);
    makeSession()->setProfile(profile);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));

    QSignalSpy changed(m_session, &HarrowgateSession::profileChanged);
    m_session->setProfile(MqttProfile());
    QVERIFY(m_session->read(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_sim->commands().last(), QByteArray("AT+MQTT\r\n"));
    QCOMPARE(lastStatus(), QString::fromUtf8("读取成功"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_session->profile() == profile);
}

void TestHarrowgateSession::unsafeValueWritesNothing_data()
{
    QTest::addColumn<bool>("chained");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("status");

    const QString bad = QString::fromUtf8("含有非法字符");
    for (bool chained : {false, true}) {
        const char *mode = chained ? "after AT+INFO" : "plain";
        QTest::addRow("%s: separator in the password", mode)
            << chained << int(MqttProfile::Password) << QStringLiteral("a<+>b")
            << QStringLiteral("Password") + bad;
        QTest::addRow("%s: line feed in the client id", mode)
            << chained << int(MqttProfile::ClientId) << QStringLiteral("c\nAT+RELD")
            << QStringLiteral("ClientID") + bad;
        QTest::addRow("%s: carriage return in the topic", mode)
            << chained << int(MqttProfile::PubTopic) << QStringLiteral("t\r")
            << QStringLiteral("PubTopic") + bad;
        QTest::addRow("%s: server without comma", mode)
            << chained << int(MqttProfile::Server) << QStringLiteral("broker.example.com")
            << QString::fromUtf8("Server格式错误，应为\"端口,地址\"");
        // It would reach the speaker as "/s/??".
        QTest::addRow("%s: Chinese in the subscribe topic", mode)
            << chained << int(MqttProfile::SubTopic) << QString::fromUtf8("/s/中文")
            << QString::fromUtf8("SubTopic含有无法发送的字符");
        QTest::addRow("%s: Latin-1 in the password", mode)
            << chained << int(MqttProfile::Password) << QString::fromUtf8("p\xC3\xA9")
            << QString::fromUtf8("Password含有无法发送的字符");
    }
}

// Nothing reaches the speaker, the red status names the field and stays:
// the transaction ends at once instead of timing out as "no response".
void TestHarrowgateSession::unsafeValueWritesNothing()
{
    QFETCH(bool, chained);
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, status);
    MqttProfile profile = profileRows().first().profile;
    profile.setValue(MqttProfile::Field(field), value);
    makeSession()->setProfile(profile);
    m_session->setLteRecord(chained);
    QSignalSpy ended(m_session->channel(), &AtChannel::transactionEnded);

    QVERIFY(m_session->set(m_sim->portName()));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, WaitMs);
    const QList<QByteArray> sent = chained ? QList<QByteArray>{"AT+INFO\r\n"} : QList<QByteArray>{};
    QCOMPARE(m_sim->commands(), sent);
    QCOMPARE(m_statuses, (QStringList{QString(), status}));
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
    QVERIFY(!m_session->channel()->portOpen());
    QCOMPARE(m_sim->profile("MQTT"), QByteArray());
    QCOMPARE(m_session->confirmedSets(), 0);
    QVERIFY(!QFile::exists(lteFile()));
}

void TestHarrowgateSession::replies_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("lte");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("count");

    const QByteArray set = profileRows().first().command;
    const QByteArray info = "AT+INFO\r\n";
    const QByteArray mac = "AT+WSMAC\r\n";
    const QByteArray infoOk =
        "+ok=SN1,866580896712340,89860321245678901236,460011234567890\r\n\r\n";
    const QByteArray ok = "+ok\r\n\r\n";
    const QString done = QString::fromUtf8("设置成功");
    const QString err = QString::fromUtf8("指令错误");
    const QString none = QString::fromUtf8("无响应");
    using L = QList<QByteArray>;

    QTest::newRow("set +ok") << Action::Set << false << false << L{ok} << L{set} << done << 1;
    QTest::newRow("set +ERR and +ok")
        << Action::Set << false << false << L{"+ok\r\n+ERR\r\n\r\n"} << L{set} << err << 0;
    QTest::newRow("set silence") << Action::Set << false << false << L{} << L{set} << none << 0;
    QTest::newRow("set OK only") << Action::Set << false << false << L{"OK\r\n"} << L{set} << none
                                 << 0;
    QTest::newRow("4G chain") << Action::Set << true << false << L{infoOk, ok} << L{info, set}
                              << done << 1;
    QTest::newRow("4G chain, both boxes")
        << Action::Set << true << true << L{infoOk, ok} << L{info, set} << done << 1;
    QTest::newRow("4G info with empty fourth field")
        << Action::Set << true << false
        << L{"+ok=SN1,866580896712340,89860321245678901236,\r\n\r\n"} << L{info}
        << QString::fromUtf8("4G读取信息失败") << 0;
    QTest::newRow("4G info without +ok=") << Action::Set << true << false << L{ok} << L{info}
                                          << QString::fromUtf8("4G读取信息失败") << 0;
    QTest::newRow("4G info +ERR") << Action::Set << true << false << L{"+ERR\r\n\r\n"} << L{info}
                                  << err << 0;
    QTest::newRow("4G info silence") << Action::Set << true << false << L{} << L{info} << none << 0;
    QTest::newRow("4G chain, set +ERR")
        << Action::Set << true << false << L{infoOk, "+ERR\r\n\r\n"} << L{info, set} << err << 0;
    QTest::newRow("4G chain, set silence")
        << Action::Set << true << false << L{infoOk} << L{info, set} << none << 0;
    QTest::newRow("WiFi chain") << Action::Set << false << true
                                << L{"+ok=1C:2B:3A:4D:5E:6F\r\n\r\n", ok} << L{mac, set} << done
                                << 1;
    // A reply damaged on the line: asked once more; damaged twice, refused
    // naming the value, nothing set or recorded.
    const QByteArray imeiDamaged =
        "+ok=SN1,866580896712345,89860321245678901236,460011234567890\r\n\r\n";
    QTest::newRow("4G info damaged, asked again")
        << Action::Set << true << false << L{imeiDamaged, infoOk, ok} << L{info, info, set} << done
        << 1;
    QTest::newRow("4G info damaged twice")
        << Action::Set << true << false << L{imeiDamaged, imeiDamaged} << L{info, info}
        << QString::fromUtf8("IMEI有误（866580896712345），未设置") << 0;
    QTest::newRow("4G IMSI cut short twice")
        << Action::Set << true << false
        << L{"+ok=SN1,866580896712340,89860321245678901236,4600112\r\n\r\n",
             "+ok=SN1,866580896712340,89860321245678901236,4600112\r\n\r\n"}
        << L{info, info} << QString::fromUtf8("IMSI有误（4600112），未设置") << 0;
    QTest::newRow("WiFi MAC damaged twice")
        << Action::Set << false << true
        << L{"+ok=1C:2B:3A:4D:5E:6\r\n\r\n", "+ok=1C:2B:3A:4D:5E:6\r\n\r\n"} << L{mac, mac}
        << QString::fromUtf8("MAC有误（1C:2B:3A:4D:5E:6），未设置") << 0;
    QTest::newRow("WiFi reply without MAC") << Action::Set << false << true << L{"+ok=\r\n\r\n"}
                                            << L{mac} << QString::fromUtf8("WIFI读取信息失败") << 0;
    QTest::newRow("read") << Action::Read << false << false
                          << L{"+ok=1<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>2\r\n\r\n"}
                          << L{"AT+MQTT\r\n"} << QString::fromUtf8("读取成功") << 0;
    QTest::newRow("read +ERR") << Action::Read << false << false << L{"+ERR\r\n\r\n"}
                               << L{"AT+MQTT\r\n"} << err << 0;
    QTest::newRow("reset") << Action::Reset << false << false << L{ok} << L{"AT+RELD\r\n"}
                           << QString::fromUtf8("重置成功") << 0;
    QTest::newRow("play all") << Action::PlayAll << false << false << L{ok} << L{"AT+PLAYALL\r\n"}
                              << QString::fromUtf8("开始播放") << 0;
    QTest::newRow("play all, no +ok")
        << Action::PlayAll << false << false << L{"OK\r\n"} << L{"AT+PLAYALL\r\n"} << none << 0;
}

void TestHarrowgateSession::replies()
{
    QFETCH(Action, action);
    QFETCH(bool, lte);
    QFETCH(bool, wifi);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, status);
    QFETCH(int, count);

    ScriptedSpeaker speaker(replies);
    QVERIFY(speaker.isOpen());
    makeSession()->setProfile(profileRows().first().profile);
    m_session->setLteRecord(lte);
    m_session->setWifiRecord(wifi);
    QSignalSpy busy(m_session, &HarrowgateSession::busyChanged);

    QVERIFY(start(action, speaker.portName()));
    waitIdle();
    QCOMPARE(speaker.commands(), commands);
    // The status is cleared when the port opens, then says how it ended.
    QCOMPARE(m_statuses, (QStringList{QString(), status}));
    QCOMPARE(m_session->confirmedSets(), count);
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QVERIFY(!m_session->channel()->portOpen());
    // A record only for a confirmed set with a box checked; 4G wins.
    QCOMPARE(QFile::exists(lteFile()), count > 0 && lte);
    // Only the identity the module holds is recorded.
    if (count > 0 && lte) {
        QFile record(lteFile());
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray lines = record.readAll();
        QVERIFY(lines.contains("866580896712340"));
        QVERIFY(!lines.contains("866580896712345"));
    }
    QCOMPARE(QFile::exists(wifiFile()), count > 0 && wifi && !lte);
}

void TestHarrowgateSession::replyTimers_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("status");

    // Every reply comes 600 ms after its command: inside the windows of
    // 1000 ms (set, identity) and 2000 ms (reset), after those of 300 ms.
    QTest::newRow("set 1000 ms") << Action::Set << false << QString::fromUtf8("设置成功");
    QTest::newRow("identity and set 1000 ms")
        << Action::Set << true << QString::fromUtf8("设置成功");
    QTest::newRow("reset 2000 ms") << Action::Reset << false << QString::fromUtf8("重置成功");
    QTest::newRow("read 300 ms") << Action::Read << false << QString::fromUtf8("无响应");
    QTest::newRow("play all 300 ms") << Action::PlayAll << false << QString::fromUtf8("无响应");
}

void TestHarrowgateSession::replyTimers()
{
    QFETCH(Action, action);
    QFETCH(bool, lte);
    QFETCH(QString, status);
    constexpr int ReplyDelayMs = 600;
    m_sim->setReplyDelay(ReplyDelayMs);
    makeSession()->setProfile(profileRows().first().profile);
    m_session->setLteRecord(lte);
    QVERIFY(start(action, m_sim->portName()));
    waitIdle();
    QCOMPARE(lastStatus(), status);
}

// A second action while one is in flight opens nothing and sends nothing.
void TestHarrowgateSession::refusedWhileBusy()
{
    makeSession()->setProfile(profileRows().first().profile);
    m_sim->setReplyDelay(300);
    QVERIFY(m_session->set(m_sim->portName()));
    QVERIFY(m_session->busy());
    QVERIFY(!m_session->read(m_sim->portName()));
    QVERIFY(!m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_sim->commands(), QList<QByteArray>{profileRows().first().command});
    QCOMPARE(m_session->confirmedSets(), 1);
}

void TestHarrowgateSession::openFailure()
{
    makeSession()->setProfile(profileRows().first().profile);
    QSignalSpy busy(m_session, &HarrowgateSession::busyChanged);
    QVERIFY(!m_session->set(QStringLiteral("/dev/no-such-speaker")));
    QCOMPARE(m_statuses, QStringList{QString::fromUtf8("串口打开失败")});
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
    QCOMPARE(busy.count(), 0);
    QVERIFY(!m_session->busy());
}

void TestHarrowgateSession::records_data()
{
    QTest::addColumn<bool>("lteSpeaker");
    QTest::addColumn<bool>("lte");
    QTest::addColumn<bool>("wifi");
    QTest::newRow("4G") << true << true << false;
    QTest::newRow("WiFi") << false << false << true;
    QTest::newRow("both boxes: 4G only") << true << true << true;
}

// Two speakers in a row: the header once, a line each.
void TestHarrowgateSession::records()
{
    QFETCH(bool, lteSpeaker);
    QFETCH(bool, lte);
    QFETCH(bool, wifi);
    if (!lteSpeaker) {
        delete m_sim;
        m_sim = new SpeakerSim(SpeakerSim::Model::Wifi);
        QVERIFY(m_sim->start());
    }
    MqttProfile profile = profileRows().first().profile;
    makeSession()->setLteRecord(lte);
    m_session->setWifiRecord(wifi);
    for (const char *number : {"SPK0001", "SPK0002"}) {
        profile.clientId = QLatin1String(number);
        m_session->setProfile(profile);
        QVERIFY(m_session->set(m_sim->portName()));
        waitIdle();
        QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    }
    QCOMPARE(m_session->confirmedSets(), 2);
    const QString text = QString::fromUtf8(readFile(lte ? lteFile() : wifiFile()));
    QRegularExpression line(lte ? recordPattern({QStringLiteral("SPK0001"), m_sim->imei(),
                                                 m_sim->iccid(), m_sim->imsi()}) +
                                      recordPattern({QStringLiteral("SPK0002"), m_sim->imei(),
                                                     m_sim->iccid(), m_sim->imsi()})
                                : recordPattern({QStringLiteral("SPK0001"), m_sim->mac()}) +
                                      recordPattern({QStringLiteral("SPK0002"), m_sim->mac()}));
    const QByteArray header = lte ? LteHeader : WifiHeader;
    QVERIFY2(QRegularExpression(QStringLiteral("^") +
                                QRegularExpression::escape(QString::fromLatin1(header)) +
                                line.pattern() + QStringLiteral("$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY(!QFile::exists(lte ? wifiFile() : lteFile()));
}

// The boxes are read again at confirmation: checking 4G while the WiFi
// set is on its way writes a 4G record with the identity then held.
void TestHarrowgateSession::boxCheckedBeforeConfirmation()
{
    delete m_sim;
    m_sim = new SpeakerSim(SpeakerSim::Model::Wifi);
    QVERIFY(m_sim->start());
    makeSession()->setProfile(profileRows().first().profile);
    m_session->setWifiRecord(true);
    connect(m_sim, &SpeakerSim::commandReceived, this, [this](const QByteArray &command) {
        if (command.startsWith("AT+MQTT="))
            m_session->setLteRecord(true);
    });
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_sim->commands().size(), 2);
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    checkRecordFile(lteFile(), LteHeader,
                    {QStringLiteral("SH0001"), m_sim->mac(), QString(), QString()}, 1);
    QVERIFY(!QFile::exists(wifiFile()));
}

// The speaker took the profile, so the set counts; the status must not
// claim plain success when the record is not on disk.
void TestHarrowgateSession::recordNotSaved()
{
    QVERIFY(QDir().mkdir(lteFile())); // a folder where the file should go
    makeSession()->setProfile(profileRows().first().profile);
    m_session->setLteRecord(true);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_session->confirmedSets(), 1);
    QCOMPARE(m_sim->profile("MQTT"), storedValues(profileRows().first().command));
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功，生产记录保存失败"));
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
}

void TestHarrowgateSession::databaseLookup_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("row"); // empty: not found

    const QStringList first = {"SH0001",   "1883,broker.example.com",
                               "u&v",      "p<i>",
                               "spk/0001", "spk/0001",
                               "spk/0001", "60",
                               "0",        "2",
                               "SH0001"};
    QTest::newRow("number") << "SH0001" << first;
    QTest::newRow("number with an apostrophe")
        << "SH'02" << QStringList{"SH'02",    "8883,192.168.1.10", "user2", "pw2", "spk/0002",
                                  "spk/0002", "spk/0002",          "60",    "0",   "2",
                                  "SH'02"};
    QTest::newRow("other case") << "sh0001" << QStringList();
    QTest::newRow("trailing blank") << "SH0001 " << QStringList();
    QTest::newRow("quote that would end the text") << "' OR '1'='1" << QStringList();
    QTest::newRow("unknown") << "SH0003" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void TestHarrowgateSession::databaseLookup()
{
    QFETCH(QString, number);
    QFETCH(QStringList, row);
    MqttDatabase db;
    QVERIFY(db.open(m_database));
    QStringList found;
    QCOMPARE(db.lookup(number, &found), !row.isEmpty());
    if (!row.isEmpty())
        QCOMPARE(found, row);

    // The session fills the nine fields from it; without a row it says so
    // and empties the eight others, so that no other device's profile shows
    // beside the number.
    makeSession()->enterDatabaseMode(m_database);
    MqttProfile before = profileRows().first().profile;
    before.clientId = number;
    m_session->setProfile(before);
    m_statuses.clear();
    QCOMPARE(m_session->lookupMqttRecord(), !row.isEmpty());
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        const auto field = MqttProfile::Field(i);
        QCOMPARE(m_session->profile().value(field), !row.isEmpty()                   ? row.at(i + 1)
                                                    : field == MqttProfile::ClientId ? number
                                                                                     : QString());
    }
    if (row.isEmpty()) {
        QCOMPARE(m_statuses, QStringList{QString::fromUtf8("设备号%1不在数据库中").arg(number)});
        QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
    } else {
        QCOMPARE(m_statuses, QStringList());
    }
}

void TestHarrowgateSession::databaseFiles_data()
{
    QTest::addColumn<QString>("name");       // "" cancels the dialog
    QTest::addColumn<QByteArray>("content"); // null: none, or made with sql
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("shown"); // "": no new status
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("finds"); // SH0001 found afterwards

    const QString wrongColumns = QString::fromUtf8("的MQTT表列不符，需有QRcode列，至少11列");
    const QByteArray none;
    const QString noSql;
    QTest::newRow("missing file") << "missing.db" << none << noSql
                                  << QString::fromUtf8("找不到数据库文件missing.db") << false
                                  << false;
    QTest::newRow("text file") << "notes.db" << QByteArray("QRcode,server\nSH0001,1,h\n") << noSql
                               << QString::fromUtf8("notes.db不是数据库文件") << false << false;
    QTest::newRow("empty file") << "empty.db" << QByteArray("") << noSql
                                << QString::fromUtf8("empty.db中没有MQTT表") << false << false;
    QTest::newRow("no MQTT table")
        << "other.db" << none << "CREATE TABLE profiles(QRcode TEXT,server TEXT);"
        << QString::fromUtf8("other.db中没有MQTT表") << false << false;
    QTest::newRow("no key column")
        << "nokey.db" << none
        << "CREATE TABLE MQTT(number,server,username,password,clientid,subtopic,pubtopic,"
           "keepalive,cleansession,protocoltype,devicename);"
        << QStringLiteral("nokey.db") + wrongColumns << false << false;
    QTest::newRow("ten columns")
        << "ten.db" << none
        << "CREATE TABLE MQTT(QRcode,server,username,password,clientid,subtopic,pubtopic,"
           "keepalive,cleansession,protocoltype);"
        << QStringLiteral("ten.db") + wrongColumns << false << false;
    // SQLite's names are not case-sensitive: the lookup reads this table.
    QTest::newRow("lower-case names")
        << "lower.db" << none
        << QStringLiteral("CREATE TABLE mqtt(%1);"
                          "INSERT INTO mqtt VALUES('SH0001','1883,h','u','p','c','s','p','60',"
                          "'0','0','SH0001');"
                          "INSERT INTO mqtt VALUES('SH0002','1883,h','u','p','c','s','p','60',"
                          "'0','0','SH0002');")
               .arg(fenwrightColumns().toLower())
        << QString::fromUtf8("已加载数据库lower.db，共2条配置") << true << true;
    QTest::newRow("no profiles yet")
        << "new.db" << none << QStringLiteral("CREATE TABLE MQTT(%1);").arg(fenwrightColumns())
        << QString::fromUtf8("已加载数据库new.db，共0条配置") << true << false;
    // The database loaded before stays.
    QTest::newRow("dialog cancelled") << "" << none << noSql << QString() << true << true;
}

// The file is checked when it is chosen. A profile database is named with
// its rows, in green; any other file is named with what is wrong, in red,
// and the database loaded before is closed: the session is back in manual
// mode, where the profile is typed, and a query says nothing is loaded. The
// tool creates no file and changes none.
void TestHarrowgateSession::databaseFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, sql);
    QFETCH(QString, shown);
    QFETCH(bool, loaded);
    QFETCH(bool, finds);
    if (!content.isNull())
        QVERIFY(writeFile(name, content));
    QString error;
    if (!sql.isEmpty())
        QVERIFY2(writeSqlDatabase(name, sql, &error), qPrintable(error));
    const QByteArray before = readFile(name);

    QVERIFY(makeSession()->enterDatabaseMode(m_database));
    QCOMPARE(m_statuses, QStringList{QString::fromUtf8("已加载数据库profiles.db，共2条配置")});
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Success);
    m_statuses.clear();
    m_colours.clear();

    QCOMPARE(m_session->enterDatabaseMode(name), loaded);
    QCOMPARE(m_session->databaseMode(), loaded);
    QCOMPARE(m_statuses, shown.isEmpty() ? QStringList() : QStringList{shown});
    if (!shown.isEmpty())
        QCOMPARE(m_colours.last(),
                 loaded ? StatusTexts::Colour::Success : StatusTexts::Colour::Error);

    MqttProfile profile = profileRows().first().profile;
    profile.clientId = QStringLiteral("SH0001");
    m_session->setProfile(profile);
    QCOMPARE(m_session->lookupMqttRecord(), finds);
    if (!loaded) {
        // Manual mode: what was typed stays.
        QVERIFY(m_session->profile() == profile);
        QCOMPARE(lastStatus(), QString::fromUtf8("未加载数据库"));
    }
    if (!name.isEmpty()) {
        QCOMPARE(QFile::exists(name), !content.isNull() || !sql.isEmpty());
        QCOMPARE(readFile(name), before);
    }
}

// The scanned number's row goes to the speaker; the client id is emptied
// for the next scan, the other fields keep the row; the record names the
// device by the row's last column.
void TestHarrowgateSession::databaseSet()
{
    QVERIFY(makeSession()->enterDatabaseMode(m_database));
    m_session->setLteRecord(true);
    MqttProfile typed;
    typed.clientId = QStringLiteral("SH'02");
    m_session->setProfile(typed);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    const QByteArray values =
        "8883<+>192.168.1.10<+>user2<+>pw2<+>spk/0002<+>spk/0002<+>spk/0002<+>60<+>0<+>2";
    QCOMPARE(m_sim->profile("MQTT"), values);
    const MqttProfile shown = m_session->profile();
    QCOMPARE(shown.clientId, QString());
    QCOMPARE(shown.server, QStringLiteral("8883,192.168.1.10"));
    QCOMPARE(shown.protocolType, QStringLiteral("2"));
    checkRecordFile(lteFile(), LteHeader,
                    {QStringLiteral("SH'02"), m_sim->imei(), m_sim->iccid(), m_sim->imsi()}, 1);
}

void TestHarrowgateSession::databaseMiss_data()
{
    QTest::addColumn<bool>("chained");
    QTest::newRow("plain set") << false;
    QTest::newRow("set with a record") << true;
}

// A number not in the table after a speaker that was set: nothing is opened
// or sent (not even the identity query), the red status names the number,
// and of the fields only the number stays: the last speaker's profile does
// not show beside it.
void TestHarrowgateSession::databaseMiss()
{
    QFETCH(bool, chained);
    makeSession()->enterDatabaseMode(m_database);
    m_session->setLteRecord(chained);
    MqttProfile typed;
    typed.clientId = QStringLiteral("SH0001");
    m_session->setProfile(typed);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    const QList<QByteArray> sent = m_sim->commands();
    QCOMPARE(m_session->profile().server, QStringLiteral("1883,broker.example.com"));

    typed = m_session->profile();
    typed.clientId = QStringLiteral("SH0003");
    m_session->setProfile(typed);
    m_statuses.clear();
    m_colours.clear();
    QSignalSpy busy(m_session, &HarrowgateSession::busyChanged);
    QVERIFY(!m_session->set(m_sim->portName()));
    QCOMPARE(busy.count(), 0);
    QCOMPARE(m_statuses, QStringList{QString::fromUtf8("设备号SH0003不在数据库中")});
    QCOMPARE(m_colours, QList<StatusTexts::Colour>{StatusTexts::Colour::Error});
    QCOMPARE(m_sim->commands(), sent);
    QCOMPARE(m_session->confirmedSets(), 1);
    MqttProfile expected;
    expected.clientId = QStringLiteral("SH0003");
    QVERIFY(m_session->profile() == expected);
}

void TestHarrowgateSession::databaseReplaced_data()
{
    QTest::addColumn<bool>("chained");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("renamed over it, plain set") << false << false;
    QTest::newRow("renamed over it, set with a record") << true << false;
    QTest::newRow("written over in place") << false << true;
}

// fenwright writes a new database under the name the configurator has
// open: the next scan reads the new file and the status line says so; a
// device only in the new file is found.
void TestHarrowgateSession::databaseReplaced()
{
    QFETCH(bool, chained);
    QFETCH(bool, inPlace);
    const QString db = QStringLiteral("profiles.db");
    QString error;
    QVERIFY2(
        ProfileDatabase::write(db, "SN1,broker.example.com,1883,spk/1,user1,oldpass\r\n", &error),
        qPrintable(error));
    makeSession()->enterDatabaseMode(db);
    m_session->setLteRecord(chained);
    const auto scan = [this](const char *number) {
        MqttProfile typed;
        typed.clientId = QString::fromUtf8(number);
        m_session->setProfile(typed);
        m_statuses.clear();
        m_colours.clear();
        QVERIFY(m_session->set(m_sim->portName()));
        waitIdle();
    };
    scan("SN1");
    QCOMPARE(m_sim->profile("MQTT"),
             QByteArray("1883<+>broker.example.com<+>user1<+>oldpass<+>spk/1<+>spk/1<+>spk/"
                        "1<+>60<+>0<+>2"));

    const QByteArray newRows = "SN1,broker.example.com,1883,spk/1,user1,newpass\r\n"
                               "SN2,192.168.1.10,8883,spk/2,user2,pw2\r\n";
    if (inPlace) {
        // The same file, its bytes replaced: a copy over it.
        QVERIFY2(ProfileDatabase::write(QStringLiteral("next.db"), newRows, &error),
                 qPrintable(error));
        QVERIFY(writeFile(db, readFile(QStringLiteral("next.db"))));
    } else {
        QVERIFY2(ProfileDatabase::write(db, newRows, &error), qPrintable(error));
    }

    const QString reloaded = QString::fromUtf8("数据库已更新，重新载入");
    const QString done = QString::fromUtf8("设置成功");
    scan("SN1");
    QCOMPARE(m_sim->profile("MQTT"),
             QByteArray("1883<+>broker.example.com<+>user1<+>newpass<+>spk/1<+>spk/1<+>spk/"
                        "1<+>60<+>0<+>2"));
    QCOMPARE(m_statuses, (QStringList{QString(), reloaded, done}));
    QCOMPARE(m_colours.at(1), StatusTexts::Colour::Plain);

    // Read once: no second notice.
    scan("SN2");
    QCOMPARE(m_sim->profile("MQTT"),
             QByteArray("8883<+>192.168.1.10<+>user2<+>pw2<+>spk/2<+>spk/2<+>spk/2<+>60<+>0<+>2"));
    QCOMPARE(m_statuses, (QStringList{QString(), done}));
    QCOMPARE(m_session->confirmedSets(), 3);
    if (chained) {
        // The header and a line for each of the three devices set.
        QCOMPARE(readFile(lteFile()).count('\n'), 4);
    }
}

// With no file under the name nothing is found, not even what the file
// that was there held, and the status says the file is missing; a file put
// back is read.
void TestHarrowgateSession::databaseRemoved()
{
    const QString db = QStringLiteral("profiles.db");
    QString error;
    QVERIFY2(ProfileDatabase::write(db, "SN1,broker.example.com,1883,spk/1,user1,pw1\r\n", &error),
             qPrintable(error));
    makeSession()->enterDatabaseMode(db);
    MqttProfile typed;
    typed.clientId = QStringLiteral("SN1");
    m_session->setProfile(typed);
    QVERIFY(m_session->lookupMqttRecord());
    QVERIFY(QFile::rename(db, QStringLiteral("moved.db")));

    m_session->setProfile(typed);
    QVERIFY(!m_session->set(m_sim->portName()));
    QCOMPARE(m_sim->commands(), QList<QByteArray>{});
    QCOMPARE(lastStatus(), QString::fromUtf8("找不到数据库文件profiles.db"));
    QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);

    QVERIFY(QFile::rename(QStringLiteral("moved.db"), db));
    m_session->setProfile(typed);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(m_sim->commands().size(), 1);
    QCOMPARE(
        m_statuses.mid(m_statuses.size() - 2),
        (QStringList{QString::fromUtf8("数据库已更新，重新载入"), QString::fromUtf8("设置成功")}));
}

void TestHarrowgateSession::databaseValueTypes_data()
{
    QTest::addColumn<bool>("chained");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("declaredType");
    QTest::addColumn<QString>("literal");
    // Empty: the value is refused; else the text the speaker must get.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("status");

    const QString notText = QString::fromUtf8("不是文本，未设置");
    const QString noValue = QString::fromUtf8("没有值，未设置");
    const QString empty = QString::fromUtf8("为空，未设置");
    for (bool chained : {false, true}) {
        const char *mode = chained ? "after AT+INFO" : "plain";
        // NUMERIC makes a number too long for 64 bits a REAL.
        QTest::addRow("%s: long number password stored as REAL", mode)
            << chained << "password"
            << "NUMERIC"
            << "'12345678901234567890'" << QByteArray()
            << QString::fromUtf8("数据库列password") + notText;
        QTest::addRow("%s: integer password", mode)
            << chained << "password"
            << "INTEGER"
            << "12345678" << QByteArray() << QString::fromUtf8("数据库列password") + notText;
        QTest::addRow("%s: leading zeros lost to INTEGER", mode)
            << chained << "password"
            << "INTEGER"
            << "'0012'" << QByteArray() << QString::fromUtf8("数据库列password") + notText;
        QTest::addRow("%s: REAL keep-alive", mode)
            << chained << "keepalive"
            << "REAL"
            << "'60'" << QByteArray() << QString::fromUtf8("数据库列keepalive") + notText;
        QTest::addRow("%s: BLOB with a NUL", mode)
            << chained << "password"
            << "BLOB"
            << "X'70770031'" << QByteArray() << QString::fromUtf8("数据库列password") + notText;
        QTest::addRow("%s: NULL user name", mode)
            << chained << "username"
            << "TEXT"
            << "NULL" << QByteArray() << QString::fromUtf8("数据库列username") + noValue;
        QTest::addRow("%s: NULL device name", mode)
            << chained << "devicename"
            << "TEXT"
            << "NULL" << QByteArray() << QString::fromUtf8("数据库列devicename") + noValue;
        // Values the set cannot do without.
        QTest::addRow("%s: empty client id", mode)
            << chained << "clientid"
            << "TEXT"
            << "''" << QByteArray() << QString::fromUtf8("数据库列clientid") + empty;
        QTest::addRow("%s: empty server", mode)
            << chained << "server"
            << "TEXT"
            << "''" << QByteArray() << QString::fromUtf8("数据库列server") + empty;
        QTest::addRow("%s: server without comma", mode)
            << chained << "server"
            << "TEXT"
            << "'host'" << QByteArray() << QString::fromUtf8("Server格式错误，应为\"端口,地址\"");
        // Text that a numeric column could not turn into a number stays text.
        QTest::addRow("%s: text in an INTEGER column", mode)
            << chained << "password"
            << "INTEGER"
            << "'p4ss'" << QByteArray("p4ss") << QString::fromUtf8("设置成功");
        QTest::addRow("%s: digits stored as text", mode)
            << chained << "password"
            << "TEXT"
            << "'12345678901234567890'" << QByteArray("12345678901234567890")
            << QString::fromUtf8("设置成功");
    }
}

// A value that is not stored as text is never turned into some text, and a
// value the set needs is not empty: else the row is refused with the
// column's name before anything, the identity query included, goes to the
// speaker.
void TestHarrowgateSession::databaseValueTypes()
{
    QFETCH(bool, chained);
    QFETCH(QString, column);
    QFETCH(QString, declaredType);
    QFETCH(QString, literal);
    QFETCH(QByteArray, sent);
    QFETCH(QString, status);

    QStringList literals{"'SN1'", "'1883,host'", "'user'", "'pw'", "'cid'", "'s'",
                         "'p'",   "'60'",        "'0'",    "'0'",  "'SN1'"};
    static const QStringList names{
        "QRcode",   "server",    "username",     "password",     "clientid",   "subtopic",
        "pubtopic", "keepalive", "cleansession", "protocoltype", "devicename",
    };
    literals[names.indexOf(column)] = literal;
    const QString db = QStringLiteral("typed.db");
    QString error;
    QVERIFY2(writeTypedDatabase(db, column, declaredType, literals, &error), qPrintable(error));

    makeSession()->enterDatabaseMode(db);
    m_session->setLteRecord(chained);
    MqttProfile typed;
    typed.clientId = QStringLiteral("SN1");
    m_session->setProfile(typed);
    QCOMPARE(m_session->set(m_sim->portName()), !sent.isEmpty());
    waitIdle();
    QCOMPARE(lastStatus(), status);
    const QList<QByteArray> identity =
        chained ? QList<QByteArray>{"AT+INFO\r\n"} : QList<QByteArray>{};
    if (sent.isEmpty()) {
        QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
        QCOMPARE(m_sim->commands(), QList<QByteArray>());
        QCOMPARE(m_session->confirmedSets(), 0);
        QVERIFY(!QFile::exists(lteFile()));
    } else {
        QCOMPARE(m_sim->commands().size(), identity.size() + 1);
        QCOMPARE(m_sim->profile("MQTT"),
                 "1883<+>host<+>user<+>" + sent + "<+>cid<+>s<+>p<+>60<+>0<+>0");
    }
}

void TestHarrowgateSession::databaseBusy_data()
{
    QTest::addColumn<bool>("chained");
    QTest::addColumn<bool>("whileLoading");
    QTest::newRow("plain set") << false << false;
    QTest::newRow("set with a record") << true << false;
    QTest::newRow("chosen while locked") << false << true;
}

// Another program holds the database's write lock: the lookup, or the check
// of the file when it is chosen, answers at once that the database is busy,
// in red, and nothing goes to the speaker; once the lock is gone the same
// scan (or choice) goes through.
void TestHarrowgateSession::databaseBusy()
{
    QFETCH(bool, chained);
    QFETCH(bool, whileLoading);
    const QString db = QStringLiteral("profiles.db");
    QVERIFY(QFile::copy(m_database, db));
    makeSession()->setLteRecord(chained);
    if (!whileLoading)
        QVERIFY(m_session->enterDatabaseMode(db));
    MqttProfile typed;
    typed.clientId = QStringLiteral("SH0001");
    m_session->setProfile(typed);
    m_statuses.clear();
    m_colours.clear();
    const QString busy = QString::fromUtf8("数据库正忙，请稍后重试");
    {
        DatabaseLock lock(db);
        QVERIFY(lock.isLocked());
        QElapsedTimer timer;
        timer.start();
        if (whileLoading) {
            QVERIFY(!m_session->enterDatabaseMode(db));
            QVERIFY(!m_session->databaseMode());
        } else {
            QVERIFY(!m_session->set(m_sim->portName()));
            QVERIFY(!m_session->busy());
        }
        QVERIFY2(timer.elapsed() < ResponsiveMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_statuses, QStringList{busy});
        QCOMPARE(m_colours.last(), StatusTexts::Colour::Error);
        QCOMPARE(m_sim->commands(), QList<QByteArray>());
    }
    if (whileLoading)
        QVERIFY(m_session->enterDatabaseMode(db));
    m_session->setProfile(typed);
    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QCOMPARE(lastStatus(), QString::fromUtf8("设置成功"));
    QCOMPARE(m_sim->commands().size(), chained ? 2 : 1);
}

void TestHarrowgateSession::verifyAfterWrite_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("lteRecord");
    // Profile writes the speaker stores with one byte changed, and which.
    QTest::addColumn<int>("altered");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("readSilent");
    QTest::addColumn<QList<QByteArray>>("commands"); // the set as "SET"
    QTest::addColumn<QString>("status");

    using L = QList<QByteArray>;
    const QByteArray info = "AT+INFO\r\n";
    const QByteArray read = "AT+MQTT\r\n";
    const QString done = QString::fromUtf8("设置成功");
    const auto differs = [](const char *field) {
        return QString::fromUtf8("回读校验失败：%1与写入的不一致").arg(QLatin1String(field));
    };
    const QString none = QString::fromUtf8("回读校验失败：设备没有返回参数");

    for (bool database : {false, true}) {
        const char *mode = database ? "database" : "typed";
        QTest::addRow("%s: good speaker", mode)
            << true << database << false << 0 << -1 << false << L{"SET", read} << done;
        QTest::addRow("%s: protocol type altered", mode)
            << true << database << false << 1 << -1 << false << L{"SET", read}
            << differs("Protocoltype");
        QTest::addRow("%s, 4G record: good speaker", mode)
            << true << database << true << 0 << -1 << false << L{info, "SET", read} << done;
        QTest::addRow("%s, 4G record: port altered", mode)
            << true << database << true << 1 << 0 << false << L{info, "SET", read}
            << differs("Server");
        // Without the option the altered value goes unnoticed, as it always did.
        QTest::addRow("%s, 4G record: altered, verify off", mode)
            << false << database << true << 1 << -1 << false << L{info, "SET"} << done;
    }
    QTest::newRow("typed: password altered")
        << true << false << false << 1 << 34 << false << L{"SET", read} << differs("Password");
    QTest::newRow("typed, 4G record: no read-back")
        << true << false << true << 0 << -1 << true << L{info, "SET", read} << none;
}

// Verify after write against the simulated speaker: the set, then its
// read-back on the same port; counted, green and recorded only when the
// speaker holds the ten values sent, else the red status names the field.
void TestHarrowgateSession::verifyAfterWrite()
{
    QFETCH(bool, verify);
    QFETCH(bool, database);
    QFETCH(bool, lteRecord);
    QFETCH(int, altered);
    QFETCH(int, offset);
    QFETCH(bool, readSilent);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, status);

    makeSession();
    MqttProfile profile = profileRows().first().profile;
    if (database) {
        m_session->enterDatabaseMode(m_database);
        // The row of "SH0001" holds the same profile as the first row.
        profile = MqttProfile();
        profile.clientId = QStringLiteral("SH0001");
    }
    m_session->setProfile(profile);
    m_session->setLteRecord(lteRecord);
    m_session->setVerifyAfterWrite(verify);
    m_sim->setAlteredStores(altered, offset);
    if (readSilent) {
        connect(m_sim, &SpeakerSim::commandReceived, this, [this](const QByteArray &command) {
            if (command == "AT+MQTT\r\n")
                m_sim->setFault(SpeakerSim::Fault::Silent);
        });
    }
    QSignalSpy count(m_session, &HarrowgateSession::countChanged);

    QVERIFY(m_session->set(m_sim->portName()));
    waitIdle();
    QList<QByteArray> sent = m_sim->commands();
    for (QByteArray &c : sent) {
        if (c.startsWith("AT+MQTT="))
            c = "SET";
    }
    QCOMPARE(sent, commands);
    QCOMPARE(lastStatus(), status);
    const bool good = status == QString::fromUtf8("设置成功");
    QCOMPARE(m_colours.last(), good ? StatusTexts::Colour::Success : StatusTexts::Colour::Error);
    QCOMPARE(m_session->confirmedSets(), good ? 1 : 0);
    QCOMPARE(count.count(), good ? 1 : 0);
    QCOMPARE(QFile::exists(lteFile()), good && lteRecord);
    if (good && lteRecord)
        checkRecordFile(lteFile(), LteHeader,
                        {QStringLiteral("SH0001"), m_sim->imei(), m_sim->iccid(), m_sim->imsi()},
                        1);
    // The read-back confirms; it never changes the form: in database mode
    // the client id stays empty for the next scan.
    QCOMPARE(m_session->profile().clientId,
             database ? QString() : profileRows().first().profile.clientId);
    QVERIFY(!m_session->channel()->portOpen());
}

QTEST_GUILESS_MAIN(TestHarrowgateSession)
#include "tst_harrowgatesession.moc"
