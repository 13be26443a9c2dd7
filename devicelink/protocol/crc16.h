#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// XOR. Used for Xmodem data blocks and for the check code of "AT+MQTT=".
quint16 crc16Xmodem(const char *data, qsizetype length);

inline quint16 crc16Xmodem(const QByteArray &bytes)
{
    return crc16Xmodem(bytes.constData(), bytes.size());
}
