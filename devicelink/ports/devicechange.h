#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One device-change broadcast, with the codes Windows gives it (message
// 0x0219) whatever system it came from.
struct DeviceChange
{
    static constexpr quint32 Arrival = 0x8000;
    static constexpr quint32 RemoveComplete = 0x8004;
    static constexpr quint32 TypeSpecific = 0x8005;

    static constexpr quint32 VolumeType = 2;
    static constexpr quint32 PortType = 3;

    quint32 event = 0;
    quint32 deviceType = 0;  // of the broadcast header; 0 when there is none
    quint32 volumeFlags = 0; // volume broadcasts only
    QString portName;        // port broadcasts only
};

Q_DECLARE_METATYPE(DeviceChange)
