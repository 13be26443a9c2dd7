#pragma once

#include "atchannelsettings.h"
#include "portdiscovery.h"

#include <QString>

// What differs between the two serial-number burners: Dunmere for 4G
// speakers (finds the speaker itself, reads IMEI, ICCID and IMSI and keeps a
// production record) and Pellory for WiFi speakers (the operator picks the
// port).
struct BurnerVariant
{
    bool lte = true;
    QString titleLiteral;
    QString prefixPlaceholder;
    AtChannelSettings channel;
    PortDiscovery::Tool discovery = PortDiscovery::Tool::Dunmere;

    static BurnerVariant dunmere();
    static BurnerVariant pellory();
};
