#include "serialprimitives.h"

#include <QSerialPort>

bool SerialPrimitives::lineGone(QSerialPort *port)
{
    // On Windows a resource error means the device went away.
    return port->error() == QSerialPort::ResourceError;
}
