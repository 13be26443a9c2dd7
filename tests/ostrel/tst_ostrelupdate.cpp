// Updates through the updater's worker on the simulated speaker: the job's
// query, the update command, the Xmodem transfer into the speaker's
// receiver, every report the window sees, and a stop in the middle.
#include "devicecommands.h"
#include "mpthread.h"
#include "speakersim.h"
#include "workerfixture.h"
#include "xmodemreceiver.h"

#include <QRandomGenerator>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Generous: a 1 MiB image in 256-byte blocks is 4,097 round trips, and the
// receiver's first "C" may take its request interval.
constexpr int TransferWaitMs = 120000;
constexpr int WaitMs = 15000;
constexpr int MiB = 1024 * 1024;

QByteArray randomImage(int size, quint32 seed)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : image)
        c = char(random.bounded(256));
    return image;
}

// The last block is filled with 0x1A; an image that ends on a block
// boundary gets one more block of 0x1A only.
QByteArray padded(const QByteArray &image, int block)
{
    const int blocks = image.size() / block + 1;
    return image + QByteArray(blocks * block - image.size(), '\x1A');
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The record the window hands over, with one image path.
flash_parameter job(quint8 type, const QString &path)
{
    flash_parameter p{QStringLiteral("20000"),
                      QStringLiteral("80000"),
                      QString(),
                      QStringLiteral("A0000"),
                      QStringLiteral("40000"),
                      QString(),
                      QString(),
                      QString()};
    (type == DeviceCommands::AudioUpdate ? p.fs_path : p.fw_path) = path;
    return p;
}

// The identity and versions every speaker of these tests reports.
void giveIdentity(SpeakerSim &sim)
{
    sim.setDeviceNumber(QStringLiteral("SN42"));
    sim.setImei(QStringLiteral("861234567890123"));
    sim.setIccid(QStringLiteral("89860012345678901234"));
    sim.setImsi(QStringLiteral("460001234567890"));
    sim.setMac(QStringLiteral("1C:2B:3A:4D:5E:6F"));
    sim.setFirmwareVersion(QStringLiteral("V1.2"));
    sim.setAudioVersion(QStringLiteral("S3"));
}

// The receiver's faults of the failure table: "cancel-block N",
// "cancel-eot" or "eot-answer BYTE"; empty for none.
void applyFault(XmodemReceiver &xmodem, const QString &fault)
{
    const QStringList words = fault.split(QLatin1Char(' '));
    const int n = words.value(1).toInt();
    if (words.first() == QLatin1String("cancel-block"))
        xmodem.setCancelAtBlock(n);
    else if (words.first() == QLatin1String("cancel-eot"))
        xmodem.setCancelAtEot(true);
    else if (words.first() == QLatin1String("eot-answer"))
        xmodem.setEotAnswer(n);
}

} // namespace

class TestOstrelUpdate : public QObject
{
    Q_OBJECT

private slots:
    void queryCollectsAReplyInBursts_data();
    void queryCollectsAReplyInBursts();
    void updateReachesTheSpeaker_data();
    void updateReachesTheSpeaker();
    void failedUpdate_data();
    void failedUpdate();
    void stopMidTransfer_data();
    void stopMidTransfer();
};

void TestOstrelUpdate::queryCollectsAReplyInBursts_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<QStringList>("values");

    // Short gaps are bridged by the 20 ms waits after the first burst.
    QTest::newRow("WiFi, three bursts 5 ms apart")
        << false << QList<int>{5, 5}
        << QStringList{"value 0 1C:2B:3A:4D:5E:6F", "value 1 V1.2", "value 2 S3", "value 3 SN42"};
    // A longer pause in the long information line: the extra 100 ms wait.
    QTest::newRow("4G, INFO with a 50 ms pause")
        << true << QList<int>{5, 50}
        << QStringList{"value 3 SN42", "value 0 861234567890123", "value 2 89860012345678901234"};
}

void TestOstrelUpdate::queryCollectsAReplyInBursts()
{
    QFETCH(bool, lte);
    QFETCH(QList<int>, gapsMs);
    QFETCH(QStringList, values);

    SpeakerSim sim(lte ? SpeakerSim::Model::Lte : SpeakerSim::Model::Wifi);
    giveIdentity(sim);
    sim.setBurstGaps(gapsMs);
    QVERIFY(sim.start());

    MPThread worker;
    WorkerRecorder recorder(&worker);
    if (lte)
        worker.__start_flash(flash_parameter(), 0x81);
    worker.start();
    QVERIFY(worker.open_serial_port(sim.portName(), QString()));
    worker.__start_flash(flash_parameter(), DeviceCommands::QueryOnly);
    QVERIFY(recorder.waitForJobEnd(WaitMs));
    QCOMPARE(recorder.count(QStringLiteral("mac_done 1")), 1);
    QCOMPARE(recorder.withPrefix(QStringLiteral("value ")).mid(0, values.size()), values);
}

