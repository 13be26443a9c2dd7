#pragma once

#include <QString>
#include <QStringList>

// The tabs in their order, as the tables name them.
enum Tab
{
    Aliyun,
    Tencent,
    SelfMqtt,
    AliyunMq,
    SelfTcp,
    CustomMqtt
};

// The log lines as the session hands them to the pane, for the expected
// columns of the tables.
inline QString green(const char *text)
{
    return QStringLiteral("<font color=\"#00FF00\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

inline QString red(const char *text)
{
    return QStringLiteral("<font color=\"#FF0000\">") + QString::fromUtf8(text) +
           QStringLiteral("</font>");
}

inline QString plain(const char *text)
{
    return QString::fromUtf8(text);
}

// A read-back of the self-hosted MQTT tab, each value as the line shows it
// (the last one keeps what followed it in the reply).
inline QStringList selfMqttReadLines(const char *server, const char *keepAlive, const char *topic,
                                     const char *user, const char *password)
{
    return {
        green("[12:34:56]读取自建MQTT服务器参数为:"), plain("服务器参数:") + plain(server),
        plain("心跳包(秒):") + plain(keepAlive),      plain("订阅号:") + plain(topic),
        plain("MQTT服务器用户名:") + plain(user),     plain("MQTT服务器密码:") + plain(password)};
}

// A read-back of the custom MQTT tab, each value as the line shows it.
inline QStringList customMqttReadLines(const char *server, const char *user, const char *password,
                                       const char *clientId, const char *subTopic,
                                       const char *pubTopic, const char *keepAlive,
                                       const char *cleanSession)
{
    return {green("[12:34:56]读取自建MQTT服务器参数为:"),
            plain("服务器参数:") + plain(server),
            plain("用户名:") + plain(user),
            plain("密码:") + plain(password),
            plain("ClientID:") + plain(clientId),
            plain("订阅号:") + plain(subTopic),
            plain("发布号:") + plain(pubTopic),
            plain("心跳包(秒):") + plain(keepAlive),
            plain("Cleansession:") + plain(cleanSession)};
}
