#pragma once

#include "../ostrel/ptymaster.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>

// The speaker's end of a pseudo-terminal with replies written out in
// advance: every command (up to its line feed) is kept and answered with the
// next reply of the script; an empty reply, or none left, is silence. For
// replies the simulated speaker never gives, such as "+ERR" and "+ok" in one.
class ScriptedSpeaker : public QObject
{
public:
    explicit ScriptedSpeaker(const QList<QByteArray> &replies) : m_replies(replies)
    {
        if (!m_pty.isOpen())
            return;
        m_notifier = new QSocketNotifier(m_pty.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }

    bool isOpen() const { return m_pty.isOpen(); }
    QString portName() const { return m_pty.slaveName(); }
    QList<QByteArray> commands() const { return m_commands; }

private:
    void take()
    {
        m_pending += m_pty.readAvailable();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_commands << m_pending.left(end + 1);
            m_pending.remove(0, end + 1);
            const QByteArray reply = m_replies.isEmpty() ? QByteArray() : m_replies.takeFirst();
            if (!reply.isEmpty())
                m_pty.write(reply);
        }
    }

    PtyMaster m_pty;
    QSocketNotifier *m_notifier = nullptr;
    QList<QByteArray> m_replies;
    QList<QByteArray> m_commands;
    QByteArray m_pending;
};
