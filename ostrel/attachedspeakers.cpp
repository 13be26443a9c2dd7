/*
 * Lists the speakers that are attached. Interface candidates matched by device path come first,
 * then port identities matched by USB identity, and a port name that is already listed is skipped.
 * Port names compare case-insensitively on Windows and exactly elsewhere.
 */
#include "attachedspeakers.h"

#include "portplatform.h"
#include "portrules.h"

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PortNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PortNameCase = Qt::CaseSensitive;
#endif

bool listed(const QList<AttachedSpeaker> &speakers, const QString &portName)
{
    // A linear search; the lists are as long as the number of attached speakers.
    return indexOfPort(speakers, portName) >= 0;
}

} // namespace

int indexOfPort(const QList<AttachedSpeaker> &speakers, const QString &portName)
{
    for (int i = 0; i < speakers.size(); ++i) {
        if (speakers.at(i).portName.compare(portName, PortNameCase) == 0)
            return i;
    }
    return -1;
}

QList<AttachedSpeaker> attachedSpeakers(PortPlatform &platform)
{
    QList<AttachedSpeaker> speakers;
    QList<PortCandidate> candidates;
    // An enumeration that fails leaves the identity scan to find what it can.
    platform.interfaceCandidates(&candidates);
    for (const PortCandidate &candidate : qAsConst(candidates)) {
        // A candidate whose friendly name yields no port name cannot be addressed and is skipped.
        const QString name = PortRules::portNameFromFriendlyName(candidate.friendlyName);
        if (name.isEmpty() || listed(speakers, name))
            continue;
        const UsbRule *rule =
            PortRules::matchPath(candidate.devicePath, UsbRule::Presence | UsbRule::Opening);
        if (rule)
            speakers.append({name, QString::fromLatin1(rule->name), rule->isLte()});
    }
    const QList<PortIdentity> ports = platform.identities();
    for (const PortIdentity &port : ports) {
        // The first rule to find a port wins, so a port matched here after the interface scan
        // keeps the interface rule.
        if (port.portName.isEmpty() || listed(speakers, port.portName))
            continue;
        if (const UsbRule *rule = PortRules::matchIdentity(port))
            speakers.append({port.portName, QString::fromLatin1(rule->name), rule->isLte()});
    }
    return speakers;
}
