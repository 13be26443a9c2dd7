#include "moduleidentity.h"

namespace {
const QLatin1String LineEnd("\r\n");
const QLatin1String ReplyEnd("\r\n\r\n");
const QLatin1Char Separator(',');
} // namespace

ModuleIdentity ModuleIdentity::fromInfoReply(const AtReply &reply, InfoCut cut)
{
    const QStringList g =
        cut == InfoCut::ReplyEnd ? reply.fields() : reply.payload().split(Separator);
    ModuleIdentity id;
    id.deviceNumber = AtReply::field(g, 0);
    id.imeiOrMac = AtReply::field(g, 1);
    id.iccid = AtReply::field(g, 2);
    id.imsi = AtReply::field(g, 3);
    switch (cut) {
    case InfoCut::LineEnd:
        id.imsi = id.imsi.split(LineEnd).first();
        break;
    case InfoCut::ReplyEnd:
        id.imsi = id.imsi.split(ReplyEnd).first();
        break;
    case InfoCut::None:
        break;
    }
    return id;
}

ModuleIdentity ModuleIdentity::fromMacReply(const AtReply &reply)
{
    ModuleIdentity id;
    id.imeiOrMac = reply.payload().split(LineEnd).first();
    return id;
}

bool ModuleIdentity::lteComplete() const
{
    return !imeiOrMac.isEmpty() && !iccid.isEmpty() && !imsi.isEmpty();
}

bool ModuleIdentity::wifiComplete() const
{
    return !imeiOrMac.isEmpty();
}
