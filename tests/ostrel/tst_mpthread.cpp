// The updater's worker: its mailbox and control codes, and the device query
// of a job as the window sees it, against a speaker on a pseudo-terminal
// that answers from a table.
#include "atreply.h"
#include "devicecommands.h"
#include "mpthread.h"
#include "workerfixture.h"

#include <QSet>
#include <QtTest>

namespace {

constexpr int WaitMs = 15000; // generous: five silent attempts alone take a second

using Replies = QHash<QByteArray, QByteArray>;
using Codes = QList<int>;

const QString Reading = QStringLiteral("status 设备信息读取中 1");

const QByteArray Mac = "AT+WSMAC\r\n";
const QByteArray Version = "AT+LVER\r\n";
const QByteArray SoundVersion = "AT+SVER\r\n";
const QByteArray DeviceNumber = "AT+DEVSN\r\n";
const QByteArray Info = "AT+INFO\r\n";

Replies wifiSpeaker()
{
    return {{Mac, "+ok=1C:2B:3A:4D:5E:6F\r\n"},
            {Version, "+ok=V1.2\r\n"},
            {SoundVersion, "+ok=S3\r\n"},
            {DeviceNumber, "+ok=SN100\r\n"}};
}

} // namespace

class TestMPThread : public QObject
{
    Q_OBJECT

private slots:
    void controlCodes_data();
    void controlCodes();
    void replyValue_data();
    void replyValue();
    void queryTables();
    void jobOnClosedPort();
    void queryOnlyJob();
    void jobHandedOverOnTheResult();
    void query_data();
    void query();
    void stopWhileQuerying();
};

void TestMPThread::controlCodes_data()
{
    QTest::addColumn<Codes>("before");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("pending");

    QTest::newRow("0: query job") << Codes{} << 0 << 0 << 0 << true;
    QTest::newRow("1: audio job") << Codes{} << 1 << 0 << 0 << true;
    QTest::newRow("2: firmware job") << Codes{} << 2 << 0 << 0 << true;
    QTest::newRow("3 after 4: 1024-byte blocks") << Codes{4} << 3 << 0 << 0 << false;
    QTest::newRow("4: 256-byte blocks") << Codes{} << 4 << 1 << 0 << false;
    QTest::newRow("5: nothing") << Codes{4, 0x81} << 5 << 1 << 1 << false;
    QTest::newRow("0x80: nothing") << Codes{4, 0x81} << 0x80 << 1 << 1 << false;
    QTest::newRow("0x81: 4G") << Codes{} << 0x81 << 0 << 1 << false;
    QTest::newRow("0xFF: low four bits") << Codes{} << 0xFF << 0 << 0x0F << false;
    QTest::newRow("0x90 after 0x81: WiFi again") << Codes{0x81} << 0x90 << 0 << 0 << false;
}

void TestMPThread::controlCodes()
{
    QFETCH(Codes, before);
    QFETCH(int, type);
    QFETCH(int, selector);
    QFETCH(int, kind);
    QFETCH(bool, pending);

    // Not started: a job handed over stays in the mailbox.
    MPThread worker;
    for (int code : before)
        QCOMPARE(worker.__start_flash(flash_parameter(), quint8(code)), 0);
    QCOMPARE(worker.__start_flash(flash_parameter(), quint8(type)), 0);
    QCOMPARE(int(worker.blockSizeSelectorSetting()), selector);
    QCOMPARE(int(worker.deviceKind()), kind);
    QCOMPARE(worker.jobPending(), pending);
}

void TestMPThread::replyValue_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("value");

    QTest::newRow("value and CR LF")
        << QByteArray("+ok=1C:2B:3A:4D:5E:6F\r\n") << QStringLiteral("1C:2B:3A:4D:5E:6F");
    // The first CR LF ends the echo, so the value runs to the end.
    QTest::newRow("echo first") << QByteArray("AT+LVER\r\n+ok=V1.2\r\n")
                                << QStringLiteral("V1.2\r\n");
    QTest::newRow("no CR LF") << QByteArray("+ok=V1.2") << QStringLiteral("V1.2");
    QTest::newRow("empty value") << QByteArray("+ok=\r\n") << QString();
    QTest::newRow("second +ok= kept") << QByteArray("+ok=A+ok=B\r\n") << QStringLiteral("A+ok=B");
    QTest::newRow("cut at NUL") << QByteArray("+ok=AB\0CD\r\n", 11) << QStringLiteral("AB");
    QTest::newRow("UTF-8") << QByteArray("+ok=\xe9\x9f\xb3\r\n") << QStringLiteral("音");
    QTest::newRow("capitals: none") << QByteArray("+OK=V1\r\n") << QString();
    QTest::newRow("nothing") << QByteArray() << QString();
}