void TestOstrelUpdate::updateReachesTheSpeaker_data()
{
    QTest::addColumn<bool>("lte");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("block");
    QTest::addColumn<bool>("cInReply");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("eotNaks"); // EOTs the speaker answers with NAK first

    QTest::newRow("4G audio, 1024-byte blocks, C with the reply")
        << true << 1 << 1024 << true << MiB << 0;
    QTest::newRow("4G firmware, 256-byte blocks, C later") << true << 2 << 256 << false << MiB << 0;
    QTest::newRow("WiFi firmware, 1024-byte blocks, C later")
        << false << 2 << 1024 << false << MiB << 0;
    QTest::newRow("WiFi audio, 256-byte blocks, C with the reply, odd size")
        << false << 1 << 256 << true << MiB - 77 << 0;
    // The NAK is not the end: only the ACK of the EOT sent again is.
    QTest::newRow("4G firmware, EOT answered by NAK, then ACK")
        << true << 2 << 1024 << false << 5000 << 1;
    QTest::newRow("4G firmware, EOT answered by NAK twice, then ACK")
        << true << 2 << 1024 << false << 5000 << 2;
}

void TestOstrelUpdate::updateReachesTheSpeaker()
{
    QFETCH(bool, lte);
    QFETCH(int, type);
    QFETCH(int, block);
    QFETCH(bool, cInReply);
    QFETCH(int, size);
    QFETCH(int, eotNaks);

    QTemporaryDir dir;
    const QByteArray image = randomImage(size, quint32(size + block));
    const QString path = writeFile(dir, image);
    QVERIFY(!path.isEmpty());

    SpeakerSim sim(lte ? SpeakerSim::Model::Lte : SpeakerSim::Model::Wifi);
    giveIdentity(sim);
    sim.setCAfterUpdateReply(cInReply);
    // The "C" with the reply is the only one: the transfer works only if
    // the sender takes it and starts at once.
    sim.xmodem()->setNeverSync(cInReply);
    sim.xmodem()->setEotNaks(eotNaks);
    QVERIFY(sim.start());
    QSignalSpy received(&sim, &SpeakerSim::imageReceived);

    MPThread worker;
    WorkerRecorder recorder(&worker);
    // As the window's port refresh sets them.
    worker.__start_flash(flash_parameter(),
                         block == 1024 ? MPThread::LargeBlocks : MPThread::SmallBlocks);
    if (lte)
        worker.__start_flash(flash_parameter(), 0x81);
    worker.start();
    QVERIFY(worker.open_serial_port(sim.portName(), QStringLiteral("音频更换")));
    worker.__start_flash(job(quint8(type), path), quint8(type));

    QVERIFY(recorder.waitForJobEnd(TransferWaitMs));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(1).toBool(), type == DeviceCommands::FirmwareUpdate);
    const QByteArray got = received.at(0).at(0).toByteArray();
    QCOMPARE(got.size(), padded(image, block).size());
    QVERIFY(got == padded(image, block));

    // The window's view, progress aside.
    const bool audio = type == DeviceCommands::AudioUpdate;
    QStringList expected{QStringLiteral("burn_show 0"), QStringLiteral("status 设备信息读取中 1")};
    if (lte)
        expected << "value 3 SN42"
                 << "value 0 861234567890123"
                 << "value 2 89860012345678901234"
                 << "value 1 V1.2";
    else
        expected << "value 0 1C:2B:3A:4D:5E:6F"
                 << "value 1 V1.2"
                 << "value 2 S3"
                 << "value 3 SN42";
    expected << QStringLiteral("mac_done 1") << QStringLiteral("log firmware file read OK!")
             << (audio ? QStringLiteral("status 音频文件下载中 1")
                       : QStringLiteral("status 设备固件下载中 1"))
             << QStringLiteral("log Start xmodem session")
             << QStringLiteral("progress_max %1").arg(size)
             << QStringLiteral("log Send Image File length = %1").arg(size)
             << QStringLiteral("log wait for sync signal...")
             << QStringLiteral("log xmodem transfer OK") << QStringLiteral("status 下载成功 1")
             << QStringLiteral("burn_done 1");
    QCOMPARE(recorder.events, expected);

    // One report per block, in whole blocks, ending past the image.
    QCOMPARE(recorder.progress.size(), got.size() / block);
    QCOMPARE(recorder.progress.first(), block);
    QCOMPARE(recorder.progress.last(), got.size());

    // The query's commands, then the update command.
    QList<QByteArray> commands = sim.commands();
    QCOMPARE(commands.last(), audio ? QByteArray("AT+XUPDATE\r\n") : QByteArray("AT+FOTA\r\n"));
    QCOMPARE(commands.first(), lte ? QByteArray("AT+INFO\r\n") : QByteArray("AT+WSMAC\r\n"));
    QCOMPARE(commands.size(), lte ? 3 : 5);
}

