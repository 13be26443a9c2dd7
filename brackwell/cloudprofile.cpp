/*
 * Defines the six cloud profiles as data and serves them through one shared table and two lookups.
 * Each builder fills a CloudProfile with its tab index, its write and read codes, the AT formats,
 * the fields in command order, the log and read-back layout, and the batch-mode fill rules. The
 * small helpers only wrap literals so that each row reads as a table. all() builds the table on
 * its first call and hands out the same vector afterwards, so the pointers that byCode() and
 * field() return into it stay valid for the rest of the program.
 */
#include "cloudprofile.h"

#include "credentialtables.h"

namespace {

using Colour = OperatorLog::Colour;
using Step = CloudProfile::Step;
using KeyCheck = CloudProfile::KeyCheck;

// Every literal in the rows passes through here, so the UTF-8 log text becomes a QString the same
// way everywhere.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

using Rule = CloudProfile::Field::Rule;

// The defaults make a plain device-number field need only its name and label; server lets the
// value carry its one "port,host" comma.
CloudProfile::Field field(const char *name, const char *label, bool server = false,
                          Rule rule = Rule::DeviceNumber)
{
    return {u(name), u(label), server, rule};
}

// When the Set's lines are made, "%2" takes the text of the named field and "%1" the time.
CloudProfile::LogValue logValue(const char *format, const char *name)
{
    return {u(format), u(name)};
}

// column counts from 0 in the credential row; afterGroupId puts the file's group id and "@@@"
// before the stored value.
CloudProfile::Fill fill(const char *name, int column, bool afterGroupId = false)
{
    return {u(name), column, afterGroupId};
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << u(n);
    return out;
}

// fields index the reply's comma-split values; with shownAbove left at 0 the line shows whenever
// the reply has at least one field.
CloudProfile::ReadValue readValue(const char *format, QVector<int> fields, int shownAbove = 0)
{
    return {u(format), std::move(fields), shownAbove};
}

// Lines that the two self-hosted MQTT profiles share.
const char MqttWritten[] = "[%1]自建MQTT服务器参数写入成功！";
const char MqttWriteFailed[] = "[%1]自建MQTT服务器参数写入失败！";
const char MqttHeading[] = "[%1]设置自建MQTT服务器参数：";
const char MqttReadHeading[] = "[%1]读取自建MQTT服务器参数为:";
const char MqttReadFailed[] = "[%1]自建MQTT服务器失败！";

// With writeFormatWithoutLast set, an empty DomainName is dropped from the values and the
// three-placeholder format is sent, e.g. "AT+ALISOCK=name,key,secret\n".
CloudProfile aliyunIot()
{
    CloudProfile p;
    p.tab = 0;
    p.writeCode = 1;
    p.readCode = 2;
    p.writeFormat = u("AT+ALISOCK=%1,%2,%3,%4\n");
    p.writeFormatWithoutLast = u("AT+ALISOCK=%1,%2,%3\n");
    p.readCommand = u("AT+ALISOCK\r\n");
    p.fields = {field("aliyundevicename", "DeviceName"), field("aliyunproductkey", "ProductKey"),
                field("aliyundevicesecret", "DeviceSecret"),
                field("aliyundomainname", "DomainName")};
    p.keyField = u("aliyundevicename");
    // The value lines are logged before the command goes out, and the debug line with the "AT"
    // prefix comes last.
    p.steps = {Step::Log, Step::Write, Step::Debug};
    p.debugPrefix = u("AT");
    p.heading = u("[%1]设置设备阿里云三元素：");
    // The domain name is never logged.
    p.logValues = {logValue("DeviceName：%2", "aliyundevicename"),
                   logValue("ProductKey：%2", "aliyunproductkey"),
                   logValue("DeviceSecret：%2", "aliyundevicesecret")};
    p.writtenLine = u("[%1]阿里云三元素写入成功！");
    p.writeFailedLine = u("[%1]阿里云三元素写入失败！");
    p.readHeading = u("[%1]读取阿里云三元素为:");
    // The DomainName line has shownAbove 3, so it appears only when the reply has four or more
    // fields; a three-field reply shows just the first three lines.
    p.readValues = {readValue("DeviceName：%2", {0}), readValue("ProductKey：%2", {1}),
                    readValue("DeviceSecret：%2", {2}), readValue("DomainName：%2", {3}, 3)};
    p.readFailedLine = u("[%1]读取阿里云三元素失败！");
    p.batch.lookup = true;
    p.batch.credentials = CredentialProfile::AliyunIot;
    p.batch.keyField = u("aliyundevicename");
    p.batch.fills = {fill("aliyundevicename", CredentialTables::AliyunColumn::DeviceName),
                     fill("aliyunproductkey", CredentialTables::AliyunColumn::ProductKey),
                     fill("aliyundevicesecret", CredentialTables::AliyunColumn::DeviceSecret)};
    // The domain name is locked but has no fill, so in batch mode it keeps whatever was typed
    // before the import.
    p.batch.lockedFields = names({"aliyunproductkey", "aliyundevicesecret", "aliyundomainname"});
    return p;
}

// There is no writeFormatWithoutLast and no Debug step, so all three fields are always sent and
// debugPrefix stays empty.
CloudProfile tencentIot()
{
    CloudProfile p;
    p.tab = 1;
    p.writeCode = 3;
    p.readCode = 4;
    p.writeFormat = u("AT+TXSOCK=%1,%2,%3\n");
    p.readCommand = u("AT+TXSOCK\r\n");
    p.fields = {field("txdevicename", "设备名称"), field("txproductkey", "产品ID"),
                field("txdevicesecret", "设备密钥")};
    p.keyField = u("txdevicename");
    p.steps = {Step::Log, Step::Write};
    p.heading = u("[%1]设置设备腾讯云参数：");
    p.logValues = {logValue("设备名称：%2", "txdevicename"), logValue("产品ID：%2", "txproductkey"),
                   logValue("设备密钥：%2", "txdevicesecret")};
    p.writtenLine = u("[%1]腾讯云参数写入成功！");
    p.writeFailedLine = u("[%1]腾讯云参数写入失败！");
    p.readHeading = u("[%1]读取腾讯云参数为:");
    p.readValues = {readValue("设备名称：%2", {0}), readValue("产品ID：%2", {1}),
                    readValue("设备密钥：%2", {2})};
    p.readFailedLine = u("[%1]读取腾讯云参数失败！");
    p.batch.lookup = true;
    p.batch.credentials = CredentialProfile::TencentIot;
    p.batch.keyField = u("txdevicename");
    p.batch.fills = {fill("txdevicename", CredentialTables::TencentColumn::DeviceName),
                     fill("txproductkey", CredentialTables::TencentColumn::ProductId),
                     fill("txdevicesecret", CredentialTables::TencentColumn::DevicePsk)};
    p.batch.lockedFields = names({"txproductkey", "txdevicesecret"});
    return p;
}

// The server field may hold one comma, and the keep-alive field only a positive whole number.
CloudProfile selfHostedMqtt()
{
    CloudProfile p;
    p.tab = 2;
    p.writeCode = 5;
    p.readCode = 6;
    p.writeFormat = u("AT+USERMQTT=%1,%2,%3,%4,%5\n");
    p.readCommand = u("AT+USERMQTT\r\n");
    p.fields = {field("mqttserver", "Server", true),
                field("mqttkeealive", "Keepalive", false, Rule::PositiveNumber),
                field("mqttdevicename", "Topic"), field("mqttusername", "UserName"),
                field("mqttpassword", "Password")};
    p.keyField = u("mqttdevicename");
    // A Set with an empty topic is refused only in single mode; in batch mode the lookup has
    // already filled the values.
    p.keyCheck = KeyCheck::SingleModeOnly;
    p.steps = {Step::Log, Step::Write};
    p.heading = u(MqttHeading);
    p.logValues = {
        logValue("服务器参数:%2", "mqttserver"), logValue("心跳包(秒):%2", "mqttkeealive"),
        logValue("订阅号:%2", "mqttdevicename"), logValue("MQTT服务器用户名:%2", "mqttusername"),
        logValue("MQTT服务器密码:%2", "mqttpassword")};
    p.writtenLine = u(MqttWritten);
    p.writeFailedLine = u(MqttWriteFailed);
    p.readHeading = u(MqttReadHeading);
    // The server is stored as two values, so the reply's indexes run one ahead of the fields. For
    // example, the reply "1883,host,60,t,u,p" shows "1883,host" on the server line and 60 as the
    // keep-alive.
    p.readValues = {readValue("服务器参数:%2,%3", {0, 1}), readValue("心跳包(秒):%2", {2}),
                    readValue("订阅号:%2", {3}), readValue("MQTT服务器用户名:%2", {4}),
                    readValue("MQTT服务器密码:%2", {5})};
    p.readFailedLine = u(MqttReadFailed);
    p.batch.lookup = true;
    p.batch.credentials = CredentialProfile::SelfHostedMqtt;
    // The number is scanned into the topic field, which the stored topic
    // then replaces.
    p.batch.keyField = u("mqttdevicename");
    p.batch.fills = {fill("mqttserver", CredentialTables::MqttColumn::Server),
                     fill("mqttdevicename", CredentialTables::MqttColumn::Topic),
                     fill("mqttusername", CredentialTables::MqttColumn::UserName),
                     fill("mqttpassword", CredentialTables::MqttColumn::Password)};
    // The keep-alive has no fill, so it stays as typed for the whole batch.
    p.batch.lockedFields = names({"mqttserver", "mqttkeealive", "mqttusername", "mqttpassword"});
    return p;
}

// This is the only profile whose heading is green, and its debug line comes before the write.
CloudProfile aliyunMq()
{
    CloudProfile p;
    p.tab = 3;
    p.writeCode = 7;
    p.readCode = 8;
    p.writeFormat = u("AT+MICROMQTT=%1,%2,%3,%4,%5\n");
    p.readCommand = u("AT+MICROMQTT\r\n");
    p.fields = {field("microserver", "实例ID"), field("microclientid", "CLIENT ID"),
                field("microakid", "AccessKey ID"), field("microaksecret", "AccessKey Secret"),
                field("microtopic", "Topic")};
    p.keyField = u("microclientid");
    p.steps = {Step::Debug, Step::Write, Step::Log};
    p.debugPrefix = u("mqtt at:");
    p.headingColour = Colour::Success;
    p.heading = u("[%1]设置阿里云微消息队列:");
    p.logValues = {logValue("实例ID:%2", "microserver"), logValue("CLIENT ID:%2", "microclientid"),
                   logValue("AccessKey ID:%2", "microakid"),
                   logValue("AccessKey Secret:%2", "microaksecret"),
                   logValue("Topic:%2", "microtopic")};
    p.writtenLine = u("[%1]阿里云微消息队列参数写入成功！");
    p.writeFailedLine = u("[%1]阿里云微消息队列参数写入失败！");
    p.readHeading = u("[%1]读取阿里云微消息队列参数为:");
    p.readValues = {readValue("实例ID:%2", {0}), readValue("CLIENT ID:%2", {1}),
                    readValue("AccessKey ID:%2", {2}), readValue("AccessKey Secret:%2", {3}),
                    readValue("Topic:%2", {4})};
    p.readFailedLine = u("[%1]读取阿里云微消息队列参数失败！");
    p.batch.lookup = true;
    p.batch.credentials = CredentialProfile::AliyunMq;
    p.batch.keyField = u("microclientid");
    // The client id is the file's group id, "@@@" and the stored SN.
    p.batch.fills = {fill("microclientid", CredentialTables::MqColumn::Sn, true)};
    // Filled from the file's common row.
    p.batch.lockedFields = names({"microserver", "microakid", "microaksecret", "microtopic"});
    return p;
}

// The command order is server, device number, keep-alive, and the log order differs from it. This
// write ends in "\r\n", while the other writes end in "\n".
CloudProfile selfHostedTcp()
{
    CloudProfile p;
    p.tab = 4;
    p.writeCode = 9;
    p.readCode = 10;
    p.writeFormat = u("AT+TCPCFG=%1,%2,%3\r\n");
    p.readCommand = u("AT+TCPCFG\r\n");
    p.fields = {field("tcpserver", "服务器地址", true), field("tcpdevicename", "设备编号"),
                field("tcpkeepalive", "心跳包上传间隔（秒）", false, Rule::PositiveNumber)};
    p.keyField = u("tcpdevicename");
    // The device receives the command twice: before and after the log lines.
    p.steps = {Step::Write, Step::Log, Step::Write, Step::Debug};
    p.debugPrefix = u("AT:");
    p.heading = u("[%1]设置自建TCP服务器参数：");
    p.logValues = {logValue("设备编号：%2", "tcpdevicename"),
                   logValue("心跳包上传间隔（秒）：%2", "tcpkeepalive"),
                   logValue("服务器地址：%2", "tcpserver")};
    p.writtenLine = u("[%1]自建TCP服务器参数写入成功！");
    p.writeFailedLine = u("[%1]自建TCP服务器参数失败！");
    p.readHeading = u("[%1]读自建TCP服务器参数为:");
    // The server takes reply fields 0 and 1, so the device number is at 2 and the keep-alive at 3.
    p.readValues = {readValue("设备编号：%2", {2}), readValue("服务器地址：%2,%3", {0, 1}),
                    readValue("心跳包上传间隔（秒）：%2", {3})};
    p.readFailedLine = u("[%1]读取自建TCP服务器参数失败！");
    // No table: the batch file fixes the server and keep-alive, the scanned
    // number goes out as it is.
    p.batch.keyField = u("tcpdevicename");
    // batch.lookup stays false and fills stays empty, so no credential table is consulted.
    p.batch.lockedFields = names({"tcpkeepalive", "tcpserver"});
    return p;
}

// There are eight fields and the server takes two stored values, so a read-back lays them over
// reply indexes 0 to 8.
CloudProfile customMqtt()
{
    CloudProfile p;
    p.tab = 5;
    p.writeCode = 11;
    p.readCode = 12;
    p.writeFormat = u("AT+DEFMQTT=%1,%2,%3,%4,%5,%6,%7,%8\n");
    p.readCommand = u("AT+DEFMQTT\r\n");
    // Free text but for the keep-alive and the clean-session flag.
    p.fields = {field("__mqttserver", "Server", true, Rule::Any),
                field("__mqttusername", "UserName", false, Rule::Any),
                field("__mqttpassword", "Password", false, Rule::Any),
                field("__mqttclientid", "ClientID", false, Rule::Any),
                field("__mqttsubtopic", "SubTopic", false, Rule::Any),
                field("__mqttpubtopic", "PubTopic", false, Rule::Any),
                field("__mqttkeealive", "Keepalive", false, Rule::PositiveNumber),
                field("__mqttcleansession", "Cleansession", false, Rule::CleanSession)};
    // keyField is left empty here, and keyMissing returns false for Never before it would look the
    // field up.
    p.keyCheck = KeyCheck::Never;
    p.steps = {Step::Debug, Step::Log, Step::Write};
    p.debugPrefix = u("AT:");
    p.heading = u(MqttHeading);
    p.logValues = {logValue("服务器参数:%2", "__mqttserver"),
                   logValue("用户名:%2", "__mqttusername"),
                   logValue("密码:%2", "__mqttpassword"),
                   logValue("ClientID:%2", "__mqttclientid"),
                   logValue("订阅号:%2", "__mqttsubtopic"),
                   logValue("发布号:%2", "__mqttpubtopic"),
                   logValue("心跳包(秒):%2", "__mqttkeealive"),
                   logValue("Cleansession:%2", "__mqttcleansession")};
    p.writtenLine = u(MqttWritten);
    p.writeFailedLine = u(MqttWriteFailed);
    p.readHeading = u(MqttReadHeading);
    p.readValues = {readValue("服务器参数:%2,%3", {0, 1}),
                    readValue("用户名:%2", {2}),
                    readValue("密码:%2", {3}),
                    readValue("ClientID:%2", {4}),
                    readValue("订阅号:%2", {5}),
                    readValue("发布号:%2", {6}),
                    readValue("心跳包(秒):%2", {7}),
                    readValue("Cleansession:%2", {8})};
    p.readFailedLine = u(MqttReadFailed);
    // The self-hosted MQTT file, keyed by the device number scanned into the
    // client id, fills this tab's own server, user name, password and
    // subscribe topic; the publish topic, keep-alive and clean-session flag
    // go out as typed.
    p.batch.lookup = true;
    // The fills read MqttColumn indexes, the same columns the self-hosted MQTT tab uses.
    p.batch.credentials = CredentialProfile::CustomMqtt;
    p.batch.keyField = u("__mqttclientid");
    p.batch.fills = {fill("__mqttserver", CredentialTables::MqttColumn::Server),
                     fill("__mqttusername", CredentialTables::MqttColumn::UserName),
                     fill("__mqttpassword", CredentialTables::MqttColumn::Password),
                     fill("__mqttsubtopic", CredentialTables::MqttColumn::Topic)};
    p.batch.lockedFields =
        names({"__mqttserver", "__mqttusername", "__mqttpassword", "__mqttsubtopic"});
    return p;
}

} // namespace

// This is a linear search by object name that returns the first match, or nullptr for a name not
// in fields. The pointer points into this profile's own vector.
const CloudProfile::Field *CloudProfile::field(const QString &name) const
{
    for (const Field &f : fields) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// The function-local static is initialised once, even with concurrent first calls. Its order
// matches tab numbers 0 to 5, so all()[tab] is that tab's profile.
const QVector<CloudProfile> &CloudProfile::all()
{
    static const QVector<CloudProfile> profiles = {aliyunIot(), tencentIot(),    selfHostedMqtt(),
                                                   aliyunMq(),  selfHostedTcp(), customMqtt()};
    return profiles;
}

// The rows give codes 1 to 12, odd for writes and even for reads, with no code shared between
// profiles. Any other code, 0 included, falls through to nullptr.
const CloudProfile *CloudProfile::byCode(quint8 code)
{
    for (const CloudProfile &p : all()) {
        if (p.writeCode == code || p.readCode == code)
            return &p;
    }
    return nullptr;
}
