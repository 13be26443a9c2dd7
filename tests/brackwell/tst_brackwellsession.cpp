// The configurator's session against the simulated speaker on a
// pseudo-terminal, plugged in through the port registry: the bytes each
// profile's Set puts on the wire, what the speaker stores, the log lines in
// their order, the read-back lines, failed replies, the count, the Sets that
// write nothing, and the device-wide commands.
#include "../common/shortdevicechanges.h"
#include "atchannel.h"
#include "brackwellsession.h"
#include "cloudprofile.h"
#include "loglines.h"
#include "portdiscovery.h"
#include "profilecommand.h"
#include "speakersim.h"

#include <QtTest>

namespace {

// Upper bound, in milliseconds, on each QTRY wait for a transaction to end. A Set or Read that
// keeps its transaction open longer than this fails the test instead of hanging.
constexpr int WaitMs = 5000;
// Fixed clock passed to OperatorLog::compose, so every expected line can carry the literal
// "[12:34:56]" whatever the real time. verifyAfterWrite formats it as "HH:mm:ss" to build the same
// stamp from a profile's own line templates.
const QTime Time(12, 34, 56);

// Chooses in run() between the session's set and read. It is declared as a metatype below so that
// failedReply can take it as a data column.
enum class Action
{
    Set,
    Read
};

// Log lines and the command debug lines, in the order they came.
QStringList *g_events = nullptr;
// The handler that was active before captureDebug. Every message is passed on to it, and
// cleanupTestCase puts it back.
QtMessageHandler g_previousHandler = nullptr;

// Message handler installed for the whole run. It records only debug messages that begin with "AT"
// or "mqtt at:", trimmed, into the same list that init fills with log lines; the "AT" test also
// catches the "AT:" and "AT AT+" forms. This lets a test check where the written-command line
// falls among the log lines. While g_events is null, outside a test's init and cleanup, nothing is
// recorded.
void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only the debug line that shows a written command takes part in the order.
    if (g_events && type == QtDebugMsg &&
        (message.startsWith(QLatin1String("AT")) || message.startsWith(QLatin1String("mqtt at:"))))
        g_events->append(message.trimmed());
    // Every message, recorded or not, still goes to the previous handler, so the usual test output
    // is kept.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A complete set of values per tab, accepted by the speaker.
ProfileValues validValues(int tab)
{
    switch (tab) {
    // No domain key here. The rows that add "aliyundomainname" show it going out as a fourth
    // field.
    case Aliyun:
        return {{"aliyundevicename", "SN0001"},
                {"aliyunproductkey", "a1PK"},
                {"aliyundevicesecret", "sec1"}};
    case Tencent:
        return {{"txdevicename", "SN0002"}, {"txproductkey", "PID9"}, {"txdevicesecret", "psk2"}};
    case SelfMqtt:
        // The server value is a port and a host joined by one comma. A second comma is refused, as
        // the "1883,h,x" row of setWritingNothing shows.
        return {{"mqttserver", "1883,mqtt.example.com"},
                {"mqttkeealive", "60"},
                {"mqttdevicename", "SN0003"},
                {"mqttusername", "user"},
                {"mqttpassword", "pass"}};
    case AliyunMq:
        return {{"microserver", "post-cn-1"},
                {"microclientid", "GID_A@@@SN0004"},
                {"microakid", "AK"},
                {"microaksecret", "AKS"},
                {"microtopic", "topic/a"}};
    case SelfTcp:
        return {
            {"tcpserver", "2000,10.0.0.1"}, {"tcpdevicename", "SN0005"}, {"tcpkeepalive", "60"}};
    default:
        return {{"__mqttserver", "1883,10.0.0.2"}, {"__mqttclientid", "SN0006"}};
    }
}

} // namespace

// Registers both enums with the meta-type system so QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(SpeakerSim::Fault)

class TestBrackwellSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void setAndReadBack_data();
    void setAndReadBack();
    void failedReply_data();
    void failedReply();
    void countAcrossProfiles();
    void setWritingNothing_data();
    void setWritingNothing();
    void deviceWide_data();
    void deviceWide();
    void secondCommandRefusedWhileBusy();
    void unplugDuringSet();
    void noSpeakerNothingSent();
    void verifyAfterWrite_data();
    void verifyAfterWrite();
    void verifyWithoutReadBack();

private:
    // Polled by QTRY_VERIFY_WITH_TIMEOUT. It is true once the session's channel no longer reports
    // a transaction, however that transaction ended.
    bool transactionOver() { return !m_session->channel()->inTransaction(); }
    // Runs the action and waits for its transaction to end.
    void run(Action action, int tab, const ProfileValues &values = {});

    // init recreates the simulator and plugs it in as "u1" for every test function and every data
    // row, so faults, altered stores and stored profiles never carry over.
    SpeakerSim *m_sim = nullptr;
    BrackwellSession *m_session = nullptr;
    // Receives both composed log lines and, through g_events, captured command debug lines, in
    // arrival order.
    QStringList m_events;
};

// Runs once before all tests. ShortDeviceChanges::apply comes first, and the handler is installed
// after the filter rule, so both are in force for every test.
void TestBrackwellSession::initTestCase()
{
    ShortDeviceChanges::apply();
    // The written commands carry the profile's secrets: their debug lines
    // are written only with the secrets' category on.
    QLoggingCategory::setFilterRules(QStringLiteral("secrets.debug=true"));
    // Keeps the previous handler so captureDebug can chain to it and cleanupTestCase can restore
    // it.
    g_previousHandler = qInstallMessageHandler(captureDebug);
}

