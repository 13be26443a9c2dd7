#pragma once

// A write lock on a profile database held by another process, as a database
// tool editing the file holds it, for as long as the object lives. The
// target that includes this defines DATABASE_LOCKER_EXECUTABLE (the path of
// harrowgate_databaselocker) and depends on that target.
#include <QByteArray>
#include <QProcess>
#include <QString>

#ifndef DATABASE_LOCKER_EXECUTABLE
#error "DATABASE_LOCKER_EXECUTABLE must name the locker program"
#endif

class DatabaseLock
{
public:
    explicit DatabaseLock(const QString &database, int timeoutMs = 10000)
    {
        m_locker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_locker.start(QStringLiteral(DATABASE_LOCKER_EXECUTABLE), {database});
        // The lock is held from the first line on.
        QByteArray out;
        while (!out.contains('\n') && m_locker.waitForReadyRead(timeoutMs))
            out += m_locker.readAllStandardOutput();
        m_locked = out.startsWith("locked");
    }
    ~DatabaseLock() { release(); }
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    bool isLocked() const { return m_locked; }

    // The writer is done: it lets go of the file and ends.
    void release()
    {
        if (m_locker.state() == QProcess::NotRunning)
            return;
        m_locker.closeWriteChannel();
        if (!m_locker.waitForFinished(10000)) {
            m_locker.kill();
            m_locker.waitForFinished();
        }
        m_locked = false;
    }

private:
    QProcess m_locker;
    bool m_locked = false;
};
