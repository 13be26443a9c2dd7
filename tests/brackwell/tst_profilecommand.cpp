// The cloud profiles' rows read through the plain functions: which Sets
// write nothing, which values are refused, how a write reply is judged and
// how a read-back reply is laid out, including replies the speaker should
// never send. The bytes on the wire are checked against the simulated
// speaker in tst_brackwellsession.
#include "cloudprofile.h"
#include "loglines.h"
#include "profilecommand.h"

#include <QtTest>

namespace {

// Fixed clock passed to every composed line, so each expected string carries the stamp
// "[12:34:56]" no matter when the test runs.
const QTime Time(12, 34, 56);

// Indexes CloudProfile::all() by tab number. This is sound only because codesAndTabs checks that
// the entry at index i has tab i. A tab outside 0..5 would hit QList::at out of range.
const CloudProfile &profileOfTab(int tab)
{
    return CloudProfile::all().at(tab);
}

// Turns each ProfileLogLine into the final rich-text line through OperatorLog::compose, stamped
// with the fixed Time. The rows can then be written as the operator sees them. An empty vector
// gives an empty list.
QStringList composed(const QVector<ProfileLogLine> &lines)
{
    QStringList out;
    for (const ProfileLogLine &l : lines)
        out << OperatorLog::compose(l.colour, l.format, l.values, Time);
    return out;
}

} // namespace

// Qt Test slots, mostly in pairs: each "_data" slot fills a table of named rows, and the slot of
// the same name runs once per row, reading the columns with QFETCH.
class TestProfileCommand : public QObject
{
    Q_OBJECT

private slots:
    void codesAndTabs();
    void keyMissing_data();
    void keyMissing();
    void unsafeField_data();
    void unsafeField();
    void writeReply_data();
    void writeReply();
    void readBack_data();
    void readBack();
    void readBackCheck_data();
    void readBackCheck();
};

void TestProfileCommand::codesAndTabs()
{
    // Tab i writes with code 2i+1 and reads with 2i+2; no other code names
    // a profile, so a reply of a device-wide command never reaches one.
    QCOMPARE(CloudProfile::all().size(), 6);
    for (int tab = 0; tab < 6; ++tab) {
        const CloudProfile &p = profileOfTab(tab);
        QCOMPARE(p.tab, tab);
        QCOMPARE(int(p.writeCode), 2 * tab + 1);
        QCOMPARE(int(p.readCode), 2 * tab + 2);
        // byCode must hand back the very entry in all(): addresses are compared, not equal values.
        // So a write code and a read code of one tab lead to one object.
        QCOMPARE(CloudProfile::byCode(p.writeCode), &p);
        QCOMPARE(CloudProfile::byCode(p.readCode), &p);
    }
    // Six tabs use codes 1 to 12 (tab 5 writes 11, reads 12). So 0, and 13 upward, must find no
    // profile and yield null.
    for (int code : {0, 13, 14, 15, 16, 255})
        QVERIFY(!CloudProfile::byCode(quint8(code)));
}

