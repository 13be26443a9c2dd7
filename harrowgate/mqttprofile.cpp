/*
 * Maps each Field of the profile to its member and to its form label, so code that walks the
 * fields by index (the set checks, database columns 1 to 9) can read and write the struct without
 * naming members. Equality compares every field's text and then the encrypted box.
 */
#include "mqttprofile.h"

namespace {
// Indexed by Field, so this order must stay the order of the enum.
const char *const Labels[MqttProfile::FieldCount] = {
    "Server",   "UserName",  "Password",     "ClientID",     "SubTopic",
    "PubTopic", "Keepalive", "Cleansession", "Protocoltype",
};
} // namespace

QString MqttProfile::value(Field field) const
{
    switch (field) {
    case Server:
        return server;
    case UserName:
        return userName;
    case Password:
        return password;
    case ClientId:
        return clientId;
    case SubTopic:
        return subTopic;
    case PubTopic:
        return pubTopic;
    case KeepAlive:
        return keepAlive;
    case CleanSession:
        return cleanSession;
    case ProtocolType:
        return protocolType;
    case FieldCount:
        break;
    }
    // Reached for FieldCount or any value outside the enum: the answer is an empty text, the same
    // as an empty field.
    return QString();
}

void MqttProfile::setValue(Field field, const QString &text)
{
    switch (field) {
    case Server:
        server = text;
        break;
    case UserName:
        userName = text;
        break;
    case Password:
        password = text;
        break;
    case ClientId:
        clientId = text;
        break;
    case SubTopic:
        subTopic = text;
        break;
    case PubTopic:
        pubTopic = text;
        break;
    case KeepAlive:
        keepAlive = text;
        break;
    case CleanSession:
        cleanSession = text;
        break;
    case ProtocolType:
        protocolType = text;
        break;
    // FieldCount, or any value outside the enum, leaves the profile unchanged.
    case FieldCount:
        break;
    }
}

QString MqttProfile::label(Field field)
{
    // Callers build Field(i) from plain ints, so the bounds are checked; outside 0 to 8 the label
    // is empty.
    return field >= 0 && field < FieldCount ? QLatin1String(Labels[field]) : QString();
}

bool MqttProfile::operator==(const MqttProfile &other) const
{
    // Going through value() means a field added to the switch joins the comparison; encrypted is
    // not a Field, so it is compared separately.
    for (int i = 0; i < FieldCount; ++i) {
        if (value(Field(i)) != other.value(Field(i)))
            return false;
    }
    return encrypted == other.encrypted;
}
