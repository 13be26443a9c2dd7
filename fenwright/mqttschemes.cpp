/*
 * Turns each scheme's cloud credentials into one MqttParameters: required fields are checked
 * first, and the result is built in a local that is moved into *out only at the end, so a refusal
 * leaves *out as it was. The three Aliyun IoT variants share one builder and differ only in broker
 * override, topic suffixes and protocol number. The other schemes each sign in their own way:
 * Tencent uses a Base64-decoded key over its user name, Aliyun MQ Base64-encodes the signature of
 * the client id, and Huawei uses HMAC-SHA256 keyed by a fixed timestamp. Servers built from an
 * identifier and a cloud domain start with the port prefix; self-hosted and Huawei servers are
 * taken as typed.
 */
#include "mqttschemes.h"

#include "clouddomains.h"
#include "hmac.h"

#include <QLoggingCategory>

#include <initializer_list>
#include <utility>

namespace MqttSchemes {

namespace {

// Messages below info level are off by default in this category, so the qCDebug server and signing
// lines show only when it is enabled.
Q_LOGGING_CATEGORY(lcSchemes, DiagnosticsCategory, QtInfoMsg)

const char BrokerPortPrefix[] = "1883,";

// Aliyun: the speaker's MQTT client id is this word, product key and device
// name; the broker is told how the password was signed after the "|".
const char AliyunClientIdWord[] = "ZRWIFI";
const char AliyunClientIdSuffix[] = "|securemode=3,signmethod=hmacsha1|";

// Tencent user name after product id and device name: SDK application id
// 12010126, connection id "AMLZN", expiry 2272032000 (2041-12-31 00:00 China
// Standard Time). The cloud refuses any other application id.
const char TencentUserNameSuffix[] = ";12010126;AMLZN;2272032000";
const char TencentPasswordSuffix[] = ";hmacsha1";
const char TencentTopicSuffix[] = "/data";

// Huawei: a fixed timestamp; "_0_0_" tells the platform the id is the device
// id and not to check the timestamp against its clock.
const char HuaweiTimestamp[] = "2018110615";
const char HuaweiClientIdInfix[] = "_0_0_";

// Suffixes appended to "/productKey/deviceName" for the subscribe and publish topics.
struct AliyunTopics
{
    const char *sub;
    const char *pub;
};

// Checks in list order and returns at the first empty field; an empty list gives false.
bool anyEmpty(std::initializer_list<const QString *> fields)
{
    for (const QString *field : fields) {
        if (field->isEmpty())
            return true;
    }
    return false;
}

// Example: identifier "pk1" and domain D give "1883,pk1.D".
QString regionalServer(const QString &identifier, const char *domain)
{
    return QLatin1String(BrokerPortPrefix) + identifier + QLatin1Char('.') + QLatin1String(domain);
}

void logServer(const QString &server)
{
    qCDebug(lcSchemes).noquote() << "server:" << server;
}

bool aliyun(const AliyunDevice &device, const QString &server, AliyunTopics topics,
            MqttParameters::ProtocolType type, MqttParameters *out)
{
    const QString &pk = device.productKey;
    const QString &dn = device.deviceName;
    const QString &ds = device.deviceSecret;
    // Any empty credential refuses the device before anything is logged or signed.
    if (anyEmpty({&dn, &pk, &ds}))
        return false;

    // Example: product key "pk1" and device "dev" give client id "ZRWIFIpk1dev" and signed content
    // "clientIdZRWIFIpk1devdeviceNamedevproductKeypk1", which the device secret signs into the hex
    // password.
    const QString deviceClientId = QLatin1String(AliyunClientIdWord) + pk + dn;
    const QString signedContent = QStringLiteral("clientId") + deviceClientId +
                                  QStringLiteral("deviceName") + dn + QStringLiteral("productKey") +
                                  pk;
    // An empty server means the regional host derived from the product key; only aliyunIot can
    // pass a non-empty one.
    const QString serverText =
        server.isEmpty() ? regionalServer(pk, CloudDomains::AliyunIot) : server;
    logServer(serverText);
    if (type == MqttParameters::AliyunIot) {
        qCDebug(lcSchemes).noquote() << "string:" << signedContent;
        qCDebug(lcSchemes).noquote() << "devicesecret:" << ds << ",length:" << ds.size();
    }

    MqttParameters p;
    p.server = serverText;
    p.userName = dn + QLatin1Char('&') + pk;
    p.password = QString::fromLatin1(hmacSha1(ds.toLatin1(), signedContent.toLatin1()).toHex());
    p.clientId = deviceClientId + QLatin1String(AliyunClientIdSuffix);
    // Example: "/pk1/dev" plus "/user/get" gives the IoT subscribe topic "/pk1/dev/user/get".
    const QString topicBase = QLatin1Char('/') + pk + QLatin1Char('/') + dn;
    p.subTopic = topicBase + QLatin1String(topics.sub);
    p.pubTopic = topicBase + QLatin1String(topics.pub);
    p.protocolType = type;
    *out = std::move(p);
    return true;
}

} // namespace

bool aliyunIot(const AliyunDevice &device, const QString &domainName, MqttParameters *out)
{
    // An empty domain stays empty so aliyun builds the regional host; otherwise only the port
    // prefix is added, so "host" becomes "1883,host".
    const QString server =
        domainName.isEmpty() ? QString() : QLatin1String(BrokerPortPrefix) + domainName;
    return aliyun(device, server, {"/user/get", "/user/update"}, MqttParameters::AliyunIot, out);
}

bool aliyunPayment(const AliyunDevice &device, MqttParameters *out)
{
    // Payment terminals subscribe and publish on the same topic.
    return aliyun(device, QString(), {"/user/update", "/user/update"},
                  MqttParameters::AliyunPayment, out);
}

bool aliyunBank(const AliyunDevice &device, MqttParameters *out)
{
    return aliyun(device, QString(), {"/user/cmd", "/user/beat"}, MqttParameters::AliyunBank, out);
}

bool tencentIot(const TencentDevice &device, MqttParameters *out)
{
    const QString &pid = device.productId;
    const QString &dn = device.deviceName;
    if (anyEmpty({&dn, &device.deviceSecret, &pid}))
        return false;

    MqttParameters p;
    p.server = regionalServer(pid, CloudDomains::TencentIot);
    logServer(p.server);
    // The signature covers the whole user name, suffix included, so the suffix must be in place
    // before the password is computed.
    p.userName = pid + dn + QLatin1String(TencentUserNameSuffix);
    // The console's PSK is Base64; decoding skips anything outside the
    // alphabet, so stray characters pasted with it do not stop the signing.
    const QByteArray key = QByteArray::fromBase64(device.deviceSecret.toLatin1());
    p.password = QString::fromLatin1(hmacSha1(key, p.userName.toLatin1()).toHex()) +
                 QLatin1String(TencentPasswordSuffix);
    p.clientId = pid + dn;
    // Subscribe and publish share "pid/dn/data".
    p.subTopic = pid + QLatin1Char('/') + dn + QLatin1String(TencentTopicSuffix);
    p.pubTopic = p.subTopic;
    p.protocolType = MqttParameters::TencentIot;
    *out = std::move(p);
    return true;
}

bool selfHosted(const SelfHostedBroker &broker, MqttParameters *out)
{
    // Only server and topic are required; an empty user name or password passes through, and the
    // topic doubles as the client id.
    if (anyEmpty({&broker.server, &broker.topic}))
        return false;

    MqttParameters p;
    p.server = broker.server;
    logServer(p.server);
    p.userName = broker.userName;
    p.password = broker.password;
    p.clientId = broker.topic;
    p.subTopic = broker.topic;
    p.pubTopic = broker.topic;
    p.protocolType = MqttParameters::SelfHosted;
    *out = std::move(p);
    return true;
}

bool aliyunMq(const MqClient &client, MqttParameters *out)
{
    if (anyEmpty({&client.accessKeyId, &client.topic, &client.instanceId, &client.accessKeySecret,
                  &client.clientId}))
        return false;

    MqttParameters p;
    p.server = regionalServer(client.instanceId, CloudDomains::AliyunMq);
    logServer(p.server);
    // Example: access key "AK" and instance "inst" give "Signature|AK|inst"; the password is the
    // Base64 signature of the client id, keyed by the access key secret.
    p.userName =
        QStringLiteral("Signature|") + client.accessKeyId + QLatin1Char('|') + client.instanceId;
    p.password = QString::fromLatin1(
        hmacSha1(client.accessKeySecret.toLatin1(), client.clientId.toLatin1()).toBase64());
    p.clientId = client.clientId;
    p.subTopic = client.topic;
    p.pubTopic = client.topic;
    p.protocolType = MqttParameters::AliyunMq;
    *out = std::move(p);
    return true;
}

bool huaweiIot(const HuaweiDevice &device, MqttParameters *out)
{
    if (anyEmpty({&device.server, &device.deviceId, &device.secret}))
        return false;

    const QString timestamp = QLatin1String(HuaweiTimestamp);
    MqttParameters p;
    p.server = device.server;
    logServer(p.server);
    p.userName = device.deviceId;
    p.clientId = device.deviceId + QLatin1String(HuaweiClientIdInfix) + timestamp;
    // Here the timestamp is the key and the device secret the message, the reverse of the other
    // schemes.
    p.password =
        QString::fromLatin1(hmacSha256(timestamp.toLatin1(), device.secret.toLatin1()).toHex());
    p.subTopic =
        QStringLiteral("$oc/devices/") + device.deviceId + QStringLiteral("/sys/messages/down");
    p.pubTopic =
        QStringLiteral("$oc/devices/") + device.deviceId + QStringLiteral("/sys/messages/up");
    p.protocolType = MqttParameters::HuaweiIot;
    *out = std::move(p);
    return true;
}

} // namespace MqttSchemes
