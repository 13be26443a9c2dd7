#include "mqtttable.h"

#include "commandvalue.h"

namespace MqttTable {

namespace {

// The key column's name is what the configurator's query searches; the
// others are ours (it reads them by position).
const char *const ColumnNames[ColumnCount] = {
    "QRcode",   "server",    "username",     "password",     "clientid",   "subtopic",
    "pubtopic", "keepalive", "cleansession", "protocoltype", "devicename",
};

} // namespace

QStringList columnNames()
{
    QStringList names;
    for (const char *name : ColumnNames)
        names << QLatin1String(name);
    return names;
}

QString createStatement()
{
    QStringList columns;
    for (const char *name : ColumnNames)
        columns << QLatin1String(name) + QLatin1String(" TEXT");
    return QStringLiteral("CREATE TABLE %1(%2)")
        .arg(QLatin1String(TableName), columns.join(QLatin1Char(',')));
}

QString insertStatement()
{
    // Values are bound as UTF-8 text, which is how the file stores text.
    QStringList placeholders;
    for (int i = 0; i < ColumnCount; ++i)
        placeholders << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1(%2)VALUES(%3)")
        .arg(QLatin1String(TableName), columnNames().join(QLatin1Char(',')),
             placeholders.join(QLatin1Char(',')));
}

QStringList rowValues(const QString &deviceNumber, const MqttParameters &parameters)
{
    // The same for every row: made once, shared by all.
    static const QString keepAlive = QString::number(MqttParameters::KeepAliveSeconds);
    static const QString cleanSession = QString::number(MqttParameters::CleanSession);
    return {
        deviceNumber,        parameters.server,
        parameters.userName, parameters.password,
        parameters.clientId, parameters.subTopic,
        parameters.pubTopic, keepAlive,
        cleanSession,        QString::number(int(parameters.protocolType)),
        deviceNumber,
    };
}

QString rowProblem(const QStringList &values)
{
    // This runs for every device of a file: the check is built for values
    // that are almost always clean.
    for (int i = 0; i < values.size() && i < ColumnCount; ++i) {
        switch (CommandValue::flaw(values.at(i))) {
        case CommandValue::Flaw::None:
            break;
        case CommandValue::Flaw::LineBreak:
            return QStringLiteral("%1 contains a line break").arg(QLatin1String(ColumnNames[i]));
        case CommandValue::Flaw::Separator:
            return QStringLiteral("%1 contains \"%2\"")
                .arg(QLatin1String(ColumnNames[i]), QLatin1String(CommandValue::Separator));
        case CommandValue::Flaw::Nul:
            return QStringLiteral("%1 contains a NUL byte").arg(QLatin1String(ColumnNames[i]));
        case CommandValue::Flaw::Uncarried:
            // The configurator refuses to send such a value.
            return QStringLiteral("%1 contains a character outside printable ASCII")
                .arg(QLatin1String(ColumnNames[i]));
        }
    }
    const QString &server = values.value(Server);
    const int comma = server.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QStringLiteral("server \"%1\" is not \"port,host\"").arg(server);
    if (!isPortNumber(server.left(comma))) {
        return QStringLiteral("server \"%1\" does not start with a port number (%2)")
            .arg(server, QLatin1String(PortRange));
    }
    return QString();
}

bool isPortNumber(QStringView text)
{
    constexpr int MaxDigits = 5;
    constexpr int MaxPort = 65535;
    if (text.isEmpty() || text.size() > MaxDigits)
        return false;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value >= 1 && value <= MaxPort;
}

} // namespace MqttTable
