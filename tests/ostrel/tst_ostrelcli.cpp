// The command-line updater as a program, against simulated speakers that
// plug in through the port registry: one speaker, every speaker at once,
// none, and failing speakers among good ones.
#include "imagefiles.h"
#include "speakersim.h"
#include "xmodemreceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

// A 1 MiB image to each of three speakers at once, on a loaded machine.
constexpr int RunWaitMs = 180000;
// One mebibyte, 1048576 bytes. It sets the test image sizes, which are block-aligned or five bytes
// short of that.
constexpr int MiB = 1024 * 1024;

// These are the program's exit codes as the tests expect them. Their numbers match the lines
// checked in the --help output.
enum ExitCode
{
    AllSucceeded = 0,
    UsageError = 1,
    NoSpeaker = 2,
    QueryFailed = 3,
    TransferFailed = 4,
    Interrupted = 5,
    ImageUnusable = 6,
};

// Any character of the window's Chinese texts.
const QRegularExpression Chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

// This is the result of one program run. exitCode stays -1 if the run timed out, crashed or never
// started, and out and err then stay empty when it timed out.
struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Runs the built command-line program against simulated speakers. Each test plugs in SpeakerSim
// objects, writes an image into a temporary directory and checks the exit code, the printed
// summary and what each simulator received.
class TestOstrelCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneSpeaker_data();
    void oneSpeaker();
    void allAtOnce();
    void allModelsQueried();
    void noSpeaker_data();
    void noSpeaker();
    void failingSpeakerAmongGood_data();
    void failingSpeakerAmongGood();
    void interruptedMidTransfer_data();
    void interruptedMidTransfer();
    void usageErrors_data();
    void usageErrors();
    void imageRefused_data();
    void imageRefused();
    void helpAndVersion_data();
    void helpAndVersion();
    void closedOutputCancels();

private:
    // Runs the program with the event loop going, so that the simulated
    // speakers on this thread answer while it runs.
    CliResult run(const QStringList &arguments, int ms = RunWaitMs);
    // Plugs in a simulated speaker of the given model with fixed identity values. Only the device
    // number and IMEI depend on how many simulators are already plugged in.
    SpeakerSim *plug(const QString &model);
    // Writes the image to image.bin in the test's temporary directory and returns its path. Each
    // call overwrites the previous file.
    QString imageFile(const QByteArray &image);

    // A fresh directory is made for each test function in init and deleted in cleanup.
    QTemporaryDir *m_dir = nullptr;
    // The simulators owned for the current test. Tests index them in the order plug was called.
    std::vector<std::unique_ptr<SpeakerSim>> m_sims;
};

void TestOstrelCli::init()
{
    // A new temporary directory for each test row, so image files from one row never leak into the
    // next.
    m_dir = new QTemporaryDir;
}

void TestOstrelCli::cleanup()
{
    // The simulators are unplugged and destroyed before the directory goes, at the end of every
    // test row.
    m_sims.clear();
    delete m_dir;
}

