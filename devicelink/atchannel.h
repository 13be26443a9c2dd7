#pragma once

#include "atchannelsettings.h"
#include "atreply.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <functional>

class QTimer;

// The AT command channel of one tool window: opens the speaker's port for a
// command, writes it, lets the reply accumulate until the line has been quiet
// for the quiet period, and hands the whole reply to the tool's reply handler
// (at_recv_proc). One transaction at a time; pendingType is the code of the
// command whose reply is awaited, 0 when idle.
class AtChannel : public QObject
{
    Q_OBJECT

public:
    // The tool's at_recv_proc: 0 when the transaction is over, non-zero when
    // it wrote a follow-up command and restarted the reply timer.
    using ReplyHandler = std::function<int()>;

    explicit AtChannel(const AtChannelSettings &settings, QObject *parent = nullptr);
    ~AtChannel() override;

    const AtChannelSettings &settings() const { return m_settings; }
    void setReplyHandler(ReplyHandler handler) { m_handler = std::move(handler); }

    quint8 pendingType() const { return m_pendingType; }
    void setPendingType(quint8 type) { m_pendingType = type; }
    // A port object exists only while it is open: it is made by every open
    // and released by every close or loss.
    bool portOpen() const { return !m_port.isNull(); }
    QString portName() const;
    QTimer *replyTimer() const { return m_replyTimer; }
    // True from a command's reply timer start to the end of its transaction.
    bool inTransaction() const { return m_inTransaction; }

    // Writes the bytes in one write. False when no port is open.
    bool write(const QByteArray &bytes);
    // pendingType, write, reply timer: the usual way to send a command.
    // Refused while another command's reply is awaited (a follow-up from
    // the reply handler is allowed), so two replies can never mix.
    bool send(quint8 type, const QByteArray &command, int replyMs);

    // Everything waiting on the port (empty when no port is open).
    QByteArray readAll();
    // readAll() with its "buffer" debug line, framed as a reply.
    AtReply takeReply();

    // Ends the transaction: pendingType 0, port closed, transactionEnded().
    void endTransaction();

    // The framing every reply of the burners goes through before its
    // handler: the reply of unreadType (the reset) is never read; an empty
    // reply ends silently; a reply without "+ok" is a device not responding.
    struct Framed
    {
        enum Outcome { NotRead, Empty, NoResponse, Ok } outcome = Empty;
        AtReply reply;
    };
    Framed frameReply(quint8 unreadType);
    // Red log line for a reply without "+ok" (%1: the time).
    static QString noResponseLine();

public slots:
    bool open_usb_uart(const QString &portName);
    void close_usb_uart();
    void startReplyTimer(int ms);
    void ReadMyCom();
    void ReadTimeoutMyCom();

signals:
    void opened();
    void openFailed(const QString &portName);
    void transactionEnded();
    // The open port went away (device unplugged); reported once per port.
    void portLost();

private:
    void onPortError(QSerialPort::SerialPortError error);
    void releasePort();
    int remainingReplyMs() const;

    AtChannelSettings m_settings;
    ReplyHandler m_handler;
    QPointer<QSerialPort> m_port;
    QTimer *m_replyTimer = nullptr;
    quint8 m_pendingType = 0;
    bool m_inTransaction = false;
    bool m_inHandler = false;
    QElapsedTimer m_sinceWrite;
};
