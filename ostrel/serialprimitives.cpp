#include "serialprimitives.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QThread>

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.serial.debug=true".
Q_LOGGING_CATEGORY(lcSerial, "ostrel.serial", QtInfoMsg)

} // namespace

SerialPrimitives::SerialPrimitives() : m_ioThread(new QThread), m_ioContext(new QObject)
{
    m_clock.start();
    m_ioThread->setObjectName(QStringLiteral("serial-io"));
    m_ioContext->moveToThread(m_ioThread);
    m_ioThread->start();
}

SerialPrimitives::~SerialPrimitives()
{
    // Queued writes run first: the queue is worked off in order.
    runOnIoThread([this] { dropPort(); });
    m_ioThread->quit();
    m_ioThread->wait();
    delete m_ioContext;
    delete m_ioThread;
}

template <typename Function> void SerialPrimitives::runOnIoThread(Function function)
{
    if (QThread::currentThread() == m_ioThread) {
        function();
        return;
    }
    // The I/O thread never waits for another thread, so blocking here
    // cannot deadlock.
    QMetaObject::invokeMethod(m_ioContext, function, Qt::BlockingQueuedConnection);
}

bool SerialPrimitives::onIoThread() const
{
    return QThread::currentThread() == m_ioThread;
}

void SerialPrimitives::runOnPortThread(const std::function<void()> &function)
{
    runOnIoThread(function);
}

void SerialPrimitives::dropPort()
{
    delete m_port;
    m_port = nullptr;
    m_portOpen.store(false);
    dropInput();
}

bool SerialPrimitives::open_serial_port(const QString &name, const QString &mode)
{
    Q_UNUSED(mode) // the speaker's line settings are fixed
    bool opened = false;
    runOnIoThread([this, &name, &opened] {
        dropPort();
        m_port = new QSerialPort(name);
        qCDebug(lcSerial) << "open:" << name;
        if (!m_port->open(QIODevice::ReadWrite)) {
            qCDebug(lcSerial) << "usb serialport open error" << m_port->errorString();
            dropPort();
            return;
        }
        m_port->flush();
        m_port->setBaudRate(BaudRate, QSerialPort::AllDirections);
        m_port->setDataBits(QSerialPort::Data8);
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        m_port->setParity(QSerialPort::NoParity);
        m_port->setStopBits(QSerialPort::OneStop);
        QObject::connect(m_port, &QSerialPort::readyRead, m_ioContext, [this] { com_read_data(); });
        // An unplugged speaker: close once, or a hung-up line keeps
        // reporting as fast as it can; the worker's reads then time out. The
        // same errors also stand for passing trouble (a full output buffer,
        // an aborted read), so the line itself is asked whether it is gone.
        QObject::connect(m_port, &QSerialPort::errorOccurred, m_ioContext,
                         [this](QSerialPort::SerialPortError error) {
                             if (!m_port->isOpen() || !lineGone(m_port, error))
                                 return;
                             qCDebug(lcSerial) << "serial port lost:" << m_port->errorString();
                             closePort();
                         });
        m_portOpen.store(true);
        opened = true;
        qCDebug(lcSerial) << "usb serialport open";
    });
    return opened;
}

void SerialPrimitives::close_serial_port()
{
    logForOperator(QStringLiteral("close serial port"));
    runOnIoThread([this] { closePort(); });
}

void SerialPrimitives::closePort()
{
    if (m_closing)
        return;
    const QScopedValueRollback<bool> closing(m_closing, true);
    if (m_port && m_port->isOpen()) {
        // close() throws away what is still buffered for the line. Each
        // wait returns once some of it has gone out.
        const QDeadlineTimer drain(CloseDrainMs);
        while (m_port->bytesToWrite() > 0 && !drain.hasExpired() &&
               m_port->waitForBytesWritten(int(drain.remainingTime()))) {
        }
        m_port->close();
    }
    m_portOpen.store(false);
    dropInput();
}

void SerialPrimitives::dropInput()
{
    // What came in before the close is no answer to anything sent after
    // it: a stale ACK would be taken for the next block's.
    QMutexLocker lock(&m_replyMutex);
    m_received.clear();
    m_dataNotified = false;
}

void SerialPrimitives::com_read_data()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    {
        QMutexLocker lock(&m_replyMutex);
        m_received += bytes;
        m_dataNotified = true;
    }
    // Woken after the unlock, the waiter does not block again at once on
    // the mutex this thread still holds.
    m_replyCondition.wakeAll();
}

void SerialPrimitives::writeOnIoThread(const QByteArray &bytes, bool traceLength)
{
    if (!m_port || !m_port->isOpen()) {
        qCDebug(lcSerial) << "serial not opened";
        return;
    }
    if (traceLength)
        qCDebug(lcSerial) << "write len:" << bytes.size();
    m_port->write(bytes);
    m_port->flush();
}

void SerialPrimitives::serial_write(const QByteArray &bytes)
{
    if (onIoThread()) {
        writeOnIoThread(bytes, true);
        return;
    }
    // A deep copy: the caller's bytes may be a view of its own buffer, which
    // it reuses as soon as this returns.
    const QByteArray copy(bytes.constData(), bytes.size());
    QMetaObject::invokeMethod(
        m_ioContext, [this, copy] { writeOnIoThread(copy, true); }, Qt::QueuedConnection);
}

