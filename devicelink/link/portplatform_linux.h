#pragma once

#include "portplatform.h"

class QSocketNotifier;
class VirtualPortWatcher;
struct udev;
struct udev_monitor;

// Port discovery on Linux: USB serial interfaces from udev, given the device
// paths and friendly names Windows would show, serial ports from the serial
// library, and the registry of simulated speakers merged into both. Hot-plug
// comes from a udev monitor on ttys and from the registry directory.
class LinuxPortPlatform : public PortPlatform
{
    Q_OBJECT

public:
    explicit LinuxPortPlatform(const QString &registryDirectory, QObject *parent = nullptr);
    ~LinuxPortPlatform() override;

    bool interfaceCandidates(QList<PortCandidate> *candidates) override;
    QList<PortIdentity> identities() override;
    QList<PortIdentity> identitiesWithIds() override;
    // The udev monitor and the registry directory's watcher; the monitor
    // hears of USB ports only while the udev daemon runs.
    bool reportsChanges() const override;
    bool mayStillExist(const QString &portName) const override;

private:
    QList<PortIdentity> simulatedIdentities(QList<PortIdentity> ports);
    void startMonitor();
    void readMonitor();
    void emitChange(quint32 event, const QString &portName);

    QString m_registryDirectory;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_monitorNotifier = nullptr;
    VirtualPortWatcher *m_registry = nullptr;
};
