#pragma once

// Image files for the update tests: random contents, and what the speaker
// keeps of them (the last block filled with 0x1A).
#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include "../common/testfiles.h"

using TestFiles::writeFile;

inline QByteArray randomImage(int size, quint32 seed)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : image)
        c = char(random.bounded(256));
    return image;
}

// An image that ends on a block boundary gets one more block of 0x1A only.
inline QByteArray padded(const QByteArray &image, int block)
{
    const int blocks = image.size() / block + 1;
    return image + QByteArray(blocks * block - image.size(), '\x1A');
}
