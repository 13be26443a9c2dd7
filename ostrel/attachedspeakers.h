#pragma once

#include <QList>
#include <QString>

class PortPlatform;

// One speaker the discovery rules find attached: its port, the rule that
// matched and whether that rule describes a 4G module.
struct AttachedSpeaker
{
    QString portName;
    QString rule;
    bool lte = false;
};

// Every attached speaker, for updating them all at once: the interface scan
// with the device-path rules (R1 to R3, all 4G) in enumeration order, then
// the ports the USB identity rules match (U1 WiFi, U2 and U3 4G) in the
// serial library's order. A port found by both counts once, with the rule
// that found it first.
QList<AttachedSpeaker> attachedSpeakers(PortPlatform &platform);

// Where portName is among speakers, compared as the system names ports:
// COM7 and com7 are one port on Windows, /dev/ttyUSB0 and /dev/ttyusb0 two
// elsewhere. -1 when it is not there.
int indexOfPort(const QList<AttachedSpeaker> &speakers, const QString &portName);