void TestMPThread::replyValue()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, value);
    QCOMPARE(DeviceCommands::replyValue(AtReply(reply)), value);
}

void TestMPThread::queryTables()
{
    // A reply can be told apart by its command's code only if no two
    // commands of a query share one.
    QVERIFY(AtCommandTable::codesUnique(DeviceCommands::WifiQuery));
    QVERIFY(AtCommandTable::codesUnique(DeviceCommands::LteQuery));
    // Two values read from one kind of speaker in one window field would
    // overwrite each other.
    for (bool lte : {false, true}) {
        QSet<QString> fields;
        for (DeviceValue value : DeviceCommands::valuesRead(lte)) {
            const QString field = QLatin1String(DeviceValues::row(value).fieldName);
            QVERIFY2(!fields.contains(field), qPrintable(field));
            fields << field;
        }
    }
    // The worker's field numbers and the window's field names agree.
    for (const DeviceValueRow &a : DeviceValues::Rows) {
        for (const DeviceValueRow &b : DeviceValues::Rows)
            QCOMPARE(a.field == b.field, qstrcmp(a.fieldName, b.fieldName) == 0);
    }
}

void TestMPThread::jobOnClosedPort()
{
    MPThread worker;
    WorkerRecorder recorder(&worker);
    worker.start();
    worker.__start_flash(flash_parameter(), DeviceCommands::FirmwareUpdate);
    QVERIFY(recorder.waitForJobEnd(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!worker.jobPending(), WaitMs);
    // Five attempts, each ending at the first silent command; no update.
    const QStringList expected = {
        QStringLiteral("burn_show 0"), Reading, Reading, Reading, Reading, Reading,
        QStringLiteral("mac_done 0")};
    QCOMPARE(recorder.events, expected);

    // Back to idle: the next job runs.
    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QStringLiteral("mac_done 0")), 2, WaitMs);
}

void TestMPThread::queryOnlyJob()
{
    ScriptedSpeaker speaker;
    QVERIFY(speaker.isRunning());
    speaker.replies = wifiSpeaker();
    MPThread worker;
    WorkerRecorder recorder(&worker);
    worker.start();
    QVERIFY(worker.open_serial_port(speaker.portName(), QStringLiteral("设备查询")));

    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QVERIFY(recorder.waitForJobEnd(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!worker.jobPending(), WaitMs);
    const QStringList expected = {
        QStringLiteral("burn_show 0"),
        Reading,
        QStringLiteral("value 0 1C:2B:3A:4D:5E:6F"),
        QStringLiteral("value 1 V1.2"),
        QStringLiteral("value 2 S3"),
        QStringLiteral("value 3 SN100"),
        QStringLiteral("mac_done 1"),
        QStringLiteral("burn_done 0"),
    };
    QCOMPARE(recorder.events, expected);
    QCOMPARE(speaker.commands, (QList<QByteArray>{Mac, Version, SoundVersion, DeviceNumber}));

    // The window closes the port; the worker only logs it.
    worker.close_serial_port();
    QVERIFY(!worker.portOpen());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.last(), QStringLiteral("log close serial port"),
                              WaitMs);
}

void TestMPThread::jobHandedOverOnTheResult()
{
    // The window may hand over the next job the moment a result arrives.
    // Connected directly, the handler runs before the worker goes on,
    // which is the worst case of the queued connection.
    MPThread worker;
    WorkerRecorder recorder(&worker);
    int results = 0;
    connect(
        &worker, &MPThread::mac_done, &worker,
        [&worker, &results] {
            if (++results == 1)
                worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
        },
        Qt::DirectConnection);
    worker.start();
    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QStringLiteral("mac_done 0")), 2, WaitMs);
}