void TestBrackwellSession::cleanupTestCase()
{
    // Restores the handler saved in initTestCase, so captureDebug sees no later message.
    qInstallMessageHandler(g_previousHandler);
}

// A fresh simulator is plugged in before the session is created. If plugging in fails, the failure
// is reported with the simulator's error string.
void TestBrackwellSession::init()
{
    m_sim = new SpeakerSim;
    QVERIFY2(m_sim->plugIn(QStringLiteral("u1")), qPrintable(m_sim->errorString()));
    m_session = new BrackwellSession;
    m_events.clear();
    // g_events is pointed at m_events only after the list is cleared, so recording covers this
    // test alone.
    g_events = &m_events;
    connect(m_session, &BrackwellSession::logLine, this,
            [this](OperatorLog::Colour colour, const QString &format, const QStringList &values) {
                // Composing with the fixed Time gives the same strings that the data rows build
                // with plain, green and red.
                m_events << OperatorLog::compose(colour, format, values, Time);
            });
}

// g_events is cleared first, so no message emitted while the session and simulator are torn down
// lands in the list. The session is deleted before the simulator.
void TestBrackwellSession::cleanup()
{
    g_events = nullptr;
    delete m_session;
    m_session = nullptr;
    delete m_sim;
    m_sim = nullptr;
}

// Shared driver for Set and Read. The call must report that it started, the transaction must end
// within WaitMs, and afterwards the port must be closed and no command type left pending. A
// failing check here returns from run only; the calling test carries on but is already marked
// failed.
void TestBrackwellSession::run(Action action, int tab, const ProfileValues &values)
{
    // The tab enum values are taken as indexes into CloudProfile::all(), so each data row's tab
    // selects its profile directly.
    const CloudProfile &profile = CloudProfile::all().at(tab);
    const bool started =
        action == Action::Set ? m_session->set(profile, values) : m_session->read(profile);
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QVERIFY(!m_session->channel()->portOpen());
    // The pending command type must compare as zero after every transaction, whether it succeeded
    // or failed.
    QCOMPARE(int(m_session->channel()->pendingType()), 0);
}