// Starts the program and runs a local event loop until it finishes, fails to start or ms passes.
// The simulators live on this thread, so they can answer only while loop.exec runs.
CliResult TestOstrelCli::run(const QStringList &arguments, int ms)
{
    QProcess process;
    QEventLoop loop;
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
            &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // This timeout bounds a hung program. Without it, loop.exec would never return.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(OSTREL_CLI_PATH), arguments);
    loop.exec();
    CliResult result;
    // The program is still running, so the timer ended the loop. It is killed and reaped, and the
    // default result with exit code -1 is returned.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash maps to -1, so it can never match an expected exit code such as 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

SpeakerSim *TestOstrelCli::plug(const QString &model)
{
    auto sim = std::make_unique<SpeakerSim>();
    // Device numbers count from 1, so the first simulator is SN1, the second SN2, and so on.
    sim->setDeviceNumber(QStringLiteral("SN%1").arg(m_sims.size() + 1));
    // The index is appended to 14 digits, so the first simulator's IMEI is 861234567890120, as the
    // identity text in oneSpeaker expects.
    sim->setImei(QStringLiteral("86123456789012%1").arg(m_sims.size()));
    sim->setIccid(QStringLiteral("89860012345678901234"));
    sim->setMac(QStringLiteral("1C:2B:3A:4D:5E:6F"));
    sim->setFirmwareVersion(QStringLiteral("V1.2"));
    sim->setAudioVersion(QStringLiteral("S3"));
    // A simulator that cannot plug in makes every later check meaningless, so the whole test run
    // stops.
    if (!sim->plugIn(model))
        qFatal("cannot plug in %s: %s", qPrintable(model), qPrintable(sim->errorString()));
    m_sims.push_back(std::move(sim));
    return m_sims.back().get();
}

QString TestOstrelCli::imageFile(const QByteArray &image)
{
    const QString path = m_dir->filePath(QStringLiteral("image.bin"));
    if (!writeFile(path, image))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestOstrelCli::oneSpeaker_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("model");

    // Each row pairs a mode and block size with a model, so both the 4G and the WiFi paths are
    // covered with both block sizes.
    QTest::newRow("4G audio, 1024-byte blocks") << "audio" << 1024 << "lte-19d1";
    QTest::newRow("4G firmware, 256-byte blocks") << "firmware" << 256 << "lte-3505";
    QTest::newRow("WiFi firmware, 1024-byte blocks") << "firmware" << 1024 << "u1";
}

void TestOstrelCli::oneSpeaker()
{
    QFETCH(QString, mode);
    QFETCH(int, block);
    QFETCH(QString, model);

    // The image is five bytes short of a mebibyte, so it does not end on a block boundary. With
    // 1024-byte blocks, 1048571 / 1024 = 1023, plus 1 gives 1024 blocks, so padded adds 5 bytes of
    // 0x1A; with 256-byte blocks it is 4096 blocks, again 5 bytes.
    const QByteArray image = randomImage(MiB - 5, quint32(block));
    SpeakerSim *sim = plug(model);
    QSignalSpy received(sim, &SpeakerSim::imageReceived);
    const CliResult result =
        run({QStringLiteral("--port"), sim->portName(), QStringLiteral("--mode"), mode,
             QStringLiteral("--image"), imageFile(image), QStringLiteral("--block"),
             QString::number(block)});
    // On failure, the message shows the output from "Summary" on and then all of standard error.
    QVERIFY2(result.exitCode == AllSucceeded,
             qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary"))) + result.err));
    QCOMPARE(received.count(), 1);
    // The second argument of imageReceived is true for a firmware image and false for an audio
    // one.
    QCOMPARE(received.at(0).at(1).toBool(), mode == QLatin1String("firmware"));
    QVERIFY(received.at(0).at(0).toByteArray() == padded(image, block));

    // The kind comes from the rule that found the port.
    const bool lte = model.startsWith(QLatin1String("lte"));
    // The kind and model label come from the port rule: lte-19d1 is R1, lte-3505 is R2 and u1 is
    // U1. 4G speakers report IMEI and ICCID, and WiFi speakers report MAC and audio version.
    const QString identity =
        lte ? QStringLiteral("4G speaker (%1), device number SN1, IMEI 861234567890120, ICCID "
                             "89860012345678901234, version V1.2")
            : QStringLiteral("WiFi speaker (%1), device number SN1, MAC 1C:2B:3A:4D:5E:6F, version "
                             "V1.2, audio version S3");
    QVERIFY2(
        result.out.contains(identity.arg(
            lte ? (model == QLatin1String("lte-19d1") ? QStringLiteral("R1") : QStringLiteral("R2"))
                : QStringLiteral("U1"))),
        qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary")))));
    // The progress count uses the image's own size, not the padded size sent over the line.
    QVERIFY(result.out.contains(QStringLiteral("100% (%1 of %1 bytes)").arg(image.size())));
    // The summary line is the very last output, so nothing may follow it.
    QVERIFY(result.out.endsWith(QStringLiteral("1 of 1 speakers succeeded.\n")));
    // Not a terminal: plain lines, no cursor movements.
    QVERIFY(!result.out.contains(QLatin1Char('\x1b')));
}

void TestOstrelCli::allAtOnce()
{
    // This image is exactly one mebibyte, which ends on a block boundary, so padded adds a whole
    // extra block: 1024 / 1024 + 1 = 1025 blocks, or 1024 bytes of 0x1A.
    const QByteArray image = randomImage(MiB, 3);
    std::vector<QSignalSpy *> spies;
    for (int i = 0; i < 3; ++i)
        spies.push_back(
            new QSignalSpy(plug(QStringLiteral("lte-19d1")), &SpeakerSim::imageReceived));
    // Every speaker is being sent to before any has finished: at once, not
    // one after another.
    bool overlapped = false;
    for (auto &sim : m_sims) {
        // Each time one simulator reports its image, this counts the receivers that still report
        // active. A count of exactly 2 at one of these moments sets overlapped.
        connect(sim.get(), &SpeakerSim::imageReceived, this, [this, &overlapped] {
            int receiving = 0;
            for (auto &other : m_sims)
                receiving += other->xmodem()->isActive() ? 1 : 0;
            if (receiving == 2)
                overlapped = true;
        });
    }

    const CliResult result =
        run({QStringLiteral("--all"), QStringLiteral("--mode"), QStringLiteral("audio"),
             QStringLiteral("--image"), imageFile(image)});
    QVERIFY2(result.exitCode == AllSucceeded,
             qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary"))) + result.err));
    for (QSignalSpy *spy : spies) {
        QCOMPARE(spy->count(), 1);
        // Audio mode: the image is not flagged as firmware.
        QCOMPARE(spy->at(0).at(1).toBool(), false);
        QVERIFY(spy->at(0).at(0).toByteArray() == padded(image, 1024));
        delete spy;
    }
    QVERIFY(overlapped);
    // The count of attached speakers comes first in the output.
    QVERIFY(result.out.startsWith(QStringLiteral("3 speaker(s) attached: ")));
    for (auto &sim : m_sims)
        QVERIFY(result.out.contains(
            QStringLiteral("  %1: ok, %2 bytes sent\n").arg(sim->portName()).arg(image.size())));
    QVERIFY(result.out.endsWith(QStringLiteral("3 of 3 speakers succeeded.\n")));
}

void TestOstrelCli::allModelsQueried()
{
    // Every rule's model, WiFi ones included, with the query of its kind.
    const QStringList models{"lte-19d1", "lte-3505", "u1", "u2", "u3"};
    // The order of plugging fixes each simulator's index and so its device number SN1 to SN5,
    // which the loop below relies on.
    for (const QString &model : models)
        plug(model);
    const CliResult result = run({QStringLiteral("--all")});
    QVERIFY2(result.exitCode == AllSucceeded,
             qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary"))) + result.err));
    const QStringList expected{"4G speaker (R1)", "4G speaker (R2)", "WiFi speaker (U1)",
                               "4G speaker (U2)", "4G speaker (U3)"};
    for (int i = 0; i < models.size(); ++i) {
        QVERIFY2(result.out.contains(m_sims[size_t(i)]->portName() + QStringLiteral(": ") +
                                     expected.at(i) +
                                     QStringLiteral(", device number SN%1").arg(i + 1)),
                 qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary")))));
        // The first command shows which query ran. An empty list gives an empty array, and the
        // comparison then fails.
        const QByteArray first = m_sims[size_t(i)]->commands().value(0);
        // The u2 and u3 models are found as 4G speakers, so they too must be queried with AT+INFO
        // first.
        QCOMPARE(first,
                 QByteArray(expected.at(i).startsWith(QLatin1String("4G")) ? "AT+INFO\r\n"
                                                                           : "AT+WSMAC\r\n"));
    }
    QVERIFY(result.out.endsWith(QStringLiteral("5 of 5 speakers succeeded.\n")));
}

void TestOstrelCli::noSpeaker_data()
{
    QTest::addColumn<QStringList>("arguments");
    // With nothing plugged in, --all finds no speaker.
    QTest::newRow("--all, none attached") << QStringList{"--all"};
    QTest::newRow("--port that does not exist")
        << QStringList{"--port", "/dev/no-such-speaker", "--mode", "query"};
}

void TestOstrelCli::noSpeaker()
{
    QFETCH(QStringList, arguments);
    const CliResult result = run(arguments);
    // Only the exit code is checked for these runs.
    QCOMPARE(result.exitCode, int(NoSpeaker));
}

void TestOstrelCli::failingSpeakerAmongGood_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary");

    // A refusal is said as such, in the middle of the image or at its end
    // (the speaker answers EOT with CAN): never "ok".
    QTest::newRow("transfer cancelled by the speaker")
        << "cancel" << int(TransferFailed)
        << "failed, the speaker refused the image (CAN), nothing stored";
    QTest::newRow("image refused by the speaker at its end")
        << "cancel-eot" << int(TransferFailed)
        << "failed, the speaker refused the image (CAN), nothing stored";
    QTest::newRow("no answer to the query")
        << "silent" << int(QueryFailed)
        << "failed, device query failed: the speaker does not answer";
    QTest::newRow("query answered without values")
        << "no-ok" << int(QueryFailed)
        << "failed, device query failed: the speaker answers without any value";
    QTest::newRow("unplugged after the update command")
        << "unplug" << int(TransferFailed)
        << "failed, update failed: the speaker did not start receiving (neither \"C\" nor NAK); "
           "its port has gone (unplugged?)";
    QTest::newRow("unplugged during the transfer")
        << "unplug-blocks" << int(TransferFailed)
        << "failed, update failed: the speaker stopped answering during the transfer (a block "
           "was not acknowledged after 5 attempts); its port has gone (unplugged?)";
    QTest::newRow("no answer to the update command in time")
        << "slow-fota" << int(TransferFailed)
        << "failed, update failed: the speaker did not answer AT+FOTA (within 100 ms)";
    // The acceptance arrives in two halves; the first is not one.
    QTest::newRow("update reply in two halves")
        << "halves-fota" << int(TransferFailed)
        << "failed, update failed: the speaker did not accept AT+FOTA";
    QTest::newRow("receiver that never asks for blocks")
        << "no-sync" << int(TransferFailed)
        << "failed, update failed: the speaker did not start receiving (neither \"C\" nor NAK)\n";
}

void TestOstrelCli::failingSpeakerAmongGood()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);

    const QByteArray image = randomImage(256 * 1024, 11);
    for (int i = 0; i < 3; ++i)
        plug(QStringLiteral("lte-19d1"));
    // The middle speaker is the faulty one, so a good speaker runs on each side of it.
    SpeakerSim *bad = m_sims[1].get();
    if (fault == QLatin1String("cancel")) {
        // The simulated receiver cancels the transfer at block 20, part-way through the 256 KiB
        // image.
        bad->xmodem()->setCancelAtBlock(20);
    } else if (fault == QLatin1String("cancel-eot")) {
        bad->xmodem()->setCancelAtEot(true);
    } else if (fault == QLatin1String("silent")) {
        bad->setFault(SpeakerSim::Fault::Silent);
    } else if (fault == QLatin1String("no-ok")) {
        bad->setFault(SpeakerSim::Fault::NoOk);
    } else if (fault == QLatin1String("no-sync")) {
        bad->xmodem()->setNeverSync(true);
    } else if (fault == QLatin1String("unplug-blocks")) {
        // Once some blocks are in.
        auto *poll = new QTimer(bad);
        // Every 5 ms, this checks whether 16 KiB has arrived. It then stops polling and unplugs,
        // so the port disappears mid-transfer only once. The timer is parented to the simulator
        // and is destroyed with it.
        connect(poll, &QTimer::timeout, bad, [bad, poll] {
            if (bad->xmodem()->image().size() < 16 * 1024)
                return;
            poll->stop();
            bad->unplug();
        });
        poll->start(5);
    } else {
        // Faults that start with the update command.
        connect(bad, &SpeakerSim::commandReceived, bad, [bad, fault](const QByteArray &command) {
            if (!command.startsWith("AT+FOTA"))
                return;
            if (fault == QLatin1String("unplug"))
                QTimer::singleShot(100, bad, [bad] { bad->unplug(); });
            else if (fault == QLatin1String("slow-fota"))
                bad->setReplyDelay(300);
            else if (fault == QLatin1String("halves-fota"))
                bad->setBurstGaps({300});
        });
    }

    const CliResult result =
        run({QStringLiteral("--all"), QStringLiteral("--mode"), QStringLiteral("firmware"),
             QStringLiteral("--image"), imageFile(image)});
    QVERIFY2(result.exitCode == exitCode,
             qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary"))) + result.err));
    // The others still finish, with the whole image.
    for (size_t i : {size_t(0), size_t(2)}) {
        // 256 KiB with 1024-byte blocks: 256 + 1 = 257 blocks, so one full block of 0x1A follows
        // the image.
        QVERIFY(m_sims[i]->lastImage() == padded(image, 1024));
        QVERIFY(result.out.contains(QStringLiteral("  %1: ok").arg(m_sims[i]->portName())));
    }
    QVERIFY(bad->lastImage().isEmpty());
    // Summary lines are indented by two spaces and start with the port name.
    QVERIFY2(result.out.contains(QStringLiteral("  %1: %2").arg(bad->portName(), summary)),
             qPrintable(result.out.mid(result.out.indexOf(QLatin1String("Summary")))));
    QVERIFY(result.out.endsWith(QStringLiteral("2 of 3 speakers succeeded.\n")));
    // The reason on standard error as well, and all of it in English.
    const QString reason = summary.mid(summary.indexOf(QLatin1Char(',')) + 2).trimmed();
    QVERIFY2(result.err.contains(QStringLiteral("ostrel-cli: %1: %2").arg(bad->portName(), reason)),
             qPrintable(result.err));
    // Both streams are checked for any character in the ranges of Chinese.
    QVERIFY2(!result.out.contains(Chinese), qPrintable(result.out));
    QVERIFY2(!result.err.contains(Chinese), qPrintable(result.err));
}

void TestOstrelCli::interruptedMidTransfer_data()
{
    QTest::addColumn<int>("signalNumber");
    // Both signals must lead to the same orderly cancellation.
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("TERM") << int(SIGTERM);
}

// Stopped half-way, the program cancels the transfer towards the speaker
// (which leaves its receive mode at once instead of waiting for blocks),
// closes the port and says what it left undone.
void TestOstrelCli::interruptedMidTransfer()
{
    QFETCH(int, signalNumber);
    const QByteArray image = randomImage(MiB, 13);
    SpeakerSim *sim = plug(QStringLiteral("lte-19d1"));
    // A real line's pace: the transfer would take minutes.
    sim->xmodem()->setLineRate(115200);
    QSignalSpy failed(sim, &SpeakerSim::imageFailed);

    QProcess process;
    process.start(QStringLiteral(OSTREL_CLI_PATH),
                  {QStringLiteral("--port"), sim->portName(), QStringLiteral("--mode"),
                   QStringLiteral("audio"), QStringLiteral("--image"), imageFile(image)});
    QVERIFY(process.waitForStarted());
    // Waiting for 4 KiB to arrive makes sure the XMODEM transfer has started before the signal is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(sim->xmodem()->image().size() >= 4096, RunWaitMs);
    ::kill(pid_t(process.processId()), signalNumber);
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, RunWaitMs);
    // NormalExit shows that the program handled the signal itself and chose its exit code, rather
    // than being ended by it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), int(Interrupted));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("  %1: interrupted after ").arg(sim->portName())),
             qPrintable(out));
    QVERIFY(out.endsWith(QStringLiteral("0 of 1 speakers succeeded.\n")));
    // imageFailed arrives once, so the speaker saw the cancellation and did not keep waiting for
    // blocks.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, RunWaitMs);
    // The partial image was not kept as a received image.
    QVERIFY(sim->lastImage().isEmpty());
}

void TestOstrelCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("neither --port nor --all") << QStringList{"--mode", "query"};
    QTest::newRow("both --port and --all") << QStringList{"--all", "--port", "COM3"};
    QTest::newRow("unknown mode") << QStringList{"--all", "--mode", "erase"};
    QTest::newRow("update without image") << QStringList{"--all", "--mode", "audio"};
    QTest::newRow("block size") << QStringList{"--all", "--block", "128"};
    QTest::newRow("kind") << QStringList{"--all", "--kind", "lora"};
    QTest::newRow("unknown option") << QStringList{"--all", "--fast"};
    // --mode as the last argument has no value to take.
    QTest::newRow("option without its value") << QStringList{"--all", "--mode"};
}

void TestOstrelCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    // A speaker is there: a usage error must not touch it.
    SpeakerSim *sim = plug(QStringLiteral("lte-19d1"));
    const CliResult result = run(arguments);
    QCOMPARE(result.exitCode, int(UsageError));
    QVERIFY2(result.err.startsWith(QStringLiteral("ostrel-cli: ")), qPrintable(result.err));
    QVERIFY2(result.err.endsWith(QStringLiteral("\nTry ostrel-cli --help.\n")),
             qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    // No command reached the speaker, so the program stopped before opening any port.
    QVERIFY(sim->commands().isEmpty());
}

void TestOstrelCli::imageRefused_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PORT" stands for the speaker's port
    QTest::addColumn<QString>("kind");          // of the image file
    QTest::addColumn<QString>("message");       // "%1": the image's path

    const QStringList port{"--port", "PORT", "--mode", "firmware"};
    const QStringList all{"--all", "--mode", "audio"};
    const QString empty =
        QStringLiteral("the image file \"%1\" is empty (0 bytes), nothing to send");
    QTest::newRow("--port, empty") << port << "empty" << empty;
    QTest::newRow("--all, empty") << all << "empty" << empty;
    QTest::newRow("--port, missing")
        << port << "missing" << QStringLiteral("cannot read the image file \"%1\"");
    // A FIFO would hold the worker in open() until something writes to it.
    QTest::newRow("--port, FIFO") << port << "fifo"
                                  << QStringLiteral(
                                         "the image \"%1\" is not a regular file, nothing to send");
    QTest::newRow("--all, directory")
        << all << "directory"
        << QStringLiteral("the image \"%1\" is not a regular file, nothing to send");
    // Over 2 GiB: more than a byte array holds, which read as 0 bytes.
    QTest::newRow("--port, over 2 GiB")
        << port << "huge"
        << QStringLiteral("the image file \"%1\" is too large (2147483649 bytes, at most "
                          "2146435072), nothing to send");
}

