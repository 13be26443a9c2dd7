/*
 * Holds the expected nine-line output blocks for the batch-mode tests as fixed text, keyed by
 * test-case name. Each block has one "Label:value" string per line in a fixed order: Server,
 * UserName, Password, ClientID, SubTopic, PubTopic, Keepalive, Cleansession and Protocoltype. A
 * test can fetch a case by its key and compare its produced lines against the list. Several cases
 * differ from a neighbouring case in a single line, so a mismatch there points at the one input
 * that case changes.
 */
#pragma once

// Produced by make_expected.py (Python hmac, hashlib, base64); never compute
// these with the code under test.

// clang-format off

#include <QMap>
#include <QString>
#include <QStringList>

// All thirteen blocks put port 1883 before the host on the Server line and end with Keepalive:60
// and Cleansession:0, so only the other seven lines vary from case to case.
inline QMap<QString, QStringList> expectedBlocks()
{
    // QMap keeps its keys sorted, so iterating the result gives the cases in alphabetical key
    // order rather than the order of insertion below; inserting the same key twice would keep only
    // the later block.
    QMap<QString, QStringList> blocks;
    // Shows how the lines derive from the two inputs a1B2c3 and dev01. UserName is dev01, then
    // '&', then a1B2c3. ClientID is ZRWIFI, then a1B2c3dev01, then the fixed
    // |securemode=3,signmethod=hmacsha1| suffix. The topics are /a1B2c3/dev01/ followed by
    // user/get and user/update, and the host begins with a1B2c3.
    blocks.insert(QStringLiteral("aliyun worked example"),
                  {
                      QString::fromUtf8("Server:1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"),
                      QString::fromUtf8("UserName:dev01&a1B2c3"),
                      QString::fromUtf8("Password:79487d42aece175675c48246c4f4e82d9c708c3b"),
                      QString::fromUtf8("ClientID:ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"),
                      QString::fromUtf8("SubTopic:/a1B2c3/dev01/user/get"),
                      QString::fromUtf8("PubTopic:/a1B2c3/dev01/user/update"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:0"),
                  });
    // This block is identical to the worked example except for the Server host, so replacing the
    // domain must leave Password and every other line unchanged.
    blocks.insert(QStringLiteral("aliyun own domain"),
                  {
                      QString::fromUtf8("Server:1883,mqtt.example.net"),
                      QString::fromUtf8("UserName:dev01&a1B2c3"),
                      QString::fromUtf8("Password:79487d42aece175675c48246c4f4e82d9c708c3b"),
                      QString::fromUtf8("ClientID:ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"),
                      QString::fromUtf8("SubTopic:/a1B2c3/dev01/user/get"),
                      QString::fromUtf8("PubTopic:/a1B2c3/dev01/user/update"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:0"),
                  });
    // Follows the worked example's pattern with k0PaY7xQ and SPK000123, but both topics end in
    // user/update and Protocoltype is 4 instead of 0.
    blocks.insert(QStringLiteral("payment"),
                  {
                      QString::fromUtf8("Server:1883,k0PaY7xQ.iot-as-mqtt.cn-shanghai.aliyuncs.com"),
                      QString::fromUtf8("UserName:SPK000123&k0PaY7xQ"),
                      QString::fromUtf8("Password:42faf96d73684bd81d51da794fe3eddd4efb7b4b"),
                      QString::fromUtf8("ClientID:ZRWIFIk0PaY7xQSPK000123|securemode=3,signmethod=hmacsha1|"),
                      QString::fromUtf8("SubTopic:/k0PaY7xQ/SPK000123/user/update"),
                      QString::fromUtf8("PubTopic:/k0PaY7xQ/SPK000123/user/update"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:4"),
                  });
    // Differs from the payment block only in Password, so the secret's non-Latin-1 characters must
    // reach the signature and affect no other line.
    blocks.insert(QStringLiteral("payment non-latin1 secret"),
                  {
                      QString::fromUtf8("Server:1883,k0PaY7xQ.iot-as-mqtt.cn-shanghai.aliyuncs.com"),
                      QString::fromUtf8("UserName:SPK000123&k0PaY7xQ"),
                      QString::fromUtf8("Password:972b11af1d567ee31f6d80e4c019ae8d24cc854b"),
                      QString::fromUtf8("ClientID:ZRWIFIk0PaY7xQSPK000123|securemode=3,signmethod=hmacsha1|"),
                      QString::fromUtf8("SubTopic:/k0PaY7xQ/SPK000123/user/update"),
                      QString::fromUtf8("PubTopic:/k0PaY7xQ/SPK000123/user/update"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:4"),
                  });
    // Uses the same layout with bNk42 and BANK-7; the hyphen is carried unchanged into UserName,
    // ClientID and both topics, and the topics end in user/cmd and user/beat.
    blocks.insert(QStringLiteral("bank"),
                  {
                      QString::fromUtf8("Server:1883,bNk42.iot-as-mqtt.cn-shanghai.aliyuncs.com"),
                      QString::fromUtf8("UserName:BANK-7&bNk42"),
                      QString::fromUtf8("Password:9676bd452c1b62407a374adae90c94673d99b6b2"),
                      QString::fromUtf8("ClientID:ZRWIFIbNk42BANK-7|securemode=3,signmethod=hmacsha1|"),
                      QString::fromUtf8("SubTopic:/bNk42/BANK-7/user/cmd"),
                      QString::fromUtf8("PubTopic:/bNk42/BANK-7/user/beat"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:6"),
                  });
    // A second layout. UserName joins ABCDEF1234 and speaker01 with no separator and appends three
    // semicolon-separated fields. ClientID is that joined pair alone, the topics put a slash
    // between the two parts before /data, and Password ends in ;hmacsha1.
    blocks.insert(QStringLiteral("tencent"),
                  {
                      QString::fromUtf8("Server:1883,ABCDEF1234.iotcloud.tencentdevices.com"),
                      QString::fromUtf8("UserName:ABCDEF1234speaker01;12010126;AMLZN;2272032000"),
                      QString::fromUtf8("Password:d34dbc41e03f8dee09ca50df5cc198f8fac9cbb7;hmacsha1"),
                      QString::fromUtf8("ClientID:ABCDEF1234speaker01"),
                      QString::fromUtf8("SubTopic:ABCDEF1234/speaker01/data"),
                      QString::fromUtf8("PubTopic:ABCDEF1234/speaker01/data"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:1"),
                  });
    // Every line matches the block above exactly, so the junk this case adds to the secret must
    // have no effect on the output.
    blocks.insert(QStringLiteral("tencent junk in secret"),
                  {
                      QString::fromUtf8("Server:1883,ABCDEF1234.iotcloud.tencentdevices.com"),
                      QString::fromUtf8("UserName:ABCDEF1234speaker01;12010126;AMLZN;2272032000"),
                      QString::fromUtf8("Password:d34dbc41e03f8dee09ca50df5cc198f8fac9cbb7;hmacsha1"),
                      QString::fromUtf8("ClientID:ABCDEF1234speaker01"),
                      QString::fromUtf8("SubTopic:ABCDEF1234/speaker01/data"),
                      QString::fromUtf8("PubTopic:ABCDEF1234/speaker01/data"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:1"),
                  });
    // Uses the shortest inputs, P1 and d, which join to the ClientID P1d; the three trailing
    // UserName fields stay the same as in the longer case.
    blocks.insert(QStringLiteral("tencent partial secret"),
                  {
                      QString::fromUtf8("Server:1883,P1.iotcloud.tencentdevices.com"),
                      QString::fromUtf8("UserName:P1d;12010126;AMLZN;2272032000"),
                      QString::fromUtf8("Password:5b78706163e2da1aaf7ba72cfd3ab2f95b76e3d4;hmacsha1"),
                      QString::fromUtf8("ClientID:P1d"),
                      QString::fromUtf8("SubTopic:P1/d/data"),
                      QString::fromUtf8("PubTopic:P1/d/data"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:1"),
                  });
    // Differs from the partial-secret block only in Password, so a secret that is not valid base64
    // still yields a signature, and a different one.
    blocks.insert(QStringLiteral("tencent secret not base64"),
                  {
                      QString::fromUtf8("Server:1883,P1.iotcloud.tencentdevices.com"),
                      QString::fromUtf8("UserName:P1d;12010126;AMLZN;2272032000"),
                      QString::fromUtf8("Password:e28a3af674b7a8b460189f8435311638ce34186f;hmacsha1"),
                      QString::fromUtf8("ClientID:P1d"),
                      QString::fromUtf8("SubTopic:P1/d/data"),
                      QString::fromUtf8("PubTopic:P1/d/data"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:1"),
                  });
    // An empty UserName and Password still appear with their labels and nothing after the colon;
    // ClientID and both topics are the same string, and the host is written as given.
    blocks.insert(QStringLiteral("selfhosted"),
                  {
                      QString::fromUtf8("Server:1883,192.168.1.10"),
                      QString::fromUtf8("UserName:"),
                      QString::fromUtf8("Password:"),
                      QString::fromUtf8("ClientID:spk/0001"),
                      QString::fromUtf8("SubTopic:spk/0001"),
                      QString::fromUtf8("PubTopic:spk/0001"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:2"),
                  });
    // Markup characters pass through untouched: & stays bare, <i> and <b> stay literal, and the
    // already escaped &lt; is not escaped again, so the output is plain text rather than HTML.
    blocks.insert(QStringLiteral("selfhosted markup"),
                  {
                      QString::fromUtf8("Server:1883,broker.example.com"),
                      QString::fromUtf8("UserName:u&v"),
                      QString::fromUtf8("Password:p<i>"),
                      QString::fromUtf8("ClientID:<b>x</b>&lt;"),
                      QString::fromUtf8("SubTopic:<b>x</b>&lt;"),
                      QString::fromUtf8("PubTopic:<b>x</b>&lt;"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:2"),
                  });
    // The host's first label, post-cn-abc123, also ends the pipe-separated UserName. Unlike the
    // hex Passwords elsewhere, this Password is base64 text, and the two topics are equal.
    blocks.insert(QStringLiteral("mq"),
                  {
                      QString::fromUtf8("Server:1883,post-cn-abc123.mqtt.aliyuncs.com"),
                      QString::fromUtf8("UserName:Signature|LTAI4Fabcdef|post-cn-abc123"),
                      QString::fromUtf8("Password:e6DI8nyjKEgcc2PA8vuYTRDY8iu="),
                      QString::fromUtf8("ClientID:GID_speaker@@@SN0001"),
                      QString::fromUtf8("SubTopic:speaker/notify"),
                      QString::fromUtf8("PubTopic:speaker/notify"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:3"),
                  });
    // ClientID is the UserName followed by _0_0_ and one more numeric field, and both topics embed
    // the UserName between $oc/devices/ and /sys/messages/. The Password is 64 hex digits, where
    // the hex Passwords above have 40.
    blocks.insert(QStringLiteral("huawei"),
                  {
                      QString::fromUtf8("Server:1883,iot.example.com"),
                      QString::fromUtf8("UserName:5f1a_SN0001"),
                      QString::fromUtf8("Password:9450e2063c09fa44bb66cda870460d55f95292cbffb97a0bef8d4ddcf98b74b1"),
                      QString::fromUtf8("ClientID:5f1a_SN0001_0_0_2018110615"),
                      QString::fromUtf8("SubTopic:$oc/devices/5f1a_SN0001/sys/messages/down"),
                      QString::fromUtf8("PubTopic:$oc/devices/5f1a_SN0001/sys/messages/up"),
                      QString::fromUtf8("Keepalive:60"),
                      QString::fromUtf8("Cleansession:0"),
                      QString::fromUtf8("Protocoltype:7"),
                  });
    // Returned by value, so each call builds a fresh map, and a test that alters its copy leaves
    // other tests' expectations untouched.
    return blocks;
}
