#include "virtualports.h"

#include "interfacepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char RuntimeSubdirectory[] = "speaker-vports";
constexpr char TmpDirectoryPrefix[] = "/tmp/speaker-vports-";
constexpr char Manufacturer[] = "Cloud Speaker Simulator";
// An entry file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxEntrySize = 64 * 1024;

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

QList<VirtualPortEntry> VirtualPorts::attachedEntries(const QString &dir)
{
    QList<VirtualPortEntry> attached;
    const QList<VirtualPortEntry> all = entries(dir);
    for (const VirtualPortEntry &entry : all) {
        if (QFileInfo::exists(entry.portName))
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
    const Model *model = findModel(modelName);
    if (!model || portName.isEmpty())
        return false;
    VirtualPortEntry made;
    made.portName = portName;
    made.description = QLatin1String(model->description);
    made.manufacturer = QLatin1String(Manufacturer);
    made.serialNumber =
        QStringLiteral("SIM%1").arg(qHash(portName), 8, 16, QLatin1Char('0')).toUpper();
    made.vendorId = model->vendorId;
    made.productId = model->productId;
    made.devicePath = InterfacePath::compose(model->vendorId, model->productId,
                                             model->interfaceNumber, qHash(portName));
    made.friendlyName = InterfacePath::friendlyName(made.description, portName);
    *entry = made;
    return true;
}

bool VirtualPorts::isLteModel(const QString &modelName)
{
    const Model *model = findModel(modelName);
    return model && model->lte;
}
