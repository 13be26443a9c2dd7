#include "schemecatalog.h"

#include "mqttschemes.h"

#include <algorithm>

namespace SchemeCatalog {

namespace {

AliyunDevice aliyunDevice(const Fields &f)
{
    return {f.value(QStringLiteral("product-key")), f.value(QStringLiteral("device-name")),
            f.value(QStringLiteral("device-secret"))};
}

bool generateAliyun(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::aliyunIot(aliyunDevice(f), f.value(QStringLiteral("domain")), out);
}

bool generatePayment(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::aliyunPayment(aliyunDevice(f), out);
}

bool generateBank(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::aliyunBank(aliyunDevice(f), out);
}

bool generateTencent(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::tencentIot({f.value(QStringLiteral("product-id")),
                                    f.value(QStringLiteral("device-name")),
                                    f.value(QStringLiteral("device-secret"))},
                                   out);
}

bool generateSelfHosted(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::selfHosted(
        {f.value(QStringLiteral("server")), f.value(QStringLiteral("topic")),
         f.value(QStringLiteral("username")), f.value(QStringLiteral("password"))},
        out);
}

bool generateMq(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::aliyunMq(
        {f.value(QStringLiteral("instance-id")), f.value(QStringLiteral("client-id")),
         f.value(QStringLiteral("access-key-id")), f.value(QStringLiteral("access-key-secret")),
         f.value(QStringLiteral("topic"))},
        out);
}

bool generateHuawei(const Fields &f, MqttParameters *out)
{
    return MqttSchemes::huaweiIot({f.value(QStringLiteral("server")),
                                   f.value(QStringLiteral("device-id")),
                                   f.value(QStringLiteral("secret"))},
                                  out);
}

QVector<Field> aliyunFields()
{
    return {{QStringLiteral("product-key"), true},
            {QStringLiteral("device-name"), true},
            {QStringLiteral("device-secret"), true}};
}

QVector<Scheme> buildCatalog()
{
    QVector<Field> aliyunWithDomain = aliyunFields();
    aliyunWithDomain.append({QStringLiteral("domain"), false});
    return {
        {QStringLiteral("aliyun"), aliyunWithDomain, generateAliyun},
        {QStringLiteral("tencent"),
         {{QStringLiteral("product-id"), true},
          {QStringLiteral("device-name"), true},
          {QStringLiteral("device-secret"), true}},
         generateTencent},
        {QStringLiteral("selfhosted"),
         {{QStringLiteral("server"), true},
          {QStringLiteral("topic"), true},
          {QStringLiteral("username"), false},
          {QStringLiteral("password"), false}},
         generateSelfHosted},
        {QStringLiteral("mq"),
         {{QStringLiteral("instance-id"), true},
          {QStringLiteral("client-id"), true},
          {QStringLiteral("access-key-id"), true},
          {QStringLiteral("access-key-secret"), true},
          {QStringLiteral("topic"), true}},
         generateMq},
        {QStringLiteral("payment"), aliyunFields(), generatePayment},
        {QStringLiteral("bank"), aliyunFields(), generateBank},
        {QStringLiteral("huawei"),
         {{QStringLiteral("server"), true},
          {QStringLiteral("device-id"), true},
          {QStringLiteral("secret"), true}},
         generateHuawei},
    };
}

} // namespace

const QVector<Scheme> &schemes()
{
    static const QVector<Scheme> catalog = buildCatalog();
    return catalog;
}

const Scheme *find(const QString &name)
{
    for (const Scheme &scheme : schemes()) {
        if (scheme.name == name)
            return &scheme;
    }
    return nullptr;
}

QStringList schemeNames()
{
    QStringList names;
    for (const Scheme &scheme : schemes())
        names << scheme.name;
    return names;
}

QStringList missingFields(const Scheme &scheme, const Fields &fields)
{
    QStringList missing;
    for (const Field &field : scheme.fields) {
        if (field.required && fields.value(field.name).isEmpty())
            missing << field.name;
    }
    return missing;
}

QStringList foreignFields(const Scheme &scheme, const Fields &fields)
{
    QStringList foreign;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const bool known = std::any_of(scheme.fields.cbegin(), scheme.fields.cend(),
                                       [&](const Field &f) { return f.name == it.key(); });
        if (!known)
            foreign << it.key();
    }
    foreign.sort();
    return foreign;
}

bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

QStringList fieldsWithLineBreak(const Fields &fields)
{
    QStringList broken;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (hasLineBreak(it.value()))
            broken << it.key();
    }
    broken.sort();
    return broken;
}

} // namespace SchemeCatalog