// Each row holds the tab, the values given to Set, every byte string the simulator received, the
// key and value the simulator then stores, every event of the Set in order, and the lines of the
// Read that follows.
void TestBrackwellSession::setAndReadBack_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<ProfileValues>("values");
    QTest::addColumn<QByteArrayList>("wire");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("setEvents");
    QTest::addColumn<QStringList>("readLines");

    const QString aliyunRead = green("[12:34:56]读取阿里云三元素为:");
    // Write commands end in a bare "\n". The debug line sits after the logged values and before
    // the success line. The last read line ends with "\r\n\r\n".
    QTest::newRow("aliyun without domain")
        << int(Aliyun) << validValues(Aliyun) << QByteArrayList{"AT+ALISOCK=SN0001,a1PK,sec1\n"}
        << QByteArray("ALISOCK") << QByteArray("SN0001,a1PK,sec1")
        << QStringList{plain("[12:34:56]设置设备阿里云三元素："),
                       plain("DeviceName：SN0001"),
                       plain("ProductKey：a1PK"),
                       plain("DeviceSecret：sec1"),
                       plain("AT AT+ALISOCK=SN0001,a1PK,sec1"),
                       green("[12:34:56]阿里云三元素写入成功！")}
        << QStringList{aliyunRead, plain("DeviceName：SN0001"), plain("ProductKey：a1PK"),
                       plain("DeviceSecret：sec1\r\n\r\n")};

    // The domain is appended as a fourth field and stored, yet the Set's log lists only three
    // values; the read-back does show a DomainName line.
    ProfileValues withDomain = validValues(Aliyun);
    withDomain.insert("aliyundomainname", "iot.example.com");
    QTest::newRow("aliyun with domain, not logged")
        << int(Aliyun) << withDomain
        << QByteArrayList{"AT+ALISOCK=SN0001,a1PK,sec1,iot.example.com\n"} << QByteArray("ALISOCK")
        << QByteArray("SN0001,a1PK,sec1,iot.example.com")
        << QStringList{plain("[12:34:56]设置设备阿里云三元素："),
                       plain("DeviceName：SN0001"),
                       plain("ProductKey：a1PK"),
                       plain("DeviceSecret：sec1"),
                       plain("AT AT+ALISOCK=SN0001,a1PK,sec1,iot.example.com"),
                       green("[12:34:56]阿里云三元素写入成功！")}
        << QStringList{aliyunRead, plain("DeviceName：SN0001"), plain("ProductKey：a1PK"),
                       plain("DeviceSecret：sec1"), plain("DomainName：iot.example.com\r\n\r\n")};

    // Unlike Aliyun, no command debug line appears among the Tencent events.
    QTest::newRow("tencent") << int(Tencent) << validValues(Tencent)
                             << QByteArrayList{"AT+TXSOCK=SN0002,PID9,psk2\n"}
                             << QByteArray("TXSOCK") << QByteArray("SN0002,PID9,psk2")
                             << QStringList{plain("[12:34:56]设置设备腾讯云参数："),
                                            plain("设备名称：SN0002"), plain("产品ID：PID9"),
                                            plain("设备密钥：psk2"),
                                            green("[12:34:56]腾讯云参数写入成功！")}
                             << QStringList{green("[12:34:56]读取腾讯云参数为:"),
                                            plain("设备名称：SN0002"), plain("产品ID：PID9"),
                                            plain("设备密钥：psk2\r\n\r\n")};

    // No debug line appears in these events. selfMqttReadLines builds the read lines, and its last
    // argument carries the trailing "\r\n\r\n".
    QTest::newRow("self-hosted mqtt")
        << int(SelfMqtt) << validValues(SelfMqtt)
        << QByteArrayList{"AT+USERMQTT=1883,mqtt.example.com,60,SN0003,user,pass\n"}
        << QByteArray("USERMQTT") << QByteArray("1883,mqtt.example.com,60,SN0003,user,pass")
        << QStringList{plain("[12:34:56]设置自建MQTT服务器参数："),
                       plain("服务器参数:1883,mqtt.example.com"),
                       plain("心跳包(秒):60"),
                       plain("订阅号:SN0003"),
                       plain("MQTT服务器用户名:user"),
                       plain("MQTT服务器密码:pass"),
                       green("[12:34:56]自建MQTT服务器参数写入成功！")}
        << selfMqttReadLines("1883,mqtt.example.com", "60", "SN0003", "user", "pass\r\n\r\n");

    // The "mqtt at:" debug line comes first, before a heading that is green rather than plain.
    QTest::newRow("aliyun mq: debug, write, green heading")
        << int(AliyunMq) << validValues(AliyunMq)
        << QByteArrayList{"AT+MICROMQTT=post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a\n"}
        << QByteArray("MICROMQTT") << QByteArray("post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a")
        << QStringList{plain("mqtt at: AT+MICROMQTT=post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a"),
                       green("[12:34:56]设置阿里云微消息队列:"),
                       plain("实例ID:post-cn-1"),
                       plain("CLIENT ID:GID_A@@@SN0004"),
                       plain("AccessKey ID:AK"),
                       plain("AccessKey Secret:AKS"),
                       plain("Topic:topic/a"),
                       green("[12:34:56]阿里云微消息队列参数写入成功！")}
        << QStringList{green("[12:34:56]读取阿里云微消息队列参数为:"),
                       plain("实例ID:post-cn-1"),
                       plain("CLIENT ID:GID_A@@@SN0004"),
                       plain("AccessKey ID:AK"),
                       plain("AccessKey Secret:AKS"),
                       plain("Topic:topic/a\r\n\r\n")};

    // The command goes out twice, ending in "\r\n", yet the simulator stores one value and
    // setAndReadBack still expects writeCount 1. The read lines give number, server, keep-alive,
    // while the Set logs number, keep-alive, server.
    QTest::newRow("tcp: written twice")
        << int(SelfTcp) << validValues(SelfTcp)
        << QByteArrayList{"AT+TCPCFG=2000,10.0.0.1,SN0005,60\r\n",
                          "AT+TCPCFG=2000,10.0.0.1,SN0005,60\r\n"}
        << QByteArray("TCPCFG") << QByteArray("2000,10.0.0.1,SN0005,60")
        << QStringList{plain("[12:34:56]设置自建TCP服务器参数："),
                       plain("设备编号：SN0005"),
                       plain("心跳包上传间隔（秒）：60"),
                       plain("服务器地址：2000,10.0.0.1"),
                       plain("AT: AT+TCPCFG=2000,10.0.0.1,SN0005,60"),
                       green("[12:34:56]自建TCP服务器参数写入成功！")}
        << QStringList{green("[12:34:56]读自建TCP服务器参数为:"), plain("设备编号：SN0005"),
                       plain("服务器地址：2000,10.0.0.1"),
                       plain("心跳包上传间隔（秒）：60\r\n\r\n")};

    // With no values at all, a custom Set still writes: eight empty fields joined by seven commas,
    // debug line first. Read back, ",,,,,,," gives a server of "," spanning two fields, so
    // keep-alive takes the trailing "\r\n\r\n" and Cleansession stays empty.
    QTest::newRow("custom mqtt, every field empty")
        << int(CustomMqtt) << ProfileValues() << QByteArrayList{"AT+DEFMQTT=,,,,,,,\n"}
        << QByteArray("DEFMQTT") << QByteArray(",,,,,,,")
        << QStringList{plain("AT: AT+DEFMQTT=,,,,,,,"),
                       plain("[12:34:56]设置自建MQTT服务器参数："),
                       plain("服务器参数:"),
                       plain("用户名:"),
                       plain("密码:"),
                       plain("ClientID:"),
                       plain("订阅号:"),
                       plain("发布号:"),
                       plain("心跳包(秒):"),
                       plain("Cleansession:"),
                       green("[12:34:56]自建MQTT服务器参数写入成功！")}
        << customMqttReadLines(",", "", "", "", "", "", "\r\n\r\n", "");

    // All eight custom keys. The comma inside the server value makes nine fields on the wire.
    const ProfileValues custom = {{"__mqttserver", "1883,10.0.0.2"}, {"__mqttusername", "u"},
                                  {"__mqttpassword", "p"},           {"__mqttclientid", "SN0006"},
                                  {"__mqttsubtopic", "s/1"},         {"__mqttpubtopic", "p/1"},
                                  {"__mqttkeealive", "60"},          {"__mqttcleansession", "1"}};
    // customMqttReadLines takes server, user, password, client id, subscribe topic, publish topic,
    // keep-alive and cleansession in that order; the last one carries the trailing "\r\n\r\n".
    QTest::newRow("custom mqtt")
        << int(CustomMqtt) << custom
        << QByteArrayList{"AT+DEFMQTT=1883,10.0.0.2,u,p,SN0006,s/1,p/1,60,1\n"}
        << QByteArray("DEFMQTT") << QByteArray("1883,10.0.0.2,u,p,SN0006,s/1,p/1,60,1")
        << QStringList{plain("AT: AT+DEFMQTT=1883,10.0.0.2,u,p,SN0006,s/1,p/1,60,1"),
                       plain("[12:34:56]设置自建MQTT服务器参数："),
                       plain("服务器参数:1883,10.0.0.2"),
                       plain("用户名:u"),
                       plain("密码:p"),
                       plain("ClientID:SN0006"),
                       plain("订阅号:s/1"),
                       plain("发布号:p/1"),
                       plain("心跳包(秒):60"),
                       plain("Cleansession:1"),
                       green("[12:34:56]自建MQTT服务器参数写入成功！")}
        << customMqttReadLines("1883,10.0.0.2", "u", "p", "SN0006", "s/1", "p/1", "60",
                               "1\r\n\r\n");

    // A value holding a placeholder or markup goes out as typed and is
    // shown escaped.
    QTest::newRow("tencent, placeholder and markup in values")
        << int(Tencent)
        << ProfileValues{{"txdevicename", "%2<b>"}, {"txproductkey", "&"}, {"txdevicesecret", "%1"}}
        << QByteArrayList{"AT+TXSOCK=%2<b>,&,%1\n"} << QByteArray("TXSOCK")
        << QByteArray("%2<b>,&,%1")
        << QStringList{plain("[12:34:56]设置设备腾讯云参数："), plain("设备名称：%2&lt;b&gt;"),
                       plain("产品ID：&amp;"), plain("设备密钥：%1"),
                       green("[12:34:56]腾讯云参数写入成功！")}
        << QStringList{green("[12:34:56]读取腾讯云参数为:"), plain("设备名称：%2&lt;b&gt;"),
                       plain("产品ID：&amp;"), plain("设备密钥：%1\r\n\r\n")};
}