void TestProfileCommand::keyMissing_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<ProfileValues>("values");
    QTest::addColumn<bool>("batchMode");
    QTest::addColumn<bool>("missing");

    // Holds fields of every profile except each profile's key field. Missing then depends only on
    // the tab and on batch mode: Aliyun's device name, Tencent's device name, the self MQTT topic,
    // the MQ client id and the TCP number are all absent.
    const ProfileValues allButKey = {{"aliyunproductkey", "pk"}, {"aliyundevicesecret", "ds"},
                                     {"txproductkey", "pid"},    {"mqttserver", "1883,h"},
                                     {"microserver", "inst"},    {"tcpserver", "2000,h"},
                                     {"__mqttserver", "1883,h"}};
    // Without aliyundevicename the Aliyun set counts as missing its key, even though its other two
    // elements are present.
    QTest::newRow("aliyun empty name") << int(Aliyun) << allButKey << false << true;
    QTest::newRow("aliyun name") << int(Aliyun) << ProfileValues{{"aliyundevicename", "d"}} << false
                                 << false;
    QTest::newRow("aliyun empty name, batch") << int(Aliyun) << allButKey << true << true;
    QTest::newRow("tencent empty name") << int(Tencent) << allButKey << false << true;
    QTest::newRow("self mqtt empty topic") << int(SelfMqtt) << allButKey << false << true;
    // Batch mode waives the self-MQTT topic only. The Aliyun and TCP rows stay missing in batch
    // mode too.
    QTest::newRow("self mqtt empty topic, batch") << int(SelfMqtt) << allButKey << true << false;
    QTest::newRow("mq empty client id") << int(AliyunMq) << allButKey << false << true;
    QTest::newRow("mq client id") << int(AliyunMq) << ProfileValues{{"microclientid", "G@@@1"}}
                                  << false << false;
    QTest::newRow("tcp empty number") << int(SelfTcp) << allButKey << false << true;
    QTest::newRow("tcp empty number, batch") << int(SelfTcp) << allButKey << true << true;
    // The custom MQTT profile requires no field: even an empty value set, in either mode, is not
    // missing anything.
    QTest::newRow("custom all empty") << int(CustomMqtt) << ProfileValues() << false << false;
    QTest::newRow("custom all empty, batch") << int(CustomMqtt) << ProfileValues() << true << false;
}

void TestProfileCommand::keyMissing()
{
    QFETCH(int, tab);
    QFETCH(ProfileValues, values);
    QFETCH(bool, batchMode);
    QFETCH(bool, missing);
    QCOMPARE(ProfileCommand::keyMissing(profileOfTab(tab), values, batchMode), missing);
}

