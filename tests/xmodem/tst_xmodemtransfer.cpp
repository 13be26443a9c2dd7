// The simulated speaker's receiver on a real pseudo-terminal: fed by
// lrzsz's sx (a sender nobody here wrote), and by the updater's own sender
// through its serial primitives, with the receiver's faults switched on.
#include "serialprimitives.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// This is longer than the in-process waits, because the bytes go through pseudo-terminals and
// external processes. It also covers a 300 KB transfer.
constexpr int WaitMs = 20000;

QByteArray imageOf(int length)
{
    QByteArray image(length, Qt::Uninitialized);
    // The generator is seeded from the length, so each row's image is fixed. Rows of different
    // length get different bytes.
    QRandomGenerator generator{quint32(length) * 13 + 5};
    for (char &byte : image)
        byte = char(generator.bounded(256));
    return image;
}

// The speaker's side: the receiver behind a serial port in this thread.
struct ReceiverHost
{
    // The port and the receiver both live on the test thread. Every answer is written and flushed
    // at once, and every readyRead chunk is fed as it arrives, so the receiver sees whatever read
    // boundaries the pseudo-terminal produces.
    QSerialPort port;
    XmodemReceiver receiver;
    QSignalSpy finished{&receiver, &XmodemReceiver::finished};

    explicit ReceiverHost(const QString &line) : port(line)
    {
        receiver.setWriter([this](const QByteArray &bytes) {
            port.write(bytes);
            port.flush();
        });
        QObject::connect(&port, &QSerialPort::readyRead, [this] { receiver.feed(port.readAll()); });
    }
    bool open() { return port.open(QIODevice::ReadWrite); }
    bool ok() const { return finished.count() == 1 && finished.at(0).at(0).toBool(); }
    QByteArray image() const { return finished.at(0).at(1).toByteArray(); }
};

// This is true when every byte from the given index onward is 0x1A. An empty tail also counts as
// true.
bool paddedWith1A(const QByteArray &received, int from)
{
    for (int i = from; i < received.size(); ++i) {
        if (received.at(i) != 0x1A)
            return false;
    }
    return true;
}

} // namespace

class TestXmodemTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sxIntoReceiver_data();
    void sxIntoReceiver();
    void senderIntoReceiver_data();
    void senderIntoReceiver();
};

