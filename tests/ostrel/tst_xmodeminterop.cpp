// Our sender against a receiver nobody here wrote: lrzsz's rx, on a
// pseudo-terminal made by socat, with the real serial primitives; and the
// xmodem-send command the same way, and against receivers that fail it.
#include "ptymaster.h"
#include "serialprimitives.h"
#include "xmodemsender.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// One bound for every wait in this file: the pseudo-terminal link appearing, socat and rx
// finishing, and the xmodem-send process finishing.
constexpr int WaitMs = 20000;
// rx sends its first "C" at once and the next one only ~14 s later; socat
// starts rx once the line is opened (wait-slave), and rx waits this long,
// so the "C" comes after the port's open has flushed the input.
constexpr int RxStartupDelayS = 1;

// Same length, same bytes: the generator is seeded from the length, so rx's file can be compared
// with a freshly built image. For example, 1500 seeds 1500 * 7 + 1 = 10501, and length 0 seeds 1.
QByteArray imageOf(int length)
{
    QByteArray image(length, Qt::Uninitialized);
    QRandomGenerator generator{quint32(length) * 7 + 1};
    for (char &byte : image)
        byte = char(generator.bounded(256));
    return image;
}

// What rx leaves in its file: the image and the padding of the last block,
// which is a whole all-pad block when the image fills its blocks exactly.
QByteArray receivedForm(const QByteArray &image)
{
    // Every image gets at least one more block than its whole 1024-byte blocks. 1500 gives 1 + 1 =
    // 2 blocks, so 548 pad bytes. 2048 gives 3 blocks, the last one all pad. 1 gives 1 block with
    // 1023 pad bytes.
    const int blocks = image.size() / 1024 + 1;
    return image + QByteArray(blocks * 1024 - image.size(), 0x1A);
}

// The image file xmodem-send is given, in dir.
QString writeImage(const QTemporaryDir &dir, const QByteArray &image)
{
    // An empty result means the file could not be opened or was written short; each caller checks
    // for it with QVERIFY before starting a sender.
    QFile file(dir.filePath(QStringLiteral("image.bin")));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return QString();
    return file.fileName();
}

// rx -q [-c] out.bin behind a pseudo-terminal in dir.
class RxPeer
{
public:
    // socat makes a raw pseudo-terminal without echo, linked as "line" in dir, and starts rx only
    // once that slave is opened. The slave is checked every 0.01 s. rx runs in dir, so out.bin
    // lands there. The trailing space in "-c " joins the two forms: "rx -q -c --delay-startup 1
    // out.bin" or "rx -q --delay-startup 1 out.bin". Merged channels put rx's and socat's
    // complaints into output().
    RxPeer(const QString &dir, bool crc) : m_dir(dir)
    {
        m_socat.setWorkingDirectory(dir);
        m_socat.setProcessChannelMode(QProcess::MergedChannels);
        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=line,wait-slave,pty-interval=0.01"),
                       QStringLiteral("EXEC:rx -q %1--delay-startup %2 out.bin")
                           .arg(crc ? QStringLiteral("-c ") : QString())
                           .arg(RxStartupDelayS)});
    }
    // Kills socat if a test ended early, so no rx is left holding the line after the temporary
    // directory goes.
    ~RxPeer()
    {
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.kill();
            m_socat.waitForFinished();
        }
    }
    // The link exists only once socat has made the pseudo-terminal, which is why the tests poll
    // QFileInfo::exists() before opening it.
    QString line() const { return m_dir + QStringLiteral("/line"); }
    bool started() { return m_socat.waitForStarted(); }
    // rx exits after the transfer and socat with it. Whatever out.bin holds after at most WaitMs
    // is returned, or nothing if rx never wrote the file.
    QByteArray received()
    {
        m_socat.waitForFinished(WaitMs);
        QFile out(m_dir + QStringLiteral("/out.bin"));
        return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    }
    // Used only as the failure message when the received bytes differ.
    QByteArray output() { return m_socat.readAll(); }

private:
    QString m_dir;
    QProcess m_socat;
};

// A receiver on a pseudo-terminal that says the same words every few ms,
// whatever it is sent: CAN CAN cancels, NAK asks for a transfer and refuses
// every block, anything else never asks for one.
class RepeatingReceiver
{
public:
    // The pause between two repeats of the words.
    static constexpr int IntervalMs = 20;

