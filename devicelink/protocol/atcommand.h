#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An AT command from its format ("AT+DEVSN=%1\r\n") and values, as the bytes
// written to the port: placeholders filled in one pass, then Latin-1 (a
// character outside Latin-1 becomes "?").
QByteArray buildAtCommand(const QString &format, const QStringList &values = {});
