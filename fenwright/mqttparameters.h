#pragma once

#include <QString>
#include <QStringList>

// The MQTT connection parameters a speaker needs, and their nine-line text
// form ("Server:...", ..., "Protocoltype:N") that the operator copies.
struct MqttParameters
{
    // The speaker firmware's number for each scheme; 5 is not used.
    enum ProtocolType
    {
        AliyunIot = 0,
        TencentIot = 1,
        SelfHosted = 2,
        AliyunMq = 3,
        AliyunPayment = 4,
        AliyunBank = 6,
        HuaweiIot = 7,
    };

    QString server; // "1883," then the broker host
    QString userName;
    QString password; // as the broker expects it, suffix included (Tencent)
    QString clientId;
    QString subTopic;
    QString pubTopic;
    ProtocolType protocolType = AliyunIot;

    // The firmware only supports these two values, whatever the scheme.
    static constexpr int KeepAliveSeconds = 60;
    static constexpr int CleanSession = 0;

    QStringList lines() const;
};