// An image that cannot be sent is refused before any port is opened: an
// empty one would be one block of padding that the speaker takes as its
// image. Its exit code is not that of a usage error.
void TestOstrelCli::imageRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, kind);
    QFETCH(QString, message);

    SpeakerSim *sim = plug(QStringLiteral("lte-19d1"));
    // Only an argument that is exactly "PORT" is replaced, not one that merely contains it.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PORT$")), sim->portName());
    const QString image = m_dir->filePath(QStringLiteral("image.bin"));
    if (kind == QLatin1String("empty")) {
        QVERIFY(writeFile(image, QByteArray()));
    } else if (kind == QLatin1String("fifo")) {
        // With no writer on the other end, this FIFO would block an open() meant for reading.
        QVERIFY(::mkfifo(QFile::encodeName(image).constData(), 0600) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(image));
    } else if (kind == QLatin1String("huge")) {
        // Sparse: no disk space used.
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2 GiB + 1 = 2147483649 bytes, the size quoted in the expected message.
        QVERIFY(file.resize(qint64(2) * 1024 * 1024 * 1024 + 1));
    }
    const CliResult result = run(arguments << QStringLiteral("--image") << image);
    // The huge file is removed at once, before any check below can end the test early.
    if (kind == QLatin1String("huge"))
        QVERIFY(QFile::remove(image));
    // The image error has its own exit code, 6, distinct from the usage error's 1.
    QCOMPARE(result.exitCode, int(ImageUnusable));
    QVERIFY2(result.err.contains(message.arg(image)), qPrintable(result.err));
    QVERIFY(sim->commands().isEmpty());
}