void TestOstrelUpdate::failedUpdate_data()
{
    QTest::addColumn<QString>("image");          // "file", "empty", "missing" or "" (no path)
    QTest::addColumn<QByteArray>("updateReply"); // empty: the simulated speaker's own
    QTest::addColumn<QString>("xmodemFault");    // see applyFault()
    QTest::addColumn<QStringList>("tail");       // the last reports, as the window sees them
    QTest::addColumn<bool>("commandSent");

    const QString failed = QStringLiteral("burn_done 0");
    const QString downloadFailed = QStringLiteral("status 下载失败 0");

    QTest::newRow("no path") << QString() << QByteArray() << QString()
                             << QStringList{"mac_done 1", "log firmware img not selected.", failed,
                                            downloadFailed}
                             << false;
    QTest::newRow("missing file") << QStringLiteral("missing") << QByteArray() << QString()
                                  << QStringList{"mac_done 1", "status 未发现软件 0",
                                                 "log firmware not found!", failed, downloadFailed}
                                  << false;
    QTest::newRow("+OK in capitals")
        << QStringLiteral("file") << QByteArray("+OK\r\n\r\nC") << QString()
        << QStringList{"log firmware file read OK!", "status 设备固件下载中 1", failed,
                       downloadFailed}
        << true;
    QTest::newRow("no reply to the update command")
        << QStringLiteral("file") << QByteArray("-") << QString()
        << QStringList{"log firmware file read OK!", "status 设备固件下载中 1", failed,
                       downloadFailed}
        << true;
    // Sent, an empty image would be one block of padding that the speaker
    // takes as its image: it is refused before the update command.
    QTest::newRow("empty image file")
        << QStringLiteral("empty") << QByteArray() << QString()
        << QStringList{"mac_done 1", "status 软件文件为空 0",
                       "log firmware img is empty (0 bytes), not sent.", failed, downloadFailed}
        << false;

    // The speaker's refusal (CAN), in the middle or at the end, is its own
    // failure; the speaker keeps nothing.
    const QStringList refused{"log speaker refused the image (CAN): nothing stored",
                              "status 设备拒绝接收 0", failed, downloadFailed};
    QTest::newRow("speaker cancels at block 3")
        << QStringLiteral("file") << QByteArray() << QStringLiteral("cancel-block 3") << refused
        << true;
    QTest::newRow("speaker cancels at the last block")
        << QStringLiteral("file") << QByteArray() << QStringLiteral("cancel-block 65") << refused
        << true;
    QTest::newRow("speaker answers EOT with CAN CAN")
        << QStringLiteral("file") << QByteArray() << QStringLiteral("cancel-eot") << refused
        << true;
    // Anything but ACK gets EOT again until the end of the wait: then the
    // transfer has failed, whatever came back.
    const QStringList unacknowledged{"log xmodem transmit error:-1", "status 传输错误 0", failed,
                                     downloadFailed};
    QTest::newRow("speaker answers every EOT with NAK")
        << QStringLiteral("file") << QByteArray() << QStringLiteral("eot-answer 21")
        << unacknowledged << true;
    QTest::newRow("speaker answers every EOT with another byte")
        << QStringLiteral("file") << QByteArray() << QStringLiteral("eot-answer 88")
        << unacknowledged << true;
}

