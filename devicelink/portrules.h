#pragma once

#include "portidentity.h"

#include <QList>
#include <QString>

// The rules by which a speaker's port is recognised: substring tests on an
// interface's device path (R1-R3), USB identity tests on a listed port
// (U1-U3), and the port name cut out of a friendly name. Pure functions, so
// they run the same on every system.
namespace PortRules {

enum class PathRule
{
    R1, // AT interface of the 4G module, vendor 0x19D1
    R2, // interface 2 of the vendor-0x3505 device (presence only)
    R3, // AT interface of the vendor-0x3505 device
};

enum class IdentityRule
{
    None,
    U1,
    U2,
    U3
};

// Case-sensitive, as device paths come from the system in lower case.
bool pathMatches(PathRule rule, const QString &devicePath);

// Tests the rules in the order given and stops at the first that holds (a
// later rule is tried only when the earlier ones did not match). The rule
// that matched goes to *matched.
bool matchPath(const QString &devicePath, const QList<PathRule> &rules,
               PathRule *matched = nullptr);

// The text inside the last "(...)" of a friendly name ("... (COM7)" gives
// "COM7"); an empty string when there is no "(" or nothing inside it, and the
// interface then counts as not matched.
QString portNameFromFriendlyName(const QString &friendlyName);

// U1, U2, U3 in that order; None when no rule holds.
IdentityRule matchIdentity(const PortIdentity &port);

// U2 and U3 are 4G modules; U1 is a WiFi bridge.
bool isLteIdentity(IdentityRule rule);

// The fallback port list leaves out ports without USB ids and the 4G module's
// non-AT interfaces (vendor 0x19D1, product 0x0001).
bool isFallbackListed(const PortIdentity &port);

QString ruleName(PathRule rule);
QString ruleName(IdentityRule rule);

} // namespace PortRules
