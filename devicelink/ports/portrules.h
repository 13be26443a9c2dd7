#pragma once

#include "portidentity.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// One rule by which a speaker's port is recognised. Every rule is a row of
// one table (PortRules::usbRules()); matching, the 4G check, rule names and
// the simulated speaker's models all read it, so a new rule is a new row.
struct UsbRule
{
    // How the rule is tested.
    enum class Scan
    {
        DevicePath, // substrings of an interface's device path (interface scan)
        Identity,   // vendor, product and description of a listed port
    };
    // What the module is.
    enum class Module
    {
        Lte,
        Wifi,
    };
    // Which interface scans test a device-path rule.
    enum Use
    {
        Presence = 0x1, // is a speaker there
        Opening = 0x2,  // which port to open (and to list)
    };

    const char *name;
    Scan scan;
    quint16 vendorId;
    quint16 productId;
    Module module;
    // Device-path rules: the path must contain "vid_xxxx&pid_xxxx" (lower-case
    // hex) directly followed by pathInterface, and, anywhere, pathInstance.
    const char *pathInterface;
    const char *pathInstance;
    int uses;
    // Identity rules: text the description must contain, case-sensitive
    // ("" for any description).
    const char *descriptionPart;
    // The simulated speaker that poses as this device: its model name, the
    // USB interface number of its AT port and its description.
    const char *simModel;
    int simInterface;
    const char *simDescription;

    bool isLte() const { return module == Module::Lte; }
};

// The rules as pure functions over device paths, port identities and
// friendly names, so they run the same on every system.
namespace PortRules {

// The whole table, in the order the rules are tested.
const std::vector<UsbRule> &usbRules();

// The rule of that name ("R1", "U2"); nullptr when there is none.
const UsbRule *findRule(const QString &name);

// Case-sensitive, as device paths come from the system in lower case. False
// for an identity rule.
bool pathMatches(const UsbRule &rule, const QString &devicePath);

// The first device-path rule, in table order, that one of the scans in uses
// tests and that holds for the path (a later rule is tried only when the
// earlier ones did not match); nullptr when none does.
const UsbRule *matchPath(const QString &devicePath, int uses);

// The text inside the last "(...)" of a friendly name ("... (COM7)" gives
// "COM7"); an empty string when there is no "(" or nothing inside it, and the
// interface then counts as not matched.
QString portNameFromFriendlyName(const QString &friendlyName);

// The first identity rule, in table order, that holds for the port; nullptr
// when none does.
const UsbRule *matchIdentity(const PortIdentity &port);

// The fallback port list leaves out ports without USB ids and the 4G module's
// non-AT interfaces (vendor 0x19D1, product 0x0001).
bool isFallbackListed(const PortIdentity &port);

} // namespace PortRules