void TestXmodemTransfer::initTestCase()
{
    // socat provides the pseudo-terminals and sx is the outside sender. Without either one, every
    // row fails here.
    for (const char *tool : {"socat", "sx"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 not installed (packages socat, lrzsz)").arg(tool)));
    }
}

void TestXmodemTransfer::sxIntoReceiver_data()
{
    QTest::addColumn<bool>("checksum");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("paddedLength");

    // sx -k sends 1024-byte blocks and ends a short tail (up to 896 bytes
    // here) with 128-byte SOH blocks; an exact multiple gets no extra block.
    QTest::addRow("1K blocks, 128-byte tail") << false << 2177 << 2048 + 256;
    // 2945 bytes leave an 897-byte tail, one byte past 896, so sx sends a full 1K block. The
    // checksum row works the same way: a 904-byte tail on 5000 gives 5120.
    QTest::addRow("1K blocks, 1K tail") << false << 2945 << 3072;
    QTest::addRow("exact multiple") << false << 2048 << 2048;
    QTest::addRow("one byte") << false << 1 << 128;
    QTest::addRow("300 KB: numbers wrap") << false << 300 * 1024 + 5 << 300 * 1024 + 128;
    QTest::addRow("checksum") << true << 5000 << 4096 + 1024;
}

void TestXmodemTransfer::sxIntoReceiver()
{
    QFETCH(bool, checksum);
    QFETCH(int, length);
    QFETCH(int, paddedLength);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = imageOf(length);
    QFile file(dir.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    file.close();

    QProcess socat;
    socat.setWorkingDirectory(dir.path());
    socat.setProcessChannelMode(QProcess::MergedChannels);
    // The pseudo-terminal is linked as line inside the temporary directory. sx runs with that
    // directory as its working directory, so it finds image.bin by its relative name.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=line"),
                                          QStringLiteral("EXEC:sx -k -q image.bin")});
    QVERIFY(socat.waitForStarted());
    const QString line = dir.filePath(QStringLiteral("line"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(line), WaitMs);

    ReceiverHost host(line);
    QVERIFY(host.open());
    // The receiver's SOH size must match the 128-byte short blocks that sx ends with.
    host.receiver.setSohBlockSize(128);
    host.receiver.setChecksumMode(checksum);
    host.receiver.begin();
    // Waits in an event loop: QTRY's pauses between polls would cost every block.
    QVERIFY(host.finished.wait(WaitMs));
    QVERIFY(host.ok());
    // The wait above runs the event loop, which may already have seen sx end:
    // waitForFinished() would then report false.
    QTRY_COMPARE_WITH_TIMEOUT(socat.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(socat.exitCode(), 0);

    const QByteArray received = host.image();
    // The received image is padded with 0x1A up to a whole number of blocks.
    QCOMPARE(received.size(), paddedLength);
    QVERIFY(received.startsWith(image));
    QVERIFY(paddedWith1A(received, image.size()));
}

void TestXmodemTransfer::senderIntoReceiver_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selector");
    QTest::addColumn<bool>("checksum");
    QTest::addColumn<bool>("cAlreadySeen");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");

    QTest::addRow("1024-byte blocks, CRC") << 5000 << 0 << false << false << "" << 0;
    QTest::addRow("1024-byte blocks, checksum") << 5000 << 0 << true << false << "" << 0;
    QTest::addRow("256-byte blocks, CRC") << 5000 << 1 << false << false << "" << 0;
    QTest::addRow("256-byte blocks, checksum") << 5000 << 1 << true << false << "" << 0;
    QTest::addRow("256-byte blocks, 300 KB") << 300 * 1024 + 3 << 1 << false << false << "" << 0;
    QTest::addRow("C came with the update reply") << 5000 << 0 << false << true << "" << 0;
    QTest::addRow("block 3 NAK'd once") << 5000 << 0 << false << false << "nak" << 0;
    QTest::addRow("ACK of block 3 lost once") << 5000 << 1 << false << false << "lose" << 0;
    QTest::addRow("receiver cancels at block 3")
        << 5000 << 0 << false << false << "cancel" << int(Xmodem::Refused);
    QTest::addRow("receiver refuses the image at EOT")
        << 5000 << 0 << false << false << "cancel-eot" << int(Xmodem::Refused);
    QTest::addRow("receiver NAKs the first EOT") << 5000 << 0 << false << false << "eot-nak" << 0;
}

void TestXmodemTransfer::senderIntoReceiver()
{
    QFETCH(int, length);
    QFETCH(int, selector);
    QFETCH(bool, checksum);
    QFETCH(bool, cAlreadySeen);
    QFETCH(QString, fault);
    QFETCH(int, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess socat;
    // Two linked pseudo-terminals are set up: host for the updater's sender and device for the
    // receiver.
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("pty,raw,echo=0,link=%1/host").arg(dir.path()),
                 QStringLiteral("pty,raw,echo=0,link=%1/device").arg(dir.path())});
    QVERIFY(socat.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath("host")) &&
                                 QFileInfo::exists(dir.filePath("device")),
                             WaitMs);

    ReceiverHost host(dir.filePath("device"));
    QVERIFY(host.open());
    host.receiver.setChecksumMode(checksum);
    if (fault == "nak")
        host.receiver.setNakBlockOnce(3);
    else if (fault == "lose")
        host.receiver.setLoseAckOnce(3);
    else if (fault == "cancel")
        host.receiver.setCancelAtBlock(3);
    else if (fault == "cancel-eot")
        host.receiver.setCancelAtEot(true);
    else if (fault == "eot-nak")
        host.receiver.setEotNaks(1);

    const QByteArray image = imageOf(length);
    SerialPrimitives channel;
    channel.setBlockSizeSelector(quint8(selector));
    QVERIFY(channel.open_serial_port(dir.filePath("host"), QString()));

    // The sender blocks, while the receiver needs this thread's events. The
    // receiver finishes first in every row: on EOT, or when it cancels.
    std::atomic<int> sent{1};
    // sent is written on the sender thread and read here only after join().
    std::thread sender(
        [&] { sent = xmodem_send(channel, image.constData(), image.size(), cAlreadySeen); });
    // begin() runs after the thread starts. With cAlreadySeen the receiver skips its first
    // request, and the sender is told the C has already arrived.
    host.receiver.begin(cAlreadySeen);
    const bool finished = host.finished.wait(WaitMs);
    sender.join();
    QVERIFY(finished);
    QCOMPARE(int(sent), result);
    // Only the line was needed from socat, so it is killed without checking its exit code.
    socat.kill();
    socat.waitForFinished();

    QCOMPARE(host.ok(), result == Xmodem::Ok);
    if (result != Xmodem::Ok)
        return;
    const int block = selector ? 256 : 1024;
    const QByteArray received = host.image();
    // The size is padded to whole blocks. For example, 5000 bytes in 1024-byte blocks gives (4 +
    // 1) * 1024 = 5120, and 300 * 1024 + 3 bytes in 256-byte blocks gives 1201 * 256.
    QCOMPARE(received.size(), (length / block + 1) * block);
    QVERIFY(received.startsWith(image));
    QVERIFY(paddedWith1A(received, image.size()));
}

QTEST_GUILESS_MAIN(TestXmodemTransfer)
#include "tst_xmodemtransfer.moc"
