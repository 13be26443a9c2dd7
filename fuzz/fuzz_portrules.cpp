// What the port scan reads from the system: device paths, friendly names,
// port identities, and the simulated-port registry's JSON entries.
#include "fuzzinput.h"
#include "interfacepath.h"
#include "portrules.h"
#include "virtualportentry.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t selector = in.byte();

    if (selector % 3 == 0) {
        // A registry entry: what parses comes back the same from its JSON.
        const QJsonDocument doc = QJsonDocument::fromJson(in.rest());
        VirtualPortEntry entry;
        if (doc.isObject() && VirtualPortEntry::fromJson(doc.object(), &entry)) {
            FUZZ_CHECK(!entry.portName.isEmpty());
            FUZZ_CHECK(entry.pid > 0);
            VirtualPortEntry again;
            FUZZ_CHECK(VirtualPortEntry::fromJson(entry.toJson(), &again));
            FUZZ_CHECK(again.toJson() == entry.toJson());
            entry.identity();
            const PortCandidate candidate = entry.candidate();
            PortRules::matchPath(candidate.devicePath, UsbRule::Presence | UsbRule::Opening);
            PortRules::portNameFromFriendlyName(candidate.friendlyName);
        }
        return 0;
    }

    const QString devicePath = in.text();
    const QString product = in.text();
    const QString node = in.text();
    const QString description = in.text();

    // The first matching rule in table order, and only a rule that matches.
    for (int uses :
         {int(UsbRule::Presence), int(UsbRule::Opening), UsbRule::Presence | UsbRule::Opening}) {
        const UsbRule *rule = PortRules::matchPath(devicePath, uses);
        for (const UsbRule &r : PortRules::usbRules()) {
            if (&r == rule)
                break;
            FUZZ_CHECK(!(r.scan == UsbRule::Scan::DevicePath && (r.uses & uses) &&
                         PortRules::pathMatches(r, devicePath)));
        }
        if (rule)
            FUZZ_CHECK(PortRules::pathMatches(*rule, devicePath) && (rule->uses & uses));
    }

    // A friendly name made here gives back its node, whatever the product.
    const QString name = PortRules::portNameFromFriendlyName(product);
    FUZZ_CHECK(!name.contains(QLatin1Char(')')));
    if (!node.isEmpty() && !node.contains(QLatin1Char('(')) && !node.contains(QLatin1Char(')')))
        FUZZ_CHECK(PortRules::portNameFromFriendlyName(
                       InterfacePath::friendlyName(product, node)) == node);

    // A composed device path is matched by the rule of its own ids and
    // interface, or by none.
    const quint16 vendor = quint16(in.byte() << 8 | in.byte());
    const quint16 productId = quint16(in.byte() << 8 | in.byte());
    const int interfaceNumber = in.byte();
    const uint seed = uint(in.byte()) << 8 | in.byte();
    const QString composed = InterfacePath::compose(vendor, productId, interfaceNumber, seed);
    if (const UsbRule *rule = PortRules::matchPath(composed, UsbRule::Presence | UsbRule::Opening))
        FUZZ_CHECK(rule->vendorId == vendor && rule->productId == productId);

    PortIdentity port;
    port.description = description;
    port.vendorId = vendor;
    port.productId = productId;
    if (const UsbRule *rule = PortRules::matchIdentity(port))
        FUZZ_CHECK(rule->scan == UsbRule::Scan::Identity);
    PortRules::isFallbackListed(port);
    return 0;
}