void SerialPrimitives::serial_write_byte(char byte)
{
    if (onIoThread()) {
        writeOnIoThread(QByteArray(1, byte), false);
        return;
    }
    QMetaObject::invokeMethod(
        m_ioContext, [this, byte] { writeOnIoThread(QByteArray(1, byte), false); },
        Qt::QueuedConnection);
}

void SerialPrimitives::wakeReaders()
{
    QMetaObject::invokeMethod(
        m_ioContext, [this] { com_read_data(); }, Qt::QueuedConnection);
}

void SerialPrimitives::interruptWaits()
{
    {
        QMutexLocker lock(&m_replyMutex);
        m_interrupted.store(true);
    }
    m_replyCondition.wakeAll();
}

bool SerialPrimitives::takeNotificationLocked(QDeadlineTimer deadline)
{
    while (!m_dataNotified && !m_interrupted.load()) {
        if (!m_replyCondition.wait(&m_replyMutex, deadline))
            break;
    }
    if (m_interrupted.load())
        return false;
    const bool woken = m_dataNotified;
    m_dataNotified = false;
    return woken;
}

bool SerialPrimitives::takeNotificationOnIoThread(QDeadlineTimer deadline)
{
    for (;;) {
        {
            QMutexLocker lock(&m_replyMutex);
            if (m_interrupted.load())
                return false;
            if (m_dataNotified) {
                m_dataNotified = false;
                return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        const qint64 remaining = deadline.remainingTime();
        const int slice =
            int(remaining < 0 ? PortWaitSliceMs : qMin<qint64>(remaining, PortWaitSliceMs));
        // Emits readyRead from inside when data arrives (com_read_data
        // then marks the notification); also writes out what is pending.
        if (m_port && m_port->isOpen()) {
            m_port->waitForReadyRead(slice);
        } else {
            QMutexLocker lock(&m_replyMutex);
            m_replyCondition.wait(&m_replyMutex, QDeadlineTimer(slice));
        }
    }
}

bool SerialPrimitives::wait_for_data(int timeoutMs)
{
    if (onIoThread())
        return takeNotificationOnIoThread(QDeadlineTimer(qMax(timeoutMs, 0)));
    QMutexLocker lock(&m_replyMutex);
    return takeNotificationLocked(QDeadlineTimer(qMax(timeoutMs, 0)));
}

bool SerialPrimitives::wait_for_reply(int timeoutMs)
{
    if (!wait_for_data(timeoutMs))
        return false;
    // A line that never goes quiet (a device stuck printing) must not hold
    // the worker for ever: the burst is cut off after the time-out again.
    QDeadlineTimer cutOff(qMax(timeoutMs, 0));
    while (!cutOff.hasExpired() && wait_for_data(QuietMs)) {
    }
    return true;
}

QByteArray SerialPrimitives::serial_read_burst(quint16 timeoutMs)
{
    if (onIoThread()) {
        {
            QMutexLocker lock(&m_replyMutex);
            if (m_interrupted.load())
                return QByteArray();
        }
        if (bytesWaiting() == 0 && !takeNotificationOnIoThread(QDeadlineTimer(timeoutMs)))
            return QByteArray();
        QMutexLocker lock(&m_replyMutex);
        QByteArray bytes;
        bytes.swap(m_received);
        m_dataNotified = false;
        qCDebug(lcSerial) << "array:" << bytes.toHex(' ');
        return bytes;
    }
    QMutexLocker lock(&m_replyMutex);
    if (m_interrupted.load())
        return QByteArray();
    if (m_received.isEmpty() && !takeNotificationLocked(QDeadlineTimer(timeoutMs)))
        return QByteArray();
    QByteArray bytes;
    bytes.swap(m_received);
    // The notification that announced these bytes is used up with them;
    // left pending it would end the next wait with nothing to read.
    m_dataNotified = false;
    qCDebug(lcSerial) << "array:" << bytes.toHex(' ');
    return bytes;
}

QByteArray SerialPrimitives::read_all()
{
    // On the I/O thread nothing has taken what arrived since the last wait.
    if (onIoThread() && m_port && m_port->isOpen())
        m_port->waitForReadyRead(0);
    QMutexLocker lock(&m_replyMutex);
    QByteArray bytes;
    if (m_interrupted.load()) {
        m_received.clear();
        m_dataNotified = false;
        return bytes;
    }
    bytes.swap(m_received);
    m_dataNotified = false;
    return bytes;
}

void SerialPrimitives::discard_input()
{
    read_all();
}

int SerialPrimitives::bytesWaiting()
{
    QMutexLocker lock(&m_replyMutex);
    return m_received.size();
}

void SerialPrimitives::logForOperator(const QString &line)
{
    qCDebug(lcSerial).noquote() << line;
}

void SerialPrimitives::reportProgress(int acknowledged)
{
    Q_UNUSED(acknowledged)
}
