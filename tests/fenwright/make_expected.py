#!/usr/bin/env python3
"""Expected connection-parameter blocks for the Fenwright tests, computed with
Python's hmac, hashlib and base64 and nothing from the C++ code.

    python3 make_expected.py                  prints the blocks
    python3 make_expected.py --header         prints expectedblocks.h
    python3 make_expected.py --batch-header   prints expectedrows.h
"""
import base64
import hashlib
import hmac
import sys

ALIYUN_IOT = "iot-as-mqtt.cn-shanghai.aliyuncs.com"
ALIYUN_MQ = "mqtt.aliyuncs.com"
TENCENT = "iotcloud.tencentdevices.com"
TENCENT_SUFFIX = ";12010126;AMLZN;2272032000"
HUAWEI_TIMESTAMP = "2018110615"


def latin1(text):
    return text.encode("latin-1", errors="replace")


def tail(protocol):
    return ["Keepalive:60", "Cleansession:0", "Protocoltype:%d" % protocol]


def aliyun(pk, dn, ds, sub, pub, protocol, domain=""):
    server = "1883," + domain if domain else "1883,%s.%s" % (pk, ALIYUN_IOT)
    client = "ZRWIFI" + pk + dn
    content = "clientId" + client + "deviceName" + dn + "productKey" + pk
    password = hmac.new(latin1(ds), latin1(content), hashlib.sha1).hexdigest()
    return ["Server:" + server, "UserName:%s&%s" % (dn, pk), "Password:" + password,
            "ClientID:" + client + "|securemode=3,signmethod=hmacsha1|",
            "SubTopic:/%s/%s%s" % (pk, dn, sub), "PubTopic:/%s/%s%s" % (pk, dn, pub)] + tail(protocol)


def lenient_b64(text):
    # Skip everything outside the Base64 alphabet (padding included), then
    # decode whole bytes; leftover bits are dropped.
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    bits = "".join(format(alphabet.index(c), "06b") for c in text if c in alphabet)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits) - len(bits) % 8, 8))


def tencent(pid, dn, ds):
    user = pid + dn + TENCENT_SUFFIX
    key = lenient_b64(latin1(ds).decode("latin-1"))
    password = hmac.new(key, latin1(user), hashlib.sha1).hexdigest()
    return ["Server:1883,%s.%s" % (pid, TENCENT), "UserName:" + user,
            "Password:%s;hmacsha1" % password, "ClientID:" + pid + dn,
            "SubTopic:%s/%s/data" % (pid, dn), "PubTopic:%s/%s/data" % (pid, dn)] + tail(1)


def selfhosted(server, topic, user, password):
    return ["Server:" + server, "UserName:" + user, "Password:" + password, "ClientID:" + topic,
            "SubTopic:" + topic, "PubTopic:" + topic] + tail(2)


def mq(instance, client, akid, secret, topic):
    password = base64.b64encode(hmac.new(latin1(secret), latin1(client), hashlib.sha1).digest())
    return ["Server:1883,%s.%s" % (instance, ALIYUN_MQ), "UserName:Signature|%s|%s" % (akid, instance),
            "Password:" + password.decode(), "ClientID:" + client, "SubTopic:" + topic,
            "PubTopic:" + topic] + tail(3)


def huawei(server, device, secret):
    password = hmac.new(latin1(HUAWEI_TIMESTAMP), latin1(secret), hashlib.sha256).hexdigest()
    return ["Server:" + server, "UserName:" + device, "Password:" + password,
            "ClientID:%s_0_0_%s" % (device, HUAWEI_TIMESTAMP),
            "SubTopic:$oc/devices/%s/sys/messages/down" % device,
            "PubTopic:$oc/devices/%s/sys/messages/up" % device] + tail(7)


