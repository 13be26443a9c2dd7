/*
 * Fills one DiscoveryPolicy per tool on top of the defaults, which are a presence check, no port
 * list, no self-opening and ignored changes.
 */
#include "discoverypolicy.h"

DiscoveryPolicy DiscoveryPolicy::brackwell()
{
    DiscoveryPolicy p;
    p.watch = Watch::Presence;
    p.opensItself = true;
    p.onChange = OnChange::ClosePortAndCheck;
    return p;
}

DiscoveryPolicy DiscoveryPolicy::dunmere()
{
    DiscoveryPolicy p;
    p.watch = Watch::Presence;
    // Adds the interface scan to both the presence check and the opening, and counts a 4G module's
    // identity match as one.
    p.presenceByInterfaceScan = true;
    p.identityMarksLte = true;
    p.opensItself = true;
    p.opensByInterfaceScan = true;
    p.onChange = OnChange::ClosePortAndCheck;
    return p;
}

DiscoveryPolicy DiscoveryPolicy::pellory()
{
    DiscoveryPolicy p;
    p.watch = Watch::PortList;
    p.portList = PortList::AllPorts;
    // Ignore means PortDiscovery never connects to device changes, so a plug does not rebuild this
    // list.
    p.onChange = OnChange::Ignore;
    return p;
}

DiscoveryPolicy DiscoveryPolicy::harrowgate()
{
    DiscoveryPolicy p;
    p.watch = Watch::PortList;
    p.portList = PortList::ScanElseFiltered;
    p.listRuleUses = UsbRule::Opening;
    p.onChange = OnChange::RefreshListOnArrival;
    return p;
}

DiscoveryPolicy DiscoveryPolicy::ostrel()
{
    DiscoveryPolicy p;
    p.watch = Watch::PortList;
    p.portList = PortList::ScanFilledOnce;
    // Tests both rule uses. Under ScanFilledOnce the list is rescanned only while it is empty.
    p.listRuleUses = UsbRule::Presence | UsbRule::Opening;
    p.onChange = OnChange::RefreshList;
    return p;
}
