#include "mqttdatabase.h"

#include "speakerlog.h"

#include <QLoggingCategory>
#include <QVector>

#include <sqlite3.h>

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "speaker.harrowgate.database", QtInfoMsg)

const char LookupStatement[] = "SELECT * FROM MQTT WHERE QRcode = ?;";
constexpr int LoggedColumns = 5;
// A file replaced again while it is being opened is opened again, a few
// times at most: fenwright renames once per run.
constexpr int OpenAttempts = 3;

MqttRowValues::Type storedType(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_TEXT:
        return MqttRowValues::Type::Text;
    case SQLITE_INTEGER:
        return MqttRowValues::Type::Integer;
    case SQLITE_FLOAT:
        return MqttRowValues::Type::Real;
    case SQLITE_BLOB:
        return MqttRowValues::Type::Blob;
    default:
        return MqttRowValues::Type::Null;
    }
}

} // namespace

MqttDatabase::~MqttDatabase()
{
    closeFile();
}

bool MqttDatabase::open(const QString &fileName)
{
    close();
    if (fileName.isEmpty()) {
        m_lastError = QStringLiteral("no file chosen");
    } else {
        m_fileName = fileName;
        if (openFile()) {
            m_lastError.clear();
            qCDebug(lcDatabase) << "Succeed to connect database.";
            return true;
        }
        m_fileName.clear();
    }
    qCDebug(lcDatabase) << "Error: Failed to connect database." << m_lastError;
    return false;
}

void MqttDatabase::close()
{
    closeFile();
    m_fileName.clear();
}

void MqttDatabase::closeFile()
{
    sqlite3_finalize(m_lookup);
    m_lookup = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_identity = FileIdentity();
}

bool MqttDatabase::openFile()
{
    closeFile();
    // SQLite takes file names as UTF-8 on every platform.
    const QByteArray name = m_fileName.toUtf8();
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        const FileIdentity before = FileIdentity::of(m_fileName);
        if (!before.isValid()) {
            m_lastError = QStringLiteral("no such file");
            return false;
        }
        // Read-only: a missing file is an error instead of a new empty
        // database, and a file chosen by mistake is never changed.
        const int rc = sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            m_lastError = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            closeFile();
            return false;
        }
        // The file is open now; the name still standing for the same file
        // afterwards makes it the one opened.
        if (FileIdentity::of(m_fileName) == before) {
            m_identity = before;
            return true;
        }
        closeFile();
    }
    m_lastError = QStringLiteral("the file keeps being replaced");
    return false;
}

MqttDatabase::Lookup MqttDatabase::find(const QString &deviceNumber)
{
    Lookup result;
    if (m_fileName.isEmpty()) {
        qCDebug(lcDatabase) << "error";
        return result;
    }
    // One stat per lookup: a row comes only from the file under the name.
    const FileIdentity now = FileIdentity::of(m_fileName);
    if (!now.isValid()) {
        qCDebug(lcDatabase) << "error: the database file is gone";
        closeFile();
        return result;
    }
    if (!m_db || now != m_identity) {
        qCDebug(lcDatabase) << "the database file was replaced; reading the new one";
        if (!openFile()) {
            qCDebug(lcDatabase) << "error" << m_lastError;
            return result;
        }
        result.reloaded = true;
    }
    if (!m_lookup &&
        sqlite3_prepare_v2(m_db, LookupStatement, -1, &m_lookup, nullptr) != SQLITE_OK) {
        qCDebug(lcDatabase) << "error" << sqlite3_errmsg(m_db);
        sqlite3_finalize(m_lookup);
        m_lookup = nullptr;
        return result;
    }
    const QByteArray number = deviceNumber.toUtf8();
    sqlite3_bind_text(m_lookup, 1, number.constData(), number.size(), SQLITE_STATIC);
    const int rc = sqlite3_step(m_lookup);
    if (rc == SQLITE_ROW)
        readRow(&result);
    else
        qCDebug(lcDatabase) << "error" << (rc == SQLITE_DONE ? "" : sqlite3_errmsg(m_db));
    sqlite3_reset(m_lookup);
    sqlite3_clear_bindings(m_lookup);
    return result;
}

bool MqttDatabase::readRow(Lookup *result)
{
    const int columns = qMin(sqlite3_column_count(m_lookup), RowColumns);
    QVector<MqttRowValues::Stored> stored(columns);
    for (int i = 0; i < columns; ++i) {
        MqttRowValues::Stored &value = stored[i];
        value.type = storedType(sqlite3_column_type(m_lookup, i));
        if (value.type == MqttRowValues::Type::Text) {
            // Text first, then its size, as SQLite asks.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_lookup, i));
            value.bytes = QByteArray(text, sqlite3_column_bytes(m_lookup, i));
        }
    }
    QStringList values;
    const int refused = MqttRowValues::toTexts(stored, &values, &result->refusal);
    if (refused >= 0) {
        result->outcome = Outcome::Refused;
        result->column = QString::fromUtf8(sqlite3_column_name(m_lookup, refused));
        qCDebug(lcDatabase) << "refused: column" << result->column << "holds no text of its own"
                            << int(stored.at(refused).type);
        return false;
    }
    while (values.size() < RowColumns)
        values << QString();
    qCDebug(lcSecrets) << "find data:" << values.mid(0, LoggedColumns);
    result->outcome = Outcome::Found;
    result->row = values;
    return true;
}

bool MqttDatabase::lookup(const QString &deviceNumber, QStringList *row)
{
    Lookup found = find(deviceNumber);
    if (found.outcome != Outcome::Found)
        return false;
    if (row)
        *row = found.row;
    return true;
}
