/*
 * Builds a simulated speaker's identity from the USB rules table. names lists each distinct,
 * non-empty simModel in table order. entryFor and isLte both use the first rule that carries the
 * model name: entryFor fills a VirtualPortEntry with that rule's ids, description and interface
 * path, and isLte asks that rule whether the device is 4G.
 */
#include "speakermodels.h"

#include "interfacepath.h"
#include "portrules.h"

#include <QCoreApplication>
#include <QHash>

namespace {

constexpr char Manufacturer[] = "Cloud Speaker Simulator";

// The first rule that names the model: two rules may describe one device
// (the vendor-0x3505 device's presence and open rules).
const UsbRule *ruleOf(const QString &model)
{
    for (const UsbRule &rule : PortRules::usbRules()) {
        if (model == QLatin1String(rule.simModel))
            return &rule;
    }
    return nullptr;
}

} // namespace

QStringList SpeakerModels::names()
{
    QStringList names;
    for (const UsbRule &rule : PortRules::usbRules()) {
        const QString name = QLatin1String(rule.simModel);
        // Two rules can carry the same model, so names are deduplicated.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

bool SpeakerModels::entryFor(const QString &model, const QString &portName, VirtualPortEntry *entry)
{
    const UsbRule *rule = ruleOf(model);
    // The empty check matters because ruleOf("") would return a rule whose simModel is empty.
    if (!rule || model.isEmpty() || portName.isEmpty())
        return false;
    VirtualPortEntry made;
    made.portName = portName;
    made.description = QLatin1String(rule->simDescription);
    made.manufacturer = QLatin1String(Manufacturer);
    // "SIM" followed by the port name's hash as 8 upper-case hex digits, so each port name gets
    // its own serial.
    made.serialNumber =
        QStringLiteral("SIM%1").arg(qHash(portName), 8, 16, QLatin1Char('0')).toUpper();
    made.vendorId = rule->vendorId;
    made.productId = rule->productId;
    made.devicePath = InterfacePath::compose(rule->vendorId, rule->productId, rule->simInterface,
                                             qHash(portName));
    made.friendlyName = InterfacePath::friendlyName(made.description, portName);
    // The entry records this process, the one that serves the port.
    made.pid = QCoreApplication::applicationPid();
    *entry = made;
    return true;
}

bool SpeakerModels::isLte(const QString &model)
{
    const UsbRule *rule = ruleOf(model);
    return rule && rule->isLte();
}