// A Set and then a Read of the same profile on the same speaker. Commands and events are cleared
// between the two so the Read is checked alone: one read command, its lines, and writeCount still
// 1, because a Read does not count.
void TestBrackwellSession::setAndReadBack()
{
    QFETCH(int, tab);
    QFETCH(ProfileValues, values);
    QFETCH(QByteArrayList, wire);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, setEvents);
    QFETCH(QStringList, readLines);

    run(Action::Set, tab, values);
    QCOMPARE(m_sim->commands(), wire);
    QCOMPARE(m_sim->profile(name), stored);
    QCOMPARE(m_events, setEvents);
    QCOMPARE(m_session->writeCount(), 1u);

    m_sim->clearCommands();
    m_events.clear();
    run(Action::Read, tab);
    // The read command is the profile's readCommand sent as Latin-1.
    QCOMPARE(m_sim->commands(), QByteArrayList{CloudProfile::all().at(tab).readCommand.toLatin1()});
    QCOMPARE(m_events, readLines);
    QCOMPARE(m_session->writeCount(), 1u);
}

// Each row names the fault given to the simulator; rows named "OK" use NoOk, a reply without
// "+ok". The command column is the one byte string the simulator must receive, and the line column
// is the last expected event.
void TestBrackwellSession::failedReply_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<Action>("action");
    QTest::addColumn<SpeakerSim::Fault>("fault");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("line");

    using F = SpeakerSim::Fault;
    QTest::newRow("aliyun set, OK")
        << int(Aliyun) << Action::Set << F::NoOk << QByteArray("AT+ALISOCK=SN0001,a1PK,sec1\n")
        << red("[12:34:56]阿里云三元素写入失败！");
    QTest::newRow("tencent set, +ERR")
        << int(Tencent) << Action::Set << F::Error << QByteArray("AT+TXSOCK=SN0002,PID9,psk2\n")
        << red("[12:34:56]腾讯云参数写入失败！");
    QTest::newRow("self mqtt set, silence")
        << int(SelfMqtt) << Action::Set << F::Silent
        << QByteArray("AT+USERMQTT=1883,mqtt.example.com,60,SN0003,user,pass\n")
        << red("[12:34:56]自建MQTT服务器参数写入失败！");
    // The row with a NUL before "+ok" expects the write to be reported as failed.
    QTest::newRow("mq set, NUL before +ok")
        << int(AliyunMq) << Action::Set << F::NulInReply
        << QByteArray("AT+MICROMQTT=post-cn-1,GID_A@@@SN0004,AK,AKS,topic/a\n")
        << red("[12:34:56]阿里云微消息队列参数写入失败！");
    // The command shows validValues leaving user, password, topics, keep-alive and cleansession
    // empty.
    QTest::newRow("custom set, +ERR") << int(CustomMqtt) << Action::Set << F::Error
                                      << QByteArray("AT+DEFMQTT=1883,10.0.0.2,,,SN0006,,,,\n")
                                      << red("[12:34:56]自建MQTT服务器参数写入失败！");
    QTest::newRow("aliyun read, silence")
        << int(Aliyun) << Action::Read << F::Silent << QByteArray("AT+ALISOCK\r\n")
        << red("[12:34:56]读取阿里云三元素失败！");
    QTest::newRow("tencent read, OK")
        << int(Tencent) << Action::Read << F::NoOk << QByteArray("AT+TXSOCK\r\n")
        << red("[12:34:56]读取腾讯云参数失败！");
    QTest::newRow("self mqtt read, +ERR")
        << int(SelfMqtt) << Action::Read << F::Error << QByteArray("AT+USERMQTT\r\n")
        << red("[12:34:56]自建MQTT服务器失败！");
    QTest::newRow("mq read, OK") << int(AliyunMq) << Action::Read << F::NoOk
                                 << QByteArray("AT+MICROMQTT\r\n")
                                 << red("[12:34:56]读取阿里云微消息队列参数失败！");
    QTest::newRow("tcp read, silence")
        << int(SelfTcp) << Action::Read << F::Silent << QByteArray("AT+TCPCFG\r\n")
        << red("[12:34:56]读取自建TCP服务器参数失败！");
    QTest::newRow("custom read, OK")
        << int(CustomMqtt) << Action::Read << F::NoOk << QByteArray("AT+DEFMQTT\r\n")
        << red("[12:34:56]自建MQTT服务器失败！");
}

