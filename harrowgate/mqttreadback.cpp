#include "mqttreadback.h"

#include "mqttsetcommand.h"
#include "speakerlog.h"

namespace MqttReadBack {

QStringList values(const AtReply &reply)
{
    // A stored value may hold "+ok=" (a Base64 password can end in it); only
    // the reply's end ends the payload.
    return reply.payloadToReplyEnd().split(QLatin1String(MqttSetCommand::Separator));
}

MqttProfile profile(const AtReply &reply)
{
    const QStringList f = values(reply);
    qCDebug(lcSecrets) << "recv:" << reply.text();
    qCDebug(lcSecrets) << "list len:" << f.size();

    MqttProfile p;
    p.server = QStringLiteral("%1,%2").arg(f.value(0), f.value(1));
    p.userName = f.value(2);
    p.password = f.value(3);
    p.clientId = f.value(4);
    p.subTopic = f.value(5);
    p.pubTopic = f.value(6);
    p.keepAlive = f.value(7);
    const QString flags = f.value(8);
    bool ok = false;
    const int v = flags.toInt(&ok, 10);
    if (ok && (v & MqttSetCommand::EncryptedFlag)) {
        p.encrypted = true;
        p.cleanSession = QString::number(v & ~MqttSetCommand::EncryptedFlag);
    } else {
        p.encrypted = false;
        p.cleanSession = flags;
    }
    p.protocolType = f.value(9);
    return p;
}

} // namespace MqttReadBack
