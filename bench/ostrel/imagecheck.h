#pragma once

// What the Xmodem benchmarks share: the image they send, waiting for a
// peer's file, the receiving peer on a pseudo-terminal, and the check of
// what the peer received.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QThread>

namespace ImageCheck {

inline QByteArray randomImage(qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray image(int(size), Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    for (int i = image.size() & ~3; i < image.size(); ++i)
        image[i] = char(generator.generate());
    return image;
}

inline bool waitForPath(const QString &path, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path)) {
        if (timer.hasExpired(ms))
            return false;
        QThread::msleep(5);
    }
    return true;
}

// socat: a pseudo-terminal "r" in dir whose other end runs command (in
// dir, writing what it receives to out.bin) once the line has been opened.
class Peer
{
public:
    Peer(const QString &dir, const QString &command) : m_dir(dir)
    {
        QFile::remove(m_dir + "/r");
        QFile::remove(m_dir + "/out.bin");
        m_socat.setWorkingDirectory(m_dir);
        m_socat.setStandardErrorFile(QProcess::nullDevice()); // rx's greeting
        // wait-slave: the command starts only once the sender has opened the line.
        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=r,wait-slave,pty-interval=0.01"),
                       QStringLiteral("EXEC:%1").arg(command)});
    }
    ~Peer()
    {
        if (!m_socat.waitForFinished(5000))
            m_socat.kill();
        m_socat.waitForFinished();
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    QString line() const { return m_dir + "/r"; }
    bool ready() { return m_socat.waitForStarted() && waitForPath(line()); }
    QByteArray received()
    {
        m_socat.waitForFinished(10000);
        QFile out(m_dir + "/out.bin");
        return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    }

private:
    QString m_dir;
    QProcess m_socat;
};

// What a correct transfer leaves with the receiver: the image, then 0x1A up
// to the end of the last block (1024-byte blocks for us; sx ends short
// tails with 128-byte blocks).
inline bool receivedMatches(const QByteArray &image, const QByteArray &received)
{
    if (!received.startsWith(image) || received.size() - image.size() > 1024)
        return false;
    for (int i = image.size(); i < received.size(); ++i) {
        if (received.at(i) != 0x1A)
            return false;
    }
    return true;
}

} // namespace ImageCheck
