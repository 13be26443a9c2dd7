/*
 * Builds each tool's channel settings from the struct's defaults. Only the baud rate, the quiet
 * period and the open debug lines are set here, so each tool keeps the 5000 ms reply bound.
 */
#include "atchannelsettings.h"

namespace {
const char OpenLine[] = "usb serialport open";
const char OpenErrorLine[] = "usb serialport open error";
const char UartOpenLine[] = "open uart suess";
} // namespace

AtChannelSettings AtChannelSettings::brackwell()
{
    AtChannelSettings s;
    s.baudRate = 115200;
    s.quietMs = 100;
    s.openDebugLine = QString::fromLatin1(OpenLine);
    s.openErrorDebugLine = QString::fromLatin1(OpenErrorLine);
    return s;
}

AtChannelSettings AtChannelSettings::dunmere()
{
    // Same as brackwell, except that a reply is complete only after 300 ms without data.
    AtChannelSettings s = brackwell();
    s.quietMs = 300;
    return s;
}

AtChannelSettings AtChannelSettings::pellory()
{
    AtChannelSettings s;
    s.baudRate = 921600;
    s.quietMs = 100;
    // No open-error line is set, so this tool reports a failed open itself.
    s.openDebugLine = QString::fromLatin1(UartOpenLine);
    return s;
}

AtChannelSettings AtChannelSettings::harrowgate()
{
    return pellory();
}