CASES = {
    "aliyun worked example": aliyun("a1B2c3", "dev01", "Q1w2E3r4T5y6U7i8O9p0", "/user/get", "/user/update", 0),
    "aliyun own domain": aliyun("a1B2c3", "dev01", "Q1w2E3r4T5y6U7i8O9p0", "/user/get", "/user/update", 0,
                                "mqtt.example.net"),
    "payment": aliyun("k0PaY7xQ", "SPK000123", "9f8e7d6c5b4a39281706f5e4d3c2b1a0", "/user/update", "/user/update", 4),
    "payment non-latin1 secret": aliyun("k0PaY7xQ", "SPK000123", "秘密ab", "/user/update", "/user/update", 4),
    "bank": aliyun("bNk42", "BANK-7", "zz-Top_secret", "/user/cmd", "/user/beat", 6),
    "tencent": tencent("ABCDEF1234", "speaker01", "MTIzNDU2Nzg5MGFiY2RlZg=="),
    "tencent junk in secret": tencent("ABCDEF1234", "speaker01", "MTIz!NDU2-Nzg5.MGFi_Y2Rl,Zg=="),
    "tencent partial secret": tencent("P1", "d", "QUJDRA"),
    "tencent secret not base64": tencent("P1", "d", "!!!!"),
    "selfhosted": selfhosted("1883,192.168.1.10", "spk/0001", "", ""),
    "selfhosted markup": selfhosted("1883,broker.example.com", "<b>x</b>&lt;", "u&v", "p<i>"),
    "mq": mq("post-cn-abc123", "GID_speaker@@@SN0001", "LTAI4Fabcdef", "AkSecret0123456789", "speaker/notify"),
    "huawei": huawei("1883,iot.example.com", "5f1a_SN0001", "pa55word"),
}


# Batch mode: credential files of several devices and the MQTT table rows the
# unified configurator must find for them: device number, the six values of
# the block, keep-alive, session flags, protocol type, and the device number
# again as the name its production records use.
def table_row(number, block):
    return [number] + [line.split(":", 1)[1] for line in block] + [number]


ALIYUN_HEADER = "QRCode,DeviceName,DeviceSecret,ProductKey"
ALIYUN_DEVICES = [  # number, DeviceName, DeviceSecret, ProductKey
    ("SPK0001", "dev01", "Q1w2E3r4T5y6U7i8O9p0", "a1B2c3"),
    ("SPK0002", "speaker-02", "9f8e7d6c5b4a39281706f5e4d3c2b1a0", "a1B2c3"),
    ("SPK0003", "dev01", "zz-Top_secret", "k0PaY7xQ"),
]
TENCENT_DEVICES = [  # DeviceName, DevicePSK, ProductID, number
    ("speaker01", "MTIzNDU2Nzg5MGFiY2RlZg==", "ABCDEF1234", "TX0001"),
    ("speaker02", "QUJDRA", "P1", "TX0002"),
]


def aliyun_batch(scheme, sub, pub, protocol, options=(), domain=""):
    lines = [ALIYUN_HEADER] + [",".join(d) for d in ALIYUN_DEVICES]
    rows = [table_row(n, aliyun(pk, dn, ds, sub, pub, protocol, domain)) for n, dn, ds, pk in ALIYUN_DEVICES]
    return scheme, list(options), lines, rows


def selfhosted_batch():
    # Columns in an order of their own; the server as host and port cells.
    lines = ["topic,QRcode,password,server,port,username",
             "spk/0001,SH0001,p<i>,broker.example.com,1883,u&v",
             "spk/0002,SH0002,,192.168.1.10,8883,"]
    rows = [table_row("SH0001", selfhosted("1883,broker.example.com", "spk/0001", "u&v", "p<i>")),
            table_row("SH0002", selfhosted("8883,192.168.1.10", "spk/0002", "", ""))]
    return "selfhosted", [], lines, rows


def selfhosted_store_batch():
    # The credential store's own self-hosted file: fixed columns, "QRCode".
    lines = ["QRCode,server,port,username,password,topic",
             "SH0001,broker.example.com,1883,u&v,p<i>,spk/0001",
             "SH0002,192.168.1.10,8883,,,spk/0002"]
    rows = [table_row("SH0001", selfhosted("1883,broker.example.com", "spk/0001", "u&v", "p<i>")),
            table_row("SH0002", selfhosted("8883,192.168.1.10", "spk/0002", "", ""))]
    return "selfhosted", [], lines, rows


def selfhosted_shared_batch():
    lines = ["QRcode,topic", "SH0001,spk/0001", "SH0002,spk/0002"]
    rows = [table_row(n, selfhosted("1883,broker.example.com", t, "shared", ""))
            for n, t in (("SH0001", "spk/0001"), ("SH0002", "spk/0002"))]
    return "selfhosted", ["server=1883,broker.example.com", "username=shared"], lines, rows


def mq_batch():
    clients = [("MQ0001", "GID_speaker@@@SN0001"), ("MQ0002", "GID_speaker@@@SN0002")]
    lines = ["client-id,QRcode"] + ["%s,%s" % (c, n) for n, c in clients]
    rows = [table_row(n, mq("post-cn-abc123", c, "LTAI4Fabcdef", "AkSecret0123456789", "speaker/notify"))
            for n, c in clients]
    options = ["instance-id=post-cn-abc123", "access-key-id=LTAI4Fabcdef",
               "access-key-secret=AkSecret0123456789", "topic=speaker/notify"]
    return "mq", options, lines, rows


