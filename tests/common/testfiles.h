#pragma once

// Whole files read and written in one go, for tests that check what a tool
// put on disk or give it a file to read.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace TestFiles {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace TestFiles
