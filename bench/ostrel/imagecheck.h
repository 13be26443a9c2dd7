#pragma once

// What the Xmodem benchmarks share: the image they send, waiting for a
// peer's file, and the check of what the peer received.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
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
