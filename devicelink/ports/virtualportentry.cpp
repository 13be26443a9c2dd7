/*
 * Converts a simulated speaker's registry entry to and from one JSON object, and gives the two
 * views of it that the port rules test. toJson writes every field. fromJson fills a scratch entry
 * and copies it out only when the port name, both ids and the process id all pass. A refused
 * object therefore leaves the caller's entry as it was. identity() and candidate() hand the same
 * entry to the identity rules and the device-path rules.
 */
#include "virtualportentry.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

constexpr char PortNameKey[] = "portName";
constexpr char DescriptionKey[] = "description";
constexpr char ManufacturerKey[] = "manufacturer";
constexpr char SerialNumberKey[] = "serialNumber";
constexpr char VendorIdKey[] = "vendorId";
constexpr char ProductIdKey[] = "productId";
constexpr char DevicePathKey[] = "devicePath";
constexpr char FriendlyNameKey[] = "friendlyName";
constexpr char PidKey[] = "pid";

// Ids are written as numbers; hex text ("19d1", "0x19D1") is read too, as
// that is how people write them by hand.
bool readId(const QJsonValue &value, quint16 *id)
{
    // An absent id means no USB id, stored as 0.
    if (value.isUndefined() || value.isNull()) {
        *id = 0;
        return true;
    }
    qint64 number = -1;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Range first: converting a number beyond 64 bits is undefined.
        if (!(d >= 0 && d <= 0xffff) || std::floor(d) != d)
            return false;
        // The checks above make this exact: 6609.0 gives 6609.
        number = qint64(d);
    } else if (value.isString()) {
        QString text = value.toString().trimmed();
        // "0x19D1" becomes "19D1", which parses as base 16 to 6609.
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text = text.mid(2);
        bool ok = false;
        number = text.toLongLong(&ok, 16);
        if (!ok)
            return false;
    } else {
        return false;
    }
    // This rejects hex text outside 16 bits, such as "-1" or "10000" (65536).
    if (number < 0 || number > 0xffff)
        return false;
    *id = quint16(number);
    return true;
}

// A process id is a JSON number, whole, positive and within what every
// platform's process ids use.
bool readPid(const QJsonValue &value, qint64 *pid)
{
    // A missing pid is undefined rather than a number, so an entry without one is refused.
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 0, 1.5 and anything above the largest int are refused.
    if (!(d >= 1.0 && d <= double(std::numeric_limits<int>::max())) || std::floor(d) != d)
        return false;
    *pid = qint64(d);
    return true;
}

} // namespace

QJsonObject VirtualPortEntry::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String(PortNameKey), portName);
    object.insert(QLatin1String(DescriptionKey), description);
    object.insert(QLatin1String(ManufacturerKey), manufacturer);
    object.insert(QLatin1String(SerialNumberKey), serialNumber);
    object.insert(QLatin1String(VendorIdKey), int(vendorId));
    object.insert(QLatin1String(ProductIdKey), int(productId));
    object.insert(QLatin1String(DevicePathKey), devicePath);
    object.insert(QLatin1String(FriendlyNameKey), friendlyName);
    // registerPort refuses pid 0 before anything is written.
    object.insert(QLatin1String(PidKey), double(pid));
    return object;
}

bool VirtualPortEntry::fromJson(const QJsonObject &object, VirtualPortEntry *entry)
{
    // The entry is built locally so that *entry changes only on success.
    VirtualPortEntry read;
    read.portName = object.value(QLatin1String(PortNameKey)).toString();
    // A missing or non-string name also reads as empty here.
    if (read.portName.isEmpty())
        return false;
    read.description = object.value(QLatin1String(DescriptionKey)).toString();
    read.manufacturer = object.value(QLatin1String(ManufacturerKey)).toString();
    read.serialNumber = object.value(QLatin1String(SerialNumberKey)).toString();
    read.devicePath = object.value(QLatin1String(DevicePathKey)).toString();
    read.friendlyName = object.value(QLatin1String(FriendlyNameKey)).toString();
    // One bad id or pid refuses the whole object.
    if (!readId(object.value(QLatin1String(VendorIdKey)), &read.vendorId) ||
        !readId(object.value(QLatin1String(ProductIdKey)), &read.productId) ||
        !readPid(object.value(QLatin1String(PidKey)), &read.pid))
        return false;
    *entry = read;
    return true;
}

// Leaves out devicePath, friendlyName and pid, which the serial library does not list.
PortIdentity VirtualPortEntry::identity() const
{
    PortIdentity port;
    port.portName = portName;
    port.description = description;
    port.serialNumber = serialNumber;
    port.manufacturer = manufacturer;
    port.vendorId = vendorId;
    port.productId = productId;
    return port;
}

PortCandidate VirtualPortEntry::candidate() const
{
    // This is the view matchPath and portNameFromFriendlyName test.
    return PortCandidate{devicePath, friendlyName};
}