    // The thread keeps its own copy of words and talks until the destructor sets m_stop. drain()
    // waits for each repeat to leave before the pause. The thread starts in the constructor body,
    // so m_master and m_stop are already built when it first runs.
    explicit RepeatingReceiver(const QByteArray &words)
    {
        m_device = std::thread([this, words] {
            while (!m_stop) {
                m_master.write(words);
                m_master.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
            }
        });
    }
    // Stops and joins the thread before the members go, so it never writes to a destroyed
    // PtyMaster.
    ~RepeatingReceiver()
    {
        m_stop = true;
        m_device.join();
    }
    // The thread holds this, so a copy or assignment would leave it talking through the wrong
    // object.
    RepeatingReceiver(const RepeatingReceiver &) = delete;
    RepeatingReceiver &operator=(const RepeatingReceiver &) = delete;

    bool isOpen() const { return m_master.isOpen(); }
    QString line() const { return m_master.slaveName(); }

private:
    PtyMaster m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_device;
};

} // namespace

class TestXmodemInterop : public QObject
{
    Q_OBJECT

private slots:
    // Fails the whole run at once when socat or rx is not on the path, rather than every case
    // timing out.
    void initTestCase();
    void senderIntoRx_data();
    void senderIntoRx();
    void commandLine_data();
    void commandLine();
    void commandLineFailure_data();
    void commandLineFailure();
    void quietCommandLine_data();
    void quietCommandLine();
};

void TestXmodemInterop::initTestCase()
{
    for (const char *tool : {"socat", "rx"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 not installed (packages socat, lrzsz)").arg(tool)));
    }
}

// The 2048-byte and 3072-byte images fill their blocks exactly and so end with an all-pad block.
// 300 * 1024 + 77 bytes take 301 blocks, so block numbers pass 255.
void TestXmodemInterop::senderIntoRx_data()
{
    QTest::addColumn<bool>("crc");
    QTest::addColumn<int>("length");

    QTest::addRow("rx -c, 1500 bytes") << true << 1500;
    QTest::addRow("rx -c, 2048 bytes: all-pad block") << true << 2048;
    QTest::addRow("rx -c, 1 byte") << true << 1;
    QTest::addRow("rx -c, 300 KB: numbers wrap") << true << 300 * 1024 + 77;
    QTest::addRow("rx, checksum, 1500 bytes") << false << 1500;
    QTest::addRow("rx, checksum, 3072 bytes") << false << 3072;
    QTest::addRow("rx, checksum, 300 KB") << false << 300 * 1024 + 77;
}

// The real serial primitives on socat's pseudo-terminal. false means no C has been seen yet, so
// the sender waits for rx's first one. rx's startup delay makes that C arrive after the open.
void TestXmodemInterop::senderIntoRx()
{
    QFETCH(bool, crc);
    QFETCH(int, length);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RxPeer rx(dir.path(), crc);
    QVERIFY(rx.started());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rx.line()), WaitMs);

    const QByteArray image = imageOf(length);
    SerialPrimitives channel;
    QVERIFY(channel.open_serial_port(rx.line(), QString()));
    QCOMPARE(xmodem_send(channel, image.constData(), image.size(), false), 0);
    channel.close_serial_port();

    const QByteArray received = rx.received();
    // Comparing the sizes first gives a readable failure. The byte comparison then prints rx's own
    // output if the contents differ.
    QCOMPARE(received.size(), receivedForm(image).size());
    QVERIFY2(received == receivedForm(image), rx.output().constData());
}

// Every case runs against a live rx. Only the first one transfers; the others fail on their
// arguments or their files before rx is needed.
void TestXmodemInterop::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // "LINE" and "IMAGE" stand for the pseudo-terminal and a 5000-byte image.
    QTest::addRow("sends into rx")
        << QStringList{"--port", "LINE", "IMAGE"} << 0 << "transfer complete, 5000 bytes";
    QTest::addRow("port missing") << QStringList{"--port", "/dev/no-such-speaker", "IMAGE"} << 1
                                  << "cannot open serial port /dev/no-such-speaker";
    QTest::addRow("file missing") << QStringList{"--port", "LINE", "no-such-image.bin"} << 1
                                  << "cannot read";
    QTest::addRow("block size not offered")
        << QStringList{"--port", "LINE", "--block", "128", "IMAGE"} << 1
        << "--block must be 1024 or 256";
    QTest::addRow("no port given") << QStringList{"IMAGE"} << 1 << "usage:";
}