void TestProfileCommand::unsafeField_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<ProfileValues>("values");
    QTest::addColumn<QString>("field"); // empty: every value is safe
    QTest::addColumn<QString>("line");

    // %1 is filled with the field's label as shown to the operator (such as "DeviceSecret" or a
    // Chinese name), not with the field's key.
    const QString line = QStringLiteral(
        "<font color=\"#FF0000\">[12:34:56]%1中有不允许的逗号或换行，未写入！</font>");
    // Empty expected field: no value has a comma, line break or uncarried character, so
    // unsafeField returns null.
    QTest::newRow("aliyun plain") << int(Aliyun)
                                  << ProfileValues{{"aliyundevicename", "d"},
                                                   {"aliyundomainname", "x.y"}}
                                  << QString() << QString();
    QTest::newRow("aliyun comma in secret")
        << int(Aliyun) << ProfileValues{{"aliyundevicename", "d"}, {"aliyundevicesecret", "a,b"}}
        << "aliyundevicesecret" << line.arg("DeviceSecret");
    QTest::newRow("aliyun comma in domain")
        << int(Aliyun) << ProfileValues{{"aliyundomainname", "x,y"}} << "aliyundomainname"
        << line.arg("DomainName");
    QTest::newRow("tencent line feed in name")
        << int(Tencent) << ProfileValues{{"txdevicename", "d\n"}} << "txdevicename"
        << line.arg(QString::fromUtf8("设备名称"));
    // The self-MQTT server holds "port,host", so one comma is its own separator and passes. Zero
    // commas pass too, and a second comma (the row below) is refused.
    QTest::newRow("self mqtt one comma in server")
        << int(SelfMqtt) << ProfileValues{{"mqttserver", "1883,mqtt.example.com"}} << QString()
        << QString();
    QTest::newRow("self mqtt server without comma")
        << int(SelfMqtt) << ProfileValues{{"mqttserver", "mqtt.example.com"}} << QString()
        << QString();
    QTest::newRow("self mqtt two commas in server")
        << int(SelfMqtt) << ProfileValues{{"mqttserver", "1883,a,b"}} << "mqttserver"
        << line.arg("Server");
    QTest::newRow("self mqtt carriage return in password")
        << int(SelfMqtt) << ProfileValues{{"mqttserver", "1883,h"}, {"mqttpassword", "p\rq"}}
        << "mqttpassword" << line.arg("Password");
    // The key "mqttkeealive" is used as the profile spells it; the value rule is the same as for
    // other fields, so "6,0" is refused.
    QTest::newRow("self mqtt comma in keep-alive")
        << int(SelfMqtt) << ProfileValues{{"mqttkeealive", "6,0"}} << "mqttkeealive"
        << line.arg("Keepalive");
    QTest::newRow("mq comma in client id")
        << int(AliyunMq) << ProfileValues{{"microclientid", "G@@@1,2"}} << "microclientid"
        << line.arg("CLIENT ID");
    QTest::newRow("tcp line break in server")
        << int(SelfTcp) << ProfileValues{{"tcpserver", "2000,h\r\n"}} << "tcpserver"
        << line.arg(QString::fromUtf8("服务器地址"));
    // Built with an explicit length of 3 so the NUL stays inside the string instead of ending the
    // literal. NUL counts with commas and line breaks, not with uncarried characters.
    QTest::newRow("tencent NUL in secret")
        << int(Tencent)
        << ProfileValues{{"txdevicename", "d"}, {"txdevicesecret", QString::fromLatin1("s\0t", 3)}}
        << "txdevicesecret" << line.arg(QString::fromUtf8("设备密钥"));
    QTest::newRow("tcp comma in number")
        << int(SelfTcp) << ProfileValues{{"tcpserver", "2000,h"}, {"tcpdevicename", "1,2"}}
        << "tcpdevicename" << line.arg(QString::fromUtf8("设备编号"));
    // The first unsafe field in command order is the one named.
    QTest::newRow("custom two unsafe fields")
        << int(CustomMqtt) << ProfileValues{{"__mqttpubtopic", "a,b"}, {"__mqttusername", "u\n"}}
        << "__mqttusername" << line.arg("UserName");
    // Even a value that is only a comma is refused; emptiness around it does not matter.
    QTest::newRow("custom comma in cleansession")
        << int(CustomMqtt) << ProfileValues{{"__mqttcleansession", ","}} << "__mqttcleansession"
        << line.arg("Cleansession");
    // A character the line cannot carry has a line of its own.
    const QString uncarried = QString::fromUtf8(
        "<font color=\"#FF0000\">[12:34:56]%1中有无法发送的字符，未写入！</font>");
    // Both "é" and the Chinese characters fall outside what the line carries. This gives the
    // second message, not the comma one.
    QTest::newRow("custom Latin-1 and Chinese in password")
        << int(CustomMqtt) << ProfileValues{{"__mqttpassword", QString::fromUtf8("p\xC3\xA9测试")}}
        << "__mqttpassword" << uncarried.arg("Password");
    // TAB and, below, DEL are ASCII control characters outside blank-to-tilde. They take the
    // uncarried message, unlike CR, LF and NUL.
    QTest::newRow("aliyun TAB in secret")
        << int(Aliyun) << ProfileValues{{"aliyundevicesecret", "s\tt"}} << "aliyundevicesecret"
        << uncarried.arg("DeviceSecret");
    QTest::newRow("tcp DEL in number")
        << int(SelfTcp) << ProfileValues{{"tcpdevicename", QStringLiteral("SN\x7F")}}
        << "tcpdevicename" << uncarried.arg(QString::fromUtf8("设备编号"));
    // Every printable ASCII character from blank to tilde, including the markup signs, passes.
    QTest::newRow("self mqtt printable ASCII from blank to tilde")
        << int(SelfMqtt) << ProfileValues{{"mqttpassword", QStringLiteral(" !~<+>")}} << QString()
        << QString();
    // A comma that shifts the fields is named before a character elsewhere.
    QTest::newRow("tencent comma and Chinese in one value")
        << int(Tencent) << ProfileValues{{"txdevicename", QString::fromUtf8("设,备")}}
        << "txdevicename" << line.arg(QString::fromUtf8("设备名称"));
    // Nothing to check when nothing was filled in.
    QTest::newRow("custom all empty")
        << int(CustomMqtt) << ProfileValues() << QString() << QString();
    // A field of another profile is not this profile's concern.
    QTest::newRow("tencent, comma in an aliyun field")
        << int(Tencent) << ProfileValues{{"txdevicename", "d"}, {"aliyundevicename", "a,b"}}
        << QString() << QString();
}

