/*
 * Runs one XMODEM transfer into a SpeakerSim and judges how it ended. The simulator lives on this
 * thread's event loop, while the update command, its reply wait and xmodem_send run on a sender
 * thread over TimedPrimitives. Line faults are armed only once the speaker has seen the update
 * command. The main thread spins its event loop until the sender sets its done flag, with a guard
 * timer that breaks the channel's waits past the bound plus a margin. It then gives the speaker
 * time to report the image, closes both ends and records at most one problem.
 */
#include "badlinetransfer.h"

#include "serialprimitives.h"
#include "speakersim.h"
#include "xmodemsender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Written before any faults are armed, so the command itself reaches the speaker intact.
const QByteArray UpdateCommand = "AT+FOTA\r\n";
constexpr int UpdateReplyWaitMs = 2000;
// After the sender reports success, the speaker's "image received" may
// still be in its event queue.
constexpr int DeliveryWaitMs = 3000;
// Past its bound, the sender is called hung and its waits are broken off.
constexpr int HangMarginMs = 30000;
// Scheduling and the line's own time per block, on a loaded machine.
constexpr int SlackPerBlockMs = 200;
constexpr int SlackMs = 5000;

// The worker's primitives, with the time between acknowledged blocks kept.
class TimedPrimitives : public SerialPrimitives
{
public:
    // Called on the sender thread just before xmodem_send, so the first gap counts from the start
    // of the transfer, sync included.
    void startClock()
    {
        m_clock.start();
        m_last = 0;
    }
    // Keeps the largest gap between successive calls: calls at 100, 250 and 300 ms after
    // startClock give gaps of 100, 150 and 50 and leave 150. Time after the last call is not
    // counted.
    void reportProgress(int) override
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest.load(), now - m_last);
        m_last = now;
    }
    qint64 longestStall() const { return m_longest.load(); }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::atomic<qint64> m_longest{0};
};

// The received bytes must start with the whole image, carry at most one block of extra bytes, and
// have only 0x1A in those extras. A 1000-byte image with 1024-byte blocks passes as 1024 bytes
// with 24 padding bytes.
bool exactWithPadding(const QByteArray &image, const QByteArray &received, int blockSize)
{
    if (!received.startsWith(image) || received.size() - image.size() > blockSize)
        return false;
    for (int i = image.size(); i < received.size(); ++i) {
        if (received.at(i) != 0x1A)
            return false;
    }
    return true;
}

} // namespace

qint64 BadLineTransfer::boundMs(qint64 length, quint8 blockSizeSelector)
{
    using namespace Xmodem;
    const int blockSize = blockSizeSelector == 1 ? SmallBlockSize : LargeBlockSize;
    // One block more than the whole blocks, even when the length divides evenly: 262144 bytes in
    // 1024-byte blocks give 257.
    const qint64 blocks = length / blockSize + 1;
    const qint64 sync = SyncAttempts * qint64(SyncWaitMs + CancelConfirmWaitMs);
    const qint64 perBlock =
        BlockAttempts * qint64(AckWaitMs + CancelConfirmWaitMs) + SlackPerBlockMs;
    return sync + blocks * perBlock + EotReplyWaitMs + SlackMs;
}

