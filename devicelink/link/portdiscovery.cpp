#include "portdiscovery.h"

#include "discoverylog.h"
#include "portplatform.h"

namespace {

// Flag of a volume broadcast for a medium (as opposed to a network share).
constexpr quint32 VolumeMediaFlags = 0;

void logIdentity(const PortIdentity &port)
{
    qCDebug(lcPortDiscovery).noquote()
        << "port:" << port.portName << "description:" << port.description
        << "serial:" << port.serialNumber << "vid:" << port.vendorId << "pid:" << port.productId;
}

} // namespace

PortDiscovery::PortDiscovery(const DiscoveryPolicy &policy, PortPlatform *platform, QObject *parent)
    : QObject(parent), m_policy(policy), m_platform(platform)
{
    if (m_policy.watchesChanges())
        connect(m_platform, &PortPlatform::deviceChanged, this, &PortDiscovery::handleDeviceChange);
}

void PortDiscovery::start()
{
    if (m_policy.watch == DiscoveryPolicy::Watch::Presence)
        detectPresence();
    else
        refreshPortList();
}

bool PortDiscovery::detectPresence()
{
    if (m_policy.watch != DiscoveryPolicy::Watch::Presence)
        return false;
    if (m_policy.presenceByInterfaceScan && interfaceScanPresence()) {
        m_lteDevice = true;
        return true;
    }
    return identityPresence();
}

bool PortDiscovery::connectDevice()
{
    if (!m_policy.opensItself)
        return false;
    closePort();
    // The speaker found before the last command is still the one when no
    // plug or unplug has come since: no scan. One that has gone without its
    // change having arrived yet fails to open, and a scan then finds what
    // is there now.
    const bool keptCurrent = m_keptCurrent && m_platform->reportsChanges() &&
                             m_platform->changesReceived() == m_keptAtChange;
    if (keptCurrent && m_keptPorts.size() == 1) {
        const QString kept = m_keptPorts.first();
        if (m_platform->mayStillExist(kept) && openPort(kept))
            return true;
        qCDebug(lcPortDiscovery).noquote() << "kept port" << kept << "did not open: scanning";
    }
    const QStringList ports = speakerPorts();
    // True until the platform receives the next change; a change waiting
    // to be delivered in a burst already counts.
    m_keptPorts = ports;
    m_keptAtChange = m_platform->changesReceived();
    m_keptCurrent = true;
    // One speaker at a time: with two attached, nothing says which one is
    // in the operator's hand, and the other would get its profile.
    if (ports.size() > 1) {
        emit severalSpeakers(ports);
        return false;
    }
    if (ports.isEmpty())
        return false;
    return openPort(ports.first());
}

QStringList PortDiscovery::speakerPorts()
{
    QStringList byInterface;
    if (m_policy.opensByInterfaceScan)
        interfaceScanList(UsbRule::Opening, &byInterface);
    const QStringList byIdentity = identityMatches();
    QStringList ports = byInterface + byIdentity;
    ports.removeDuplicates();
    return ports;
}

QStringList PortDiscovery::identityMatches()
{
    QStringList names;
    const QList<PortIdentity> ports = m_platform->identitiesWithIds();
    for (const PortIdentity &port : ports) {
        logIdentity(port);
        if (PortRules::matchIdentity(port))
            names.append(port.portName);
    }
    return names;
}

bool PortDiscovery::refreshPortList()
{
    switch (m_policy.portList) {
    case DiscoveryPolicy::PortList::ScanElseFiltered: {
        m_portList.clear();
        const bool found = interfaceScanList(m_policy.listRuleUses, &m_portList);
        // The fallback lists only ports with USB ids, and is empty when
        // there is no port at all; the full list is needed only to know
        // whether there is any port beside a matched interface.
        if (!found)
            m_portList = fallbackNames(m_platform->identitiesWithIds());
        // With no serial port at all the box stays empty, whatever the list.
        const bool anyPort = !found || !m_platform->identities().isEmpty();
        const QStringList shown = anyPort ? m_portList : QStringList();
        emit portListChanged(shown, shown.isEmpty() ? -1 : 0);
        return found;
    }
    case DiscoveryPolicy::PortList::ScanFilledOnce: {
        if (!m_portList.isEmpty())
            return false;
        const bool found = interfaceScanList(m_policy.listRuleUses, &m_portList);
        if (!m_portList.isEmpty())
            emit portListChanged(m_portList, 0);
        return found;
    }
    case DiscoveryPolicy::PortList::AllPorts: {
        // Every port is offered, but the one a speaker sits on is chosen:
        // the first of the list is a built-in port on most machines.
        int speaker = -1;
        m_portList = allPortNames(&speaker);
        emit portListChanged(m_portList, m_portList.isEmpty() ? -1 : qMax(speaker, 0));
        return false;
    }
    case DiscoveryPolicy::PortList::None:
        break;
    }
    return false;
}

