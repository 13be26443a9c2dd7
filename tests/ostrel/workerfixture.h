#pragma once

// What the updater window sees of its worker, and a speaker on a
// pseudo-terminal that answers from a table: the tests' common parts.
#include "mpthread.h"
#include "ptymaster.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

// Records the worker's signals in the order they arrive on this thread, as
// the window receives them (queued). Progress values are kept apart: they
// are many, and only their course matters.
class WorkerRecorder : public QObject
{
public:
    explicit WorkerRecorder(MPThread *worker)
    {
        // Every event may end the job the waiter waits for.
        auto record = [this](const QString &event) {
            events << event;
            if (m_loop && jobOver())
                m_loop->quit();
        };
        connect(worker, &MPThread::burn_show, this,
                [this](bool on) { events << QStringLiteral("burn_show %1").arg(on); });
        connect(worker, &MPThread::mac_done, this,
                [record](bool ok) { record(QStringLiteral("mac_done %1").arg(ok)); });
        connect(worker, &MPThread::burn_done, this,
                [record](bool ok) { record(QStringLiteral("burn_done %1").arg(ok)); });
        connect(worker, &MPThread::ui_set_status_text, this,
                [record](const QString &text, bool ok) {
                    record(QStringLiteral("status %1 %2").arg(text).arg(ok));
                });
        connect(worker, &MPThread::ui_set_mac_text, this,
                [this](const QString &value, quint8 slot) {
                    events << QStringLiteral("value %1 %2").arg(slot).arg(value);
                });
        connect(worker, &MPThread::ui_debug, this,
                [this](const QString &line) { events << QStringLiteral("log ") + line; });
        connect(worker, &MPThread::ui_set_progress_max, this,
                [this](int max) { events << QStringLiteral("progress_max %1").arg(max); });
        connect(worker, &MPThread::ui_set_progress, this, [this](int value) { progress << value; });
    }

    int count(const QString &event) const { return events.count(event); }
    // The job is over for the window: a result it reacts to has arrived.
    bool jobOver() const
    {
        return events.contains(QStringLiteral("mac_done 0")) ||
               events.contains(QStringLiteral("burn_done 0")) ||
               events.contains(QStringLiteral("burn_done 1"));
    }
    // Runs the event loop until the job is over or ms have passed. A real
    // event loop, not QTRY's polling in 10 ms steps: the simulated speaker
    // on this thread answers each block at once, not at the next step.
    bool waitForJobEnd(int ms)
    {
        if (jobOver())
            return true;
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
        return jobOver();
    }
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events)
            if (event.startsWith(prefix))
                found << event;
        return found;
    }

    QStringList events;
    QList<int> progress;

private:
    QEventLoop *m_loop = nullptr;
};

// A speaker that answers each command line with the bytes of a table, and
// stays silent for commands the table does not hold.
class ScriptedSpeaker : public QObject
{
public:
    ScriptedSpeaker()
    {
        if (!m_master.isOpen())
            return;
        // The master reports errors, not data, while no slave is open.
        m_keepAlive = ::open(m_master.slaveName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        m_notifier = new QSocketNotifier(m_master.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }
    ~ScriptedSpeaker() override
    {
        if (m_keepAlive >= 0)
            ::close(m_keepAlive);
    }
    bool isRunning() const { return m_master.isOpen() && m_keepAlive >= 0; }
    QString portName() const { return m_master.slaveName(); }

    QHash<QByteArray, QByteArray> replies; // command line, CR LF included → reply
    QList<QByteArray> commands;

private:
    void onReadable()
    {
        m_buffer += m_master.readAvailable();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end + 1);
            m_buffer.remove(0, end + 1);
            commands << line;
            if (replies.contains(line))
                m_master.write(replies.value(line));
        }
    }

    PtyMaster m_master;
    int m_keepAlive = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
};
