#include "serialprimitives.h"

#include <termios.h>

bool SerialPrimitives::lineGone(QSerialPort *port, QSerialPort::SerialPortError error)
{
    // A hung-up line shows up as a read or resource error; a full output
    // buffer is reported as a resource error too.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return false;
    // A hung-up terminal refuses every request; a merely full one does not.
    termios settings;
    return ::tcgetattr(int(port->handle()), &settings) != 0;
}
