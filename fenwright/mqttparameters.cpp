/*
 * Builds the nine "Name:value" lines in the fixed order the operator copies; keepalive and clean
 * session come from the shared constants, and the protocol type appears as its firmware number.
 */
#include "mqttparameters.h"

QStringList MqttParameters::lines() const
{
    return {
        QStringLiteral("Server:") + server,
        QStringLiteral("UserName:") + userName,
        QStringLiteral("Password:") + password,
        QStringLiteral("ClientID:") + clientId,
        QStringLiteral("SubTopic:") + subTopic,
        QStringLiteral("PubTopic:") + pubTopic,
        QStringLiteral("Keepalive:") + QString::number(KeepAliveSeconds),
        QStringLiteral("Cleansession:") + QString::number(CleanSession),
        QStringLiteral("Protocoltype:") + QString::number(int(protocolType)),
    };
}
