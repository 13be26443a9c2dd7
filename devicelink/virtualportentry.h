#pragma once

#include "portcandidate.h"
#include "portidentity.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// One simulated speaker in the port registry: the identity its port shows to
// the serial library and the interface it shows to the interface scan. Stored
// as one JSON object per file.
struct VirtualPortEntry
{
    QString portName; // full path of the pseudo-terminal, opened as it stands
    QString description;
    QString manufacturer;
    QString serialNumber;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString devicePath;
    QString friendlyName;

    QJsonObject toJson() const;
    // False when the object has no port name or an id is not a 16-bit number.
    static bool fromJson(const QJsonObject &object, VirtualPortEntry *entry);

    PortIdentity identity() const;
    PortCandidate candidate() const;
};
