#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One serial port as the serial library lists it: what the USB identity rules
// and the port lists look at. Ids are 0 for a port that has none.
struct PortIdentity
{
    QString portName;
    QString description;
    QString serialNumber;
    QString manufacturer;
    quint16 vendorId = 0;
    quint16 productId = 0;

    // The serial library's available ports, in its order.
    static QList<PortIdentity> availablePorts();
};
