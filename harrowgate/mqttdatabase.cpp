#include "mqttdatabase.h"

#include "speakerlog.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "speaker.harrowgate.database", QtInfoMsg)

const char Driver[] = "QSQLITE";
// Read-only: a missing file is an error instead of a new empty database,
// and a file chosen by mistake is never changed.
const char ReadOnly[] = "QSQLITE_OPEN_READONLY";
const char LookupStatement[] = "SELECT * FROM MQTT WHERE QRcode = ?;";
constexpr int LoggedColumns = 5;
constexpr int RowColumns = MqttDatabase::RecordName + 1;
} // namespace

bool MqttDatabase::open(const QString &fileName)
{
    const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QLatin1String(Driver));
    db.close();
    db.setDatabaseName(fileName);
    db.setConnectOptions(QLatin1String(ReadOnly));
    const bool opened = !fileName.isEmpty() && db.open();
    if (opened) {
        m_lastError.clear();
        qCDebug(lcDatabase) << "Succeed to connect database.";
    } else {
        m_lastError = fileName.isEmpty() ? QStringLiteral("no file chosen") : db.lastError().text();
        qCDebug(lcDatabase) << "Error: Failed to connect database." << m_lastError;
    }
    return opened;
}

bool MqttDatabase::isOpen() const
{
    const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

void MqttDatabase::close()
{
    const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::database(connection, false).close();
}

bool MqttDatabase::lookup(const QString &deviceNumber, QStringList *row) const
{
    if (!isOpen()) {
        qCDebug(lcDatabase) << "error";
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (!query.prepare(QLatin1String(LookupStatement))) {
        qCDebug(lcDatabase) << "error" << query.lastError().text();
        return false;
    }
    query.addBindValue(deviceNumber);
    if (!query.exec() || !query.next()) {
        qCDebug(lcDatabase) << "error" << query.lastError().text();
        return false;
    }
    QStringList values;
    const int columns = query.record().count();
    for (int i = 0; i < qMax(columns, RowColumns); ++i)
        values << (i < columns ? query.value(i).toString() : QString());
    qCDebug(lcSecrets) << "find data:" << values.mid(0, LoggedColumns);
    if (row)
        *row = values;
    return true;
}