bool PortDiscovery::scanInterfaces(int uses, const std::function<void(const QString &)> &act)
{
    QList<PortCandidate> candidates;
    if (!m_platform->interfaceCandidates(&candidates)) {
        qCDebug(lcPortDiscovery) << "interface scan: enumeration failed";
        return false;
    }
    int examined = 0;
    for (const PortCandidate &candidate : qAsConst(candidates)) {
        const QString name = PortRules::portNameFromFriendlyName(candidate.friendlyName);
        qCDebug(lcPortDiscovery).noquote() << QStringLiteral("sTemp%1:").arg(examined++) << name
                                           << ";string:" << candidate.friendlyName;
        const UsbRule *rule =
            name.isEmpty() ? nullptr : PortRules::matchPath(candidate.devicePath, uses);
        if (!rule)
            continue;
        qCDebug(lcPortDiscovery).noquote() << rule->name << "matched" << name;
        act(name);
    }
    return true;
}

bool PortDiscovery::interfaceScanPresence()
{
    bool found = false;
    scanInterfaces(UsbRule::Presence, [&found](const QString &) { found = true; });
    if (found)
        setPresent(true);
    return found;
}

bool PortDiscovery::interfaceScanOpen()
{
    bool portOpen = false;
    scanInterfaces(UsbRule::Opening, [this, &portOpen](const QString &name) {
        // One speaker at a time: the last match becomes the device port, and
        // a port opened for an earlier match is not left open behind it.
        if (portOpen)
            closePort();
        portOpen = openPort(name);
    });
    return portOpen;
}

bool PortDiscovery::interfaceScanList(int uses, QStringList *ports)
{
    bool found = false;
    scanInterfaces(uses, [ports, &found](const QString &name) {
        ports->append(name);
        found = true;
    });
    return found;
}

bool PortDiscovery::identityPresence()
{
    const QList<PortIdentity> ports = m_platform->identitiesWithIds();
    for (const PortIdentity &port : ports) {
        logIdentity(port);
        const UsbRule *rule = PortRules::matchIdentity(port);
        if (!rule)
            continue;
        if (m_policy.identityMarksLte && rule->isLte())
            m_lteDevice = true;
        setPresent(true);
        return true;
    }
    setPresent(false);
    return false;
}

bool PortDiscovery::identityOpen()
{
    const QList<PortIdentity> ports = m_platform->identitiesWithIds();
    for (const PortIdentity &port : ports) {
        logIdentity(port);
        if (PortRules::matchIdentity(port))
            return openPort(port.portName);
    }
    return false;
}

QStringList PortDiscovery::fallbackNames(const QList<PortIdentity> &ports)
{
    QStringList names;
    for (const PortIdentity &port : ports) {
        logIdentity(port);
        if (PortRules::isFallbackListed(port))
            names.append(port.portName);
    }
    return names;
}

QStringList PortDiscovery::allPortNames(int *firstSpeaker)
{
    QStringList names;
    int speaker = -1;
    const QList<PortIdentity> ports = m_platform->identities();
    for (const PortIdentity &port : ports) {
        logIdentity(port);
        if (speaker < 0 && PortRules::matchIdentity(port))
            speaker = names.size();
        names.append(port.portName);
    }
    if (firstSpeaker)
        *firstSpeaker = speaker;
    return names;
}

void PortDiscovery::handleDeviceChange(const DeviceChange &change)
{
    // Whatever was plugged or unplugged, the next command looks again.
    m_keptCurrent = false;
    switch (m_policy.onChange) {
    case DiscoveryPolicy::OnChange::ClosePortAndCheck:
        qCDebug(lcPortDiscovery).nospace() << "Recv Event " << change.event;
        closePort();
        detectPresence();
        logEventType(change);
        break;
    case DiscoveryPolicy::OnChange::RefreshListOnArrival:
        if (change.event == DeviceChange::Arrival) {
            qCDebug(lcPortDiscovery) << "lpdb -> dbch_devicetype:" << change.deviceType;
            if (change.deviceType == DeviceChange::PortType)
                qCDebug(lcPortDiscovery).noquote() << "device arrival:" << change.portName;
            refreshPortList();
        } else {
            logEventType(change);
        }
        break;
    case DiscoveryPolicy::OnChange::RefreshList:
        qCDebug(lcPortDiscovery).nospace() << "Recv Event " << change.event;
        refreshPortList();
        logEventType(change);
        break;
    case DiscoveryPolicy::OnChange::Ignore:
        break;
    }
}

void PortDiscovery::setPresent(bool present)
{
    m_devicePresent = present;
    emit presenceChecked(present);
}

void PortDiscovery::closePort()
{
    if (m_closer)
        m_closer();
}

bool PortDiscovery::openPort(const QString &portName)
{
    return m_opener ? m_opener(portName) : false;
}

void PortDiscovery::logEventType(const DeviceChange &change) const
{
    switch (change.event) {
    case DeviceChange::RemoveComplete:
        if (change.deviceType == DeviceChange::VolumeType && change.volumeFlags == VolumeMediaFlags)
            qCDebug(lcPortDiscovery) << "USB_delete";
        qCDebug(lcPortDiscovery) << "DBT_DEVICEREMOVECOMPLETE";
        break;
    case DeviceChange::TypeSpecific:
        qCDebug(lcPortDiscovery) << "DBT_DEVICETYPESPECIFIC ";
        break;
    case DeviceChange::Arrival:
        qCDebug(lcPortDiscovery) << "DBT_DEVICEARRIVAL";
        break;
    default:
        break;
    }
}
