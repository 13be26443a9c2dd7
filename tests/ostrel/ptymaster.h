/*
 * Wraps the master side of a pseudo-terminal that a test drives while the code under test opens
 * the slave side named by slaveName. The constructor opens it non-blocking, then grants and
 * unlocks the slave. Bytes go out through write or writeWhenPossible, and replies come back
 * through readFor, readAvailable or drain. Every method works on the single descriptor m_fd, which
 * is -1 whenever the terminal is closed.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// The speaker's end of a pseudo-terminal.
class PtyMaster
{
public:
    PtyMaster()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // If grantpt or unlockpt fails, the descriptor is closed again, so isOpen reports false
        // instead of leaving a master whose slave cannot be opened.
        if (m_fd >= 0 && (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0))
            close();
    }
    ~PtyMaster() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString slaveName() const { return QString::fromLocal8Bit(::ptsname(m_fd)); }
    bool write(const QByteArray &bytes)
    {
        // This is true only when one call wrote the whole array; on this non-blocking descriptor a
        // full buffer gives a short write or -1, and both count as failure.
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Writes what the line takes once it has room, waiting up to ms for it.
    void writeWhenPossible(const QByteArray &bytes, int ms)
    {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, ms) > 0)
            (void)::write(m_fd, bytes.constData(), size_t(bytes.size()));
    }
    // Everything that arrives within ms.
    QByteArray readFor(int ms)
    {
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(ms)) {
            pollfd p{m_fd, POLLIN, 0};
            // Poll waits for the time still left, but at least 1 ms. For example, with ms = 50 and
            // 49 ms elapsed it waits 1 ms, and a timeout just goes round the loop to recheck the
            // timer.
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - timer.elapsed()))) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                all.append(buffer, int(n));
        }
        return all;
    }
    // Whatever has arrived, without waiting.
    QByteArray readAvailable()
    {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        // On the non-blocking descriptor, read returns -1 once nothing is waiting, which ends the
        // loop without blocking.
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            all.append(buffer, int(n));
        return all;
    }
    // Reads and drops whatever has arrived, without waiting.
    void drain()
    {
        char buffer[4096];
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }
    bool lineSettings(termios *settings) const { return ::tcgetattr(m_fd, settings) == 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
