// Throughput of whole updater jobs, through the worker the window and the
// command line use.
//
// 1. Worker path against lrzsz: the worker's job (device query, update
//    command, Xmodem transfer) on a pseudo-terminal whose other end answers
//    the three AT commands and then hands the line to lrzsz "rx -c";
//    alternately, "sx -k" into the same "rx -c". Median throughput of each
//    and their ratio (goal: >= 1.0).
// 2. and 3. The command line (ostrel-cli --all) against simulated speakers
//    on a simulated 115,200-baud line: one speaker alone, then N at once,
//    each receiving the same image. Prints the one speaker's transfer
//    throughput (from the update command to the image received, and for the
//    whole program run) against the line's limit for 1024-byte blocks,
//    11,520 bytes/s x 1024/1029 (goal: >= 0.97), and the time of N at once
//    against one alone (goal: <= 1.1).
//
// Usage: bench_ostrel [--size BYTES] [--runs N] [--line-size BYTES] [--speakers N]
//                     [--skip-pty] [--skip-line]
#include "benchtools.h"
#include "imagecheck.h"
#include "mpthread.h"
#include "speakersim.h"
#include "virtualports.h"
#include "xmodemreceiver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using ImageCheck::Peer;
using ImageCheck::randomImage;
using ImageCheck::receivedMatches;
using ImageCheck::waitForPath;

constexpr int LineBaud = 115200;
constexpr double LineLimit = LineBaud / 10.0 * 1024.0 / 1029.0;
constexpr int JobWaitMs = 600000;

// The far end of the worker's line: answers the 4G query and the audio
// update command as a speaker does, then becomes lrzsz's receiver.
const char SpeakerShim[] = "while IFS= read -r line; do\n"
                           "  case \"$line\" in\n"
                           "    AT+INFO*) printf '+ok=SN1,861234567890123,89860012345678901234,"
                           "460001234567890\\r\\n' ;;\n"
                           "    AT+LVER*) printf '+ok=V1.2\\r\\n' ;;\n"
                           "    AT+XUPDATE*) printf '+ok\\r\\n\\r\\n'; exec rx -q -c out.bin ;;\n"
                           "  esac\n"
                           "done\n";

// Seconds for one audio update job through the worker, from opening the
// port to the job's end; < 0 on failure. transfer: the seconds from the
// start of the Xmodem session to the job's end.
double runWorker(const QString &dir, const QString &imagePath, const QByteArray &image,
                 double *transfer)
{
    Peer peer(dir, QStringLiteral("sh shim.sh"));
    if (!peer.ready())
        return -1;
    MPThread worker;
    worker.__start_flash(flash_parameter(), MPThread::LargeBlocks);
    worker.__start_flash(flash_parameter(), MPThread::DeviceKindFirst); // 4G
    worker.start();
    QEventLoop loop;
    bool succeeded = false;
    QObject::connect(&worker, &MPThread::burn_done, &loop, [&](bool ok) {
        succeeded = ok;
        loop.quit();
    });
    QObject::connect(&worker, &MPThread::mac_done, &loop, [&](bool ok) {
        if (!ok)
            loop.quit();
    });
    QTimer::singleShot(JobWaitMs, &loop, &QEventLoop::quit);

    QElapsedTimer timer;
    qint64 sessionStartNs = 0;
    QObject::connect(&worker, &MPThread::ui_set_progress_max, &loop,
                     [&] { sessionStartNs = timer.nsecsElapsed(); });
    timer.start();
    if (!worker.open_serial_port(peer.line(), QString()))
        return -1;
    flash_parameter job;
    job.fs_path = imagePath;
    worker.__start_flash(job, 1);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *transfer = seconds - sessionStartNs / 1e9;
    worker.close_serial_port();
    worker.stop();
    if (!succeeded || !receivedMatches(image, peer.received())) {
        std::fprintf(stderr, "worker: job failed\n");
        return -1;
    }
    return seconds;
}

// Seconds for sx -k into the same rx -c, from starting sx to its end.
double runSx(const QString &dir, const QString &imagePath, const QByteArray &image)
{
    Peer peer(dir, QStringLiteral("rx -q -c out.bin"));
    if (!peer.ready())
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
    if (!sx.waitForFinished(JobWaitMs) || sx.exitCode() != 0) {
        std::fprintf(stderr, "sx: transfer failed\n");
        return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!receivedMatches(image, peer.received())) {
        std::fprintf(stderr, "sx: received file differs\n");
        return -1;
    }
    return seconds;
}

struct LineRun
{
    double programSeconds = -1; // ostrel-cli from start to exit
    double slowestTransfer = 0; // update command to image received, slowest speaker
};

