#include "portplatform_linux.h"

#include "discoverylog.h"
#include "interfacepath.h"
#include "virtualports.h"
#include "virtualportwatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QSocketNotifier>

#include <libudev.h>

namespace {

constexpr char TtySubsystem[] = "tty";
constexpr char UsbSubsystem[] = "usb";
constexpr char UsbInterfaceType[] = "usb_interface";
constexpr char UsbDeviceType[] = "usb_device";
constexpr char TtyClassDirectory[] = "/sys/class/tty";

QString sysattr(udev_device *device, const char *name)
{
    const char *value = udev_device_get_sysattr_value(device, name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

quint16 hexAttr(udev_device *device, const char *name, bool *ok)
{
    bool valid = false;
    const uint value = sysattr(device, name).toUInt(&valid, 16);
    *ok = *ok && valid && value <= 0xffff;
    return quint16(value);
}

// The interface candidate of one tty, or false when it does not sit on a
// USB interface (built-in UARTs, virtual consoles, Bluetooth...).
bool usbCandidate(udev_device *tty, PortCandidate *candidate)
{
    const char *node = udev_device_get_devnode(tty);
    udev_device *usbInterface =
        udev_device_get_parent_with_subsystem_devtype(tty, UsbSubsystem, UsbInterfaceType);
    udev_device *usb =
        udev_device_get_parent_with_subsystem_devtype(tty, UsbSubsystem, UsbDeviceType);
    if (!node || !usbInterface || !usb)
        return false;

    bool ok = true;
    const quint16 vendor = hexAttr(usb, "idVendor", &ok);
    const quint16 product = hexAttr(usb, "idProduct", &ok);
    const quint16 number = hexAttr(usbInterface, "bInterfaceNumber", &ok);
    if (!ok)
        return false;
    QString name = sysattr(usb, "product");
    if (name.isEmpty())
        name = sysattr(usbInterface, "interface");

    // The USB device's sysfs path stands for the port it is plugged into, as
    // the parent part of a Windows instance id does.
    const char *usbPath = udev_device_get_syspath(usb);
    candidate->devicePath =
        InterfacePath::compose(vendor, product, number, qHash(QByteArray(usbPath ? usbPath : "")));
    candidate->friendlyName = InterfacePath::friendlyName(name, QString::fromLocal8Bit(node));
    return true;
}

// Where the sysfs link of a tty points for ttys that can never carry USB
// (or any other bus's) ids: virtual consoles and pseudo-terminals, and the
// built-in UARTs of the platform and of the PnP BIOS.
constexpr const char *IdlessTtyParents[] = {"/devices/virtual/", "/devices/platform/serial8250/",
                                            "/devices/pnp"};
constexpr char DevDirectory[] = "/dev/";
// The control socket of the udev daemon, there while it runs. Without the
// daemon the monitor's "udev" source stays silent (containers, rescue
// systems).
constexpr char UdevDaemonControl[] = "/run/udev/control";

// The sysfs link targets of every tty, in name order (one readlink each,
// none of udev's files).
QList<QPair<QString, QString>> ttyLinks()
{
    QList<QPair<QString, QString>> links;
    const QStringList names =
        QDir(QLatin1String(TtyClassDirectory))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString directory = QLatin1String(TtyClassDirectory) + QLatin1Char('/');
    for (const QString &name : names)
        links.append({name, QFile::symLinkTarget(directory + name)});
    return links;
}

// The ttys whose device sits on a USB bus, in name order.
QStringList usbTtyNames()
{
    QStringList names;
    const QList<QPair<QString, QString>> links = ttyLinks();
    for (const auto &link : links) {
        if (link.second.contains(QLatin1String("/usb")))
            names.append(link.first);
    }
    return names;
}

// Whether some tty may carry ids. Only then is the serial library's list
// worth its price: it reads every tty's udev files and opens the built-in
// UARTs to see whether they are real.
bool anyTtyWithIds()
{
    const QList<QPair<QString, QString>> links = ttyLinks();
    for (const auto &link : links) {
        bool idless = false;
        for (const char *parent : IdlessTtyParents)
            idless = idless || link.second.contains(QLatin1String(parent));
        if (!idless)
            return true;
    }
    return false;
}

} // namespace

PortPlatform *PortPlatform::createSystem(QObject *parent)
{
    return new LinuxPortPlatform(VirtualPorts::directory(), parent);
}

LinuxPortPlatform::LinuxPortPlatform(const QString &registryDirectory, QObject *parent)
    : PortPlatform(parent), m_registryDirectory(registryDirectory),
      m_registry(new VirtualPortWatcher(registryDirectory, this))
{
    m_udev = udev_new();
    if (!m_udev)
        qCDebug(lcPortDiscovery) << "udev unavailable: no USB serial interfaces";
    startMonitor();

    connect(m_registry, &VirtualPortWatcher::portArrived, this,
            [this](const QString &port) { emitChange(DeviceChange::Arrival, port); });
    connect(m_registry, &VirtualPortWatcher::portRemoved, this,
            [this](const QString &port) { emitChange(DeviceChange::RemoveComplete, port); });
}

LinuxPortPlatform::~LinuxPortPlatform()
{
    delete m_monitorNotifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void LinuxPortPlatform::startMonitor()
{
    if (!m_udev)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor) {
        qCDebug(lcPortDiscovery) << "udev monitor unavailable: no USB hot-plug";
        return;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, TtySubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        qCDebug(lcPortDiscovery) << "udev monitor unavailable: no USB hot-plug";
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    m_monitorNotifier =
        new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_monitorNotifier, &QSocketNotifier::activated, this, &LinuxPortPlatform::readMonitor);
}

void LinuxPortPlatform::readMonitor()
{
    // The monitor socket is non-blocking: drain what has arrived.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const QByteArray action = udev_device_get_action(device);
        const char *node = udev_device_get_devnode(device);
        const QString port = node ? QString::fromLocal8Bit(node) : QString();
        if (action == "add")
            emitChange(DeviceChange::Arrival, port);
        else if (action == "remove")
            emitChange(DeviceChange::RemoveComplete, port);
        udev_device_unref(device);
    }
}

void LinuxPortPlatform::emitChange(quint32 event, const QString &portName)
{
    DeviceChange change;
    change.event = event;
    change.deviceType = DeviceChange::PortType;
    change.portName = portName;
    reportChange(change);
}

bool LinuxPortPlatform::interfaceCandidates(QList<PortCandidate> *candidates)
{
    candidates->clear();
    if (m_udev) {
        // Only USB ttys are looked up in udev; telling them apart by their
        // sysfs link is a small fraction of the cost of a udev enumeration,
        // which reads every tty of the system.
        const QStringList ttys = usbTtyNames();
        for (const QString &name : ttys) {
            udev_device *tty = udev_device_new_from_subsystem_sysname(
                m_udev, TtySubsystem, QFile::encodeName(name).constData());
            if (!tty)
                continue;
            PortCandidate candidate;
            if (usbCandidate(tty, &candidate))
                candidates->append(candidate);
            udev_device_unref(tty);
        }
    }
    const QList<VirtualPortEntry> simulated = VirtualPorts::attachedEntries(m_registryDirectory);
    for (const VirtualPortEntry &entry : simulated)
        candidates->append(entry.candidate());
    return true;
}

QList<PortIdentity> LinuxPortPlatform::identities()
{
    return simulatedIdentities(PortIdentity::availablePorts());
}

QList<PortIdentity> LinuxPortPlatform::identitiesWithIds()
{
    if (anyTtyWithIds())
        return PortPlatform::identitiesWithIds();
    return withIds(simulatedIdentities({}));
}

bool LinuxPortPlatform::reportsChanges() const
{
    return m_monitor && QFileInfo::exists(QLatin1String(UdevDaemonControl));
}

bool LinuxPortPlatform::mayStillExist(const QString &portName) const
{
    // The serial library names ports without the directory; simulated
    // speakers by the full path of their terminal.
    const QString path =
        portName.startsWith(QLatin1Char('/')) ? portName : QLatin1String(DevDirectory) + portName;
    return QFileInfo::exists(path);
}

QList<PortIdentity> LinuxPortPlatform::simulatedIdentities(QList<PortIdentity> ports)
{
    QSet<QString> names;
    for (const PortIdentity &port : qAsConst(ports))
        names.insert(QStringLiteral("/dev/") + port.portName);
    // Pseudo-terminals are not serial ports to the serial library; the
    // simulated speakers' ones come from the registry.
    const QList<VirtualPortEntry> simulated = VirtualPorts::attachedEntries(m_registryDirectory);
    for (const VirtualPortEntry &entry : simulated) {
        if (!names.contains(entry.portName)) {
            ports.append(entry.identity());
            names.insert(entry.portName);
        }
    }
    return ports;
}
