/*
 * Lists the serial library's ports as PortIdentity values, in the library's order.
 */
#include "portidentity.h"

#include <QSerialPortInfo>

QList<PortIdentity> PortIdentity::availablePorts()
{
    QList<PortIdentity> ports;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        PortIdentity port;
        port.portName = info.portName();
        port.description = info.description();
        port.serialNumber = info.serialNumber();
        port.manufacturer = info.manufacturer();
        // Both ids come through as the library reports them, 0 when the port has none, which
        // isFallbackListed uses to leave such ports out.
        port.vendorId = info.vendorIdentifier();
        port.productId = info.productIdentifier();
        ports.append(port);
    }
    return ports;
}
