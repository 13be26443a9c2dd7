/*
 * Maps each credential profile to a fixed triple of SQL texts for its table: the create, insert
 * and select statements. The public functions pick that triple through statementsOf and return one
 * text as a QString. The self-hosted and custom MQTT profiles share one table, USERMQTT.
 */
#include "credentialtables.h"

#include <QLatin1String>

namespace CredentialTables {

namespace {

struct Statements
{
    const char *create;
    const char *insert;
    const char *select;
};

// The established layout of the credential database, differently spelled key
// columns ("QRCode", "QCode", "QRcode") included: keep it as it is.
const Statements AliyunStatements = {
    "CREATE TABLE Aliyun(QRCode TEXT,DeviceName TEXT,ProductKey TEXT,DeviceSecret TEXT)",
    "insert into Aliyun(QRCode,DeviceName,ProductKey,DeviceSecret)"
    "values(:QRCode,:DeviceName,:ProductKey,:DeviceSecret)",
    "SELECT * FROM Aliyun WHERE QRCode = ?;",
};
const Statements TencentStatements = {
    "CREATE TABLE TXMQTT(DeviceName TEXT,DevicePSK TEXT,ProductID TEXT,QCode TEXT)",
    "insert into txmqtt(DeviceName,DevicePSK,ProductID,QCode)"
    "values(:DeviceName,:DevicePSK,:ProductID,:QCode)",
    "SELECT * FROM txmqtt WHERE QCode = ?;",
};
const Statements MqttStatements = {
    "CREATE TABLE USERMQTT(QRcode TEXT,server TEXT,username TEXT,password TEXT,topic TEXT)",
    "insert into USERMQTT(QRcode,server,username,password,topic)"
    "values(:QRcode,:server,:username,:password,:topic)",
    "SELECT * FROM USERMQTT WHERE QRcode = ?;",
};
// The key column QRcode comes second here, after SN, unlike Aliyun's, so MqColumn::DeviceNumber is
// 1.
const Statements MqStatements = {
    "CREATE TABLE MICRO(SN TEXT,QRcode TEXT)",
    "insert into MICRO(SN,QRcode)values(:SN,:QRcode)",
    "SELECT * FROM MICRO WHERE QRcode = ?;",
};

// SelfHostedMqtt and CustomMqtt break out of the switch to the final return, so both get
// MqttStatements. A value outside the enum lands there too.
const Statements &statementsOf(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return AliyunStatements;
    case CredentialProfile::TencentIot:
        return TencentStatements;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        break;
    case CredentialProfile::AliyunMq:
        return MqStatements;
    }
    return MqttStatements;
}

} // namespace

QString createStatement(CredentialProfile profile)
{
    // The statements are plain ASCII, so reading them as Latin-1 leaves every character as it is.
    return QLatin1String(statementsOf(profile).create);
}

QString insertStatement(CredentialProfile profile)
{
    return QLatin1String(statementsOf(profile).insert);
}

QString selectStatement(CredentialProfile profile)
{
    return QLatin1String(statementsOf(profile).select);
}

} // namespace CredentialTables
