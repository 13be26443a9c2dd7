#include "burnervariant.h"

BurnerVariant BurnerVariant::dunmere()
{
    BurnerVariant v;
    v.lte = true;
    v.titleLiteral = QString::fromUtf8("Dunmere V1.3 （4G） ");
    v.prefixPlaceholder = QString::fromUtf8("例如:SMS9923114990，则填写:SMS99");
    v.channel = AtChannelSettings::dunmere();
    v.discovery = PortDiscovery::Tool::Dunmere;
    return v;
}

BurnerVariant BurnerVariant::pellory()
{
    BurnerVariant v;
    v.lte = false;
    v.titleLiteral = QString::fromUtf8("Pellory V1.1 （4G） ");
    v.prefixPlaceholder = QString::fromUtf8("例如：SMS9923114990，则填写:SMS9923");
    v.channel = AtChannelSettings::pellory();
    v.discovery = PortDiscovery::Tool::Pellory;
    return v;
}
