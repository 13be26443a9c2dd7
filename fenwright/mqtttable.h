#pragma once

#include "mqttparameters.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The MQTT table of the unified configurator's profile database: its columns
// in the order the configurator reads them by position, and one device's row.
namespace MqttTable {

inline constexpr char TableName[] = "MQTT";

// Positions the configurator reads; the key column is the one it searches.
enum Column : int
{
    DeviceNumber,
    Server,
    UserName,
    Password,
    ClientId,
    SubTopic,
    PubTopic,
    KeepAlive,
    SessionFlags,
    ProtocolType,
    RecordName, // the name its production records give the device
    ColumnCount
};

// "QRcode", "server", ... in column order.
QStringList columnNames();
QString createStatement();
// Positional placeholders in column order, each taking UTF-8 text.
QString insertStatement();

// A device's row. The production record names the device by its number.
QStringList rowValues(const QString &deviceNumber, const MqttParameters &parameters);

// Why the configurator could not send a row as a profile, or an empty string:
// a line break or its field separator "<+>" inside a value would corrupt the
// command, and a server is "port,host" with a port number.
QString rowProblem(const QStringList &values);

// The ports a speaker can connect to, as messages describe them.
inline constexpr char PortRange[] = "1 to 65535";
// Decimal digits only, 1 to 65535: no sign, no blank, nothing the
// firmware's number parser might read differently.
bool isPortNumber(QStringView text);

} // namespace MqttTable
