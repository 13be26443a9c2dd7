#include "portplatform.h"

#include "devicechangequeue.h"

#include <algorithm>

PortPlatform::PortPlatform(QObject *parent)
    : QObject(parent), m_changes(new DeviceChangeQueue(this))
{
    // Queued connections and QSignalSpy need the change type by name.
    qRegisterMetaType<DeviceChange>();
    connect(m_changes, &DeviceChangeQueue::changed, this, &PortPlatform::deviceChanged);
}

bool PortPlatform::isMainWindow(quintptr window) const
{
    // A window that has no native id yet has received no message.
    return m_mainWindow && window && m_mainWindow() == window;
}

QList<PortIdentity> PortPlatform::identitiesWithIds()
{
    return withIds(identities());
}

QList<PortIdentity> PortPlatform::withIds(QList<PortIdentity> ports)
{
    ports.erase(std::remove_if(ports.begin(), ports.end(),
                               [](const PortIdentity &port) {
                                   return port.vendorId == 0 && port.productId == 0;
                               }),
                ports.end());
    return ports;
}

bool PortPlatform::mayStillExist(const QString &) const
{
    return true;
}

void PortPlatform::reportChange(const DeviceChange &change)
{
    ++m_changesReceived;
    m_changes->post(change);
}
