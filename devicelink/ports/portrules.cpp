#include "portrules.h"

#include <QLatin1String>

namespace {

constexpr int PresenceAndOpening = UsbRule::Presence | UsbRule::Opening;
constexpr char LteAtInterface[] = "LTE Module AT Interface";

// name, scan, vendor, product, module, path interface, path instance, uses,
// description part, simulated model, its AT interface, its description.
const std::vector<UsbRule> Rules = {
    // AT interface of the 4G module, vendor 0x19D1.
    {"R1", UsbRule::Scan::DevicePath, 0x19D1, 0x0001, UsbRule::Module::Lte, "", "&0006",
     PresenceAndOpening, "", "lte-19d1", 6, LteAtInterface},
    // Interface 2 of the vendor-0x3505 device: presence only.
    {"R2", UsbRule::Scan::DevicePath, 0x3505, 0x0001, UsbRule::Module::Lte, "&mi_02", "",
     UsbRule::Presence, "", "lte-3505", 2, LteAtInterface},
    // AT interface of the vendor-0x3505 device.
    {"R3", UsbRule::Scan::DevicePath, 0x3505, 0x0001, UsbRule::Module::Lte, "", "&0002",
     UsbRule::Opening, "", "lte-3505", 2, LteAtInterface},
    // WiFi speakers' USB serial bridge, whatever its description.
    {"U1", UsbRule::Scan::Identity, 0x1F00, 0x2012, UsbRule::Module::Wifi, "", "", 0, "", "u1", 0,
     "USB Serial Bridge"},
    {"U2", UsbRule::Scan::Identity, 0x2C7C, 0x6001, UsbRule::Module::Lte, "", "", 0, "MI05", "u2",
     5, "LTE Module MI05"},
    {"U3", UsbRule::Scan::Identity, 0x1286, 0x4E3C, UsbRule::Module::Lte, "", "", 0,
     "YUGA LTE USB Modem", "u3", 0, "YUGA LTE USB Modem"},
};

constexpr quint16 LteModuleVendor = 0x19D1;
constexpr quint16 LteModuleProduct = 0x0001;

} // namespace

const std::vector<UsbRule> &PortRules::usbRules()
{
    return Rules;
}

const UsbRule *PortRules::findRule(const QString &name)
{
    for (const UsbRule &rule : Rules) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

bool PortRules::pathMatches(const UsbRule &rule, const QString &devicePath)
{
    if (rule.scan != UsbRule::Scan::DevicePath)
        return false;
    // "vid_19d1&pid_0001", lower-case hex as Windows writes device paths,
    // directly followed by the rule's interface part.
    const QString devicePart =
        QString::asprintf("vid_%04x&pid_%04x", rule.vendorId, rule.productId) +
        QLatin1String(rule.pathInterface);
    return devicePath.contains(devicePart, Qt::CaseSensitive) &&
           devicePath.contains(QLatin1String(rule.pathInstance), Qt::CaseSensitive);
}

const UsbRule *PortRules::matchPath(const QString &devicePath, int uses)
{
    for (const UsbRule &rule : Rules) {
        if ((rule.uses & uses) && pathMatches(rule, devicePath))
            return &rule;
    }
    return nullptr;
}

QString PortRules::portNameFromFriendlyName(const QString &friendlyName)
{
    // The port is always the last bracket of a friendly name; the device
    // description before it may have brackets of its own ("Intel(R) ...").
    const int open = friendlyName.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return QString();
    const QString rest = friendlyName.mid(open + 1);
    const int close = rest.indexOf(QLatin1Char(')'));
    const QString name = close < 0 ? rest : rest.left(close);
    return name.isEmpty() ? QString() : name;
}

const UsbRule *PortRules::matchIdentity(const PortIdentity &port)
{
    for (const UsbRule &rule : Rules) {
        if (rule.scan == UsbRule::Scan::Identity && port.vendorId == rule.vendorId &&
            port.productId == rule.productId &&
            port.description.contains(QLatin1String(rule.descriptionPart), Qt::CaseSensitive))
            return &rule;
    }
    return nullptr;
}

bool PortRules::isFallbackListed(const PortIdentity &port)
{
    if (port.vendorId == 0 && port.productId == 0)
        return false;
    return !(port.vendorId == LteModuleVendor && port.productId == LteModuleProduct);
}
