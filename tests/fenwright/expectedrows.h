/*
 * Holds the expected results for batch export, one case per scheme and input layout, each built
 * from a fixed credential file and its options. expectedBatches builds a fresh map on every call.
 * The tests look up a case by name, write its lines to disk, run the export with its scheme and
 * options, and compare the SQLite table they read back with its rows. The rows are literals and
 * never come from the code under test, so a change in how any cell is derived shows up as a
 * mismatch.
 */
#pragma once

// Produced by make_expected.py --batch-header (Python hmac, hashlib, base64);
// never compute these with the code under test.

// clang-format off

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// A credential file (lines without their line ends), the options given
// with it as name=value, and the MQTT table rows it must give.
struct BatchCase
{
    // The catalog name passed to SchemeCatalog::find. Several cases share one scheme and differ
    // only in options or layout, so this is not always the map key, for example "aliyun domain"
    // runs scheme aliyun.
    QString scheme;
    // Options as name=value without dashes. The test splits each one at its first '=', so a value
    // may itself contain a comma or '=', as "server=1883,broker.example.com" does.
    QStringList options;
    // The first entry is the header. The test joins the lines with LF or CRLF, can leave the last
    // line without an end, and can add a byte-order mark, so no line here may carry its own line
    // end.
    QStringList lines;
    // Eleven cells per device: device number, server as "port,host", username, password, client
    // id, subscribe topic, publish topic, "60", "0", a per-scheme number, and the device number
    // again. Rows follow file order and are checked both as the table's rows and as lookups by
    // device number.
    QVector<QStringList> rows;
};

