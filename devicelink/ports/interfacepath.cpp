#include "interfacepath.h"

namespace {

QString hex(uint value, int digits)
{
    return QString::number(value, 16).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString InterfacePath::compose(quint16 vendorId, quint16 productId, int interfaceNumber,
                               uint instanceSeed)
{
    const uint number = uint(qBound(0, interfaceNumber, 0xff));
    // A leading zero in the seed could read as "&0002"/"&0006" to the rules,
    // which look for the instance suffix as a plain substring.
    const uint seed = instanceSeed | 0x10000000u;
    return QStringLiteral("\\\\?\\usb#vid_") + hex(vendorId, 4) + QStringLiteral("&pid_") +
           hex(productId, 4) + QStringLiteral("&mi_") + hex(number, 2) + QStringLiteral("#7&") +
           hex(seed, 8) + QStringLiteral("&0&00") + hex(number, 2) + QLatin1Char('#') +
           QLatin1String(ComPortClassGuid);
}

QString InterfacePath::friendlyName(const QString &product, const QString &node)
{
    QString name = product.trimmed();
    name.replace(QLatin1Char('('), QLatin1Char('['));
    name.replace(QLatin1Char(')'), QLatin1Char(']'));
    if (name.isEmpty())
        name = QStringLiteral("USB Serial Device");
    return name + QStringLiteral(" (") + node + QLatin1Char(')');
}