BadLineTransfer::Outcome BadLineTransfer::run(const QByteArray &image, const Setup &setup)
{
    Outcome outcome;
    outcome.boundMs = boundMs(image.size(), setup.blockSizeSelector);

    SpeakerSim sim;
    sim.setLineSeed(setup.seed);
    if (!sim.start()) {
        outcome.problem = QStringLiteral("simulator: ") + sim.errorString();
        return outcome;
    }
    // Connected with sim as context, so the lambda runs on this thread as the speaker's command
    // arrives, and both directions start failing from the next byte.
    QObject::connect(&sim, &SpeakerSim::commandReceived, &sim, [&](const QByteArray &command) {
        if (command.startsWith("AT+FOTA")) {
            sim.setLineFaults(SpeakerSim::Direction::ToSpeaker, setup.toSpeaker);
            sim.setLineFaults(SpeakerSim::Direction::FromSpeaker, setup.fromSpeaker);
        }
    });
    QByteArray received;
    bool receivedOk = false;
    // The flag in the second argument is ignored: any report counts as delivered, and exactness is
    // judged from the bytes alone.
    QObject::connect(&sim, &SpeakerSim::imageReceived, &sim, [&](const QByteArray &bytes, bool) {
        received = bytes;
        receivedOk = true;
    });

    TimedPrimitives channel;
    channel.setBlockSizeSelector(setup.blockSizeSelector);
    if (!channel.open_serial_port(sim.portName(), QString())) {
        outcome.problem = QStringLiteral("cannot open %1").arg(sim.portName());
        return outcome;
    }

    QEventLoop loop;
    std::atomic<bool> senderDone{false};
    std::atomic<int> code{1};
    std::atomic<qint64> elapsed{0};
    std::thread sender([&] {
        channel.serial_write(UpdateCommand);
        channel.wait_for_reply(UpdateReplyWaitMs);
        channel.read_all(); // the reply's wording belongs to the device commands
        QElapsedTimer timer;
        timer.start();
        channel.startClock();
        // code starts at 1, so a sender that never returns leaves 1 in the outcome.
        code = xmodem_send(channel, image.constData(), image.size(), false);
        elapsed = timer.elapsed();
        senderDone = true;
        // Queued so that quit runs on the loop's thread. The done flag, not the quit, decides when
        // waiting ends; the flag is checked before each exec.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    // Only breaks the waits so that xmodem_send can return and the thread can be joined; the loop
    // keeps running until the sender sets its flag.
    QObject::connect(&hangGuard, &QTimer::timeout, &loop, [&] {
        outcome.hung = true;
        channel.interruptWaits();
    });
    // The bound plus 30 s: a bound of 100000 ms fires the guard at 130000.
    hangGuard.start(int(outcome.boundMs + HangMarginMs));
    while (!senderDone)
        loop.exec();
    sender.join();
    hangGuard.stop();

    outcome.code = code;
    outcome.elapsedMs = elapsed;
    outcome.longestStallMs = channel.longestStall();
    // On success, waits up to 3 s in 50 ms slices for the speaker's report. On failure, one pass
    // drains events that are already queued.
    if (outcome.code == Xmodem::Ok) {
        QElapsedTimer wait;
        wait.start();
        while (!receivedOk && wait.elapsed() < DeliveryWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } else {
        QCoreApplication::processEvents();
    }
    channel.close_serial_port();
    sim.stop();

    const int blockSize =
        setup.blockSizeSelector == 1 ? Xmodem::SmallBlockSize : Xmodem::LargeBlockSize;
    outcome.delivered = receivedOk;
    outcome.exact = receivedOk && exactWithPadding(image, received, blockSize);

    // The sender's failure codes that count as a sound ending.
    const bool documentedFailure =
        outcome.code == Xmodem::EotNotAcknowledged || outcome.code == Xmodem::Refused ||
        outcome.code == Xmodem::NoSync || outcome.code == Xmodem::NotAcknowledged;
    // The first matching check wins, so a hung sender is reported as hung even though its elapsed
    // time is over the bound as well.
    if (outcome.hung)
        outcome.problem =
            QStringLiteral("sender still running after %1 ms").arg(outcome.boundMs + HangMarginMs);
    else if (outcome.elapsedMs > outcome.boundMs)
        outcome.problem =
            QStringLiteral("took %1 ms, bound %2 ms").arg(outcome.elapsedMs).arg(outcome.boundMs);
    else if (outcome.delivered && !outcome.exact)
        outcome.problem = QStringLiteral("the speaker took a damaged image");
    else if (outcome.code == Xmodem::Ok && !outcome.delivered)
        outcome.problem = QStringLiteral("success reported, the speaker has no image");
    else if (outcome.code != Xmodem::Ok && !documentedFailure)
        outcome.problem = QStringLiteral("undocumented result %1").arg(outcome.code);
    return outcome;
}
