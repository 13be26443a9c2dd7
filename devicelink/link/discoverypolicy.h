#pragma once

#include "portrules.h"

// How one tool finds its speaker's port and follows plug and unplug events:
// a row per tool, read by PortDiscovery. A new tool adds a row.
struct DiscoveryPolicy
{
    // What the tool does at start-up and on a device change to know its
    // speaker.
    enum class Watch
    {
        Presence, // a presence check: is a speaker there (buttons follow it)
        PortList, // a list of ports for the operator to choose from
    };

    // How the port list is built.
    enum class PortList
    {
        None,
        AllPorts,         // every port, unfiltered
        ScanElseFiltered, // the interface scan, else every port with USB ids
                          // but the 4G module's other interfaces
        ScanFilledOnce,   // the interface scan, only while the list is empty
    };

    // What a device change does.
    enum class OnChange
    {
        Ignore,               // changes are not watched at all
        ClosePortAndCheck,    // close the port, check presence again
        RefreshListOnArrival, // rebuild the port list when a device arrives
        RefreshList,          // refresh the port list on every change
    };

    Watch watch = Watch::Presence;
    // Presence check: the interface scan first (R1, then R2; a match is a
    // 4G module), then the USB identity scan. Without it, only the identity
    // scan.
    bool presenceByInterfaceScan = false;
    // A 4G module found by its USB identity counts as one too.
    bool identityMarksLte = false;
    // Before each command the tool finds and opens the port itself: by the
    // interface scan (R1, R3) when this is set, then by the USB identity.
    bool opensItself = false;
    bool opensByInterfaceScan = false;
    PortList portList = PortList::None;
    // Which device-path rules the port list's interface scan tests
    // (UsbRule::Use flags).
    int listRuleUses = 0;
    OnChange onChange = OnChange::Ignore;

    bool watchesChanges() const { return onChange != OnChange::Ignore; }

    static DiscoveryPolicy brackwell();
    static DiscoveryPolicy dunmere();
    static DiscoveryPolicy pellory();
    static DiscoveryPolicy harrowgate();
    static DiscoveryPolicy ostrel();
};
