/*
 * Builds the scheme table once, on the first call to schemes(), and answers lookups by name or tab
 * index by scanning it in table order. Each generate function copies a scheme's named fields into
 * the input struct of one MqttSchemes call. QHash::value returns an empty string for an absent
 * key, so a field the caller left out reaches the scheme as a blank. missingFields, foreignFields
 * and fieldsWithLineBreak each check a caller's name/value pairs on their own, and callers choose
 * which to run and in what order.
 */
#include "schemecatalog.h"

#include "mqttschemes.h"

#include <algorithm>

namespace SchemeCatalog {

namespace {

// The aliyun, payment and bank schemes share this triple; the braces follow AliyunDevice's member
// order: product key, device name, secret.
AliyunDevice aliyunDevice(const Fields &f)
{
    return {f.value(QStringLiteral("product-key")), f.value(QStringLiteral("device-name")),
            f.value(QStringLiteral("device-secret"))};
}

bool generateAliyun(const Fields &f, MqttParameters *out)
{
    // "domain" is optional (see buildCatalog), so when it is left out, aliyunIot is given an empty
    // string.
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
    // Brace order must match TencentDevice's members: product id, device name, secret.
    return MqttSchemes::tencentIot({f.value(QStringLiteral("product-id")),
                                    f.value(QStringLiteral("device-name")),
                                    f.value(QStringLiteral("device-secret"))},
                                   out);
}

bool generateSelfHosted(const Fields &f, MqttParameters *out)
{
    // Order matches SelfHostedBroker: server, topic, user name, password. The last two are
    // optional fields and may arrive empty.
    return MqttSchemes::selfHosted(
        {f.value(QStringLiteral("server")), f.value(QStringLiteral("topic")),
         f.value(QStringLiteral("username")), f.value(QStringLiteral("password"))},
        out);
}

bool generateMq(const Fields &f, MqttParameters *out)
{
    // Order matches MqClient. Swapping two keys here would silently feed one credential into
    // another's slot.
    return MqttSchemes::aliyunMq(
        {f.value(QStringLiteral("instance-id")), f.value(QStringLiteral("client-id")),
         f.value(QStringLiteral("access-key-id")), f.value(QStringLiteral("access-key-secret")),
         f.value(QStringLiteral("topic"))},
        out);
}

bool generateHuawei(const Fields &f, MqttParameters *out)
{
    // Order matches HuaweiDevice: server, device id, secret.
    return MqttSchemes::huaweiIot({f.value(QStringLiteral("server")),
                                   f.value(QStringLiteral("device-id")),
                                   f.value(QStringLiteral("secret"))},
                                  out);
}

// The Aliyun IoT tabs name their line edits alike, behind a prefix of the
// tab's own.
QVector<Field> aliyunFields(const QString &widgetPrefix)
{
    // All three fields are required. For example, the prefix "Bank" gives the widget names
    // "Bankaliyunproductkey", "Bankaliyundevicename" and "Bankaliyundevicesecret".
    return {{QStringLiteral("product-key"), true, widgetPrefix + QLatin1String("aliyunproductkey")},
            {QStringLiteral("device-name"), true, widgetPrefix + QLatin1String("aliyundevicename")},
            {QStringLiteral("device-secret"), true,
             widgetPrefix + QLatin1String("aliyundevicesecret")}};
}

QVector<Scheme> buildCatalog()
{
    // An empty prefix gives the aliyun tab's bare widget names. Its optional domain field is
    // appended last, so missingFields still lists the required three in order.
    QVector<Field> aliyunWithDomain = aliyunFields(QString());
    aliyunWithDomain.append({QStringLiteral("domain"), false, QStringLiteral("aliyundomainname")});
    // name, fields, generate; tab, device-number text, keeps earlier blocks;
    // batch file and its credential layout (not read for option names).
    return {
        {QStringLiteral("aliyun"), aliyunWithDomain, generateAliyun, 0, true, false,
         BatchFile::CredentialFile, CredentialProfile::AliyunIot},
        {QStringLiteral("tencent"),
         {{QStringLiteral("product-id"), true, QStringLiteral("txproductkey")},
          {QStringLiteral("device-name"), true, QStringLiteral("txdevicename")},
          {QStringLiteral("device-secret"), true, QStringLiteral("txdevicesecret")}},
         generateTencent,
         1,
         true,
         false,
         BatchFile::CredentialFile,
         CredentialProfile::TencentIot},
        // The tab's keep-alive field is not a field of the scheme: the
        // firmware takes 60 s only.
        {QStringLiteral("selfhosted"),
         {{QStringLiteral("server"), true, QStringLiteral("mqttserver")},
          {QStringLiteral("topic"), true, QStringLiteral("mqttdevicename")},
          {QStringLiteral("username"), false, QStringLiteral("mqttusername")},
          {QStringLiteral("password"), false, QStringLiteral("mqttpassword")}},
         generateSelfHosted,
         2,
         true,
         false,
         BatchFile::OptionNamesOrCredentialFile,
         CredentialProfile::SelfHostedMqtt},
        {QStringLiteral("mq"),
         {{QStringLiteral("instance-id"), true, QStringLiteral("microserver")},
          {QStringLiteral("client-id"), true, QStringLiteral("microclientid")},
          {QStringLiteral("access-key-id"), true, QStringLiteral("microakid")},
          {QStringLiteral("access-key-secret"), true, QStringLiteral("microaksecret")},
          {QStringLiteral("topic"), true, QStringLiteral("microtopic")}},
         generateMq,
         3,
         true,
         false,
         BatchFile::OptionNames,
         CredentialProfile::AliyunIot},
        {QStringLiteral("payment"), aliyunFields(QStringLiteral("YS")), generatePayment, 4, false,
         false, BatchFile::CredentialFile, CredentialProfile::AliyunIot},
        {QStringLiteral("bank"), aliyunFields(QStringLiteral("Bank")), generateBank, 5, false,
         false, BatchFile::CredentialFile, CredentialProfile::AliyunIot},
        {QStringLiteral("huawei"),
         {{QStringLiteral("server"), true, QStringLiteral("hwserver")},
          {QStringLiteral("device-id"), true, QStringLiteral("hwdevice_id")},
          {QStringLiteral("secret"), true, QStringLiteral("hwsecret")}},
         generateHuawei,
         6,
         false,
         true,
         BatchFile::OptionNames,
         CredentialProfile::AliyunIot},
    };
}

} // namespace

const QVector<Scheme> &schemes()
{
    // A function-local static is built once, and its initialisation is thread-safe under C++11.
    // Because the table is const and never changes, pointers handed out by find() and forTab()
    // stay valid.
    static const QVector<Scheme> catalog = buildCatalog();
    return catalog;
}

const Scheme *find(const QString &name)
{
    // The first match wins. Each name appears once in the table.
    for (const Scheme &scheme : schemes()) {
        if (scheme.name == name)
            return &scheme;
    }
    return nullptr;
}

const Scheme *forTab(int tab)
{
    // The table uses tabs 0 to 6, each once. Any other index, negative ones included, falls
    // through to nullptr.
    for (const Scheme &scheme : schemes()) {
        if (scheme.tab == tab)
            return &scheme;
    }
    return nullptr;
}

QStringList schemeNames()
{
    QStringList names;
    // Names come out in table order: aliyun, tencent, selfhosted, mq, payment, bank, huawei.
    for (const Scheme &scheme : schemes())
        names << scheme.name;
    return names;
}

QStringList missingFields(const Scheme &scheme, const Fields &fields)
{
    QStringList missing;
    for (const Field &field : scheme.fields) {
        // A required field that is present but empty counts as missing, just like an absent one.
        // Optional fields are never listed.
        if (field.required && fields.value(field.name).isEmpty())
            missing << field.name;
    }
    return missing;
}

QStringList foreignFields(const Scheme &scheme, const Fields &fields)
{
    QStringList foreign;
    // For example, {"server", "topic", "zone"} checked against selfhosted yields ["zone"]. Unknown
    // names are reported, and missing ones are left to missingFields.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const bool known = std::any_of(scheme.fields.cbegin(), scheme.fields.cend(),
                                       [&](const Field &f) { return f.name == it.key(); });
        if (!known)
            foreign << it.key();
    }
    // QHash iteration order is unspecified, so sorting makes the result the same from run to run.
    foreign.sort();
    return foreign;
}

bool hasLineBreak(const QString &value)
{
    // Only "\n" and "\r" are checked. Other control characters pass.
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

QStringList fieldsWithLineBreak(const Fields &fields)
{
    QStringList broken;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (hasLineBreak(it.value()))
            broken << it.key();
    }
    // The list is sorted for the same reason as in foreignFields: the hash gives no fixed order.
    broken.sort();
    return broken;
}

} // namespace SchemeCatalog
