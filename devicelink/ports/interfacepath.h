#pragma once

#include <QString>
#include <QtGlobal>

// Device paths and friendly names in the shape the Windows interface scan
// sees, for ports found on other systems, so the same device-path rules pick
// the same interface everywhere.
namespace InterfacePath {

// The COM-port device-interface class, as it appears in device paths.
inline constexpr char ComPortClassGuid[] = "{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

// "\\?\usb#vid_19d1&pid_0001&mi_06#7&1a2b3c4d&0&0006#{86e0d1e0-...}": lower-case
// hex ids, the interface number as "mi_NN" and as the instance suffix
// "&00NN". instanceSeed stands for the parent part Windows derives from the
// USB port the device sits on.
QString compose(quint16 vendorId, quint16 productId, int interfaceNumber, uint instanceSeed);

// "<product> (<node>)". Brackets in the product become square brackets so
// the port-name extraction can only ever find the node.
QString friendlyName(const QString &product, const QString &node);

} // namespace InterfacePath
