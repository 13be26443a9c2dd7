#include "portplatform.h"

#include "devicechangequeue.h"

#include <QWidget>

PortPlatform::PortPlatform(QObject *parent)
    : QObject(parent), m_changes(new DeviceChangeQueue(this))
{
    // Queued connections and QSignalSpy need the change type by name.
    qRegisterMetaType<DeviceChange>();
    connect(m_changes, &DeviceChangeQueue::changed, this, &PortPlatform::deviceChanged);
}

QWidget *PortPlatform::mainWindow() const
{
    for (QObject *owner = parent(); owner; owner = owner->parent()) {
        if (owner->isWidgetType())
            return static_cast<QWidget *>(owner)->window();
    }
    return nullptr;
}

bool PortPlatform::isMainWindow(WId window) const
{
    // internalWinId() does not create a native window; one that was never
    // created has received no message.
    const QWidget *main = mainWindow();
    return main && window && main->internalWinId() == window;
}

void PortPlatform::reportChange(const DeviceChange &change)
{
    m_changes->post(change);
}
