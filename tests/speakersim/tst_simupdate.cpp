// An update as the updater drives it, end to end on the simulated speaker:
// the update command switches the speaker to its Xmodem receiver, and an
// image sent by the xmodem-send command is kept, padded to whole blocks.
#include "speakersim.h"
#include "xmodemreceiver.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Sync alone may take the receiver's request interval; generous bounds.
constexpr int WaitMs = 30000;

QByteArray padded(const QByteArray &image, int block)
{
    // The last block is filled with 0x1A; an image that ends on a block
    // boundary (or is empty) gets one more block of 0x1A only.
    const int blocks = image.size() / block + 1;
    return image + QByteArray(blocks * block - image.size(), '\x1A');
}
} // namespace

class TestSimUpdate : public QObject
{
    Q_OBJECT

private slots:
    void updateReceivesImage_data();
    void updateReceivesImage();
};

void TestSimUpdate::updateReceivesImage_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("cInReply");
    QTest::newRow("firmware, 1024-byte blocks")
        << QByteArray("AT+FOTA\r\n") << true << 1024 << 5000 << false;
    QTest::newRow("audio, 256-byte blocks")
        << QByteArray("AT+XUPDATE\r\n") << false << 256 << 3000 << false;
    QTest::newRow("C with the reply") << QByteArray("AT+FOTA\r\n") << true << 1024 << 2048 << true;
}

void TestSimUpdate::updateReceivesImage()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, firmware);
    QFETCH(int, block);
    QFETCH(int, size);
    QFETCH(bool, cInReply);

    QTemporaryDir dir;
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator random(size);
    for (char &c : image)
        c = char(random.bounded(256));
    const QString file = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
    }

    SpeakerSim sim;
    sim.setCAfterUpdateReply(cInReply);
    QVERIFY(sim.start());
    QSignalSpy received(&sim, &SpeakerSim::imageReceived);

    QSerialPort port(sim.portName());
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write(command);
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply += port.readAll(), reply.startsWith("+ok\r\n\r\n")), 5000);
    QVERIFY(sim.receivingImage());
    port.close();

    QProcess sender;
    sender.start(QStringLiteral(XMODEM_SEND_PATH),
                 {QStringLiteral("--port"), sim.portName(), QStringLiteral("--block"),
                  QString::number(block), file});
    QVERIFY(sender.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sender.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().at(1).toBool(), firmware);
    QCOMPARE(received.first().at(0).toByteArray(), padded(image, block));
    QCOMPARE(sim.lastImage(), padded(image, block));
    QVERIFY(!sim.receivingImage());

    // Back to AT commands afterwards.
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write("AT+LVER\r\n");
    reply.clear();
    QTRY_VERIFY_WITH_TIMEOUT((reply += port.readAll(), reply.endsWith("\r\n\r\n")), 5000);
    QCOMPARE(reply, QByteArray("+ok=V1.2.7\r\n\r\n"));
}

QTEST_GUILESS_MAIN(TestSimUpdate)
#include "tst_simupdate.moc"