// A null result must match an empty expected field. Otherwise the named field must match, and
// unsafeLine, given that field's value, must compose to the expected red line.
void TestProfileCommand::unsafeField()
{
    QFETCH(int, tab);
    QFETCH(ProfileValues, values);
    QFETCH(QString, field);
    QFETCH(QString, line);
    const CloudProfile::Field *unsafe = ProfileCommand::unsafeField(profileOfTab(tab), values);
    if (field.isEmpty()) {
        QVERIFY(!unsafe);
        return;
    }
    QVERIFY(unsafe);
    QCOMPARE(unsafe->name, field);
    QCOMPARE(composed({ProfileCommand::unsafeLine(*unsafe, values.value(field))}),
             QStringList{line});
}

// Success needs a "+ok" not followed by "=", matched case-sensitively anywhere in the reply.
// "+okay" still passes. Any "+ok=" payload turns the whole reply into a failure, even next to a
// bare "+ok".
void TestProfileCommand::writeReply_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");

    QTest::newRow("aliyun +ok") << int(Aliyun) << QByteArray("+ok\r\n\r\n")
                                << green("[12:34:56]阿里云三元素写入成功！");
    QTest::newRow("aliyun +ok then anything")
        << int(Aliyun) << QByteArray("+okay") << green("[12:34:56]阿里云三元素写入成功！");
    QTest::newRow("aliyun OK") << int(Aliyun) << QByteArray("OK\r\n")
                               << red("[12:34:56]阿里云三元素写入失败！");
    QTest::newRow("tencent +ok inside")
        << int(Tencent) << QByteArray("\r\nxx+ok\r\n") << green("[12:34:56]腾讯云参数写入成功！");
    // A payload is a read's answer (a late one of the command before), never
    // a write's confirmation.
    QTest::newRow("tencent payload")
        << int(Tencent) << QByteArray("\r\nxx+ok=1\r\n") << red("[12:34:56]腾讯云参数写入失败！");
    QTest::newRow("aliyun payload and +ok")
        << int(Aliyun) << QByteArray("+ok=dn,pk,ds\r\n\r\n+ok\r\n")
        << red("[12:34:56]阿里云三元素写入失败！");
    QTest::newRow("tencent +OK") << int(Tencent) << QByteArray("+OK\r\n")
                                 << red("[12:34:56]腾讯云参数写入失败！");
    QTest::newRow("self mqtt +ERR") << int(SelfMqtt) << QByteArray("+ERR\r\n\r\n")
                                    << red("[12:34:56]自建MQTT服务器参数写入失败！");
    QTest::newRow("mq empty") << int(AliyunMq) << QByteArray()
                              << red("[12:34:56]阿里云微消息队列参数写入失败！");
    QTest::newRow("mq +ok") << int(AliyunMq) << QByteArray("+ok")
                            << green("[12:34:56]阿里云微消息队列参数写入成功！");
    // The NUL cuts the reply before "+ok", so the confirmation after it is never seen and the
    // write fails.
    QTest::newRow("tcp NUL before +ok") << int(SelfTcp) << QByteArray("\r\n\0+ok\r\n", 7)
                                        << red("[12:34:56]自建TCP服务器参数失败！");
    QTest::newRow("tcp +ok") << int(SelfTcp) << QByteArray("+ok\r\n\r\n")
                             << green("[12:34:56]自建TCP服务器参数写入成功！");
    QTest::newRow("custom +ok") << int(CustomMqtt) << QByteArray("+ok\r\n\r\n")
                                << green("[12:34:56]自建MQTT服务器参数写入成功！");
    // Bytes that are not valid UTF-8 and markup signs give a plain failure line, with no crash and
    // no content echoed.
    QTest::newRow("custom garbage") << int(CustomMqtt) << QByteArray("\xff\xfe<&>")
                                    << red("[12:34:56]自建MQTT服务器参数写入失败！");
}

