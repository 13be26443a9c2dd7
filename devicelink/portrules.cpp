/*
 * Implements the port-recognition rules as case-sensitive substring and number tests: path rules
 * look for a device part and an instance part in an interface's device path, identity rules
 * compare a listed port's USB vendor and product ids and, for two of them, its description, and
 * the friendly-name parser cuts out the port name. ruleName turns either kind of rule into its
 * short name.
 */
#include "portrules.h"

namespace {

constexpr char R1Device[] = "vid_19d1&pid_0001";
constexpr char R1Instance[] = "&0006";
constexpr char R2Interface[] = "vid_3505&pid_0001&mi_02";
constexpr char R3Device[] = "vid_3505&pid_0001";
constexpr char R3Instance[] = "&0002";

constexpr quint16 U1Vendor = 0x1F00;
constexpr quint16 U1Product = 0x2012;
constexpr quint16 U2Vendor = 0x2C7C;
constexpr quint16 U2Product = 0x6001;
constexpr char U2Description[] = "MI05";
constexpr quint16 U3Vendor = 0x1286;
constexpr quint16 U3Product = 0x4E3C;
constexpr char U3Description[] = "YUGA LTE USB Modem";

constexpr quint16 LteModuleVendor = 0x19D1;
constexpr quint16 LteModuleProduct = 0x0001;

bool has(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseSensitive);
}

} // namespace

bool PortRules::pathMatches(PathRule rule, const QString &devicePath)
{
    switch (rule) {
    case PathRule::R1:
        // Both parts must appear, in any order and at any position; a path with only the device
        // part fails.
        return has(devicePath, R1Device) && has(devicePath, R1Instance);
    case PathRule::R2:
        return has(devicePath, R2Interface);
    case PathRule::R3:
        return has(devicePath, R3Device) && has(devicePath, R3Instance);
    }
    return false;
}

bool PortRules::matchPath(const QString &devicePath, const QList<PathRule> &rules,
                          PathRule *matched)
{
    // An empty rule list matches nothing and leaves *matched untouched.
    for (PathRule rule : rules) {
        if (pathMatches(rule, devicePath)) {
            if (matched)
                *matched = rule;
            return true;
        }
    }
    return false;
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
    // A missing ")" keeps the rest of the text: "Port (COM3" still gives "COM3".
    const QString name = close < 0 ? rest : rest.left(close);
    // "Port ()" and a trailing "(" both leave nothing inside, and a null string is returned.
    return name.isEmpty() ? QString() : name;
}

PortRules::IdentityRule PortRules::matchIdentity(const PortIdentity &port)
{
    // U1 checks ids only; U2 and U3 also need their description text, and the first rule that
    // holds wins.
    if (port.vendorId == U1Vendor && port.productId == U1Product)
        return IdentityRule::U1;
    if (port.vendorId == U2Vendor && port.productId == U2Product &&
        has(port.description, U2Description))
        return IdentityRule::U2;
    if (port.vendorId == U3Vendor && port.productId == U3Product &&
        has(port.description, U3Description))
        return IdentityRule::U3;
    return IdentityRule::None;
}

bool PortRules::isLteIdentity(IdentityRule rule)
{
    return rule == IdentityRule::U2 || rule == IdentityRule::U3;
}

bool PortRules::isFallbackListed(const PortIdentity &port)
{
    // Zero for both ids marks a port without USB ids, which never enters the fallback list.
    if (port.vendorId == 0 && port.productId == 0)
        return false;
    return !(port.vendorId == LteModuleVendor && port.productId == LteModuleProduct);
}

QString PortRules::ruleName(PathRule rule)
{
    switch (rule) {
    case PathRule::R1:
        return QStringLiteral("R1");
    case PathRule::R2:
        return QStringLiteral("R2");
    case PathRule::R3:
        return QStringLiteral("R3");
    }
    return QString();
}

QString PortRules::ruleName(IdentityRule rule)
{
    switch (rule) {
    case IdentityRule::None:
        return QStringLiteral("none");
    case IdentityRule::U1:
        return QStringLiteral("U1");
    case IdentityRule::U2:
        return QStringLiteral("U2");
    case IdentityRule::U3:
        return QStringLiteral("U3");
    }
    return QString();
}
