#include "portplatform.h"

#include "devicechangequeue.h"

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

void PortPlatform::reportChange(const DeviceChange &change)
{
    m_changes->post(change);
}
