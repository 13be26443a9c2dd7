#include "fileidentity.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

FileIdentity FileIdentity::of(const QString &path)
{
    FileIdentity id;
#ifdef Q_OS_WIN
    // No access asked and every sharing mode given: opening it disturbs
    // neither a writer nor a rename over it.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return id;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok)
        return id;
    id.m_device = info.dwVolumeSerialNumber;
    id.m_file = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.m_size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.m_modified = qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
    id.m_device = quint64(st.st_dev);
    id.m_file = quint64(st.st_ino);
    id.m_size = qint64(st.st_size);
#if defined(Q_OS_LINUX)
    id.m_modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
    id.m_modified = qint64(st.st_mtime);
#endif
#endif
    id.m_valid = true;
    return id;
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return m_valid == other.m_valid && m_device == other.m_device && m_file == other.m_file &&
           m_size == other.m_size && m_modified == other.m_modified;
}
