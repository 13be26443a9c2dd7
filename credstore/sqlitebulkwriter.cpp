#include "sqlitebulkwriter.h"

#include <sqlite3.h>

SqliteBulkWriter::~SqliteBulkWriter()
{
    close();
}

bool SqliteBulkWriter::fail(const char *what)
{
    const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    m_error = why.isEmpty() ? QString::fromUtf8(what)
                            : QString::fromUtf8(what) + QStringLiteral(": ") + why;
    return false;
}

bool SqliteBulkWriter::open(const QString &path)
{
    close();
    // SQLite takes file names as UTF-8 on every platform.
    const QByteArray name = path.toUtf8();
    // The connection is used by one thread at a time (a writer may hand it
    // from one thread to another, never share it): no mutex on every call.
    const int rc =
        sqlite3_open_v2(name.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Even a failed open may leave a handle that holds the message.
        m_error = QStringLiteral("cannot open the database: ") +
                  QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool SqliteBulkWriter::exec(const char *sql)
{
    if (!m_db) {
        m_error = QStringLiteral("the database is not open");
        return false;
    }
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("statement failed");
    return true;
}

bool SqliteBulkWriter::begin()
{
    if (!exec("BEGIN"))
        return false;
    m_inTransaction = true;
    return true;
}

bool SqliteBulkWriter::commit()
{
    // Rows written and not yet stepped to their end would keep the
    // statement active; reset it so that COMMIT sees no pending write.
    if (m_insert)
        sqlite3_reset(m_insert);
    if (!exec("COMMIT"))
        return false;
    m_inTransaction = false;
    return true;
}

void SqliteBulkWriter::rollback()
{
    if (m_db && m_inTransaction) {
        if (m_insert)
            sqlite3_reset(m_insert);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_inTransaction = false;
}

bool SqliteBulkWriter::prepare(const char *sql)
{
    if (!m_db) {
        m_error = QStringLiteral("the database is not open");
        return false;
    }
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_insert, nullptr) != SQLITE_OK)
        return fail("cannot prepare the insert");
    return true;
}

bool SqliteBulkWriter::bind(int index, const char *utf8, int size)
{
    if (!m_insert) {
        m_error = QStringLiteral("no statement is prepared");
        return false;
    }
    // SQLite binds a null pointer as NULL. The caller keeps the bytes
    // until the row is written, so SQLite need not copy them.
    if (!utf8) {
        utf8 = "";
        size = 0;
    }
    if (sqlite3_bind_text(m_insert, index + 1, utf8, size, SQLITE_STATIC) != SQLITE_OK)
        return fail("cannot bind a value");
    return true;
}

bool SqliteBulkWriter::insert()
{
    if (!m_insert) {
        m_error = QStringLiteral("no statement is prepared");
        return false;
    }
    const int rc = sqlite3_step(m_insert);
    // The message is the connection's; take it before reset() may change it.
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        fail("cannot insert a row");
    // The bound values stay bound: every row binds all of its own.
    sqlite3_reset(m_insert);
    return ok;
}

void SqliteBulkWriter::close()
{
    rollback();
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}