void TestBrackwellSession::failedReply()
{
    // Values are fetched for Reads too; run ignores them there.
    QFETCH(int, tab);
    QFETCH(Action, action);
    QFETCH(SpeakerSim::Fault, fault);
    QFETCH(QByteArray, command);
    QFETCH(QString, line);

    // The fault is set before the call, so the one command sent meets it.
    m_sim->setFault(fault);
    run(action, tab, validValues(tab));
    QCOMPARE(m_sim->commands(), QByteArrayList{command});
    // value() returns an empty string for index -1, so an empty event list fails this compare
    // instead of reading out of range.
    QCOMPARE(m_events.value(m_events.size() - 1), line);
    // Only the failure line follows the Set's own lines; a read has no other.
    if (action == Action::Read)
        QCOMPARE(m_events.size(), 1);
    // Neither a failed Set nor any Read changes the count.
    QCOMPARE(m_session->writeCount(), 0u);
}

// Five transactions run in turn: Aliyun succeeds, Tencent fails on NoOk, TCP succeeds though
// written twice, a Read follows, then CustomMqtt succeeds, giving a count of 3. The signal fires
// once per counted write, carrying the new totals 1, 2 and 3, and nothing for the failed Set or
// the Read.
void TestBrackwellSession::countAcrossProfiles()
{
    QSignalSpy counted(m_session, &BrackwellSession::writeCountChanged);
    QVERIFY(counted.isValid());

    run(Action::Set, Aliyun, validValues(Aliyun));
    m_sim->setFault(SpeakerSim::Fault::NoOk);
    run(Action::Set, Tencent, validValues(Tencent));
    // Cleared before the TCP Set so that the remaining transactions get normal replies.
    m_sim->setFault(SpeakerSim::Fault::None);
    run(Action::Set, SelfTcp, validValues(SelfTcp));
    run(Action::Read, AliyunMq);
    run(Action::Set, CustomMqtt, validValues(CustomMqtt));

    QCOMPARE(m_session->writeCount(), 3u);
    QCOMPARE(counted.size(), 3);
    QCOMPARE(counted.at(0).at(0).toUInt(), 1u);
    QCOMPARE(counted.at(1).at(0).toUInt(), 2u);
    QCOMPARE(counted.at(2).at(0).toUInt(), 3u);
}

