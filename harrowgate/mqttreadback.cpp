/*
 * Turns the speaker's answer to the profile query back into form fields, and compares it with what
 * a set sent. values() splits the payload, profile() rebuilds the form from it, and
 * firstDifference() with fieldOfValue() turn a mismatch position into the form field that the
 * status line names.
 */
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
    // Values 0 and 1 are port and host, joined with the form's comma; a short reply gives "," or
    // "port," because value() is empty past the end.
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
    // Only a decimal number with bit 4 set is split: "5" checks the box and shows clean session
    // "1", while "1" or "x" is shown as received with the box clear.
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

MqttProfile::Field fieldOfValue(int position)
{
    // Ten positions for nine fields, because the server fills two values; the table mirrors the
    // order of MqttSetCommand::values().
    static const MqttProfile::Field fields[MqttSetCommand::ValueCount] = {
        MqttProfile::Server,       MqttProfile::Server,    MqttProfile::UserName,
        MqttProfile::Password,     MqttProfile::ClientId,  MqttProfile::SubTopic,
        MqttProfile::PubTopic,     MqttProfile::KeepAlive, MqttProfile::CleanSession,
        MqttProfile::ProtocolType,
    };
    // A position outside 0 to 9 falls back to the last field.
    return position >= 0 && position < MqttSetCommand::ValueCount ? fields[position]
                                                                  : MqttProfile::ProtocolType;
}

int firstDifference(const AtReply &reply, const QStringList &sent)
{
    const QStringList held = values(reply);
    for (int i = 0; i < MqttSetCommand::ValueCount; ++i) {
        // Texts are compared exactly, so "01" read back against "1" sent is a difference;
        // sent.value(i) is empty past the end of the sent list.
        if (i >= held.size() || held.at(i) != sent.value(i))
            return i;
    }
    return -1;
}

} // namespace MqttReadBack