void TestOstrelCli::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected"); // lines the output holds

    // --version prints exactly this line first.
    QTest::newRow("--version") << "--version" << QStringList{"ostrel-cli 1.15\n"};
    // The program's name in the usage line, not the path it was started by;
    // every exit code explained.
    QTest::newRow("--help") << "--help" << QStringList{"Usage: ostrel-cli [options]\n",
                                                       "  0  every speaker succeeded\n",
                                                       "  1  bad options",
                                                       "  2  no speaker attached",
                                                       "  3  a speaker did not answer",
                                                       "  4  a speaker's update",
                                                       "  5  stopped by Ctrl+C",
                                                       "  6  the image file cannot be sent",
                                                       "--version"};
}

void TestOstrelCli::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(QStringList, expected);

    // Both options must exit with 0 and print only to standard output.
    const CliResult result = run({option});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith(expected.first()));
    for (const QString &line : qAsConst(expected))
        QVERIFY2(result.out.contains(line), qPrintable(line + QLatin1Char('\n') + result.out));
    // The usage text must name the program, not the path it was started by.
    QVERIFY(!result.out.contains(QStringLiteral(OSTREL_CLI_PATH)));
    QVERIFY(result.err.isEmpty());
}

// "| head": the reader goes away in the middle of a transfer. The program
// cancels it towards the speaker as Ctrl+C does, instead of being ended by
// SIGPIPE with the speaker left in its receive mode.
void TestOstrelCli::closedOutputCancels()
{
    const QByteArray image = randomImage(MiB, 17);
    SpeakerSim *sim = plug(QStringLiteral("lte-19d1"));
    // A real line's pace: the transfer would take minutes.
    sim->xmodem()->setLineRate(115200);
    QSignalSpy failed(sim, &SpeakerSim::imageFailed);

    // The shell reports the program's exit status after the pipe's end has
    // gone: "exit 141" would be SIGPIPE.
    QProcess shell;
    // Inside the shell, $0 is the program path and "$@" its options. The exit status goes to
    // standard error, which bypasses head, while head -n 2 closes the pipe after two lines of
    // output.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("( \"$0\" \"$@\"; echo \"exit $?\" >&2 ) | head -n 2"),
                 QStringLiteral(OSTREL_CLI_PATH), QStringLiteral("--port"), sim->portName(),
                 QStringLiteral("--mode"), QStringLiteral("audio"), QStringLiteral("--image"),
                 imageFile(image)});
    QVERIFY(shell.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(shell.state() == QProcess::NotRunning, RunWaitMs);
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    // Exit code 5 is the same as for Ctrl+C. A program ended by SIGPIPE would report 141 instead.
    QVERIFY2(err.contains(QStringLiteral("exit %1\n").arg(int(Interrupted))), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("standard output closed")), qPrintable(err));
    // Exactly the two lines head let through reach standard output.
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).count(QLatin1Char('\n')), 2);
    // The speaker was told, well before its own time-out would end it.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QVERIFY(sim->lastImage().isEmpty());
}

// No GUI is needed. QProcess and the simulators rely only on the core event loop.
QTEST_GUILESS_MAIN(TestOstrelCli)
#include "tst_ostrelcli.moc"
