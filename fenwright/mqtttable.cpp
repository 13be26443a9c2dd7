#include "mqtttable.h"

namespace MqttTable {

namespace {

// The key column's name is what the configurator's query searches; the
// others are ours (it reads them by position).
const char *const ColumnNames[ColumnCount] = {
    "QRcode",   "server",    "username",     "password",     "clientid",   "subtopic",
    "pubtopic", "keepalive", "cleansession", "protocoltype", "devicename",
};

// What separates the values of the configurator's set command.
const char CommandSeparator[] = "<+>";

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
        deviceNumber,
        parameters.server,
        parameters.userName,
        parameters.password,
        parameters.clientId,
        parameters.subTopic,
        parameters.pubTopic,
        keepAlive,
        cleanSession,
        QString::number(int(parameters.protocolType)),
        deviceNumber,
    };
}

QString rowProblem(const QStringList &values)
{
    // One pass over each value: this runs for every device of a file.
    for (int i = 0; i < values.size() && i < ColumnCount; ++i) {
        const QString &value = values.at(i);
        const QChar *c = value.constData();
        const QChar *end = c + value.size();
        // Values rarely hold any of the three characters: one pass without
        // branches says whether to look closer.
        bool suspect = false;
        for (const QChar *p = c; p != end; ++p) {
            const ushort u = p->unicode();
            suspect |= (u == '\n') | (u == '\r') | (u == '<');
        }
        if (!suspect)
            continue;
        for (; c != end; ++c) {
            if (*c == QLatin1Char('\n') || *c == QLatin1Char('\r'))
                return QStringLiteral("%1 contains a line break")
                    .arg(QLatin1String(ColumnNames[i]));
            if (*c == QLatin1Char('<') && end - c >= 3 && c[1] == QLatin1Char('+') &&
                c[2] == QLatin1Char('>')) {
                return QStringLiteral("%1 contains \"%2\"")
                    .arg(QLatin1String(ColumnNames[i]), QLatin1String(CommandSeparator));
            }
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

bool isPortNumber(const QString &text)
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
