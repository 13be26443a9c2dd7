// Xmodem throughput of the updater's sender.
//
// 1. The same random image into lrzsz "rx -c" on a pseudo-terminal (socat),
//    alternately with our sender and with lrzsz "sx -k", several runs each;
//    prints the median throughput of each and their ratio (goal: >= 1.0).
// 2. Our sender into the simulated speaker's receiver on a simulated
//    115,200-baud line (each ACK waits for the time the block takes on the
//    wire); prints the throughput as a fraction of the line's limit for
//    1024-byte blocks, 11,520 bytes/s x 1024/1029 (goal: >= 0.97).
//
// Usage: bench_xmodem [--size BYTES] [--runs N] [--line-size BYTES] [--line-runs N]
#include "benchtools.h"
#include "imagecheck.h"
#include "serialprimitives.h"
#include "xmodemreceiver.h"
#include "xmodemsender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using ImageCheck::randomImage;
using ImageCheck::receivedMatches;
using ImageCheck::waitForPath;

// Subtracted from the measured time in runOurs and runSx, so both senders are timed without rx's
// wait: a transfer clocked at 9.0 s counts as 8.0 s.
constexpr int RxStartupDelayS = 1; // rx --delay-startup: the "C" comes after our open
constexpr int LineBaud = 115200;
// On the wire each byte takes 10 bits, so 115,200 baud is 11,520 bytes/s, and each 1029-byte block
// carries 1024 image bytes, giving about 11,464 bytes/s.
constexpr double LineLimit = LineBaud / 10.0 * 1024.0 / 1029.0;

// rx of lrzsz as the receiving peer.
class RxPeer : public ImageCheck::Peer
{
public:
    // Gives the peer the command "rx -q -c --delay-startup 1 out.bin".
    explicit RxPeer(const QString &dir)
        : Peer(dir, QStringLiteral("rx -q -c --delay-startup %1 out.bin").arg(RxStartupDelayS))
    {
    }
};

// Seconds for one transfer into rx, without rx's start-up delay; < 0 on failure.
double runOurs(const QString &dir, const QByteArray &image)
{
    RxPeer rx(dir);
    if (!rx.ready())
        return -1;
    SerialPrimitives channel;
    QElapsedTimer timer;
    timer.start();
    // The timer runs from before the port is opened, so opening counts toward the result.
    if (!channel.open_serial_port(rx.line(), QString()))
        return -1;
    // Blocks until the whole image is sent or the transfer fails.
    const int result = xmodem_send(channel, image.constData(), image.size(), false);
    const double seconds = timer.nsecsElapsed() / 1e9 - RxStartupDelayS;
    channel.close_serial_port();
    // The received file is compared only after the port is closed; any failure returns -1, which
    // makes main exit with 1.
    if (result != Xmodem::Ok || !receivedMatches(image, rx.received())) {
        std::fprintf(stderr, "ours: transfer failed (%d)\n", result);
        return -1;
    }
    return seconds;
}

// Timed from starting the shell to sx's exit, so the start-up of sh and sx counts against sx as
// opening the port counts against ours.
double runSx(const QString &dir, const QString &imagePath, const QByteArray &image)
{
    RxPeer rx(dir);
    if (!rx.ready())
        return -1;
    QProcess sx;
    sx.setWorkingDirectory(dir);
    sx.setStandardOutputFile(QProcess::nullDevice());
    sx.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    // The shell opens the line for sx's standard input and output.
    sx.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("exec sx -k -q '%1' <r >r").arg(imagePath)});
    // Waits at most 600 s; a timeout or a non-zero exit counts as a failed run.
    if (!sx.waitForFinished(600000) || sx.exitCode() != 0) {
        std::fprintf(stderr, "sx: transfer failed\n");
        return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9 - RxStartupDelayS;
    if (!receivedMatches(image, rx.received())) {
        std::fprintf(stderr, "sx: received file differs\n");
        return -1;
    }
    return seconds;
}