// Columns are the tab, the values, whether batch mode is on, and the exact event list. without
// drops one key from the valid set, with overrides or adds one, and refused builds the red line
// for a comma or line break in the labelled field.
void TestBrackwellSession::setWritingNothing_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<ProfileValues>("values");
    QTest::addColumn<bool>("batchMode");
    QTest::addColumn<QStringList>("lines");

    auto without = [](int tab, const char *name) {
        ProfileValues v = validValues(tab);
        v.remove(QString::fromLatin1(name));
        return v;
    };
    auto with = [](int tab, const char *name, const char *value) {
        ProfileValues v = validValues(tab);
        v.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return v;
    };
    auto refused = [](const char *label) {
        return QStringLiteral(
                   "<font color=\"#FF0000\">[12:34:56]%1中有不允许的逗号或换行，未写入！</font>")
            .arg(QString::fromUtf8(label));
    };

    // An empty key field: no line until the reply window closes.
    QTest::newRow("aliyun, no device name")
        << int(Aliyun) << without(Aliyun, "aliyundevicename") << false
        << QStringList{red("[12:34:56]阿里云三元素写入失败！")};
    QTest::newRow("tencent, no device name")
        << int(Tencent) << without(Tencent, "txdevicename") << false
        << QStringList{red("[12:34:56]腾讯云参数写入失败！")};
    QTest::newRow("self mqtt, no topic")
        << int(SelfMqtt) << without(SelfMqtt, "mqttdevicename") << false
        << QStringList{red("[12:34:56]自建MQTT服务器参数写入失败！")};
    // The two rows with batch mode on expect the same lone failure line as the rows with it off.
    QTest::newRow("mq, no client id")
        << int(AliyunMq) << without(AliyunMq, "microclientid") << true
        << QStringList{red("[12:34:56]阿里云微消息队列参数写入失败！")};
    QTest::newRow("tcp, no device number")
        << int(SelfTcp) << without(SelfTcp, "tcpdevicename") << true
        << QStringList{red("[12:34:56]自建TCP服务器参数失败！")};

    // An unsafe value: its red line at once, then the failure line.
    QTest::newRow("aliyun, comma in secret")
        << int(Aliyun) << with(Aliyun, "aliyundevicesecret", "a,b") << false
        << QStringList{refused("DeviceSecret"), red("[12:34:56]阿里云三元素写入失败！")};
    QTest::newRow("aliyun, line feed in domain")
        << int(Aliyun) << with(Aliyun, "aliyundomainname", "x\nAT+RELD") << false
        << QStringList{refused("DomainName"), red("[12:34:56]阿里云三元素写入失败！")};
    // The server may hold one comma, between port and host. "1883,h,x" has two and is refused
    // under the label Server.
    QTest::newRow("self mqtt, second comma in server")
        << int(SelfMqtt) << with(SelfMqtt, "mqttserver", "1883,h,x") << false
        << QStringList{refused("Server"), red("[12:34:56]自建MQTT服务器参数写入失败！")};
    QTest::newRow("mq, comma in topic")
        << int(AliyunMq) << with(AliyunMq, "microtopic", "a,b") << false
        << QStringList{refused("Topic"), red("[12:34:56]阿里云微消息队列参数写入失败！")};
    // A carriage return is refused just like a line feed, even at the end of the value.
    QTest::newRow("tcp, carriage return in keep-alive")
        << int(SelfTcp) << with(SelfTcp, "tcpkeepalive", "60\r") << false
        << QStringList{refused("心跳包上传间隔（秒）"), red("[12:34:56]自建TCP服务器参数失败！")};
    QTest::newRow("custom, comma in password")
        << int(CustomMqtt) << with(CustomMqtt, "__mqttpassword", "p,q") << false
        << QStringList{refused("Password"), red("[12:34:56]自建MQTT服务器参数写入失败！")};

    // A character the line cannot carry would reach the speaker as "?".
    auto withText = [](int tab, const char *name, const char *utf8) {
        // Values are built from UTF-8 bytes, so the rows below can hold characters outside ASCII.
        ProfileValues v = validValues(tab);
        v.insert(QString::fromLatin1(name), QString::fromUtf8(utf8));
        return v;
    };
    // Red line for a character that cannot be sent, naming the field by its label.
    auto uncarried = [](const char *label) {
        return QStringLiteral(
                   "<font color=\"#FF0000\">[12:34:56]%1中有无法发送的字符，未写入！</font>")
            .arg(QString::fromUtf8(label));
    };
    QTest::newRow("custom, Latin-1 and Chinese in password")
        << int(CustomMqtt) << withText(CustomMqtt, "__mqttpassword", "p\xC3\xA9测试") << false
        << QStringList{uncarried("Password"), red("[12:34:56]自建MQTT服务器参数写入失败！")};
    QTest::newRow("aliyun, replacement character in secret")
        << int(Aliyun)
        << withText(Aliyun, "aliyundevicesecret",
                    "s\xEF\xBF\xBD"
                    "c1")
        << false << QStringList{uncarried("DeviceSecret"), red("[12:34:56]阿里云三元素写入失败！")};
    QTest::newRow("tencent, GBK read as text in secret")
        << int(Tencent) << withText(Tencent, "txdevicesecret", "\xE6\x9D\x9E") << false
        << QStringList{uncarried("设备密钥"), red("[12:34:56]腾讯云参数写入失败！")};
    // A TAB is neither a comma nor a line break, so it is reported as unsendable rather than
    // refused.
    QTest::newRow("tcp, TAB in number")
        << int(SelfTcp) << withText(SelfTcp, "tcpdevicename", "SN\t1") << false
        << QStringList{uncarried("设备编号"), red("[12:34:56]自建TCP服务器参数失败！")};
}

// run still expects the Set to report started and to end with the port closed, even though nothing
// reaches the wire. The event list must match exactly, so no debug line may appear either.
void TestBrackwellSession::setWritingNothing()
{
    QFETCH(int, tab);
    QFETCH(ProfileValues, values);
    QFETCH(bool, batchMode);
    QFETCH(QStringList, lines);

    // Batch mode is set before the Set starts.
    m_session->setBatchMode(batchMode);
    run(Action::Set, tab, values);
    QCOMPARE(m_sim->commands(), QByteArrayList());
    QCOMPARE(m_events, lines);
    QCOMPARE(m_session->writeCount(), 0u);
}

