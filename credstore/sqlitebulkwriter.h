#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// Many rows into one table of a new SQLite file through SQLite's C API: one
// connection, one prepared statement, values bound straight from the UTF-8
// bytes the caller holds, all inside one transaction. Qt's SQLite driver may
// carry its own copy of SQLite (Windows builds), so the file must be closed
// here before a Qt connection opens it; the destructor closes it, rolling
// back what was not committed.
class SqliteBulkWriter
{
public:
    SqliteBulkWriter() = default;
    ~SqliteBulkWriter();

    SqliteBulkWriter(const SqliteBulkWriter &) = delete;
    SqliteBulkWriter &operator=(const SqliteBulkWriter &) = delete;

    // Opens (creating it if need be) the file at path for reading and writing.
    bool open(const QString &path);
    bool isOpen() const { return m_db != nullptr; }
    // One or more statements without results (CREATE, PRAGMA).
    bool exec(const char *sql);
    bool begin();
    bool commit();
    void rollback();

    // The statement every insert() runs, with positional parameters.
    bool prepare(const char *sql);
    // Binds text to parameter index (from 0) for the next insert(); the
    // bytes must stay valid until then, and each insert() needs every
    // parameter bound afresh. A null pointer is an empty text, never NULL.
    bool bind(int index, const char *utf8, int size);
    bool bind(int index, const QByteArray &utf8)
    {
        return bind(index, utf8.constData(), utf8.size());
    }
    // Runs the statement with the values bound since the last insert().
    bool insert();

    // Finalises the statement and closes the file; rolls back an open
    // transaction first.
    void close();

    // What went wrong in the last call that failed.
    QString errorString() const { return m_error; }

private:
    bool fail(const char *what);

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    bool m_inTransaction = false;
    QString m_error;
};