// AtReply wraps the raw bytes as the channel would deliver them; only the single composed line is
// compared.
void TestProfileCommand::writeReply()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    QCOMPARE(composed({ProfileCommand::writeReplyLine(profileOfTab(tab), AtReply(reply))}),
             QStringList{line});
}

// After "+ok=" the text is split on commas into the profile's fields. Missing trailing fields show
// empty, surplus ones are dropped, and the reply's trailing line breaks stay on the last piece
// that had text. Device values are HTML-escaped, and "%2" stays literal.
void TestProfileCommand::readBack_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");

    // Shared heading of every Aliyun read-back row; it precedes the per-field lines.
    const QString aliyunHeading = green("[12:34:56]读取阿里云三元素为:");
    QTest::newRow("aliyun three fields: no domain line")
        << int(Aliyun) << QByteArray("+ok=dn,pk,ds\r\n\r\n")
        << QStringList{aliyunHeading, plain("DeviceName：dn"), plain("ProductKey：pk"),
                       plain("DeviceSecret：ds\r\n\r\n")};
    QTest::newRow("aliyun four fields: domain line")
        << int(Aliyun) << QByteArray("+ok=dn,pk,ds,iot.example.com\r\n\r\n")
        << QStringList{aliyunHeading, plain("DeviceName：dn"), plain("ProductKey：pk"),
                       plain("DeviceSecret：ds"), plain("DomainName：iot.example.com\r\n\r\n")};
    // A bare "+ok" is a write's answer (a late one), never a read-back.
    QTest::newRow("aliyun +ok without payload")
        << int(Aliyun) << QByteArray("+ok\r\n\r\n")
        << QStringList{red("[12:34:56]读取阿里云三元素失败！")};
    // "+ok=" with no values: the only piece is the trailing "\r\n\r\n". It lands in DeviceName,
    // and the other two fields print empty.
    QTest::newRow("aliyun nothing stored")
        << int(Aliyun) << QByteArray("+ok=\r\n\r\n")
        << QStringList{aliyunHeading, plain("DeviceName：\r\n\r\n"), plain("ProductKey："),
                       plain("DeviceSecret：")};
    QTest::newRow("aliyun +ERR") << int(Aliyun) << QByteArray("+ERR\r\n\r\n")
                                 << QStringList{red("[12:34:56]读取阿里云三元素失败！")};
    // A second payload in the same reply is ignored. The first one's last field keeps the "\r\n"
    // that ended it.
    QTest::newRow("tencent two payloads: the first one")
        << int(Tencent) << QByteArray("+ok=n,p,s\r\n+ok=x,y,z\r\n")
        << QStringList{green("[12:34:56]读取腾讯云参数为:"), plain("设备名称：n"),
                       plain("产品ID：p"), plain("设备密钥：s\r\n")};
    QTest::newRow("tencent OK") << int(Tencent) << QByteArray("OK\r\n")
                                << QStringList{red("[12:34:56]读取腾讯云参数失败！")};
    // The server field spans two comma pieces and is shown rejoined as "1883,mqtt.example.com".
    // Keep-alive is therefore the third piece.
    QTest::newRow("self mqtt server over two fields")
        << int(SelfMqtt) << QByteArray("+ok=1883,mqtt.example.com,60,topic,user,pass\r\n\r\n")
        << selfMqttReadLines("1883,mqtt.example.com", "60", "topic", "user", "pass\r\n\r\n");
    QTest::newRow("self mqtt silence")
        << int(SelfMqtt) << QByteArray() << QStringList{red("[12:34:56]自建MQTT服务器失败！")};
    // The MQ lines use an ASCII colon after the label, where the other profiles use the full-width
    // one.
    QTest::newRow("mq short reply: missing fields empty")
        << int(AliyunMq) << QByteArray("+ok=inst,cid")
        << QStringList{green("[12:34:56]读取阿里云微消息队列参数为:"),
                       plain("实例ID:inst"),
                       plain("CLIENT ID:cid"),
                       plain("AccessKey ID:"),
                       plain("AccessKey Secret:"),
                       plain("Topic:")};
    // The reply carries port, host, number and keep-alive in that order, but the number is printed
    // first.
    QTest::newRow("tcp layout: number first")
        << int(SelfTcp) << QByteArray("+ok=2000,10.0.0.1,SN1,60\r\n\r\n")
        << QStringList{green("[12:34:56]读自建TCP服务器参数为:"), plain("设备编号：SN1"),
                       plain("服务器地址：2000,10.0.0.1"),
                       plain("心跳包上传间隔（秒）：60\r\n\r\n")};
    // A leading NUL ends the reply, so the "+ok=" after it is never read, and a read failure is
    // logged instead.
    QTest::newRow("tcp NUL cuts the reply")
        << int(SelfTcp) << QByteArray("\0+ok=1,2,3,4", 12)
        << QStringList{red("[12:34:56]读取自建TCP服务器参数失败！")};
    // Values from the device are escaped in the rich-text line.
    QTest::newRow("custom hostile values")
        << int(CustomMqtt) << QByteArray("+ok=<b>,&,\",%2,,,,,x,extra")
        << customMqttReadLines("&lt;b&gt;,&amp;", "&quot;", "%2", "", "", "", "", "x");
    // "+ERR" with no line ending still counts as a failed read.
    QTest::newRow("custom +ERR") << int(CustomMqtt) << QByteArray("+ERR")
                                 << QStringList{red("[12:34:56]自建MQTT服务器失败！")};
}