// reset picks resetAll over playAll. storedAfter is what the simulator holds under ALISOCK
// afterwards.
void TestBrackwellSession::deviceWide_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<SpeakerSim::Fault>("fault");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("storedAfter");

    using F = SpeakerSim::Fault;
    const QByteArray stored("SN0001,a1PK,sec1");
    // A reset clears the stored profile, and the NoOk and silent rows expect it cleared too even
    // though their line is red. Play all leaves the profile stored.
    QTest::newRow("reset") << true << F::None << green("[12:34:56]设备重置成功！") << QByteArray();
    // The speaker resets but answers without "+ok".
    QTest::newRow("reset, OK") << true << F::NoOk << red("[12:34:56]设备重置失败，请重试！")
                               << QByteArray();
    QTest::newRow("reset, silence")
        << true << F::Silent << red("[12:34:56]设备重置失败，请重试！") << QByteArray();
    QTest::newRow("play all") << false << F::None << green("[12:34:56]开始播放全部声音！")
                              << stored;
    QTest::newRow("play all, +ERR")
        << false << F::Error << red("[12:34:56]播放全部声音失败！") << stored;
}

// run is not used because these commands take no profile, so its waits and port check are written
// out here. The Aliyun profile is stored first to see whether the command wipes it. Commands end
// in "\r\n", exactly one line is logged, and nothing is counted.
void TestBrackwellSession::deviceWide()
{
    QFETCH(bool, reset);
    QFETCH(SpeakerSim::Fault, fault);
    QFETCH(QString, line);
    QFETCH(QByteArray, storedAfter);

    m_sim->setProfile("ALISOCK", "SN0001,a1PK,sec1");
    m_sim->setFault(fault);
    QVERIFY(reset ? m_session->resetAll() : m_session->playAll());
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QCOMPARE(m_sim->commands(), QByteArrayList{reset ? "AT+RELD\r\n" : "AT+PLAYALL\r\n"});
    QCOMPARE(m_events, QStringList{line});
    QCOMPARE(m_sim->profile("ALISOCK"), storedAfter);
    QCOMPARE(m_session->writeCount(), 0u);
    QVERIFY(!m_session->channel()->portOpen());
}

// While the first Set is in flight, a second Set, a Read and playAll all report false and send
// nothing. Only the first command reaches the wire, and only it is counted.
void TestBrackwellSession::secondCommandRefusedWhileBusy()
{
    const CloudProfile &aliyun = CloudProfile::all().at(Aliyun);
    QVERIFY(m_session->set(aliyun, validValues(Aliyun)));
    QVERIFY(!m_session->set(aliyun, validValues(Aliyun)));
    QVERIFY(!m_session->read(aliyun));
    QVERIFY(!m_session->playAll());
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    QCOMPARE(m_sim->commands(), QByteArrayList{"AT+ALISOCK=SN0001,a1PK,sec1\n"});
    QCOMPARE(m_session->writeCount(), 1u);
}

void TestBrackwellSession::unplugDuringSet()
{
    // The speaker takes the command and goes away before it answers: the
    // reply window closes on nothing, which is a failed write.
    m_sim->setFault(SpeakerSim::Fault::Silent);
    // Queued, so unplug runs from the event loop after the simulator has finished handling the
    // command, not inside its own signal. The Silent fault keeps any reply from going out first.
    connect(m_sim, &SpeakerSim::commandReceived, m_sim, &SpeakerSim::unplug, Qt::QueuedConnection);
    QVERIFY(m_session->set(CloudProfile::all().at(Aliyun), validValues(Aliyun)));
    QTRY_VERIFY_WITH_TIMEOUT(transactionOver(), WaitMs);
    // The simulator must have stopped, the last event must be the Aliyun write failure, and the
    // port must be closed.
    QVERIFY(!m_sim->isRunning());
    QCOMPARE(m_events.value(m_events.size() - 1), red("[12:34:56]阿里云三元素写入失败！"));
    QCOMPARE(m_session->writeCount(), 0u);
    QVERIFY(!m_session->channel()->portOpen());
}

// With no speaker plugged in, set, read and resetAll each report false at once. No transaction
// starts, nothing is pending, and, unlike a Set refused for its values, no line at all is logged.
void TestBrackwellSession::noSpeakerNothingSent()
{
    m_sim->unplug();
    QVERIFY(!m_session->set(CloudProfile::all().at(Tencent), validValues(Tencent)));
    QVERIFY(!m_session->read(CloudProfile::all().at(Tencent)));
    QVERIFY(!m_session->resetAll());
    QCOMPARE(int(m_session->channel()->pendingType()), 0);
    QVERIFY(transactionOver());
    QVERIFY(m_events.isEmpty());
}

