#include "portplatform.h"

PortPlatform::PortPlatform(QObject *parent) : QObject(parent)
{
    // Queued connections and QSignalSpy need the change type by name.
    qRegisterMetaType<DeviceChange>();
}
