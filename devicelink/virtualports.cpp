/*
 * Keeps a per-user registry of simulated speaker ports as one JSON file per port, and decides
 * which registered ports are live. registerPort and unregisterPort derive the file name from the
 * port name, and files are replaced whole through QSaveFile. Readers list entries, then test each
 * with isAttached. On Linux a live entry needs a character device at its port path, a process that
 * can be signalled, and that process holding the terminal or its master on /dev/ptmx. The model
 * table supplies identities for made-up entries.
 */
#include "virtualports.h"

#include "interfacepath.h"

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
constexpr char Manufacturer[] = "Cloud Speaker Simulator";
// An entry file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxEntrySize = 64 * 1024;

// One simulated model: name is what findModel matches, and lte marks the 4G modules.
struct Model
{
    const char *name;
    quint16 vendorId;
    quint16 productId;
    int interfaceNumber;
    const char *description;
    bool lte;
};

// vendor, product, AT interface and description of each speaker model, as
// its USB module reports them.
const Model Models[] = {
    {"lte-19d1", 0x19D1, 0x0001, 6, "LTE Module AT Interface", true},
    {"lte-3505", 0x3505, 0x0001, 2, "LTE Module AT Interface", true},
    {"u1", 0x1F00, 0x2012, 0, "USB Serial Bridge", false},
    {"u2", 0x2C7C, 0x6001, 5, "LTE Module MI05", true},
    {"u3", 0x1286, 0x4E3C, 0, "YUGA LTE USB Modem", true},
};

const Model *findModel(const QString &name)
{
    for (const Model &model : Models) {
        if (name == QLatin1String(model.name))
            return &model;
    }
    return nullptr;
}