void TestMPThread::query_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QList<QByteArray>>("commands");

    const QList<QByteArray> wifiCommands{Mac, Version, SoundVersion, DeviceNumber};
    const QList<QByteArray> lteCommands{Info, Version};

    Replies replies = wifiSpeaker();
    replies[Version] = "AT+LVER\r\n+ok=V1.2\r\n";
    QTest::newRow("WiFi, echo before the value")
        << 0 << replies
        << QStringList{"value 0 1C:2B:3A:4D:5E:6F", "value 1 V1.2\r\n", "value 2 S3",
                       "value 3 SN100"}
        << true << wifiCommands;

    replies = wifiSpeaker();
    replies[Version] = "+ok=V1.2";
    replies[SoundVersion] = "+ERR\r\n\r\n";
    QTest::newRow("WiFi, no CR LF, +ERR on AT+SVER")
        << 0 << replies << QStringList{"value 0 1C:2B:3A:4D:5E:6F", "value 1 V1.2", "value 3 SN100"}
        << true << wifiCommands;

    replies = wifiSpeaker();
    replies.remove(Version);
    QList<QByteArray> silentAfterMac;
    QStringList macFiveTimes;
    for (int i = 0; i < MPThread::QueryAttempts; ++i) {
        silentAfterMac << Mac << Version;
        macFiveTimes << "value 0 1C:2B:3A:4D:5E:6F";
    }
    QTest::newRow("WiFi, silent after AT+WSMAC: five attempts")
        << 0 << replies << macFiveTimes << false << silentAfterMac;

    Replies noValue;
    for (const QByteArray &command : wifiCommands)
        noValue[command] = "+ERR\r\n\r\n";
    QList<QByteArray> fiveWifiRounds;
    for (int i = 0; i < MPThread::QueryAttempts; ++i)
        fiveWifiRounds << wifiCommands;
    QTest::newRow("WiFi, no reply with a value")
        << 0 << noValue << QStringList() << false << fiveWifiRounds;

    const Replies lte{{Info, "+ok=SN7,861234567890123,89860012345678901234\r\n"},
                      {Version, "+ok=L2.0\r\n"}};
    QTest::newRow("4G, INFO with three fields")
        << 0x81 << lte
        << QStringList{"value 3 SN7", "value 0 861234567890123", "value 2 89860012345678901234\r\n",
                       "value 1 L2.0"}
        << true << lteCommands;

    QTest::newRow("4G, INFO with four fields, CR LF on the fourth")
        << 0x81 << Replies{{Info, "+ok=SN7,IMEI,ICCID,IMSI\r\n"}, {Version, "+ERR\r\n\r\n"}}
        << QStringList{"value 3 SN7", "value 0 IMEI", "value 2 ICCID"} << true << lteCommands;

    QTest::newRow("4G, INFO with one field")
        << 0x81 << Replies{{Info, "+ok=SN7\r\n"}, {Version, "+ok=L2.0\r\n"}}
        << QStringList{"value 3 SN7\r\n", "value 1 L2.0"} << true << lteCommands;

    // A WiFi speaker queried as a 4G one: neither reply has a value.
    QList<QByteArray> fiveLteRounds;
    for (int i = 0; i < MPThread::QueryAttempts; ++i)
        fiveLteRounds << lteCommands;
    QTest::newRow("4G query of a speaker without INFO")
        << 0x81 << Replies{{Info, "+ERR\r\n\r\n"}, {Version, "+ERR\r\n\r\n"}} << QStringList()
        << false << fiveLteRounds;
}

void TestMPThread::query()
{
    QFETCH(int, kind);
    QFETCH(Replies, replies);
    QFETCH(QStringList, values);
    QFETCH(bool, answered);
    QFETCH(QList<QByteArray>, commands);

    ScriptedSpeaker speaker;
    QVERIFY(speaker.isRunning());
    speaker.replies = replies;
    MPThread worker;
    WorkerRecorder recorder(&worker);
    // WiFi is the worker's kind from the start. Code 0 would not say so: it
    // is a query job, which could run before the port is open.
    if (kind != 0)
        worker.__start_flash(flash_parameter(), quint8(kind));
    worker.start();
    QVERIFY(worker.open_serial_port(speaker.portName(), QString()));

    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QVERIFY(recorder.waitForJobEnd(WaitMs));
    QCOMPARE(worker.deviceKind(), quint8(kind & 0x0F));
    QCOMPARE(recorder.withPrefix(QStringLiteral("value ")), values);
    QCOMPARE(recorder.count(QStringLiteral("mac_done 1")), answered ? 1 : 0);
    QCOMPARE(recorder.count(QStringLiteral("mac_done 0")), answered ? 0 : 1);
    QCOMPARE(speaker.commands, commands);
}

void TestMPThread::stopWhileQuerying()
{
    // A silent speaker keeps the worker in its reply waits.
    ScriptedSpeaker speaker;
    QVERIFY(speaker.isRunning());
    MPThread worker;
    WorkerRecorder recorder(&worker);
    worker.start();
    QVERIFY(worker.open_serial_port(speaker.portName(), QString()));
    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QTRY_VERIFY_WITH_TIMEOUT(!speaker.commands.isEmpty(), WaitMs);

    worker.stop();
    QVERIFY(worker.isFinished());
    QVERIFY(!worker.portOpen());
    // Fewer than five attempts were made: the stop cut the query short.
    QVERIFY(speaker.commands.size() < MPThread::QueryAttempts);
    QCoreApplication::processEvents();
    QCOMPARE(recorder.count(QStringLiteral("mac_done 0")), 0);
}

QTEST_GUILESS_MAIN(TestMPThread)
#include "tst_mpthread.moc"
