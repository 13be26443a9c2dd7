/*
 * Gives the discovery tests a PortPlatform they can script: they set candidates, ports and
 * enumerationFails directly. sendChange emits deviceChanged at once, so a tool's reaction can be
 * checked as soon as the call returns.
 */
#pragma once

#include "portplatform.h"

// Stands in for Windows: serves fixed interface candidates and port
// identities, can fail the enumeration, and counts how often it was asked.
class FakePortPlatform : public PortPlatform
{
public:
    using PortPlatform::PortPlatform;
    FakePortPlatform(const QList<PortCandidate> &candidates, bool enumerationFails,
                     const QList<PortIdentity> &ports)
        : candidates(candidates), ports(ports), enumerationFails(enumerationFails)
    {
    }

    QList<PortCandidate> candidates;
    QList<PortIdentity> ports;
    bool enumerationFails = false;
    // Counts every interfaceCandidates call, failed ones included, so a test can prove that no
    // interface scan ran.
    int interfaceScans = 0;

    bool interfaceCandidates(QList<PortCandidate> *out) override
    {
        ++interfaceScans;
        // Cleared before the failure check, so a failed enumeration hands back an empty list.
        out->clear();
        if (enumerationFails)
            return false;
        *out = candidates;
        return true;
    }

    QList<PortIdentity> identities() override { return ports; }

    void sendChange(quint32 event, quint32 deviceType = DeviceChange::PortType,
                    const QString &portName = QString())
    {
        DeviceChange change;
        change.event = event;
        change.deviceType = deviceType;
        change.portName = portName;
        emit deviceChanged(change);
    }
};
