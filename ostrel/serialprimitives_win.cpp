#include "serialprimitives.h"

#include <type_traits>
#include <utility>

#include <windows.h>

static_assert(std::is_same<decltype(std::declval<QSerialPort &>().handle()), HANDLE>::value,
              "the port's handle is passed to the communications API as it is");

bool SerialPrimitives::lineGone(QSerialPort *port, QSerialPort::SerialPortError error)
{
    // A vanished USB port is reported as a resource error, or, depending on
    // the driver, as a permission error (ERROR_ACCESS_DENIED) or an unknown
    // one (ERROR_GEN_FAILURE and the like). A resource error also stands for
    // a read aborted on a live port, so every one of them is checked.
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::PermissionError:
    case QSerialPort::UnknownError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        return false;
    }
    // The driver of a removed device fails every request on its handle; a
    // live port answers the status query. The query also resets the port's
    // line-error flags; nothing here relies on them.
    DWORD lineErrors = 0;
    COMSTAT status;
    return ::ClearCommError(port->handle(), &lineErrors, &status) == FALSE;
}
