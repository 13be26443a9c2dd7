#pragma once

#include "pqlibrary.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One connection to the ledger's PostgreSQL server. Every call waits at most
// its time-out and then gives up (the connection is dropped), so a server
// that stops answering can delay a station by that much and never hang it.
// The connection string is libpq's: "key=value" pairs or a
// "postgresql://" URI; libpq's PG… environment variables and password file
// apply.
class LedgerConnection
{
public:
    struct Result
    {
        bool ok = false;
        // The server's SQLSTATE when it refused the statement ("23505" a
        // unique violation); empty when the connection failed.
        QString sqlState;
        QString error;
        QVector<QStringList> rows;
        // A NULL value reads as an empty string; nulls[row][column] tells.
        QVector<QVector<bool>> nulls;
    };

    LedgerConnection() = default;
    ~LedgerConnection();
    LedgerConnection(const LedgerConnection &) = delete;
    LedgerConnection &operator=(const LedgerConnection &) = delete;

    // Connects within timeoutMs. False, with a reason in error (the password
    // never in it), when the library is missing, the string is malformed or
    // the server cannot be reached.
    bool open(const QString &conninfo, int timeoutMs, QString *error = nullptr);
    bool isOpen() const { return m_conn != nullptr && m_ready; }

    // The same without waiting, for a program that must not stop while the
    // server is away: startOpen() begins (false at once when the library or
    // the string is wrong), then pollOpen() is called until it says Open or
    // Failed; it never blocks.
    enum class Progress
    {
        Pending,
        Open,
        Failed
    };
    bool startOpen(const QString &conninfo, QString *error = nullptr);
    Progress pollOpen(QString *error = nullptr);

    // The connection's socket while open (-1 otherwise): readable when the
    // server says something unasked, or goes away.
    int socket() const;
    // Reads what the server sent unasked (a notice, its goodbye); false, with
    // the connection closed, when it has gone.
    bool stillOpen(QString *error = nullptr);
    void close();

    // Runs one statement with $1… parameters (as text; a null QString is
    // NULL). A statement that does not finish within timeoutMs drops the
    // connection.
    Result exec(const QString &sql, const QStringList &params = {}, int timeoutMs = 5000);

    // The connection string with its password replaced by "***", for logs
    // and windows; empty when it cannot be parsed (error says why).
    static QString redacted(const QString &conninfo, QString *error = nullptr);
    // Whether the string is one libpq can parse (error says why not).
    static bool parses(const QString &conninfo, QString *error = nullptr);

private:
    bool waitSocket(bool forWrite, qint64 deadline);

    const Pq::Api *m_pq = nullptr;
    Pq::Conn *m_conn = nullptr;
    bool m_ready = false;
    int m_pollState = 0;
};