void TestBrackwellSession::verifyAfterWrite_data()
{
    // Columns are the tab, whether verify-after-write is on, how many stores are altered, which
    // byte changes, the events expected last, and whether the write counts.
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("verify");
    // Profile writes the speaker stores with one byte changed, and which.
    QTest::addColumn<int>("altered");
    // -1 picks the last byte. The held values in the rows below show the offset indexing the
    // stored value.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("lastLines");
    QTest::addColumn<bool>("counted");

    // The expected success line is built from the profile's own writtenLine with the fixed time,
    // so it follows that template.
    const auto written = [](int tab) {
        return QStringList{green(CloudProfile::all()
                                     .at(tab)
                                     .writtenLine.arg(Time.toString(QStringLiteral("HH:mm:ss")))
                                     .toUtf8()
                                     .constData())};
    };
    // Two red lines: first the mismatch naming the field and the value the speaker holds, then the
    // profile's writeFailedLine.
    const auto differs = [](int tab, const char *field, const char *held) {
        return QStringList{red((QByteArray("[12:34:56]回读校验失败：设备中的") + field + "为“" +
                                held + "”，与写入的不一致！")
                                   .constData()),
                           red(CloudProfile::all()
                                   .at(tab)
                                   .writeFailedLine.arg(Time.toString(QStringLiteral("HH:mm:ss")))
                                   .toUtf8()
                                   .constData())};
    };
    // (tab, offset of the byte changed, field named, value then held)
    struct Altered
    {
        int tab;
        int offset;
        const char *field;
        const char *held;
    };
    // Traced from the stores: Aliyun "SN0001,a1PK,sec1" with its last byte altered holds "sec0".
    // Byte 5 of "1883,mqtt.example.com" is the m of mqtt, so the line names Server with
    // "lqtt.example.com". Custom's byte 0 turns the port 1883 into "0883".
    const Altered rows[] = {
        {Aliyun, -1, "DeviceSecret", "sec0"},        {Tencent, 0, "设备名称", "RN0002"},
        {SelfMqtt, 5, "Server", "lqtt.example.com"}, {AliyunMq, -1, "Topic", "topic/`"},
        {SelfTcp, -1, "心跳包上传间隔（秒）", "61"}, {CustomMqtt, 0, "Server", "0883"},
    };
    // Three rows per profile. Verify on with nothing altered is green and counted; verify on with
    // altered stores is red and not counted; verify off with the same alterations is green and
    // counted.
    for (const Altered &r : rows) {
        // The tag is the read command without its line end, for example "AT+TCPCFG".
        const QByteArray tag = CloudProfile::all().at(r.tab).readCommand.trimmed().toLatin1();
        QTest::addRow("%s: good speaker, green", tag.constData())
            << r.tab << true << 0 << -1 << written(r.tab) << true;
        // The TCP command goes out twice: both stores altered, or the second
        // one puts it right.
        const int stores = r.tab == SelfTcp ? 2 : 1;
        QTest::addRow("%s: value altered, red", tag.constData())
            << r.tab << true << stores << r.offset << differs(r.tab, r.field, r.held) << false;
        // Without the option the altered value goes unnoticed, as it always did.
        QTest::addRow("%s: value altered, verify off, green", tag.constData())
            << r.tab << false << stores << r.offset << written(r.tab) << true;
    }
    // Only the first of the two TCP stores is altered. The second write stores the right value, so
    // the read-back matches and the write counts.
    QTest::newRow("AT+TCPCFG: first store altered, the second puts it right")
        << int(SelfTcp) << true << 1 << -1 << written(SelfTcp) << true;
}

// Verify after write against the simulated speaker: the write and then its
// read-back on the wire, green and counted only when the speaker holds what
// was sent, else a red line naming the field and the value it holds.
void TestBrackwellSession::verifyAfterWrite()
{
    QFETCH(int, tab);
    QFETCH(bool, verify);
    QFETCH(int, altered);
    QFETCH(int, offset);
    QFETCH(QStringList, lastLines);
    QFETCH(bool, counted);
    const CloudProfile &profile = CloudProfile::all().at(tab);
    const ProfileValues values = validValues(tab);
    // The altered stores and the verify option are both set before the Set starts.
    m_sim->setAlteredStores(altered, offset);
    m_session->setVerifyAfterWrite(verify);

    run(Action::Set, tab, values);
    QByteArrayList wire;
    // The expected wire comes from ProfileCommand::writeCommand, so it follows that builder's
    // format. TCP adds a second copy, and verification adds the read command.
    const QByteArray write = ProfileCommand::writeCommand(profile, values);
    wire << write;
    if (tab == SelfTcp)
        wire << write;
    if (verify)
        wire << profile.readCommand.toLatin1();
    QCOMPARE(m_sim->commands(), wire);
    // mid keeps only the trailing events, whose count is one for green rows and two for red rows.
    QCOMPARE(m_events.mid(m_events.size() - lastLines.size()), lastLines);
    // The set's own lines come first, and no read-back lines are shown.
    QCOMPARE(m_events.size(), ProfileCommand::setLines(profile, values).size() +
                                  int(!profile.debugPrefix.isEmpty()) + lastLines.size());
    QCOMPARE(m_session->writeCount(), counted ? 1u : 0u);
}

// The read-back does not come: red, not counted.
void TestBrackwellSession::verifyWithoutReadBack()
{
    // The simulator goes silent only when the read command arrives, so the write gets its reply
    // and the read-back does not. The no-parameters red line then comes before the Tencent write
    // failure.
    connect(m_sim, &SpeakerSim::commandReceived, this, [this](const QByteArray &command) {
        if (command == "AT+TXSOCK\r\n")
            m_sim->setFault(SpeakerSim::Fault::Silent);
    });
    m_session->setVerifyAfterWrite(true);
    run(Action::Set, Tencent, validValues(Tencent));
    // Exactly the write and one read are sent; the read is not repeated.
    QCOMPARE(m_sim->commands(), (QByteArrayList{"AT+TXSOCK=SN0002,PID9,psk2\n", "AT+TXSOCK\r\n"}));
    QCOMPARE(m_events.mid(m_events.size() - 2),
             (QStringList{red("[12:34:56]回读校验失败：设备没有返回参数！"),
                          red("[12:34:56]腾讯云参数写入失败！")}));
    QCOMPARE(m_session->writeCount(), 0u);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestBrackwellSession)
#include "tst_brackwellsession.moc"