// The error pointer may be null; the text is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// On Unix the path must be a directory owned by the effective user; stat follows a symlink, so a
// link to such a directory passes. Elsewhere only being a directory is checked.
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
    // The size is tested before opening, so an oversized file is never read. A missing file
    // reports size 0 and then fails to open.
    if (file.size() > MaxEntrySize || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    // An object that parses but fails fromJson is skipped like a broken file.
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

enum class Holding { Yes, No, Unknown };

// Whether /proc lists processes at all (it may be missing in a container).
bool procShowsProcesses()
{
    // Computed once per process, on the first call.
    static const bool mounted = ::access(OwnDescriptors, F_OK) == 0;
    return mounted;
}

// The number of the pseudo-terminal a port leads to ("/dev/pts/5", or a link
// to it: 5), or -1 when it is not one under /dev/pts.
int terminalIndex(const QByteArray &port)
{
    // realpath resolves links, so a link to "/dev/pts/5" yields 5. A path that does not exist
    // gives -1.
    char resolved[PATH_MAX];
    if (!::realpath(port.constData(), resolved))
        return -1;
    const QByteArray path(resolved);
    if (!path.startsWith(PtsDirectory))
        return -1;
    bool ok = false;
    // The sizeof includes the terminator, hence the -1. toInt fails on a non-number such as
    // "ptmx", giving -1.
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
    // One read of at most FdInfoSize bytes; the field is looked for only in what that read
    // returned.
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
    // When the field is on the last line without a newline, mid takes the rest; trimmed drops the
    // whitespace around the number.
    const int index = info.mid(start, end < 0 ? -1 : end - start).trimmed().toInt(&ok);
    return ok ? index : -1;
}

// One pseudo-terminal looked for among one process's descriptors: its
// terminal side is recognised by its device, its master by the fdinfo of a
// descriptor on the multiplexer.
class TerminalSearch
{
public:
    TerminalSearch(qint64 pid, const QByteArray &port, dev_t device)
        : m_process(ProcDirectory + QByteArray::number(pid)), m_port(port), m_device(device)
    {
    }

    QByteArray descriptorDirectory() const { return m_process + "/fd"; }

    bool heldBy(const QByteArray &fd)
    {
        struct stat info;
        // stat on the /proc link reaches the open file. Anything that is not a character device
        // can be neither side of the terminal.
        if (::stat((m_process + "/fd/" + fd).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
            return false;
        // The same device number as the port means this descriptor is the terminal side itself.
        if (info.st_rdev == m_device)
            return true;
        // Otherwise only a descriptor on the multiplexer can be the master, and its fdinfo must
        // name the port's terminal number.
        if (major(info.st_rdev) != PtmxMajor || minor(info.st_rdev) != PtmxMinor)
            return false;
        if (m_index == NotLookedUp)
            m_index = terminalIndex(m_port);
        return m_index >= 0 && masterIndex(m_process + "/fdinfo/" + fd) == m_index;
    }

private:
    QByteArray m_process;
    QByteArray m_port;
    dev_t m_device;
    // NotLookedUp until the first multiplexer descriptor turns up, then the terminal number or -1.
    // A failed lookup is not repeated within one search.
    int m_index = NotLookedUp;
};

Holding holdsTerminal(qint64 pid, const QByteArray &port, dev_t device, int *heldFd)
{
    // A heldFd of -1 means no descriptor is remembered, so the full scan runs.
    TerminalSearch search(pid, port, device);
    // Usually the descriptor that held it last time still does: one look.
    if (heldFd && *heldFd >= 0 && search.heldBy(QByteArray::number(*heldFd)))
        return Holding::Yes;

    DIR *descriptors = ::opendir(search.descriptorDirectory().constData());
    // ENOENT with /proc mounted means the process ended. Any other failure, or a missing /proc,
    // gives Unknown, which isAttached counts as attached.
    if (!descriptors) {
        // Gone since the signal test, unless /proc is missing altogether; a
        // process whose descriptors cannot be read is taken on its id alone.
        return errno == ENOENT && procShowsProcesses() ? Holding::No : Holding::Unknown;
    }
    Holding found = Holding::No;
    while (const dirent *fd = ::readdir(descriptors)) {
        if (fd->d_name[0] == '.')
            continue;
        if (search.heldBy(QByteArray(fd->d_name))) {
            found = Holding::Yes;
            // The matching descriptor is remembered so the next check tries it first.
            if (heldFd)
                *heldFd = std::atoi(fd->d_name);
            break;
        }
    }
    ::closedir(descriptors);
    // Reset to -1 so a descriptor that no longer matches is not tried first again.
    if (found == Holding::No && heldFd)
        *heldFd = -1;
    return found;
}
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

// Precedence: the variable named by DirectoryVariable, then XDG_RUNTIME_DIR plus the subdirectory,
// then on Unix /tmp with the real user id appended (user 1000 gives "/tmp/speaker-vports-1000").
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
    // Only a newly created directory gets owner-only permissions. An existing one keeps its own,
    // but must still pass the ownership check.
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

// Leading slashes are dropped and every character other than letters, digits, "_" and "-" becomes
// "-": "/dev/pts/5" gives "dev-pts-5" plus EntrySuffix. Port names differing only in such
// characters map to the same file.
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
    // Both checks come before anything touches the disk.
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
    // QSaveFile tracks a failed write and commit then returns false. Until commit succeeds the
    // previous entry file stays in place.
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
    // A missing file counts as success, so unregistering twice returns true.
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
    // A missing directory, or one owned by someone else, yields an empty list rather than an
    // error.
    if (!ownedByUser(dir))
        return found;
    // Files come back sorted by name; unreadable or invalid ones are skipped without a report.
    const QStringList files = QDir(dir).entryList({QLatin1Char('*') + QLatin1String(EntrySuffix)},
                                                  QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : files) {
        VirtualPortEntry entry;
        if (readEntry(dir + QLatin1Char('/') + name, &entry))
            found.append(entry);
    }
    return found;
}

bool VirtualPorts::isAttached(const VirtualPortEntry &entry, int *heldFd)
{
    // A pid of 0 or below is refused up front: kill with such a pid would address a process group
    // rather than one process.
    if (entry.pid <= 0)
        return false;
#ifdef Q_OS_UNIX
    const QByteArray port = QFile::encodeName(entry.portName);
    struct stat info;
    // The port must exist as a character device; any other kind of file, or a vanished terminal,
    // ends the check.
    if (::stat(port.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Signal 0 only asks; a process this user may not signal belongs to
    // someone else and is no simulator of this user's registry.
    if (::kill(pid_t(entry.pid), 0) != 0)
        return false;
#ifdef Q_OS_LINUX
    // Unknown counts as attached: when the descriptors cannot be read, the live process alone
    // decides.
    return holdsTerminal(entry.pid, port, info.st_rdev, heldFd) != Holding::No;
#else
    // No portable view of another process's descriptors: the running
    // process is taken as the simulator.
    Q_UNUSED(heldFd);
    return true;
#endif
#else
    Q_UNUSED(heldFd);
    return QFileInfo::exists(entry.portName) && processRunning(entry.pid);
#endif
}

// Tests each entry without a descriptor cache, so a call may scan every simulator's whole
// descriptor list.
QList<VirtualPortEntry> VirtualPorts::attachedEntries(const QString &dir)
{
    QList<VirtualPortEntry> attached;
    const QList<VirtualPortEntry> all = entries(dir);
    for (const VirtualPortEntry &entry : all) {
        if (isAttached(entry))
            attached.append(entry);
    }
    return attached;
}

QStringList VirtualPorts::modelNames()
{
    QStringList names;
    for (const Model &model : Models)
        names.append(QLatin1String(model.name));
    return names;
}

bool VirtualPorts::entryForModel(const QString &modelName, const QString &portName,
                                 VirtualPortEntry *entry)
{
    // An unknown model or an empty port name returns false and leaves *entry untouched.
    const Model *model = findModel(modelName);
    if (!model || portName.isEmpty())
        return false;
    VirtualPortEntry made;
    made.portName = portName;
    made.description = QLatin1String(model->description);
    made.manufacturer = QLatin1String(Manufacturer);
    // "SIM" followed by the port name's hash in hex, zero-padded to at least eight digits and
    // upper-cased. The device path below uses the same hash, so equal port names give equal
    // values.
    made.serialNumber =
        QStringLiteral("SIM%1").arg(qHash(portName), 8, 16, QLatin1Char('0')).toUpper();
    made.vendorId = model->vendorId;
    made.productId = model->productId;
    made.devicePath = InterfacePath::compose(model->vendorId, model->productId,
                                             model->interfaceNumber, qHash(portName));
    made.friendlyName = InterfacePath::friendlyName(made.description, portName);
    // The entry names the calling process as its simulator, so it must be made in the process that
    // will hold the port.
    made.pid = QCoreApplication::applicationPid();
    *entry = made;
    return true;
}

bool VirtualPorts::isLteModel(const QString &modelName)
{
    // An unknown model name gives false.
    const Model *model = findModel(modelName);
    return model && model->lte;
}
