#pragma once

#include <QString>
#include <QtGlobal>

// Which file a name stands for right now: the file system's identity of it
// (device and inode, or volume and file index on Windows) with its size and
// time of last change. Another file put in place under the name by rename
// differs in the first, one written over in place in the others. One stat
// (one handle on Windows) per call: cheap enough to ask before every use.
class FileIdentity
{
public:
    // Invalid when there is no file under the name.
    static FileIdentity of(const QString &path);

    bool isValid() const { return m_valid; }
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

private:
    bool m_valid = false;
    quint64 m_device = 0;
    quint64 m_file = 0;
    qint64 m_size = 0;
    qint64 m_modified = 0; // in the system's own unit
};
