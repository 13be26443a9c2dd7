#pragma once

#include <QString>

// One enumerated COM-port interface: what the device-path rules and the
// port-name extraction look at.
struct PortCandidate
{
    QString devicePath;   // carries vendor, product, interface and instance
    QString friendlyName; // "<description> (COM7)"; the port name is cut out of it
};
