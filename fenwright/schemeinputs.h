#pragma once

#include <QString>

// What the operator (or a script) supplies to each scheme, as typed. Empty
// strings stand for fields left blank.

// An Aliyun IoT Platform device triple.
struct AliyunDevice
{
    QString productKey;
    QString deviceName;
    QString deviceSecret;
};

// A Tencent IoT Hub device; the secret is the Base64 PSK from the console.
struct TencentDevice
{
    QString productId;
    QString deviceName;
    QString deviceSecret;
};

// A broker the customer runs; user name and password may stay empty.
struct SelfHostedBroker
{
    QString server; // "1883," then a host name or address
    QString topic;  // also the client id
    QString userName;
    QString password;
};

// An Aliyun MQ for IoT instance and one client of it.
struct MqClient
{
    QString instanceId;
    QString clientId;
    QString accessKeyId;
    QString accessKeySecret;
    QString topic;
};

// A Huawei Cloud IoT device.
struct HuaweiDevice
{
    QString server; // "1883," then the platform's MQTT host
    QString deviceId;
    QString secret;
};
