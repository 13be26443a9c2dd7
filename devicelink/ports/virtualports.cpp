#include "virtualports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

constexpr char RuntimeSubdirectory[] = "speaker-vports";
constexpr char TmpDirectoryPrefix[] = "/tmp/speaker-vports-";
// An entry file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxEntrySize = 64 * 1024;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool ownedByUser(const QString &dir)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
#else
    return QFileInfo(dir).isDir();
#endif
}

bool readEntry(const QString &path, VirtualPortEntry *entry)
{
    QFile file(path);
    if (file.size() > MaxEntrySize || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    return VirtualPortEntry::fromJson(document.object(), entry);
}

#ifdef Q_OS_LINUX
constexpr char ProcDirectory[] = "/proc/";
constexpr char OwnDescriptors[] = "/proc/self/fd";
constexpr char PtsDirectory[] = "/dev/pts/";
constexpr char TtyIndexField[] = "tty-index:";
// Every master side is opened through the multiplexer /dev/ptmx (or
// /dev/pts/ptmx), so all masters show this one device.
constexpr unsigned PtmxMajor = 5;
constexpr unsigned PtmxMinor = 2;
// An fdinfo file is a few lines; the field sits well within this.
constexpr int FdInfoSize = 1024;
constexpr int NotLookedUp = -2;

enum class Holding
{
    Yes,
    No,
    Unknown
};

// Whether /proc lists processes at all (it may be missing in a container).
bool procShowsProcesses()
{
    static const bool mounted = ::access(OwnDescriptors, F_OK) == 0;
    return mounted;
}

// The number of the pseudo-terminal a port leads to ("/dev/pts/5", or a link
// to it: 5), or -1 when it is not one under /dev/pts.
int terminalIndex(const QByteArray &port)
{
    char resolved[PATH_MAX];
    if (!::realpath(port.constData(), resolved))
        return -1;
    const QByteArray path(resolved);
    if (!path.startsWith(PtsDirectory))
        return -1;
    bool ok = false;
    const int index = path.mid(int(sizeof PtsDirectory) - 1).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

// The terminal a master descriptor drives, as its fdinfo names it, or -1.
int masterIndex(const QByteArray &fdInfoPath)
{
    const int fd = ::open(fdInfoPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[FdInfoSize];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return -1;
    const QByteArray info(buffer, int(n));
    const int field = info.indexOf(TtyIndexField);
    if (field < 0)
        return -1;
    const int start = field + int(sizeof TtyIndexField) - 1;
    const int end = info.indexOf('\n', start);
    bool ok = false;
    const int index = info.mid(start, end < 0 ? -1 : end - start).trimmed().toInt(&ok);
    return ok ? index : -1;
}

QByteArray processDirectory(qint64 pid)
{
    return ProcDirectory + QByteArray::number(pid);
}

// What one descriptor of a process holds of pseudo-terminals: a terminal
// side (its device) or a master (its terminal's number). False for anything
// else.
bool readDescriptor(const QByteArray &process, const QByteArray &fd, quint64 *side, int *master)
{
    struct stat info;
    if (::stat((process + "/fd/" + fd).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    if (major(info.st_rdev) == PtmxMajor && minor(info.st_rdev) == PtmxMinor) {
        *master = masterIndex(process + "/fdinfo/" + fd);
        return *master >= 0;
    }
    *side = quint64(info.st_rdev);
    return true;
}

// The pseudo-terminals one process holds, each with a descriptor holding it.
struct HeldTerminals
{
    // No: the process is gone. Unknown: /proc does not show its descriptors.
    Holding shown = Holding::Yes;
    QHash<quint64, int> sides;
    QHash<int, int> masters;
};

HeldTerminals heldTerminals(qint64 pid)
{
    HeldTerminals held;
    const QByteArray process = processDirectory(pid);
    DIR *descriptors = ::opendir((process + "/fd").constData());
    if (!descriptors) {
        // Gone since the signal test, unless /proc is missing altogether; a
        // process whose descriptors cannot be read is taken on its id alone.
        held.shown = errno == ENOENT && procShowsProcesses() ? Holding::No : Holding::Unknown;
        return held;
    }
    while (const dirent *fd = ::readdir(descriptors)) {
        if (fd->d_name[0] == '.')
            continue;
        quint64 side = 0;
        int master = -1;
        if (!readDescriptor(process, QByteArray(fd->d_name), &side, &master))
            continue;
        if (master >= 0)
            held.masters.insert(master, std::atoi(fd->d_name));
        else
            held.sides.insert(side, std::atoi(fd->d_name));
    }
    ::closedir(descriptors);
    return held;
}

// One look at the registry: each process's descriptors are read at most
// once, however many entries name it.
class TerminalLook
{
public:
    // Whether the process holds the port (device: the port's terminal side).
    // heldFd: a descriptor to try first, and then the one found, or -1.
    bool holds(qint64 pid, const QByteArray &port, dev_t device, int *heldFd)
    {
        int index = NotLookedUp;
        const auto portIndex = [&] {
            if (index == NotLookedUp)
                index = terminalIndex(port);
            return index;
        };
        // Usually the descriptor that held it last time still does: one look.
        if (heldFd && *heldFd >= 0) {
            quint64 side = 0;
            int master = -1;
            if (readDescriptor(processDirectory(pid), QByteArray::number(*heldFd), &side,
                               &master) &&
                (master >= 0 ? master == portIndex() : side == quint64(device)))
                return true;
        }

        auto known = m_processes.find(pid);
        if (known == m_processes.end())
            known = m_processes.insert(pid, heldTerminals(pid));
        const HeldTerminals &held = *known;
        if (held.shown == Holding::Unknown)
            return true;
        int fd = -1;
        if (held.sides.contains(quint64(device)))
            fd = held.sides.value(quint64(device));
        else if (!held.masters.isEmpty() && portIndex() >= 0)
            fd = held.masters.value(portIndex(), -1);
        if (heldFd)
            *heldFd = fd;
        return fd >= 0;
    }

private:
    QHash<qint64, HeldTerminals> m_processes;
};
#else
// No view of another process's descriptors here.
class TerminalLook
{
};
#endif

#ifdef Q_OS_WIN
bool processRunning(qint64 pid)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}
#endif

} // namespace

QString VirtualPorts::directory()
{
    const QString configured = qEnvironmentVariable(DirectoryVariable);
    if (!configured.isEmpty())
        return configured;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + QLatin1String(RuntimeSubdirectory);
#ifdef Q_OS_UNIX
    return QLatin1String(TmpDirectoryPrefix) + QString::number(::getuid());
#else
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(RuntimeSubdirectory);
#endif
}

bool VirtualPorts::ensureDirectory(const QString &dir, QString *error)
{
    if (!QFileInfo(dir).isDir()) {
        if (!QDir().mkpath(dir)) {
            setError(error, QStringLiteral("cannot create %1").arg(dir));
            return false;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    if (!ownedByUser(dir)) {
        setError(error, QStringLiteral("%1 belongs to another user").arg(dir));
        return false;
    }
    return true;
}

QString VirtualPorts::fileNameFor(const QString &portName)
{
    QString name = portName;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    for (QChar &c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            c = QLatin1Char('-');
    }
    return name + QLatin1String(EntrySuffix);
}

bool VirtualPorts::registerPort(const VirtualPortEntry &entry, QString *error)
{
    return registerPort(directory(), entry, error);
}

bool VirtualPorts::registerPort(const QString &dir, const VirtualPortEntry &entry, QString *error)
{
    if (entry.portName.isEmpty()) {
        setError(error, QStringLiteral("entry without a port name"));
        return false;
    }
    if (entry.pid <= 0) {
        setError(error, QStringLiteral("entry without a process id"));
        return false;
    }
    if (!ensureDirectory(dir, error))
        return false;
    QSaveFile file(dir + QLatin1Char('/') + fileNameFor(entry.portName));
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    file.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool VirtualPorts::unregisterPort(const QString &portName, QString *error)
{
    return unregisterPort(directory(), portName, error);
}

bool VirtualPorts::unregisterPort(const QString &dir, const QString &portName, QString *error)
{
    QFile file(dir + QLatin1Char('/') + fileNameFor(portName));
    if (!file.exists())
        return true;
    if (!file.remove()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

QList<VirtualPortEntry> VirtualPorts::entries()
{
    return entries(directory());
}

QList<VirtualPortEntry> VirtualPorts::entries(const QString &dir)
{
    QList<VirtualPortEntry> found;
    if (!ownedByUser(dir))
        return found;
    const QStringList files = QDir(dir).entryList({QLatin1Char('*') + QLatin1String(EntrySuffix)},
                                                  QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : files) {
        VirtualPortEntry entry;
        if (readEntry(dir + QLatin1Char('/') + name, &entry))
            found.append(entry);
    }
    return found;
}

namespace {

bool attached(const VirtualPortEntry &entry, int *heldFd, TerminalLook *look)
{
    if (entry.pid <= 0)
        return false;
#ifdef Q_OS_UNIX
    const QByteArray port = QFile::encodeName(entry.portName);
    struct stat info;
    if (::stat(port.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Signal 0 only asks; a process this user may not signal belongs to
    // someone else and is no simulator of this user's registry.
    if (::kill(pid_t(entry.pid), 0) != 0)
        return false;
#ifdef Q_OS_LINUX
    return look->holds(entry.pid, port, info.st_rdev, heldFd);
#else
    // No portable view of another process's descriptors: the running
    // process is taken as the simulator.
    Q_UNUSED(heldFd);
    Q_UNUSED(look);
    return true;
#endif
#else
    Q_UNUSED(heldFd);
    Q_UNUSED(look);
    return QFileInfo::exists(entry.portName) && processRunning(entry.pid);
#endif
}

} // namespace

bool VirtualPorts::isAttached(const VirtualPortEntry &entry, int *heldFd)
{
    TerminalLook look;
    return attached(entry, heldFd, &look);
}

QList<VirtualPortEntry> VirtualPorts::attachedAmong(const QList<VirtualPortEntry> &entries,
                                                    QHash<QString, int> *heldFds)
{
    QList<VirtualPortEntry> found;
    QHash<QString, int> held;
    TerminalLook look;
    for (const VirtualPortEntry &entry : entries) {
        int heldFd = heldFds ? heldFds->value(entry.portName, -1) : -1;
        if (attached(entry, &heldFd, &look)) {
            found.append(entry);
            held.insert(entry.portName, heldFd);
        }
    }
    if (heldFds)
        *heldFds = held;
    return found;
}

QList<VirtualPortEntry> VirtualPorts::attachedEntries(const QString &dir)
{
    return attachedAmong(entries(dir));
}
