#pragma once

#include "xmodemchannel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QSerialPort>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class QDeadlineTimer;
class QObject;
class QThread;

// The updater worker's serial primitives over the speaker's real port.
//
// Threads: the QSerialPort lives in a small I/O thread of this class with an
// event loop of its own, and every access to the port (open, settings,
// write, read, close) runs there, so the port is never touched by two
// threads. On readyRead the I/O thread moves the bytes into a receive buffer
// guarded by the reply mutex, marks a notification pending and wakes every
// waiter on the reply condition. The worker only sees that buffer and that
// flag. A notification raised while nobody waits therefore stays pending
// until the next wait, which ends at once, or until a read takes the bytes
// it announced; discard_input drops it with the data, and so do closing the
// port and losing the line. Writes are queued to the I/O thread in order and
// return without waiting for the line.
//
// The primitives block and are meant for one worker thread; open and close
// may be called from any thread (the window's, in the updater). None of them
// may be called on the I/O thread itself.
class SerialPrimitives : public XmodemChannel
{
public:
    // Line settings of the speaker's USB serial port.
    static constexpr int BaudRate = 115200;
    // wait_for_reply's end of a burst: this long without more data.
    static constexpr int QuietMs = 3;
    // Closing waits this long at most for bytes still on their way out (the
    // CAN that tells the receiver a transfer is over).
    static constexpr int CloseDrainMs = 500;
    // A job on the port's own thread waits on the port in slices this long,
    // so that an owner's stop ends the wait soon.
    static constexpr int PortWaitSliceMs = 20;

    SerialPrimitives();
    ~SerialPrimitives() override;
    SerialPrimitives(const SerialPrimitives &) = delete;
    SerialPrimitives &operator=(const SerialPrimitives &) = delete;

    // Replaces any earlier port with a new one for name and opens it at
    // 115,200 8N1 without flow control. The mode text does not change the
    // settings. On failure no port is left behind.
    bool open_serial_port(const QString &name, const QString &mode);
    // Logs "close serial port" and closes the port if it is open; what was
    // received and not read yet is dropped.
    void close_serial_port();
    bool isPortOpen() const { return m_portOpen.load(); }

    void serial_write(const QByteArray &bytes) override;
    void serial_write_byte(char byte) override;
    bool wait_for_data(int timeoutMs);
    bool wait_for_reply(int timeoutMs) override;
    QByteArray serial_read_burst(quint16 timeoutMs) override;
    QByteArray read_all() override;
    void discard_input() override;
    // Received bytes not read yet.
    int bytesWaiting();

    // Takes whatever the port has received and wakes every waiter, as a
    // data arrival does; from any thread.
    void wakeReaders();
    // For an owner that shuts down: every wait, current or later, ends at
    // once without data and every read comes back empty, so a blocked
    // worker returns through its time-out paths. Writes still go out.
    void interruptWaits();
    bool stopRequested() const override { return m_interrupted.load(); }

    qint64 monotonicMs() const override { return m_clock.elapsed(); }

    quint8 blockSizeSelector() const override { return m_blockSizeSelector.load(); }
    void setBlockSizeSelector(quint8 selector) { m_blockSizeSelector.store(selector); }

    // Defaults for owners without a log pane or progress bar: the line goes
    // to the debug trace, progress nowhere.
    void logForOperator(const QString &line) override;
    void reportProgress(int acknowledged) override;

    // Runs function on the thread the port lives in and returns when it
    // has. There the primitives work on the port directly (writes go out at
    // once, waits are the port's own), which spares every block of a
    // transfer two hand-offs between threads. While it runs, open and close
    // from other threads wait for it; interruptWaits() still ends its waits.
    void runOnPortThread(const std::function<void()> &function);

protected:
    // The port's readyRead, on the I/O thread: takes what has arrived and
    // wakes every waiter.
    void com_read_data();

private:
    template <typename Function> void runOnIoThread(Function function);
    void writeOnIoThread(const QByteArray &bytes, bool traceLength);
    // On the I/O thread: closing, and replacing the port, drop the bytes
    // received and the pending notification with it.
    void closePort();
    void dropPort();
    void dropInput();
    // After an error on an open port: true when the line has been hung up or
    // unplugged (platform code, serialprimitives_<platform>.cpp).
    static bool lineGone(QSerialPort *port, QSerialPort::SerialPortError error);
    // With the reply mutex held: waits for a pending notification and
    // consumes it; false if none came before the deadline.
    bool takeNotificationLocked(QDeadlineTimer deadline);
    // The same on the I/O thread, whose event loop a job blocks: waits on
    // the port itself (its readyRead comes from inside the wait).
    bool takeNotificationOnIoThread(QDeadlineTimer deadline);
    bool onIoThread() const;

    QThread *m_ioThread = nullptr;
    QObject *m_ioContext = nullptr;
    QSerialPort *m_port = nullptr; // I/O thread only
    // A close is letting buffered output out (I/O thread only). The port
    // reports a lost line from inside that wait; closing again there would
    // recurse until the stack runs out.
    bool m_closing = false;
    std::atomic<bool> m_portOpen{false};
    std::atomic<quint8> m_blockSizeSelector{0};
    std::atomic<bool> m_interrupted{false};
    QElapsedTimer m_clock;

    QMutex m_replyMutex;
    QWaitCondition m_replyCondition;
    QByteArray m_received;       // guarded by m_replyMutex
    bool m_dataNotified = false; // guarded by m_replyMutex
};
