/*
 * Turns the module's identity replies into the fields a production record needs: the info reply
 * split on commas, the MAC reply cut at its first line end.
 */
#include "moduleidentity.h"

#include <QDebug>

namespace {
const QLatin1String LineEnd("\r\n");
} // namespace

ModuleIdentity ModuleIdentity::fromInfoReply(const AtReply &reply)
{
    const QString payload = reply.payload();
    qDebug() << "recv:" << payload;
    const QStringList g = payload.split(QLatin1Char(','));
    ModuleIdentity id;
    id.imeiOrMac = g.value(1);
    id.iccid = g.value(2);
    // Split always returns at least one part, so first() has one even when field three is missing.
    id.imsi = g.value(3).split(LineEnd).first();
    return id;
}

ModuleIdentity ModuleIdentity::fromMacReply(const AtReply &reply)
{
    const QString payload = reply.payload();
    qDebug() << "recv:" << payload;
    ModuleIdentity id;
    id.imeiOrMac = payload.split(LineEnd).first();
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
