/*
 * Builds a shared table of MQTT profiles, each with the exact set command expected for it, and
 * recovers the stored values from such a command. makeProfile fills an MqttProfile from plain C
 * strings. profileRows pairs each profile with a row name and its expected command bytes, check
 * code and final line feed included. storedValues strips the command prefix and the trailing check
 * code, so a test can compare what a device would keep against what was sent.
 */
#pragma once

// Set commands with their check codes, computed outside the code under test
// with Python's binascii.crc_hqx(data, 0) (CRC-16/XMODEM) over the Latin-1
// bytes of the ten values and the salt word.
#include "mqttprofile.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// One test case: a row name for QTest, the profile to send, and the complete expected command
// ending in the check code and a line feed.
struct ProfileRow
{
    const char *name;
    MqttProfile profile;
    QByteArray command;
};

// Every text value is decoded as UTF-8; the row data below is plain ASCII, so each string becomes
// the same characters.
inline MqttProfile makeProfile(const char *server, const char *user, const char *password,
                               const char *clientId, const char *sub, const char *pub,
                               const char *keepAlive, const char *cleanSession,
                               const char *protocolType, bool encrypted)
{
    MqttProfile p;
    p.server = QString::fromUtf8(server);
    p.userName = QString::fromUtf8(user);
    p.password = QString::fromUtf8(password);
    p.clientId = QString::fromUtf8(clientId);
    p.subTopic = QString::fromUtf8(sub);
    p.pubTopic = QString::fromUtf8(pub);
    p.keepAlive = QString::fromUtf8(keepAlive);
    p.cleanSession = QString::fromUtf8(cleanSession);
    p.protocolType = QString::fromUtf8(protocolType);
    p.encrypted = encrypted;
    return p;
}

// The rows exercise the cleanSession mapping in the ninth value. With encrypted set, 1 becomes 5
// and empty becomes 4. Without it, an empty value and a non-numeric one both become 0, so those
// two rows share the same command and the code 55427.
inline QVector<ProfileRow> profileRows()
{
    return {
        {"typical",
         makeProfile("1883,broker.example.com", "u&v", "p<i>", "SH0001", "spk/0001", "spk/0001",
                     "60", "0", "2", false),
         "AT+MQTT=1883<+>broker.example.com<+>u&v<+>p<i><+>SH0001<+>spk/0001<+>spk/"
         "0001<+>60<+>0<+>2<+>15183\n"},
        // Neither the command nor the check string holds the third piece.
        {"server split at its first comma",
         makeProfile("1883,host,extra", "user", "pw", "cid", "s", "p", "60", "1", "0", false),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>cid<+>s<+>p<+>60<+>1<+>0<+>47046\n"},
        {"clean session 1 with the box is 5",
         makeProfile("1883,host", "user", "pw", "cid", "s", "p", "60", "1", "0", true),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>cid<+>s<+>p<+>60<+>5<+>0<+>6899\n"},
        {"empty clean session is 0",
         makeProfile("1883,host", "user", "pw", "cid", "s", "p", "60", "", "0", false),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>cid<+>s<+>p<+>60<+>0<+>0<+>55427\n"},
        {"empty clean session with the box is 4",
         makeProfile("1883,host", "user", "pw", "cid", "s", "p", "60", "", "0", true),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>cid<+>s<+>p<+>60<+>4<+>0<+>30134\n"},
        {"clean session that is not a number is 0",
         makeProfile("1883,host", "user", "pw", "cid", "s", "p", "60", "x", "0", false),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>cid<+>s<+>p<+>60<+>0<+>0<+>55427\n"},
        {"empty values", makeProfile("1883,h", "", "", "c", "", "", "", "0", "", false),
         "AT+MQTT=1883<+>h<+><+><+>c<+><+><+><+>0<+><+>46482\n"},
        // CRC 0x002A: two digits, no padding.
        {"check code 0x002A",
         makeProfile("1883,host", "user", "pw", "SPK63233", "s", "p", "60", "0", "0", false),
         "AT+MQTT=1883<+>host<+>user<+>pw<+>SPK63233<+>s<+>p<+>60<+>0<+>0<+>42\n"},
    };
}

// What the speaker stores from a command: the ten values as sent.
inline QByteArray storedValues(const QByteArray &command)
{
    // For the typical row the body starts at "1883<+>broker..." and lastIndexOf finds the
    // separator before 15183, so left() keeps the ten values and drops the check code and the line
    // feed.
    const QByteArray body = command.mid(int(qstrlen("AT+MQTT=")));
    return body.left(body.lastIndexOf("<+>"));
}
