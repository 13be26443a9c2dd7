#include "atchannel.h"

#include "speakerlog.h"

#include <QTimer>

namespace {
// The reply timer exists from construction on, stopped, with this interval;
// every command sets its own interval when it starts it.
constexpr int InitialTimerMs = 100;
} // namespace

AtChannel::AtChannel(const AtChannelSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_replyTimer(new QTimer(this))
{
    m_replyTimer->setInterval(InitialTimerMs);
    m_replyTimer->setSingleShot(false);
    // Qt's default coarse timers may fire up to 5% early: a 300 ms quiet
    // period would end after 285 ms and could cut off a reply's last piece.
    m_replyTimer->setTimerType(Qt::PreciseTimer);
    connect(m_replyTimer, &QTimer::timeout, this, &AtChannel::ReadTimeoutMyCom);
}

AtChannel::~AtChannel()
{
    releasePort();
}

QString AtChannel::portName() const
{
    return m_port ? m_port->portName() : QString();
}

bool AtChannel::open_usb_uart(const QString &portName)
{
    releasePort();

    auto *port = new QSerialPort(portName, this);
    if (!port->open(QIODevice::ReadWrite)) {
        if (!m_settings.openErrorDebugLine.isEmpty())
            qCDebug(lcChannel).noquote() << m_settings.openErrorDebugLine;
        port->close();
        port->deleteLater();
        emit openFailed(portName);
        return false;
    }

    // Settings go in after opening, in this order; the flush drops whatever
    // the device said before this command.
    port->clear();
    port->setBaudRate(m_settings.baudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    connect(port, &QSerialPort::readyRead, this, &AtChannel::ReadMyCom);
    connect(port, &QSerialPort::errorOccurred, this, &AtChannel::onPortError);

    m_port = port;
    if (!m_settings.openDebugLine.isEmpty())
        qCDebug(lcChannel).noquote() << m_settings.openDebugLine;
    emit opened();
    return true;
}

void AtChannel::close_usb_uart()
{
    releasePort();
}

void AtChannel::releasePort()
{
    if (!m_port)
        return;
    QSerialPort *port = m_port;
    m_port = nullptr;
    port->disconnect(this);
    port->close();
    port->deleteLater();
}

bool AtChannel::write(const QByteArray &bytes)
{
    if (!m_port || !m_port->isOpen())
        return false;
    return m_port->write(bytes) == bytes.size();
}

bool AtChannel::send(quint8 type, const QByteArray &command, int replyMs)
{
    // Refused while another command's reply is awaited. Allowed: a
    // follow-up from the reply handler, and the same command written again
    // within its own reply window (the TCP profile goes out twice).
    if (m_inTransaction && !m_inHandler && type != m_pendingType) {
        qCDebug(lcChannel) << "busy: command refused, waiting for the reply of type"
                           << m_pendingType;
        return false;
    }
    m_pendingType = type;
    const bool written = !command.isEmpty() && write(command);
    startReplyTimer(replyMs);
    return written;
}

AtReply AtChannel::takeReply()
{
    const QByteArray bytes = m_port && m_port->isOpen() ? m_port->readAll() : QByteArray();
    // The reply may carry what the speaker holds: only with the secrets.
    qCDebug(lcSecrets) << "buffer" << bytes;
    return AtReply(bytes);
}

void AtChannel::startReplyTimer(int ms)
{
    m_replyTimer->stop();
    m_replyTimer->setInterval(ms);
    m_replyTimer->start();
    m_inTransaction = true;
    m_sinceWrite.start();
}

int AtChannel::remainingReplyMs() const
{
    if (!m_sinceWrite.isValid())
        return m_settings.maxReplyMs;
    return int(qMax<qint64>(0, m_settings.maxReplyMs - m_sinceWrite.elapsed()));
}

void AtChannel::ReadMyCom()
{
    // Bytes that arrive outside a transaction stay where they are; the next
    // open flushes them.
    if (!m_inTransaction)
        return;
    m_replyTimer->stop();
    m_replyTimer->setInterval(qMin(m_settings.quietMs, remainingReplyMs()));
    m_replyTimer->start();
}

void AtChannel::ReadTimeoutMyCom()
{
    m_replyTimer->stop();
    // A timeout left over from a transaction that has already ended.
    if (!m_inTransaction)
        return;
    qCDebug(lcChannel) << "type:" << m_pendingType;
    m_inHandler = true;
    const ReplyResult result = m_handler ? m_handler() : ReplyResult::TransactionOver;
    m_inHandler = false;
    if (result == ReplyResult::FollowUpSent)
        return;
    endTransaction();
}

void AtChannel::endTransaction()
{
    m_replyTimer->stop();
    m_inTransaction = false;
    m_pendingType = 0;
    releasePort();
    emit transactionEnded();
}

void AtChannel::onPortError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError)
        return;
    auto *port = qobject_cast<QSerialPort *>(sender());
    if (!port || port != m_port)
        return;
    qCDebug(lcChannel) << "serial port lost:" << port->portName() << port->errorString();
    // Closed outside the port's own signal; a transaction in flight ends at
    // its timeout with no data, as after an unplug.
    m_port = nullptr;
    port->disconnect(this);
    QTimer::singleShot(0, port, [port] {
        port->close();
        port->deleteLater();
    });
    emit portLost();
}