def huawei_batch():
    devices = [("HW0001", "5f1a_SN0001", "pa55word"), ("HW0002", "5f1a_SN0002", "s3cret")]
    lines = ["QRcode,device-id,secret"] + [",".join(d) for d in devices]
    rows = [table_row(n, huawei("1883,iot.example.com", d, sec)) for n, d, sec in devices]
    return "huawei", ["server=1883,iot.example.com"], lines, rows


def huawei_own_server_batch():
    lines = ["secret,server,QRcode,port,device-id", "pa55word,iot.example.com,HW0001,1883,5f1a_SN0001"]
    rows = [table_row("HW0001", huawei("1883,iot.example.com", "5f1a_SN0001", "pa55word"))]
    return "huawei", [], lines, rows


BATCH_CASES = {
    "aliyun": aliyun_batch("aliyun", "/user/get", "/user/update", 0),
    "aliyun domain": aliyun_batch("aliyun", "/user/get", "/user/update", 0, ["domain=mqtt.example.net"],
                                  "mqtt.example.net"),
    "payment": aliyun_batch("payment", "/user/update", "/user/update", 4),
    "bank": aliyun_batch("bank", "/user/cmd", "/user/beat", 6),
    "tencent": ("tencent", [], ["DeviceName,DevicePSK,ProductID,QCode"] + [",".join(d) for d in TENCENT_DEVICES],
                [table_row(n, tencent(pid, dn, ds)) for dn, ds, pid, n in TENCENT_DEVICES]),
    "selfhosted": selfhosted_batch(),
    "selfhosted shared server": selfhosted_shared_batch(),
    "selfhosted credential store file": selfhosted_store_batch(),
    "mq": mq_batch(),
    "huawei": huawei_batch(),
    "huawei server per device": huawei_own_server_batch(),
    "header only": ("aliyun", [], [ALIYUN_HEADER], []),
}


def cpp_string(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def header():
    out = ["#pragma once", "",
           "// Produced by make_expected.py (Python hmac, hashlib, base64); never compute",
           "// these with the code under test.", "", "// clang-format off", "",
           "#include <QMap>", "#include <QString>", "#include <QStringList>", "",
           "inline QMap<QString, QStringList> expectedBlocks()", "{",
           "    QMap<QString, QStringList> blocks;"]
    for name, lines in CASES.items():
        out.append("    blocks.insert(QStringLiteral(\"%s\")," % name)
        out.append("                  {")
        for line in lines:
            out.append("                      QString::fromUtf8(%s)," % cpp_string(line)[1:])
        out.append("                  });")
    out += ["    return blocks;", "}"]
    return "\n".join(out) + "\n"


def cpp_list(items):
    return "{" + ", ".join("QString::fromUtf8(%s)" % cpp_string(i)[1:] for i in items) + "}"


def batch_header():
    out = ["#pragma once", "",
           "// Produced by make_expected.py --batch-header (Python hmac, hashlib, base64);",
           "// never compute these with the code under test.", "", "// clang-format off", "",
           "#include <QMap>", "#include <QString>", "#include <QStringList>", "#include <QVector>", "",
           "// A credential file (lines without their line ends), the options given",
           "// with it as name=value, and the MQTT table rows it must give.",
           "struct BatchCase", "{", "    QString scheme;", "    QStringList options;",
           "    QStringList lines;", "    QVector<QStringList> rows;", "};", "",
           "inline QMap<QString, BatchCase> expectedBatches()", "{",
           "    QMap<QString, BatchCase> cases;"]
    for name, (scheme, options, lines, rows) in BATCH_CASES.items():
        out.append("    cases.insert(QStringLiteral(\"%s\"), {" % name)
        out.append("        QStringLiteral(\"%s\")," % scheme)
        out.append("        %s," % cpp_list(options))
        out.append("        {")
        for line in lines:
            out.append("            QString::fromUtf8(%s)," % cpp_string(line)[1:])
        out.append("        },")
        out.append("        {")
        for row in rows:
            out.append("            %s," % cpp_list(row))
        out.append("        },")
        out.append("    });")
    out += ["    return cases;", "}"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    if "--batch-header" in sys.argv:
        sys.stdout.write(batch_header())
    elif "--header" in sys.argv:
        sys.stdout.write(header())
    else:
        for name, lines in CASES.items():
            print("# " + name)
            for line in lines:
                print(line)
