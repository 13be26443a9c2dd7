#pragma once

#include "ledgerconnection.h"
#include "ledgerrecord.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The line's production ledger on its PostgreSQL server: one row per record
// line of every station. Which module holds which number is the database's
// to decide (unique indexes over the current assignments), so two stations
// claiming one number at the same moment cannot both succeed.
class Ledger
{
public:
    // The schema this program reads and writes; init() brings an older one
    // up to it.
    static constexpr int SchemaVersion = 2;

    enum class Outcome
    {
        // The number and module are now each other's.
        Claimed,
        // The same module given the same number again (a repeated set).
        Repeated,
        // This very record is in the ledger already (sent before).
        AlreadyRecorded,
        // The number belongs to another module (holder says which).
        NumberTaken,
        // The module holds another number (holder says which).
        ModuleNumbered,
        // Not answered: the server, the connection or the schema failed.
        Failed
    };
    struct Claim
    {
        Outcome outcome = Outcome::Failed;
        LedgerHolder holder;
        QString error;
        bool accepted() const
        {
            return outcome == Outcome::Claimed || outcome == Outcome::Repeated ||
                   outcome == Outcome::AlreadyRecorded;
        }
        bool duplicate() const
        {
            return outcome == Outcome::NumberTaken || outcome == Outcome::ModuleNumbered;
        }
    };

    // A number held by more than one module, or a module holding more than
    // one number: every row involved.
    struct Conflict
    {
        enum class Kind
        {
            Number,
            Module
        } kind;
        QString value;
        QVector<LedgerHolder> holders;
    };

    struct DayRow
    {
        LedgerRecord record;
        QString outcome;
    };

    explicit Ledger(LedgerConnection *connection) : m_db(connection) {}

    // Creates the schema or upgrades it to SchemaVersion; safe when several
    // stations do it at once. False when the server's schema is newer than
    // this program knows, or the server refuses.
    bool init(QString *error = nullptr);
    // The server's schema version, 0 when there is none, -1 on failure.
    int schemaVersion(QString *error = nullptr);

    // A station's claim, inside a transaction the caller then ends with
    // commit() (once its own record line is written) or rollback(): nothing
    // is visible to other stations before the commit, and a station that
    // dies before it leaves no row.
    Claim beginClaim(const LedgerRecord &record);
    bool commit(QString *error = nullptr);
    void rollback();

    // A record that is already a fact (a station's file sent after an
    // outage, an import): stored in its own transaction even when it
    // conflicts, then as a duplicate that duplicates() lists.
    Claim store(const LedgerRecord &record);

    // A module deliberately given another number (its label was wrong): the
    // earlier number is released, the event recorded. holder: the module's
    // row before (Done, Unchanged) or the new number's holder (NumberTaken).
    struct Renumbering
    {
        enum Outcome
        {
            Done,
            Unchanged,
            NumberTaken,
            UnknownModule,
            Failed
        } outcome = Failed;
        LedgerHolder holder;
        QString error;
    };
    Renumbering renumber(LedgerRecord::Module module, const QString &moduleId,
                         const QString &number, const QString &station, const QDateTime &when);

    // Of these record keys, the ones the ledger does not hold.
    QSet<QString> missingKeys(const QStringList &keys, bool *ok, QString *error = nullptr);

    QVector<Conflict> duplicates(QString *error = nullptr, bool *ok = nullptr);
    QVector<DayRow> day(const QDate &date, QString *error = nullptr, bool *ok = nullptr);

    // Per-statement time-out, ms: StatementMs unless set.
    static constexpr int StatementMs = 3000;
    void setTimeout(int ms) { m_timeoutMs = ms; }

private:
    Claim claim(const LedgerRecord &record, bool keepDuplicate);

    LedgerConnection *m_db;
    int m_timeoutMs = StatementMs;
};
