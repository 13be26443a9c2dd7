/*
 * Builds an AT command's bytes: placeholders filled once, then Latin-1.
 */
#include "atcommand.h"

#include "placeholders.h"

QByteArray buildAtCommand(const QString &format, const QStringList &values)
{
    return fillPlaceholders(format, values).toLatin1();
}
