#pragma once

#include "credentialprofile.h"

#include <QString>

// The credential database: its file, and the statements and column positions
// of each profile's table. SQLite matches table and column names without
// regard to case, which the statements rely on ("TXMQTT" is written and read
// as "txmqtt").
namespace CredentialTables {

// Relative: the database lives in the working directory.
inline constexpr char DatabaseFileName[] = "IotDataBase.db";
inline constexpr char DriverName[] = "QSQLITE";

QString createStatement(CredentialProfile profile);
// Named placeholders in column order; values are bound by position.
QString insertStatement(CredentialProfile profile);
// One positional parameter: the device number.
QString selectStatement(CredentialProfile profile);

// Columns (from 0) of a row returned by a lookup.
namespace AliyunColumn {
enum : int
{
    DeviceNumber,
    DeviceName,
    ProductKey,
    DeviceSecret
};
}
namespace TencentColumn {
enum : int
{
    DeviceName,
    DevicePsk,
    ProductId,
    DeviceNumber
};
}
// The server column holds "port,host".
namespace MqttColumn {
enum : int
{
    DeviceNumber,
    Server,
    UserName,
    Password,
    Topic
};
}
namespace MqColumn {
enum : int
{
    Sn,
    DeviceNumber
};
}

} // namespace CredentialTables