void TestProfileCommand::readBack()
{
    QFETCH(int, tab);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    QCOMPARE(composed(ProfileCommand::readBackLines(profileOfTab(tab), AtReply(reply))), lines);
}

// Each row gives the values the write sent and the read reply. The expected lines are empty when
// the device holds exactly what was sent.
void TestProfileCommand::readBackCheck_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<ProfileValues>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines"); // empty: the speaker holds what was sent

    const ProfileValues aliyun = {
        {"aliyundevicename", "dev4"}, {"aliyunproductkey", "pk4"}, {"aliyundevicesecret", "sec4"}};
    // Builds the single red mismatch line from the field's label and the text the device holds.
    // The held text arrives already written the way the line shows it, with \x escapes for
    // unreadable bytes.
    const auto differs = [](const char *field, const char *held) {
        return QStringList{red((QByteArray("[12:34:56]回读校验失败：设备中的") + field + "为“" +
                                held + "”，与写入的不一致！")
                                   .constData())};
    };
    // Logged when the reply has no payload to compare: bare "+ok", silence and "+ERR" all give
    // this one line.
    const QStringList none{red("[12:34:56]回读校验失败：设备没有返回参数！")};

    QTest::newRow("aliyun same") << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4,sec4\r\n\r\n")
                                 << QStringList();
    // The byte a bad line changed on the way in, shown so it can be read.
    QTest::newRow("aliyun device name damaged")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev\x15,pk4,sec4\r\n\r\n")
        << differs("DeviceName", "dev\\x15");
    // Values are compared byte for byte; a one-character change in the last field is reported
    // under that field.
    QTest::newRow("aliyun secret one letter off")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4,sec5\r\n\r\n")
        << differs("DeviceSecret", "sec5");
    // Only the reply's framing is taken off: a line ending that is not the
    // reply's end belongs to the value.
    QTest::newRow("aliyun secret with a line break of its own")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4,sec4\r\n")
        << differs("DeviceSecret", "sec4\\x0d\\x0a");
    // A trailing blank is not trimmed, so "sec4 " differs from "sec4".
    QTest::newRow("aliyun secret with a blank")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4,sec4 \r\n\r\n")
        << differs("DeviceSecret", "sec4 ");
    // A field the reply leaves out counts as empty, which differs from the "sec4" that was sent.
    QTest::newRow("aliyun secret missing")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4\r\n\r\n")
        << differs("DeviceSecret", "");
    // No domain was sent: a domain the speaker still holds is a difference.
    QTest::newRow("aliyun old domain kept")
        << int(Aliyun) << aliyun << QByteArray("+ok=dev4,pk4,sec4,old.example.com\r\n\r\n")
        << differs("DomainName", "old.example.com");
    // A bare "+ok" is a late write answer, so there is nothing to compare.
    QTest::newRow("aliyun bare +ok") << int(Aliyun) << aliyun << QByteArray("+ok\r\n\r\n") << none;
    QTest::newRow("aliyun silence") << int(Aliyun) << aliyun << QByteArray() << none;
    QTest::newRow("aliyun +ERR") << int(Aliyun) << aliyun << QByteArray("+ERR\r\n\r\n") << none;
    // The server is sent as one value with its port, so it occupies two pieces of the reply.
    const ProfileValues mqtt = {{"mqttserver", "1883,mqtt.example.com"},
                                {"mqttkeealive", "60"},
                                {"mqttdevicename", "t/1"},
                                {"mqttusername", "u"},
                                {"mqttpassword", "p"}};
    QTest::newRow("self mqtt same")
        << int(SelfMqtt) << mqtt << QByteArray("+ok=1883,mqtt.example.com,60,t/1,u,p\r\n\r\n")
        << QStringList();
    // The mismatch names Server but shows only the host piece that differs, not the whole
    // "1883,..." value.
    QTest::newRow("self mqtt host is the server's")
        << int(SelfMqtt) << mqtt << QByteArray("+ok=1883,mqtt.example.con,60,t/1,u,p\r\n\r\n")
        << differs("Server", "mqtt.example.con");
    // Keep-alive is read from the third piece, after the server's two, so "61" is reported under
    // Keepalive.
    QTest::newRow("self mqtt keep-alive after the server's two values")
        << int(SelfMqtt) << mqtt << QByteArray("+ok=1883,mqtt.example.com,61,t/1,u,p\r\n\r\n")
        << differs("Keepalive", "61");
    // The bare "+ok" ahead of the payload is skipped; the "+ok=" payload after it is the one
    // compared, and it matches.
    QTest::newRow("tcp same, after a late second +ok")
        << int(SelfTcp)
        << ProfileValues{{"tcpserver", "2000,h"}, {"tcpdevicename", "SN5"}, {"tcpkeepalive", "60"}}
        << QByteArray("+ok\r\n\r\n+ok=2000,h,SN5,60\r\n\r\n") << QStringList();
    // Seven commas make eight empty fields, which match a send of nothing at all.
    QTest::newRow("custom every field empty")
        << int(CustomMqtt) << ProfileValues() << QByteArray("+ok=,,,,,,,\r\n\r\n") << QStringList();
    // The third piece maps to Password; a field never sent counts as empty, so the held "x"
    // differs.
    QTest::newRow("custom password where nothing was sent")
        << int(CustomMqtt) << ProfileValues() << QByteArray("+ok=,,x,,,,,\r\n\r\n")
        << differs("Password", "x");
}

// A read-back compared with what the write sent: every value exactly.
void TestProfileCommand::readBackCheck()
{
    // The outcome must be Same exactly when no lines are expected. Only a differing or empty check
    // is composed and compared.
    QFETCH(int, tab);
    QFETCH(ProfileValues, sent);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    const ProfileCommand::ReadBackCheck check =
        ProfileCommand::checkReadBack(profileOfTab(tab), sent, AtReply(reply));
    QCOMPARE(check.outcome == ProfileCommand::ReadBackCheck::Outcome::Same, lines.isEmpty());
    if (!lines.isEmpty())
        QCOMPARE(composed({ProfileCommand::readBackCheckLine(check)}), lines);
}

// A console test application without widgets, run by Qt Test. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestProfileCommand)
#include "tst_profilecommand.moc"
