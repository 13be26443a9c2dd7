#pragma once

#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// A pseudo-terminal for the length of a test: the slave path exists while the
// master is open, as it does for a running simulated speaker.
class Pty
{
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0)
            return;
        if (grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            if (const char *name = ptsname(m_master))
                m_path = QString::fromLocal8Bit(name);
        }
    }
    ~Pty() { close(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    void close()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_path;
};