// Builds every case on each call. A name that is missing gives a default BatchCase with no lines,
// which writesEveryDevice rejects before writing anything.
inline QMap<QString, BatchCase> expectedBatches()
{
    // QMap keeps its keys sorted, so writesEveryDevice_data adds its data rows in name order
    // rather than in insertion order.
    QMap<QString, BatchCase> cases;
    // Server is "1883," + ProductKey + a fixed domain, and username is DeviceName&ProductKey, for
    // example "dev01&a1B2c3". The client id is "ZRWIFI" + ProductKey + DeviceName + a fixed
    // "|securemode=…|" suffix. SPK0001 and SPK0003 share DeviceName dev01 but differ in secret and
    // product key, so their passwords, hosts and topics differ. The two secrets show that any
    // length and mix of characters is accepted.
    cases.insert(QStringLiteral("aliyun"), {
        QStringLiteral("aliyun"),
        {},
        {
            QString::fromUtf8("QRCode,DeviceName,DeviceSecret,ProductKey"),
            QString::fromUtf8("SPK0001,dev01,Q1w2E3r4T5y6U7i8O9p0,a1B2c3"),
            QString::fromUtf8("SPK0002,speaker-02,9f8e7d6c5b4a39281706f5e4d3c2b1a0,a1B2c3"),
            QString::fromUtf8("SPK0003,dev01,zz-Top_secret,k0PaY7xQ"),
        },
        {
            {QString::fromUtf8("SPK0001"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&a1B2c3"), QString::fromUtf8("79f65f161afc06a0ea927d3ea722033d15e91325"), QString::fromUtf8("ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/dev01/user/get"), QString::fromUtf8("/a1B2c3/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0001")},
            {QString::fromUtf8("SPK0002"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("speaker-02&a1B2c3"), QString::fromUtf8("82acc032c1d729e6c895bc03ad723543132e4083"), QString::fromUtf8("ZRWIFIa1B2c3speaker-02|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/speaker-02/user/get"), QString::fromUtf8("/a1B2c3/speaker-02/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0002")},
            {QString::fromUtf8("SPK0003"), QString::fromUtf8("1883,k0PaY7xQ.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&k0PaY7xQ"), QString::fromUtf8("7ce384e4c15ff96f88c5f02855c1e316fcfb2e1c"), QString::fromUtf8("ZRWIFIk0PaY7xQdev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/k0PaY7xQ/dev01/user/get"), QString::fromUtf8("/k0PaY7xQ/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0003")},
        },
    });
    // Same file as "aliyun". The domain option replaces the whole host part, giving
    // "1883,mqtt.example.net" for every device. Every other cell, the password included, is
    // unchanged, so the host takes no part in the password.
    cases.insert(QStringLiteral("aliyun domain"), {
        QStringLiteral("aliyun"),
        {QString::fromUtf8("domain=mqtt.example.net")},
        {
            QString::fromUtf8("QRCode,DeviceName,DeviceSecret,ProductKey"),
            QString::fromUtf8("SPK0001,dev01,Q1w2E3r4T5y6U7i8O9p0,a1B2c3"),
            QString::fromUtf8("SPK0002,speaker-02,9f8e7d6c5b4a39281706f5e4d3c2b1a0,a1B2c3"),
            QString::fromUtf8("SPK0003,dev01,zz-Top_secret,k0PaY7xQ"),
        },
        {
            {QString::fromUtf8("SPK0001"), QString::fromUtf8("1883,mqtt.example.net"), QString::fromUtf8("dev01&a1B2c3"), QString::fromUtf8("79f65f161afc06a0ea927d3ea722033d15e91325"), QString::fromUtf8("ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/dev01/user/get"), QString::fromUtf8("/a1B2c3/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0001")},
            {QString::fromUtf8("SPK0002"), QString::fromUtf8("1883,mqtt.example.net"), QString::fromUtf8("speaker-02&a1B2c3"), QString::fromUtf8("82acc032c1d729e6c895bc03ad723543132e4083"), QString::fromUtf8("ZRWIFIa1B2c3speaker-02|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/speaker-02/user/get"), QString::fromUtf8("/a1B2c3/speaker-02/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0002")},
            {QString::fromUtf8("SPK0003"), QString::fromUtf8("1883,mqtt.example.net"), QString::fromUtf8("dev01&k0PaY7xQ"), QString::fromUtf8("7ce384e4c15ff96f88c5f02855c1e316fcfb2e1c"), QString::fromUtf8("ZRWIFIk0PaY7xQdev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/k0PaY7xQ/dev01/user/get"), QString::fromUtf8("/k0PaY7xQ/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("0"), QString::fromUtf8("SPK0003")},
        },
    });
    // Same file and passwords as "aliyun". Both topic cells are ".../user/update", and the tenth
    // cell is 4 instead of 0.
    cases.insert(QStringLiteral("payment"), {
        QStringLiteral("payment"),
        {},
        {
            QString::fromUtf8("QRCode,DeviceName,DeviceSecret,ProductKey"),
            QString::fromUtf8("SPK0001,dev01,Q1w2E3r4T5y6U7i8O9p0,a1B2c3"),
            QString::fromUtf8("SPK0002,speaker-02,9f8e7d6c5b4a39281706f5e4d3c2b1a0,a1B2c3"),
            QString::fromUtf8("SPK0003,dev01,zz-Top_secret,k0PaY7xQ"),
        },
        {
            {QString::fromUtf8("SPK0001"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&a1B2c3"), QString::fromUtf8("79f65f161afc06a0ea927d3ea722033d15e91325"), QString::fromUtf8("ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/dev01/user/update"), QString::fromUtf8("/a1B2c3/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("4"), QString::fromUtf8("SPK0001")},
            {QString::fromUtf8("SPK0002"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("speaker-02&a1B2c3"), QString::fromUtf8("82acc032c1d729e6c895bc03ad723543132e4083"), QString::fromUtf8("ZRWIFIa1B2c3speaker-02|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/speaker-02/user/update"), QString::fromUtf8("/a1B2c3/speaker-02/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("4"), QString::fromUtf8("SPK0002")},
            {QString::fromUtf8("SPK0003"), QString::fromUtf8("1883,k0PaY7xQ.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&k0PaY7xQ"), QString::fromUtf8("7ce384e4c15ff96f88c5f02855c1e316fcfb2e1c"), QString::fromUtf8("ZRWIFIk0PaY7xQdev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/k0PaY7xQ/dev01/user/update"), QString::fromUtf8("/k0PaY7xQ/dev01/user/update"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("4"), QString::fromUtf8("SPK0003")},
        },
    });
    // Same file and passwords as "aliyun". Only the topics (".../user/cmd" and ".../user/beat")
    // and the tenth cell (6) differ.
    cases.insert(QStringLiteral("bank"), {
        QStringLiteral("bank"),
        {},
        {
            QString::fromUtf8("QRCode,DeviceName,DeviceSecret,ProductKey"),
            QString::fromUtf8("SPK0001,dev01,Q1w2E3r4T5y6U7i8O9p0,a1B2c3"),
            QString::fromUtf8("SPK0002,speaker-02,9f8e7d6c5b4a39281706f5e4d3c2b1a0,a1B2c3"),
            QString::fromUtf8("SPK0003,dev01,zz-Top_secret,k0PaY7xQ"),
        },
        {
            {QString::fromUtf8("SPK0001"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&a1B2c3"), QString::fromUtf8("79f65f161afc06a0ea927d3ea722033d15e91325"), QString::fromUtf8("ZRWIFIa1B2c3dev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/dev01/user/cmd"), QString::fromUtf8("/a1B2c3/dev01/user/beat"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("6"), QString::fromUtf8("SPK0001")},
            {QString::fromUtf8("SPK0002"), QString::fromUtf8("1883,a1B2c3.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("speaker-02&a1B2c3"), QString::fromUtf8("82acc032c1d729e6c895bc03ad723543132e4083"), QString::fromUtf8("ZRWIFIa1B2c3speaker-02|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/a1B2c3/speaker-02/user/cmd"), QString::fromUtf8("/a1B2c3/speaker-02/user/beat"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("6"), QString::fromUtf8("SPK0002")},
            {QString::fromUtf8("SPK0003"), QString::fromUtf8("1883,k0PaY7xQ.iot-as-mqtt.cn-shanghai.aliyuncs.com"), QString::fromUtf8("dev01&k0PaY7xQ"), QString::fromUtf8("7ce384e4c15ff96f88c5f02855c1e316fcfb2e1c"), QString::fromUtf8("ZRWIFIk0PaY7xQdev01|securemode=3,signmethod=hmacsha1|"), QString::fromUtf8("/k0PaY7xQ/dev01/user/cmd"), QString::fromUtf8("/k0PaY7xQ/dev01/user/beat"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("6"), QString::fromUtf8("SPK0003")},
        },
    });
    // The device number comes from the QCode column, the last in this header. Host is ProductID +
    // ".iotcloud.tencentdevices.com", and the client id is ProductID + DeviceName, for example
    // "ABCDEF1234speaker01". Username adds three fixed ';'-separated fields, and the password ends
    // in ";hmacsha1". One topic, ProductID/DeviceName/data, serves both directions. The second PSK
    // is short and has no '=' padding, and it must still give a row.
    cases.insert(QStringLiteral("tencent"), {
        QStringLiteral("tencent"),
        {},
        {
            QString::fromUtf8("DeviceName,DevicePSK,ProductID,QCode"),
            QString::fromUtf8("speaker01,MTIzNDU2Nzg5MGFiY2RlZg==,ABCDEF1234,TX0001"),
            QString::fromUtf8("speaker02,QUJDRA,P1,TX0002"),
        },
        {
            {QString::fromUtf8("TX0001"), QString::fromUtf8("1883,ABCDEF1234.iotcloud.tencentdevices.com"), QString::fromUtf8("ABCDEF1234speaker01;12010126;AMLZN;2272032000"), QString::fromUtf8("d391a2a4763e6b6382059657595ba2fb30e042e2;hmacsha1"), QString::fromUtf8("ABCDEF1234speaker01"), QString::fromUtf8("ABCDEF1234/speaker01/data"), QString::fromUtf8("ABCDEF1234/speaker01/data"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("1"), QString::fromUtf8("TX0001")},
            {QString::fromUtf8("TX0002"), QString::fromUtf8("1883,P1.iotcloud.tencentdevices.com"), QString::fromUtf8("P1speaker02;12010126;AMLZN;2272032000"), QString::fromUtf8("b1bdbfd94090cd6d7b796363739e77629316232a;hmacsha1"), QString::fromUtf8("P1speaker02"), QString::fromUtf8("P1/speaker02/data"), QString::fromUtf8("P1/speaker02/data"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("1"), QString::fromUtf8("TX0002")},
        },
    });
    cases.insert(QStringLiteral("selfhosted"), {
        QStringLiteral("selfhosted"),
        {},
        {
            QString::fromUtf8("topic,QRcode,password,server,port,username"),
            QString::fromUtf8("spk/0001,SH0001,p<i>,broker.example.com,1883,u&v"),
            QString::fromUtf8("spk/0002,SH0002,,192.168.1.10,8883,"),
        },
        {
            {QString::fromUtf8("SH0001"), QString::fromUtf8("1883,broker.example.com"), QString::fromUtf8("u&v"), QString::fromUtf8("p<i>"), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0001")},
            {QString::fromUtf8("SH0002"), QString::fromUtf8("8883,192.168.1.10"), QString::fromUtf8(""), QString::fromUtf8(""), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0002")},
        },
    });
    // The file names only device numbers and topics. The server and username options fill those
    // cells for every device, and the password, named nowhere, is empty.
    cases.insert(QStringLiteral("selfhosted shared server"), {
        QStringLiteral("selfhosted"),
        {QString::fromUtf8("server=1883,broker.example.com"), QString::fromUtf8("username=shared")},
        {
            QString::fromUtf8("QRcode,topic"),
            QString::fromUtf8("SH0001,spk/0001"),
            QString::fromUtf8("SH0002,spk/0002"),
        },
        {
            {QString::fromUtf8("SH0001"), QString::fromUtf8("1883,broker.example.com"), QString::fromUtf8("shared"), QString::fromUtf8(""), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0001")},
            {QString::fromUtf8("SH0002"), QString::fromUtf8("1883,broker.example.com"), QString::fromUtf8("shared"), QString::fromUtf8(""), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0002")},
        },
    });
    // The credential store's fixed layout (QRCode with capital C, topic last) must give exactly
    // the rows of the "selfhosted" case from the same values.
    cases.insert(QStringLiteral("selfhosted credential store file"), {
        QStringLiteral("selfhosted"),
        {},
        {
            QString::fromUtf8("QRCode,server,port,username,password,topic"),
            QString::fromUtf8("SH0001,broker.example.com,1883,u&v,p<i>,spk/0001"),
            QString::fromUtf8("SH0002,192.168.1.10,8883,,,spk/0002"),
        },
        {
            {QString::fromUtf8("SH0001"), QString::fromUtf8("1883,broker.example.com"), QString::fromUtf8("u&v"), QString::fromUtf8("p<i>"), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("spk/0001"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0001")},
            {QString::fromUtf8("SH0002"), QString::fromUtf8("8883,192.168.1.10"), QString::fromUtf8(""), QString::fromUtf8(""), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("spk/0002"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("2"), QString::fromUtf8("SH0002")},
        },
    });
    // Every value except the client id comes from options. Host is instance-id +
    // ".mqtt.aliyuncs.com", and username is "Signature|" + access-key-id + "|" + instance-id. The
    // password differs per client id, so each device's password depends on its client id.
    cases.insert(QStringLiteral("mq"), {
        QStringLiteral("mq"),
        {QString::fromUtf8("instance-id=post-cn-abc123"), QString::fromUtf8("access-key-id=LTAI4Fabcdef"), QString::fromUtf8("access-key-secret=AkSecret0123456789"), QString::fromUtf8("topic=speaker/notify")},
        {
            QString::fromUtf8("client-id,QRcode"),
            QString::fromUtf8("GID_speaker@@@SN0001,MQ0001"),
            QString::fromUtf8("GID_speaker@@@SN0002,MQ0002"),
        },
        {
            {QString::fromUtf8("MQ0001"), QString::fromUtf8("1883,post-cn-abc123.mqtt.aliyuncs.com"), QString::fromUtf8("Signature|LTAI4Fabcdef|post-cn-abc123"), QString::fromUtf8("e6UE4ehgEHvqb5GV9jeGLIYM8oc="), QString::fromUtf8("GID_speaker@@@SN0001"), QString::fromUtf8("speaker/notify"), QString::fromUtf8("speaker/notify"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("3"), QString::fromUtf8("MQ0001")},
            {QString::fromUtf8("MQ0002"), QString::fromUtf8("1883,post-cn-abc123.mqtt.aliyuncs.com"), QString::fromUtf8("Signature|LTAI4Fabcdef|post-cn-abc123"), QString::fromUtf8("v4MAxH9vwggl/ZVfjZkDQfjXsig="), QString::fromUtf8("GID_speaker@@@SN0002"), QString::fromUtf8("speaker/notify"), QString::fromUtf8("speaker/notify"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("3"), QString::fromUtf8("MQ0002")},
        },
    });
    // Server comes only from the option. Username is the device-id, the client id is the device-id
    // plus a fixed suffix, and topics are "$oc/devices/<id>/sys/messages/down" and ".../up". The
    // 64-character password differs for each secret.
    cases.insert(QStringLiteral("huawei"), {
        QStringLiteral("huawei"),
        {QString::fromUtf8("server=1883,iot.example.com")},
        {
            QString::fromUtf8("QRcode,device-id,secret"),
            QString::fromUtf8("HW0001,5f1a_SN0001,pa55word"),
            QString::fromUtf8("HW0002,5f1a_SN0002,s3cret"),
        },
        {
            {QString::fromUtf8("HW0001"), QString::fromUtf8("1883,iot.example.com"), QString::fromUtf8("5f1a_SN0001"), QString::fromUtf8("945c3e723a0fecc4374965d2e15ab2736b56d99bfa345850069aad9db1da3554"), QString::fromUtf8("5f1a_SN0001_0_0_2018110615"), QString::fromUtf8("$oc/devices/5f1a_SN0001/sys/messages/down"), QString::fromUtf8("$oc/devices/5f1a_SN0001/sys/messages/up"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("7"), QString::fromUtf8("HW0001")},
            {QString::fromUtf8("HW0002"), QString::fromUtf8("1883,iot.example.com"), QString::fromUtf8("5f1a_SN0002"), QString::fromUtf8("750237777871843e25b90a98962da93c7e44427fef33fc5c13a34cf1470c2e0b"), QString::fromUtf8("5f1a_SN0002_0_0_2018110615"), QString::fromUtf8("$oc/devices/5f1a_SN0002/sys/messages/down"), QString::fromUtf8("$oc/devices/5f1a_SN0002/sys/messages/up"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("7"), QString::fromUtf8("HW0002")},
        },
    });
    // Server and port are columns here, in shuffled order, and the QRcode column is not first. The
    // expected row is identical to HW0001 of the "huawei" case, so column order and where the
    // server comes from change nothing.
    cases.insert(QStringLiteral("huawei server per device"), {
        QStringLiteral("huawei"),
        {},
        {
            QString::fromUtf8("secret,server,QRcode,port,device-id"),
            QString::fromUtf8("pa55word,iot.example.com,HW0001,1883,5f1a_SN0001"),
        },
        {
            {QString::fromUtf8("HW0001"), QString::fromUtf8("1883,iot.example.com"), QString::fromUtf8("5f1a_SN0001"), QString::fromUtf8("945c3e723a0fecc4374965d2e15ab2736b56d99bfa345850069aad9db1da3554"), QString::fromUtf8("5f1a_SN0001_0_0_2018110615"), QString::fromUtf8("$oc/devices/5f1a_SN0001/sys/messages/down"), QString::fromUtf8("$oc/devices/5f1a_SN0001/sys/messages/up"), QString::fromUtf8("60"), QString::fromUtf8("0"), QString::fromUtf8("7"), QString::fromUtf8("HW0001")},
        },
    });
    // A header and no devices: the run must succeed, report zero devices and write an empty table.
    cases.insert(QStringLiteral("header only"), {
        QStringLiteral("aliyun"),
        {},
        {
            QString::fromUtf8("QRCode,DeviceName,DeviceSecret,ProductKey"),
        },
        {
        },
    });
    // Callers get their own copy. Editing a case in one test does not affect another test, because
    // every call rebuilds the map from these literals.
    return cases;
}
