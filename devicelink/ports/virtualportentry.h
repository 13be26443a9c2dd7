#pragma once

#include "portcandidate.h"
#include "portidentity.h"

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// One simulated speaker in the port registry: the identity its port shows to
// the serial library, the interface it shows to the interface scan, and the
// process that holds its pseudo-terminal. Stored as one JSON object per file.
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
    // The simulator's process: the entry stands for a plugged-in speaker only
    // while it runs, as a killed simulator leaves its file behind. 0: none.
    qint64 pid = 0;

    QJsonObject toJson() const;
    // False when the object has no port name, an id is not a 16-bit number or
    // the process id is missing or not a positive whole number: an entry
    // nobody answers for is no speaker.
    static bool fromJson(const QJsonObject &object, VirtualPortEntry *entry);

    PortIdentity identity() const;
    PortCandidate candidate() const;
};
