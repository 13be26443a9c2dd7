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
    // What the tool's reply handler (at_recv_proc) did with a reply.
    enum class ReplyResult
    {
        TransactionOver, // the channel ends the transaction and closes the port
        FollowUpSent,    // a follow-up command is on its way; the port stays open
    };
    using ReplyHandler = std::function<ReplyResult()>;

    explicit AtChannel(const AtChannelSettings &settings, QObject *parent = nullptr);
    ~AtChannel() override;

    const AtChannelSettings &settings() const { return m_settings; }
    void setReplyHandler(ReplyHandler handler) { m_handler = std::move(handler); }

    // The code of the command whose reply is awaited; 0 when idle.
    quint8 pendingType() const { return m_pendingType; }
    // A port object exists only while it is open: it is made by every open
    // and released by every close or loss.
    bool portOpen() const { return !m_port.isNull(); }
    QString portName() const;
    QTimer *replyTimer() const { return m_replyTimer; }
    // True from a command's reply timer start to the end of its transaction.
    bool inTransaction() const { return m_inTransaction; }

    // Sets pendingType, writes the command in one write and starts the
    // reply window. Refused while another command's reply is awaited (a
    // follow-up from the reply handler, or the same command written again
    // in its own window, is allowed), so two commands' replies never mix. Empty bytes write nothing
    // but still start the window. Returns whether the bytes were written.
    bool send(quint8 type, const QByteArray &command, int replyMs);

    // The reply: everything waiting on the port (empty when no port is
    // open), with its "buffer" debug line. For the reply handler.
    AtReply takeReply();

    // Ends the transaction: pendingType 0, port closed, transactionEnded().
    void endTransaction();

public slots:
    bool open_usb_uart(const QString &portName);
    void close_usb_uart();
    void ReadMyCom();
    void ReadTimeoutMyCom();

signals:
    void opened();
    void openFailed(const QString &portName);
    void transactionEnded();
    // The open port went away (device unplugged); reported once per port.
    void portLost();

private:
    bool write(const QByteArray &bytes);
    void startReplyTimer(int ms);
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
