#pragma once

#include "atchannel.h"
#include "atcommandrow.h"
#include "atreply.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct DiscoveryPolicy;
class PortDiscovery;
class PortPlatform;

// The one way a tool runs a speaker transaction. A tool's session derives
// from this and states its commands as AtCommandRow tables; this base owns
// the AT channel and the port discovery, opens the port for a transaction
// (the speaker's port found by discovery, or the one the operator chose),
// knows whether a transaction is in flight, and hands each complete reply
// to onReply() with the row of the command that asked for it. The
// transaction ends, and the port closes, when onReply() says so.
//
//   begin(port)      open the port; refused while a transaction is in flight
//   send(row)        write the row's command and start its reply window
//   onReply(row, r)  the reply is complete: end, or send() a follow-up
//   end()            end now (nothing sent, or a refusal before sending)
class DeviceSession : public QObject
{
    Q_OBJECT

public:
    using ReplyResult = AtChannel::ReplyResult;

    // platform: the system's port enumeration; nullptr creates it.
    DeviceSession(const AtChannelSettings &settings, const DiscoveryPolicy &policy,
                  PortPlatform *platform, QObject *parent = nullptr);
    ~DeviceSession() override;

    AtChannel *channel() const { return m_channel; }
    PortDiscovery *discovery() const { return m_discovery; }

    // From a successful begin() to the end of the transaction.
    bool busy() const { return m_busy; }

    // The operator's line when a tool that finds the speaker itself finds
    // more than one ("%1" the time, "%2" their ports): red, nothing sent.
    static const char SeveralSpeakersLine[];
    // The ports of that line, as the operator reads them.
    static QString portNames(const QStringList &ports);

    // The native window (its WId) whose device-change broadcasts the platform follows
    // (Windows delivers one copy to every top-level window).
    void setMainWindow(std::function<quintptr()> windowId);

signals:
    // true after the port opened for a transaction, false when it ended.
    void busyChanged(bool busy);

protected:
    // Opens the port for a transaction. portName empty: discovery finds the
    // speaker's port (a tool that opens it itself); otherwise the named port
    // (the operator's choice). False, with nothing opened, while another
    // transaction is in flight or when no port could be opened.
    bool begin(const QString &portName = QString());

    // Writes bytes as the command of row (the row's own bytes when none are
    // given) and starts the row's reply window. Empty bytes for a row that
    // builds its command write nothing: the window then ends with whatever
    // the line holds, normally nothing. Also the way to send a follow-up
    // from onReply(). Returns whether the bytes were written.
    bool send(const AtCommandRow &row, const QByteArray &bytes);
    bool send(const AtCommandRow &row);

    // Ends the transaction now: port closed, busy no more.
    void end();

    // The reply to row's command is complete (an empty reply: silence, or a
    // port that went away). A row whose reply is never read gets an empty
    // reply without the port being read.
    virtual ReplyResult onReply(const AtCommandRow &row, const AtReply &reply) = 0;

private:
    ReplyResult dispatchReply();
    void onTransactionEnded();

    AtChannel *m_channel;
    PortDiscovery *m_discovery;
    PortPlatform *m_platform;
    AtCommandRow m_pending;
    bool m_busy = false;
};