// Seconds for one transfer into our receiver behind a simulated line.
double runLine(const QString &dir, const QByteArray &image)
{
    // Links left by an earlier run's socat are removed first, so the waits below are for the links
    // this socat makes.
    QFile::remove(dir + "/a");
    QFile::remove(dir + "/b");
    QProcess socat;
    socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Two raw pseudo-terminals with echo off, joined by socat: the sender uses a, the simulated
    // receiver b.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1/a").arg(dir),
                                          QStringLiteral("pty,raw,echo=0,link=%1/b").arg(dir)});
    if (!socat.waitForStarted() || !waitForPath(dir + "/a") || !waitForPath(dir + "/b"))
        return -1;

    QSerialPort device(dir + "/b");
    if (!device.open(QIODevice::ReadWrite))
        return -1;
    // The receiver lives on this thread and is driven by the event loop through readyRead.
    XmodemReceiver receiver;
    receiver.setLineRate(LineBaud);
    // Each reply is flushed at once, so the sender is not kept waiting on a buffered ACK.
    receiver.setWriter([&device](const QByteArray &bytes) {
        device.write(bytes);
        device.flush();
    });
    QObject::connect(&device, &QSerialPort::readyRead,
                     [&device, &receiver] { receiver.feed(device.readAll()); });
    bool received = false;
    QObject::connect(&receiver, &XmodemReceiver::finished,
                     [&received, &image](bool ok, const QByteArray &got) {
                         // startsWith accepts trailing bytes past the image, such as the padding
                         // of the last block.
                         received = ok && got.startsWith(image);
                     });

    QEventLoop loop;
    std::atomic<bool> opened{false};
    // 1 means no result yet; the sender sets -100 when it cannot open its port.
    std::atomic<int> result{1};
    QElapsedTimer timer;
    // Written by the sender thread and read only after join, which orders the two.
    qint64 endNs = 0;
    // The sender blocks in xmodem_send on its own thread while this thread's event loop runs the
    // receiver; quit is queued so it runs in the loop's thread.
    std::thread sender([&] {
        SerialPrimitives channel;
        if (channel.open_serial_port(dir + "/a", QString())) {
            opened = true;
            result = xmodem_send(channel, image.constData(), image.size(), false);
            endNs = timer.nsecsElapsed();
        } else {
            result = -100;
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Waits until the sender's port is open or its opening failed.
    while (!opened && result == 1)
        QThread::msleep(1);
    // Started only now, just before begin(): in Xmodem the sender waits for the receiver's first
    // request, so the time counts from that request, not from opening the port.
    timer.start();
    receiver.begin();
    loop.exec();
    // Joined before result and endNs are read.
    sender.join();
    socat.kill();
    socat.waitForFinished();
    if (result != Xmodem::Ok || !received) {
        std::fprintf(stderr, "line: transfer failed (%d)\n", int(result));
        return -1;
    }
    // Seconds from begin() to the sender's return.
    return endNs / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size", "Image bytes for the pty runs.", "BYTES",
                                        "8000000");
    const QCommandLineOption runsOption("runs", "Runs of each sender.", "N", "5");
    const QCommandLineOption lineSizeOption("line-size", "Image bytes on the 115,200 line.",
                                            "BYTES", "200000");
    const QCommandLineOption lineRunsOption("line-runs", "Runs on the 115,200 line.", "N", "3");
    parser.addOptions({sizeOption, runsOption, lineSizeOption, lineRunsOption});
    parser.process(app);

    // Checked even when runs is 0, since the line runs also need socat.
    for (const char *tool : {"socat", "rx", "sx"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "bench_xmodem: %s not found (packages socat, lrzsz)\n", tool);
            return 1;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const QByteArray image = randomImage(parser.value(sizeOption).toLongLong(), 20240501);
    const QString imagePath = dir.filePath("image.bin");
    {
        QFile file(imagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return 1;
    }

    const int runs = qMax(0, parser.value(runsOption).toInt());
    std::vector<double> ours, sx;
    // Ours and sx alternate within each run, so a drift in machine load affects both.
    for (int run = 0; run < runs; ++run) {
        const double a = runOurs(dir.path(), image);
        const double b = runSx(dir.path(), imagePath, image);
        if (a <= 0 || b <= 0)
            return 1;
        // For example, 8,000,000 bytes in 10 s gives 800,000 bytes/s.
        ours.push_back(image.size() / a);
        sx.push_back(image.size() / b);
        std::printf("run %d: ours %.0f bytes/s, sx -k %.0f bytes/s\n", run + 1, ours.back(),
                    sx.back());
        std::fflush(stdout);
    }
    // With no runs the vectors are empty, so no median is taken.
    if (runs > 0) {
        const double oursMedian = BenchTools::median(ours);
        const double sxMedian = BenchTools::median(sx);
        std::printf("pty, %d bytes into rx -c, median of %d: ours %.0f bytes/s, "
                    "sx -k %.0f bytes/s, ratio %.3f (goal >= 1.0)\n",
                    int(image.size()), runs, oursMedian, sxMedian, oursMedian / sxMedian);
        std::fflush(stdout);
    }

    const QByteArray lineImage = randomImage(parser.value(lineSizeOption).toLongLong(), 7);
    const int lineRuns = qMax(0, parser.value(lineRunsOption).toInt());
    // Zero line runs ends the program with success.
    if (lineRuns == 0)
        return 0;
    std::vector<double> line;
    for (int run = 0; run < lineRuns; ++run) {
        const double seconds = runLine(dir.path(), lineImage);
        if (seconds <= 0)
            return 1;
        // At the limit, the default 200,000 bytes take about 17.45 s; the goal of 0.97 allows up
        // to about 17.99 s.
        line.push_back(lineImage.size() / seconds);
        std::printf("line run %d: %.0f bytes/s\n", run + 1, line.back());
        std::fflush(stdout);
    }
    const double lineMedian = BenchTools::median(line);
    std::printf("115200 baud simulated, %d bytes, median of %d: %.0f bytes/s = %.4f of the "
                "line's limit %.0f bytes/s (goal >= 0.97)\n",
                int(lineImage.size()), lineRuns, lineMedian, lineMedian / LineLimit, LineLimit);
    return 0;
}
