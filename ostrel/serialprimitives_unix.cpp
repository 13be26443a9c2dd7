#include "serialprimitives.h"

#include <QSerialPort>

#include <termios.h>

bool SerialPrimitives::lineGone(QSerialPort *port)
{
    // A hung-up terminal refuses every request; a merely full one does not.
    termios settings;
    return ::tcgetattr(int(port->handle()), &settings) != 0;
}