void TestOstrelUpdate::failedUpdate()
{
    QFETCH(QString, image);
    QFETCH(QByteArray, updateReply);
    QFETCH(QString, xmodemFault);
    QFETCH(QStringList, tail);
    QFETCH(bool, commandSent);

    QTemporaryDir dir;
    QString path;
    if (image == QLatin1String("file"))
        path = writeFile(dir, randomImage(64 * 1024, 7));
    else if (image == QLatin1String("empty"))
        path = writeFile(dir, QByteArray());
    else if (image == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("nothing-here.bin"));

    // The simulated speaker has no reply of its own in capitals or none at
    // all: those rows play the speaker from a table.
    std::unique_ptr<SpeakerSim> sim;
    std::unique_ptr<ScriptedSpeaker> scripted;
    QString port;
    if (updateReply.isEmpty()) {
        sim.reset(new SpeakerSim(SpeakerSim::Model::Lte));
        applyFault(*sim->xmodem(), xmodemFault);
        QVERIFY(sim->start());
        port = sim->portName();
    } else {
        scripted.reset(new ScriptedSpeaker);
        QVERIFY(scripted->isRunning());
        scripted->replies = {{"AT+INFO\r\n", "+ok=SN1,IMEI,ICCID\r\n"},
                             {"AT+LVER\r\n", "+ok=V1\r\n"}};
        if (updateReply != "-")
            scripted->replies.insert("AT+FOTA\r\n", updateReply);
        port = scripted->portName();
    }

    MPThread worker;
    WorkerRecorder recorder(&worker);
    // Only the outcome counts here, not how long the speaker is waited for.
    Xmodem::Timeouts shortWaits;
    shortWaits.syncWaitMs = 250;
    shortWaits.cancelConfirmWaitMs = 250;
    shortWaits.eotReplyWaitMs = 1000;
    worker.setXmodemTimeouts(shortWaits);
    worker.__start_flash(flash_parameter(), 0x81);
    worker.start();
    QVERIFY(worker.open_serial_port(port, QString()));
    worker.__start_flash(job(DeviceCommands::FirmwareUpdate, path), DeviceCommands::FirmwareUpdate);

    QVERIFY(recorder.waitForJobEnd(TransferWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(
        recorder.events.size() >= tail.size() && recorder.events.last() == tail.last(), WaitMs);
    QCOMPARE(recorder.events.mid(recorder.events.size() - tail.size()), tail);
    QCOMPARE(recorder.count(QStringLiteral("status 下载成功 1")), 0);

    const QList<QByteArray> commands = sim ? sim->commands() : scripted->commands;
    QCOMPARE(commands.contains("AT+FOTA\r\n"), commandSent);
    if (sim)
        QVERIFY(sim->lastImage().isEmpty());
}

void TestOstrelUpdate::stopMidTransfer_data()
{
    QTest::addColumn<bool>("byDestructor");
    QTest::newRow("stop()") << false;
    QTest::newRow("worker destroyed, as with its window") << true;
}

void TestOstrelUpdate::stopMidTransfer()
{
    QFETCH(bool, byDestructor);

    QTemporaryDir dir;
    const QString path = writeFile(dir, randomImage(MiB, 11));
    QVERIFY(!path.isEmpty());

    SpeakerSim sim(SpeakerSim::Model::Lte);
    // A real line's pace: the whole image would take a minute and a half.
    sim.xmodem()->setLineRate(115200);
    // Left alone, the receiver would wait for ever: only the sender's CAN
    // ends its transfer.
    sim.xmodem()->setIdleTimeout(std::numeric_limits<int>::max());
    QVERIFY(sim.start());
    QSignalSpy failed(&sim, &SpeakerSim::imageFailed);
    QSignalSpy received(&sim, &SpeakerSim::imageReceived);

    auto worker = std::make_unique<MPThread>();
    WorkerRecorder recorder(worker.get());
    worker->__start_flash(flash_parameter(), 0x81);
    worker->start();
    QVERIFY(worker->open_serial_port(sim.portName(), QString()));
    worker->__start_flash(job(DeviceCommands::AudioUpdate, path), DeviceCommands::AudioUpdate);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.progress.size() >= 5, WaitMs);

    if (byDestructor) {
        worker.reset();
    } else {
        worker->stop();
        QVERIFY(worker->isFinished());
        QVERIFY(!worker->portOpen());
    }

    // The receiver was told (CAN CAN) and gave up.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, WaitMs);
    QCOMPARE(received.count(), 0);
    QVERIFY(!recorder.jobOver());

    // The port is free for the next owner.
    QSerialPort port(sim.portName());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
}

QTEST_GUILESS_MAIN(TestOstrelUpdate)
#include "tst_ostrelupdate.moc"