// rx is started even for the failing cases; RxPeer's destructor kills it when the case ends.
void TestXmodemInterop::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = imageOf(5000);
    const QString imageFile = writeImage(dir, image);
    QVERIFY(!imageFile.isEmpty());

    RxPeer rx(dir.path(), true);
    QVERIFY(rx.started());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rx.line()), WaitMs);

    // Only whole arguments equal to LINE or IMAGE are replaced, so a path that merely contains
    // those letters stays as it is.
    arguments.replaceInStrings(QRegularExpression("^LINE$"), rx.line());
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), imageFile);
    QProcess sender;
    sender.start(QStringLiteral(XMODEM_SEND_PATH), arguments);
    QVERIFY(sender.waitForFinished(WaitMs));
    const QString errors = QString::fromLocal8Bit(sender.readAllStandardError());
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender.exitCode(), exitCode);
    // A failure must come with its message on standard error, and a success with its byte count.
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // A successful run prints exactly three lines. The first two are the sender's own log lines,
    // checked in tst_xmodemsender; the third is the port's close line.
    if (exitCode == 0) {
        QCOMPARE(QString::fromLocal8Bit(sender.readAllStandardOutput()),
                 QStringLiteral("Send Image File length = 5000\nwait for sync signal...\n"
                                "close serial port\n"));
        QVERIFY(rx.received() == receivedForm(image));
    }
}

// Each receiver repeats its words whatever it hears. The lone NAK both starts a checksum transfer
// and refuses every block, so the sender gives up after its attempts rather than at
// synchronisation.
void TestXmodemInterop::commandLineFailure_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // The exit codes the help text documents, on every platform.
    QTest::addRow("receiver cancels: 250")
        << QByteArray("\x18\x18") << 250 << "refused by the receiver (CAN)";
    QTest::addRow("receiver never asks for a transfer: 254")
        << QByteArray("X") << 254 << "no synchronisation";
    QTest::addRow("receiver refuses every block: 252")
        << QByteArray("\x15") << 252 << "a block was not acknowledged after 5 attempts";
}

void TestXmodemInterop::commandLineFailure()
{
    QFETCH(QByteArray, words);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = imageOf(5000);
    const QString imageFile = writeImage(dir, image);
    QVERIFY(!imageFile.isEmpty());

    // No rx here: the test owns the master side and the sender opens its slave.
    RepeatingReceiver receiver(words);
    QVERIFY(receiver.isOpen());
    QProcess sender;
    sender.start(QStringLiteral(XMODEM_SEND_PATH),
                 {QStringLiteral("--port"), receiver.line(), imageFile});
    QVERIFY(sender.waitForFinished(WaitMs));
    const QString errors = QString::fromLocal8Bit(sender.readAllStandardError());
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender.exitCode(), exitCode);
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

// An empty words column means the real rx receives; any other value means a RepeatingReceiver
// answers with those words.
void TestXmodemInterop::quietCommandLine_data()
{
    QTest::addColumn<QByteArray>("words"); // the receiver's answer to everything
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");

    // Nothing at all on success; a failure is still said.
    QTest::addRow("success: silent") << QByteArray() << 0 << QString();
    QTest::addRow("refused: still said")
        << QByteArray("\x18\x18") << 250
        << "xmodem-send: refused by the receiver (CAN): it holds no image (code -6)\n";
}

// The unique_ptrs keep whichever receiver was chosen alive until the sender has finished and the
// file has been read.
void TestXmodemInterop::quietCommandLine()
{
    QFETCH(QByteArray, words);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = imageOf(5000);
    const QString imageFile = writeImage(dir, image);
    QVERIFY(!imageFile.isEmpty());

    std::unique_ptr<RxPeer> rx;
    std::unique_ptr<RepeatingReceiver> refusing;
    QString line;
    if (words.isEmpty()) {
        rx = std::make_unique<RxPeer>(dir.path(), true);
        QVERIFY(rx->started());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rx->line()), WaitMs);
        line = rx->line();
    } else {
        refusing = std::make_unique<RepeatingReceiver>(words);
        QVERIFY(refusing->isOpen());
        line = refusing->line();
    }
    QProcess sender;
    sender.start(QStringLiteral(XMODEM_SEND_PATH),
                 {QStringLiteral("--quiet"), QStringLiteral("--port"), line, imageFile});
    QVERIFY(sender.waitForFinished(WaitMs));
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender.exitCode(), exitCode);
    // Exact comparisons: --quiet must leave standard output empty and standard error holding only
    // the failure line.
    QCOMPARE(QString::fromLocal8Bit(sender.readAllStandardError()), errors);
    QCOMPARE(QString::fromLocal8Bit(sender.readAllStandardOutput()), QString());
    if (rx)
        QVERIFY(rx->received() == receivedForm(image));
}

QTEST_GUILESS_MAIN(TestXmodemInterop)
#include "tst_xmodeminterop.moc"