// ostrel-cli --all into `speakers` simulated speakers on 115,200-baud lines.
LineRun runLine(const QString &cli, const QString &imagePath, const QByteArray &image, int speakers)
{
    LineRun run;
    std::vector<std::unique_ptr<SpeakerSim>> sims;
    std::vector<QElapsedTimer> started(static_cast<size_t>(speakers));
    int received = 0;
    for (int i = 0; i < speakers; ++i) {
        auto sim = std::make_unique<SpeakerSim>();
        sim->setDeviceNumber(QStringLiteral("SN%1").arg(i));
        sim->xmodem()->setLineRate(LineBaud);
        SpeakerSim *s = sim.get();
        QElapsedTimer *clock = &started[size_t(i)];
        QObject::connect(s, &SpeakerSim::commandReceived, [clock](const QByteArray &command) {
            if (command.startsWith("AT+XUPDATE"))
                clock->start();
        });
        QObject::connect(s, &SpeakerSim::imageReceived, [&, clock](const QByteArray &got) {
            if (got.startsWith(image))
                ++received;
            run.slowestTransfer = qMax(run.slowestTransfer, clock->nsecsElapsed() / 1e9);
        });
        if (!sim->plugIn(QStringLiteral("lte-19d1"))) {
            std::fprintf(stderr, "cannot plug in: %s\n", qPrintable(sim->errorString()));
            return run;
        }
        sims.push_back(std::move(sim));
    }

    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QTimer::singleShot(JobWaitMs, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    process.start(cli, {QStringLiteral("--all"), QStringLiteral("--mode"), QStringLiteral("audio"),
                        QStringLiteral("--image"), imagePath});
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.state() != QProcess::NotRunning || process.exitCode() != 0 ||
        received != speakers) {
        std::fprintf(stderr, "ostrel-cli: run failed (exit %d, %d of %d images)\n",
                     process.exitCode(), received, speakers);
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.programSeconds = seconds;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size", "Image bytes for the lrzsz runs.", "BYTES",
                                        "8000000");
    const QCommandLineOption runsOption("runs", "Runs of each sender (alternating).", "N", "7");
    const QCommandLineOption lineSizeOption("line-size", "Image bytes per simulated speaker.",
                                            "BYTES", "524288");
    const QCommandLineOption speakersOption("speakers", "Simulated speakers at once.", "N", "8");
    const QCommandLineOption skipPtyOption("skip-pty", "Leave out the lrzsz comparison.");
    const QCommandLineOption skipLineOption("skip-line", "Leave out the simulated line runs.");
    parser.addOptions(
        {sizeOption, runsOption, lineSizeOption, speakersOption, skipPtyOption, skipLineOption});
    parser.process(app);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    if (!parser.isSet(skipPtyOption)) {
        for (const char *tool : {"socat", "rx", "sx"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                std::fprintf(stderr, "bench_ostrel: %s not found (packages socat, lrzsz)\n", tool);
                return 1;
            }
        }
        const QByteArray image = randomImage(parser.value(sizeOption).toLongLong(), 20240501);
        const QString imagePath = dir.filePath("image.bin");
        QFile file(imagePath);
        QFile shim(dir.filePath("shim.sh"));
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() ||
            !shim.open(QIODevice::WriteOnly) || shim.write(SpeakerShim) < 0)
            return 1;
        file.close();
        shim.close();

        const int runs = qMax(1, parser.value(runsOption).toInt());
        std::vector<double> ours, oursTransfer, sx;
        for (int run = 0; run < runs; ++run) {
            double transfer = 0;
            const double a = runWorker(dir.path(), imagePath, image, &transfer);
            const double b = runSx(dir.path(), imagePath, image);
            if (a <= 0 || b <= 0)
                return 1;
            ours.push_back(image.size() / a);
            oursTransfer.push_back(image.size() / transfer);
            sx.push_back(image.size() / b);
            std::printf("run %d: worker job %.0f bytes/s (its transfer %.0f bytes/s), sx -k %.0f "
                        "bytes/s\n",
                        run + 1, ours.back(), oursTransfer.back(), sx.back());
            std::fflush(stdout);
        }
        const double oursMedian = BenchTools::median(ours);
        const double sxMedian = BenchTools::median(sx);
        std::printf("pty, %d bytes into rx -c, median of %d: worker job (query, update command, "
                    "transfer) %.0f bytes/s, sx -k %.0f bytes/s, ratio %.3f (goal >= 1.0)\n",
                    int(image.size()), runs, oursMedian, sxMedian, oursMedian / sxMedian);
        const double transferMedian = BenchTools::median(oursTransfer);
        std::printf("the job's Xmodem session alone: %.0f bytes/s, ratio %.3f to sx -k\n",
                    transferMedian, transferMedian / sxMedian);
        std::fflush(stdout);
    }

    if (parser.isSet(skipLineOption))
        return 0;
    const QString cli = QCoreApplication::applicationDirPath() + "/../../ostrel/ostrel-cli";
    if (!QFileInfo::exists(cli)) {
        std::fprintf(stderr, "bench_ostrel: %s not built\n", qPrintable(cli));
        return 1;
    }
    // A registry of our own: only these simulated speakers are attached.
    const QString registry = dir.filePath("vports");
    qputenv(VirtualPorts::DirectoryVariable, registry.toLocal8Bit());
    const QByteArray lineImage = randomImage(parser.value(lineSizeOption).toLongLong(), 7);
    const QString linePath = dir.filePath("line.bin");
    QFile lineFile(linePath);
    if (!lineFile.open(QIODevice::WriteOnly) || lineFile.write(lineImage) != lineImage.size())
        return 1;
    lineFile.close();

    const int speakers = qMax(1, parser.value(speakersOption).toInt());
    const LineRun one = runLine(cli, linePath, lineImage, 1);
    if (one.programSeconds <= 0)
        return 1;
    std::printf("115200 baud simulated, %d bytes, one speaker: transfer %.0f bytes/s = %.4f of "
                "the line's limit %.0f bytes/s (goal >= 0.97); whole program run %.2f s = "
                "%.4f of the limit\n",
                int(lineImage.size()), lineImage.size() / one.slowestTransfer,
                lineImage.size() / one.slowestTransfer / LineLimit, LineLimit, one.programSeconds,
                lineImage.size() / one.programSeconds / LineLimit);
    std::fflush(stdout);
    const LineRun many = runLine(cli, linePath, lineImage, speakers);
    if (many.programSeconds <= 0)
        return 1;
    std::printf("ostrel-cli --all, %d speakers at once: %.2f s, one alone %.2f s, ratio %.3f "
                "(goal <= 1.1)\n",
                speakers, many.programSeconds, one.programSeconds,
                many.programSeconds / one.programSeconds);
    return 0;
}
