#include "mqttdatabase.h"

#include "speakerlog.h"

#include <QLoggingCategory>
#include <QVector>

#include <sqlite3.h>

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "speaker.harrowgate.database", QtInfoMsg)

const char LookupStatement[] = "SELECT * FROM MQTT WHERE QRcode = ?;";
// Table names are not case-sensitive in SQLite: "FROM MQTT" reads a table
// called "mqtt" too, so the check asks the same way.
const char TableStatement[] =
    "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name = 'MQTT' "
    "COLLATE NOCASE;";
const char ColumnsStatement[] = "SELECT * FROM MQTT LIMIT 0;";
const char CountStatement[] = "SELECT count(*) FROM MQTT;";
constexpr int LoggedColumns = 5;
// A file replaced again while it is being opened is opened again, a few
// times at most: fenwright renames once per run.
constexpr int OpenAttempts = 3;
// How long a lookup waits for another program's write lock: long enough for
// a writer's commit, short enough that the window never seems to hang.
constexpr int BusyTimeoutMs = 100;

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

// One statement run to its first row (or its end); the callback reads the
// row. SQLite's result code.
template <class ReadRow> int runStatement(sqlite3 *db, const char *sql, ReadRow readRow)
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            readRow(statement);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc;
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
        m_error = Error::NotLoaded;
        m_lastError = QStringLiteral("no file chosen");
    } else {
        m_fileName = fileName;
        if (openFile()) {
            m_error = Error::None;
            m_lastError.clear();
            qCDebug(lcDatabase) << "Succeed to connect database." << m_profileCount << "rows";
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
    m_profileCount = 0;
}

void MqttDatabase::closeFile()
{
    sqlite3_finalize(m_lookup);
    m_lookup = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_identity = FileIdentity();
}

MqttDatabase::Error MqttDatabase::fail(int rc)
{
    m_lastError = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
    // The primary code: SQLITE_BUSY_SNAPSHOT is busy too.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        m_error = Error::Busy;
        break;
    case SQLITE_NOTADB:
        m_error = Error::NotDatabase;
        break;
    default:
        m_error = Error::Unreadable;
        break;
    }
    return m_error;
}

bool MqttDatabase::openFile()
{
    closeFile();
    // SQLite takes file names as UTF-8 on every platform.
    const QByteArray name = m_fileName.toUtf8();
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        const FileIdentity before = FileIdentity::of(m_fileName);
        if (!before.isValid()) {
            m_error = Error::NoFile;
            m_lastError = QStringLiteral("no such file");
            return false;
        }
        // Read-only: a missing file is an error instead of a new empty
        // database, and a file chosen by mistake is never changed.
        const int rc = sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc);
            closeFile();
            return false;
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
        // The file is open now; the name still standing for the same file
        // afterwards makes it the one opened.
        if (FileIdentity::of(m_fileName) == before) {
            m_identity = before;
            if (checkFile())
                return true;
            closeFile();
            return false;
        }
        closeFile();
    }
    m_error = Error::Unreadable;
    m_lastError = QStringLiteral("the file keeps being replaced");
    return false;
}

bool MqttDatabase::checkFile()
{
    // SQLite reads nothing when it opens a file: the first statement finds
    // out whether it is a database at all.
    qint64 tables = 0;
    int rc = runStatement(m_db, TableStatement, [&tables](sqlite3_stmt *statement) {
        tables = sqlite3_column_int64(statement, 0);
    });
    if (rc != SQLITE_OK) {
        fail(rc);
        return false;
    }
    if (tables == 0) {
        m_error = Error::NoTable;
        m_lastError = QStringLiteral("no MQTT table");
        return false;
    }

    int columns = 0;
    bool keyColumn = false;
    rc = runStatement(m_db, ColumnsStatement, [&](sqlite3_stmt *statement) {
        columns = sqlite3_column_count(statement);
        for (int i = 0; i < columns; ++i) {
            // Column names are not case-sensitive either.
            if (qstricmp(sqlite3_column_name(statement, i), KeyColumn) == 0)
                keyColumn = true;
        }
    });
    if (rc != SQLITE_OK) {
        fail(rc);
        return false;
    }
    if (!keyColumn || columns < RowColumns) {
        m_error = Error::WrongColumns;
        m_lastError = QStringLiteral("MQTT has %1 columns, %2 the key column")
                          .arg(columns)
                          .arg(QLatin1String(keyColumn ? "with" : "without"));
        return false;
    }

    rc = runStatement(m_db, CountStatement, [this](sqlite3_stmt *statement) {
        m_profileCount = sqlite3_column_int64(statement, 0);
    });
    if (rc != SQLITE_OK) {
        fail(rc);
        return false;
    }
    m_error = Error::None;
    return true;
}

MqttDatabase::Lookup MqttDatabase::find(const QString &deviceNumber)
{
    Lookup result;
    result.outcome = Outcome::Unavailable;
    if (m_fileName.isEmpty()) {
        qCDebug(lcDatabase) << "error: no database loaded";
        result.error = Error::NotLoaded;
        return result;
    }
    // One stat per lookup: a row comes only from the file under the name.
    const FileIdentity now = FileIdentity::of(m_fileName);
    if (!now.isValid()) {
        qCDebug(lcDatabase) << "error: the database file is gone";
        closeFile();
        result.error = Error::NoFile;
        return result;
    }
    if (!m_db || now != m_identity) {
        qCDebug(lcDatabase) << "the database file was replaced; reading the new one";
        // A file that fails its check stays closed, so the next lookup
        // tries it again.
        if (!openFile()) {
            qCDebug(lcDatabase) << "error" << m_lastError;
            result.error = m_error;
            return result;
        }
        result.reloaded = true;
    }
    if (!m_lookup) {
        const int rc = sqlite3_prepare_v2(m_db, LookupStatement, -1, &m_lookup, nullptr);
        if (rc != SQLITE_OK) {
            result.error = fail(rc);
            qCDebug(lcDatabase) << "error" << m_lastError;
            sqlite3_finalize(m_lookup);
            m_lookup = nullptr;
            return result;
        }
    }
    const QByteArray number = deviceNumber.toUtf8();
    sqlite3_bind_text(m_lookup, 1, number.constData(), number.size(), SQLITE_STATIC);
    const int rc = sqlite3_step(m_lookup);
    if (rc == SQLITE_ROW) {
        readRow(&result);
    } else if (rc == SQLITE_DONE) {
        qCDebug(lcDatabase) << "error";
        result.outcome = Outcome::NotFound;
    } else {
        result.error = fail(rc);
        qCDebug(lcDatabase) << "error" << m_lastError;
    }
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
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << QString::fromUtf8(sqlite3_column_name(m_lookup, i));
    while (values.size() < RowColumns)
        values << QString();
    qCDebug(lcSecrets) << "find data:" << values.mid(0, LoggedColumns);
    result->outcome = Outcome::Found;
    result->row = values;
    result->columns = names;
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
