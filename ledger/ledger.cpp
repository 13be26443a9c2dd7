/*
 * Keeps the production table and its two plpgsql functions at the schema version the program
 * expects, and turns each ledger call into one statement whose text answer becomes an outcome.
 * init() replays the Migrations array from the stored version under an advisory transaction lock,
 * creating the table and functions the other calls use. beginClaim() and store() both go through
 * claim(), which calls ledger_claim, the first inside a transaction the caller ends with commit()
 * or rollback(); renumber() calls ledger_renumber. Times travel as text in TimeFormat, and the
 * answer rows of claims, renumberings and duplicates carry number, module, station and time side
 * by side for holderFrom().
 */
#include "ledger.h"

#include <QLoggingCategory>

namespace {
// Enabled from QtInfoMsg up, so the qCDebug line after an upgrade stays silent unless the
// category's debug output is switched on.
Q_LOGGING_CATEGORY(lcLedger, "speaker.ledger", QtInfoMsg)

const char TimeFormat[] = "yyyy-MM-dd HH:mm:ss";
// Any fixed number: serialises schema changes between stations.
const char SchemaLock[] = "SELECT pg_advisory_xact_lock(7240531)";

// Each step takes the schema from the version before it to its own.
const char *const Migrations[] = {
    // 1: the production rows and the claim.
    R"sql(
CREATE TABLE production (
    id bigserial PRIMARY KEY,
    record_key text NOT NULL UNIQUE,
    device_number text NOT NULL,
    module_kind text NOT NULL CHECK (module_kind IN ('imei', 'mac')),
    module_id text NOT NULL,
    iccid text NOT NULL DEFAULT '',
    imsi text NOT NULL DEFAULT '',
    tool text NOT NULL,
    station text NOT NULL,
    produced_at timestamp(0) NOT NULL,
    stored_at timestamptz NOT NULL DEFAULT now(),
    outcome text NOT NULL CHECK (outcome IN ('produced', 'repeated', 'duplicate', 'renumbered')),
    current boolean NOT NULL
);
CREATE UNIQUE INDEX production_current_number ON production (device_number) WHERE current;
CREATE UNIQUE INDEX production_current_module ON production (module_kind, module_id) WHERE current;
CREATE INDEX production_number ON production (device_number);
CREATE INDEX production_module ON production (module_kind, module_id);
CREATE INDEX production_day ON production (produced_at);

-- The claim of one record: the number and module become each other's when
-- both are free; the same pair again is a repeat; otherwise the holder is
-- returned, and the record kept as a duplicate when keep_duplicate.
CREATE FUNCTION ledger_claim(p_key text, p_number text, p_kind text, p_module text,
                             p_iccid text, p_imsi text, p_tool text, p_station text,
                             p_at timestamp, keep_duplicate boolean)
RETURNS TABLE (outcome text, number text, module text, station text, at timestamp)
LANGUAGE plpgsql AS $fn$
DECLARE
    held record;
    verdict text;
BEGIN
    FOR attempt IN 1..5 LOOP
        IF EXISTS (SELECT 1 FROM production p WHERE p.record_key = p_key) THEN
            RETURN QUERY SELECT 'recorded'::text, NULL::text, NULL::text, NULL::text, NULL::timestamp;
            RETURN;
        END IF;
        -- Waits for a claim of the same number or module in flight on
        -- another station, then either wins or finds the holder.
        INSERT INTO production (record_key, device_number, module_kind, module_id, iccid, imsi,
                                tool, station, produced_at, outcome, current)
        VALUES (p_key, p_number, p_kind, p_module, p_iccid, p_imsi, p_tool, p_station, p_at,
                'produced', true)
        ON CONFLICT DO NOTHING;
        IF FOUND THEN
            RETURN QUERY SELECT 'claimed'::text, NULL::text, NULL::text, NULL::text, NULL::timestamp;
            RETURN;
        END IF;
        CONTINUE WHEN EXISTS (SELECT 1 FROM production p WHERE p.record_key = p_key);

        SELECT p.device_number, p.module_id, p.station, p.produced_at INTO held
          FROM production p
         WHERE p.current AND p.device_number = p_number
           AND p.module_kind = p_kind AND p.module_id = p_module;
        IF FOUND THEN
            verdict := 'repeated';
        ELSE
            SELECT p.device_number, p.module_id, p.station, p.produced_at INTO held
              FROM production p WHERE p.current AND p.device_number = p_number;
            IF FOUND THEN
                verdict := 'number_taken';
            ELSE
                SELECT p.device_number, p.module_id, p.station, p.produced_at INTO held
                  FROM production p
                 WHERE p.current AND p.module_kind = p_kind AND p.module_id = p_module;
                IF FOUND THEN
                    verdict := 'module_numbered';
                END IF;
            END IF;
        END IF;
        -- The holder's claim was rolled back in the meantime: try again.
        CONTINUE WHEN verdict IS NULL;

        IF verdict = 'repeated' OR keep_duplicate THEN
            INSERT INTO production (record_key, device_number, module_kind, module_id, iccid,
                                    imsi, tool, station, produced_at, outcome, current)
            VALUES (p_key, p_number, p_kind, p_module, p_iccid, p_imsi, p_tool, p_station, p_at,
                    CASE WHEN verdict = 'repeated' THEN 'repeated' ELSE 'duplicate' END, false)
            ON CONFLICT (record_key) DO NOTHING;
        END IF;
        RETURN QUERY SELECT verdict, held.device_number, held.module_id, held.station,
                            held.produced_at;
        RETURN;
    END LOOP;
    RAISE EXCEPTION 'claim of % did not settle', p_number;
END
$fn$;
)sql",
    // 2: a module deliberately given another number (a wrong label found
    // after the fact): its rows so far stop being current, a row of the new
    // number takes their place, and the earlier numbers no longer count as
    // held by it.
    R"sql(
CREATE FUNCTION ledger_renumber(p_key text, p_kind text, p_module text, p_number text,
                                p_tool text, p_station text, p_at timestamp)
RETURNS TABLE (outcome text, number text, module text, station text, at timestamp)
LANGUAGE plpgsql AS $fn$
DECLARE
    held record;
    old record;
BEGIN
    SELECT p.device_number, p.module_id, p.station, p.produced_at, p.iccid, p.imsi INTO old
      FROM production p
     WHERE p.current AND p.module_kind = p_kind AND p.module_id = p_module
     FOR UPDATE;
    IF NOT FOUND THEN
        RETURN QUERY SELECT 'unknown_module'::text, NULL::text, NULL::text, NULL::text,
                            NULL::timestamp;
        RETURN;
    END IF;
    IF old.device_number = p_number THEN
        RETURN QUERY SELECT 'unchanged'::text, old.device_number, old.module_id, old.station,
                            old.produced_at;
        RETURN;
    END IF;
    SELECT p.device_number, p.module_id, p.station, p.produced_at INTO held
      FROM production p WHERE p.current AND p.device_number = p_number;
    IF FOUND THEN
        RETURN QUERY SELECT 'number_taken'::text, held.device_number, held.module_id,
                            held.station, held.produced_at;
        RETURN;
    END IF;
    UPDATE production p SET current = false
     WHERE p.current AND p.module_kind = p_kind AND p.module_id = p_module;
    INSERT INTO production (record_key, device_number, module_kind, module_id, iccid, imsi,
                            tool, station, produced_at, outcome, current)
    VALUES (p_key, p_number, p_kind, p_module, old.iccid, old.imsi, p_tool, p_station, p_at,
            'renumbered', true);
    RETURN QUERY SELECT 'renumbered'::text, old.device_number, old.module_id, old.station,
                        old.produced_at;
END
$fn$;
)sql",
};
// Counts the migration strings; the static_assert below fails the build when it and SchemaVersion
// differ, because init() indexes Migrations by the stored version (Migrations[v] takes version v
// to v + 1) and would otherwise read past the array or leave a version without its step.
constexpr int MigrationCount = int(sizeof(Migrations) / sizeof(Migrations[0]));
static_assert(MigrationCount == Ledger::SchemaVersion, "one migration per schema version");

// Reads four consecutive columns from first on as number, module, station and time. For a claim's
// answer first is 1, after the verdict; for a duplicates row it is 2, after the kind and the group
// value. Columns that came back NULL (the verdicts claimed, recorded, unknown_module) give null
// strings and an invalid time, so the holder is empty.
LedgerHolder holderFrom(const QStringList &row, int first)
{
    LedgerHolder h;
    h.deviceNumber = row.value(first);
    h.moduleId = row.value(first + 1);
    h.station = row.value(first + 2);
    h.producedAt = QDateTime::fromString(row.value(first + 3), QLatin1String(TimeFormat));
    return h;
}

// An absent value (a WiFi module's ICCID) is stored as empty text.
QString text(const QString &value)
{
    // exec() sends a null QString as SQL NULL, which the production table's NOT NULL columns
    // refuse; a non-null empty string goes out as '' instead, the same default the iccid and imsi
    // columns use.
    return value.isNull() ? QStringLiteral("") : value;
}

// error is optional throughout: a null pointer drops the message.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// Asks first whether the table exists at all, so a fresh database answers 0 instead of a failed
// query; a table that exists but is empty yields max() NULL, which toInt() also reads as 0.
int Ledger::schemaVersion(QString *error)
{
    const auto exists = m_db->exec(
        QStringLiteral("SELECT to_regclass('ledger_schema') IS NOT NULL"), {}, StatementMs);
    if (!exists.ok || exists.rows.isEmpty()) {
        setError(error, exists.error);
        return -1;
    }
    // Booleans arrive in PostgreSQL's text form, 't' or 'f'.
    if (exists.rows.first().value(0) != QLatin1String("t"))
        return 0;
    const auto v =
        m_db->exec(QStringLiteral("SELECT max(version) FROM ledger_schema"), {}, StatementMs);
    if (!v.ok || v.rows.isEmpty()) {
        setError(error, v.error);
        return -1;
    }
    return v.rows.first().value(0).toInt();
}

// Returns at once when the stored version matches, without a transaction; otherwise upgrades in
// one transaction, so a failed step leaves the schema as it was, PostgreSQL's DDL being
// transactional. Example: a new database read as 0 runs Migrations[0], records 1, runs
// Migrations[1], records 2, then commits.
bool Ledger::init(QString *error)
{
    const int found = schemaVersion(error);
    if (found < 0)
        return false;
    if (found == SchemaVersion)
        return true;
    if (found > SchemaVersion) {
        setError(error, QStringLiteral("the ledger's schema is version %1, newer than this "
                                       "program's %2: update the program")
                            .arg(found)
                            .arg(SchemaVersion));
        return false;
    }
    // Each step gets 30 s instead of the statement time-out, since a step may wait on the lock
    // another station holds for its whole upgrade.
    auto step = [&](const QString &sql) {
        const auto r = m_db->exec(sql, {}, 30000);
        if (!r.ok)
            setError(error, r.error);
        return r.ok;
    };
    // A failed BEGIN has opened nothing, so there is nothing to roll back.
    if (!step(QStringLiteral("BEGIN")))
        return false;
    // The advisory lock is held until COMMIT or ROLLBACK, so stations upgrading at once queue here
    // and each rereads the version only after the one before it has finished.
    bool ok = step(QLatin1String(SchemaLock)) &&
              step(QStringLiteral("CREATE TABLE IF NOT EXISTS ledger_schema ("
                                  "version integer PRIMARY KEY, "
                                  "applied_at timestamptz NOT NULL DEFAULT now())"));
    int version = 0;
    if (ok) {
        // Another station may have upgraded while we waited for the lock.
        const auto v = m_db->exec(
            QStringLiteral("SELECT coalesce(max(version), 0) FROM ledger_schema"), {}, StatementMs);
        ok = v.ok && !v.rows.isEmpty();
        if (!ok)
            setError(error, v.error);
        else
            version = v.rows.first().value(0).toInt();
    }
    // The migration has no parameters and so runs as a multi-statement script; its version row is
    // written in the same transaction, so the two stand or fall together.
    while (ok && version < SchemaVersion) {
        ok = step(QString::fromUtf8(Migrations[version])) &&
             m_db->exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES ($1)"),
                        {QString::number(version + 1)}, StatementMs)
                 .ok;
        ++version;
    }
    // Reached when the reread under the lock finds a version above this program's, written by a
    // newer program after the first check.
    if (ok && version > SchemaVersion) {
        setError(error, QStringLiteral("the ledger's schema is version %1, newer than this "
                                       "program's %2: update the program")
                            .arg(version)
                            .arg(SchemaVersion));
        ok = false;
    }
    if (!ok) {
        // Undoes every migration run so far and releases the lock; its own result is not checked
        // since error already holds the reason.
        m_db->exec(QStringLiteral("ROLLBACK"), {}, StatementMs);
        return false;
    }
    if (!step(QStringLiteral("COMMIT")))
        return false;
    qCDebug(lcLedger) << "ledger schema now version" << SchemaVersion;
    return true;
}

// ledger_claim answers with one row. A key already present answers recorded. Otherwise it inserts
// a current row, the two partial unique indexes deciding; an insert blocked by another station's
// uncommitted claim of the same number or module waits for that transaction. When the insert is
// refused, current rows are searched: same number and module is repeated, same number is
// number_taken, same module is module_numbered; a repeat, or with keepDuplicate any conflict, is
// also kept as a non-current row. After five unsettled tries it raises an exception.
Ledger::Claim Ledger::claim(const LedgerRecord &record, bool keepDuplicate)
{
    Claim c;
    // Parameters follow the function's signature; the boolean goes as text for the server to
    // convert, and the time is sent to the second, as the timestamp(0) column stores it.
    const auto r = m_db->exec(
        QStringLiteral("SELECT outcome, number, module, station, "
                       "to_char(at, 'YYYY-MM-DD HH24:MI:SS') "
                       "FROM ledger_claim($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"),
        {record.key(), text(record.deviceNumber), LedgerRecord::moduleName(record.module),
         text(record.moduleId), text(record.iccid), text(record.imsi), text(record.tool),
         text(record.station), record.producedAt.toString(QLatin1String(TimeFormat)),
         keepDuplicate ? QStringLiteral("true") : QStringLiteral("false")},
        m_timeoutMs);
    // Failed with a message even when the server gave none, for example an empty result.
    if (!r.ok || r.rows.isEmpty()) {
        c.error = r.error.isEmpty() ? QStringLiteral("no answer to the claim") : r.error;
        return c;
    }
    const QStringList &row = r.rows.first();
    const QString verdict = row.value(0);
    // Read for every verdict; for claimed and recorded it stays empty. Example: this station
    // claims number N for module M2 while another station holds N with M1: the verdict is
    // number_taken and holder carries N, M1, that station and its time.
    c.holder = holderFrom(row, 1);
    // Any other verdict leaves outcome Failed with an error, so accepted() is false for it.
    if (verdict == QLatin1String("claimed"))
        c.outcome = Outcome::Claimed;
    else if (verdict == QLatin1String("recorded"))
        c.outcome = Outcome::AlreadyRecorded;
    else if (verdict == QLatin1String("repeated"))
        c.outcome = Outcome::Repeated;
    else if (verdict == QLatin1String("number_taken"))
        c.outcome = Outcome::NumberTaken;
    else if (verdict == QLatin1String("module_numbered"))
        c.outcome = Outcome::ModuleNumbered;
    else
        c.error = QStringLiteral("unknown claim outcome %1").arg(verdict);
    return c;
}

// The caller ends the transaction only when accepted() is true (Claimed, Repeated,
// AlreadyRecorded): every other outcome, Failed included, is rolled back here, so the caller is
// not left with an open or aborted transaction. Conflicts leave no row, since duplicates are not
// kept.
Ledger::Claim Ledger::beginClaim(const LedgerRecord &record)
{
    // A BEGIN that fails leaves no transaction, so it is reported as Failed without a rollback.
    const auto begin = m_db->exec(QStringLiteral("BEGIN"), {}, m_timeoutMs);
    if (!begin.ok) {
        Claim c;
        c.error = begin.error;
        return c;
    }
    const Claim c = claim(record, false);
    // A Repeated claim has inserted its non-current row in this transaction; committing keeps it.
    if (!c.accepted())
        rollback();
    return c;
}

// Makes the claimed row visible to other stations and lets claims of theirs that waited on the
// same number or module go on to find it.
bool Ledger::commit(QString *error)
{
    const auto r = m_db->exec(QStringLiteral("COMMIT"), {}, m_timeoutMs);
    if (!r.ok)
        setError(error, r.error);
    return r.ok;
}

// exec() closes the connection on transport failures and time-outs, and the server ends a
// transaction whose connection is gone, so there is nothing to roll back once it is closed.
void Ledger::rollback()
{
    if (m_db->isOpen())
        m_db->exec(QStringLiteral("ROLLBACK"), {}, m_timeoutMs);
}

// No BEGIN here: outside a caller's transaction the call commits on its own, and keepDuplicate
// stores a conflicting record as a non-current duplicate row, so the record is kept whatever the
// outcome except Failed.
Ledger::Claim Ledger::store(const LedgerRecord &record)
{
    return claim(record, true);
}

// ledger_renumber locks the module's current rows, then answers unknown_module when it has none,
// unchanged when they already carry number, number_taken when a current row holds number, and
// otherwise marks them non-current and inserts a current renumbered row under number that carries
// the old ICCID and IMSI.
Ledger::Renumbering Ledger::renumber(LedgerRecord::Module module, const QString &moduleId,
                                     const QString &number, const QString &station,
                                     const QDateTime &when)
{
    Renumbering result;
    // The event's fields give the renumbering row its record key through LedgerRecord::key(), with
    // the tool name renumber.
    LedgerRecord event;
    event.deviceNumber = number;
    event.module = module;
    event.moduleId = moduleId;
    event.station = station;
    event.tool = QStringLiteral("renumber");
    event.producedAt = when;
    const auto r =
        m_db->exec(QStringLiteral("SELECT outcome, number, module, station, "
                                  "to_char(at, 'YYYY-MM-DD HH24:MI:SS') "
                                  "FROM ledger_renumber($1, $2, $3, $4, $5, $6, $7)"),
                   {event.key(), LedgerRecord::moduleName(module), text(moduleId), text(number),
                    event.tool, text(station), when.toString(QLatin1String(TimeFormat))},
                   m_timeoutMs);
    if (!r.ok || r.rows.isEmpty()) {
        result.error = r.error.isEmpty() ? QStringLiteral("no answer to the renumbering") : r.error;
        return result;
    }
    const QString verdict = r.rows.first().value(0);
    // For UnknownModule the function returns NULL columns, so holder stays empty.
    result.holder = holderFrom(r.rows.first(), 1);
    if (verdict == QLatin1String("renumbered"))
        result.outcome = Renumbering::Done;
    else if (verdict == QLatin1String("unchanged"))
        result.outcome = Renumbering::Unchanged;
    else if (verdict == QLatin1String("number_taken"))
        result.outcome = Renumbering::NumberTaken;
    else if (verdict == QLatin1String("unknown_module"))
        result.outcome = Renumbering::UnknownModule;
    else
        result.error = QStringLiteral("unknown renumbering outcome %1").arg(verdict);
    return result;
}

// Sends the keys as one array literal, so any number of them takes one round trip. Example: keys
// a1 and b2 with only a1 in production give {b2}. An empty list sends {} and returns an empty set
// with ok true; ok is written without a null check, so callers must pass one.
QSet<QString> Ledger::missingKeys(const QStringList &keys, bool *ok, QString *error)
{
    QSet<QString> missing;
    // Keys are hexadecimal: safe as array elements without quoting.
    const auto r = m_db->exec(
        QStringLiteral("SELECT k FROM unnest($1::text[]) AS k WHERE NOT EXISTS "
                       "(SELECT 1 FROM production p WHERE p.record_key = k)"),
        {QLatin1Char('{') + keys.join(QLatin1Char(',')) + QLatin1Char('}')}, m_timeoutMs);
    *ok = r.ok;
    if (!r.ok) {
        setError(error, r.error);
        return missing;
    }
    for (const QStringList &row : r.rows)
        missing.insert(row.value(0));
    return missing;
}

// The held CTE drops every row followed by a later renumbered row of the same module (larger id),
// so numbers a module gave up by renumbering no longer count, and keeps the earliest row of each
// number and module pair, so repeats count once. A number with two or more such pairs, or a module
// with two or more numbers, is a conflict.
QVector<Ledger::Conflict> Ledger::duplicates(QString *error, bool *ok)
{
    QVector<Conflict> out;
    // Every row that has the speaker: produced, repeated or found a
    // duplicate later; grouped by number, then by module.
    const auto r = m_db->exec(QStringLiteral(R"sql(
WITH held AS (
    SELECT DISTINCT ON (device_number, module_kind, module_id)
           device_number, module_kind, module_id, station, produced_at, id
      FROM production p
     WHERE NOT EXISTS (SELECT 1 FROM production r
                        WHERE r.outcome = 'renumbered' AND r.module_kind = p.module_kind
                          AND r.module_id = p.module_id AND r.id > p.id)
     ORDER BY device_number, module_kind, module_id, produced_at, id
)
SELECT 'number', device_number, device_number, module_id, station,
       to_char(produced_at, 'YYYY-MM-DD HH24:MI:SS')
  FROM held
 WHERE device_number IN (SELECT device_number FROM held GROUP BY device_number
                          HAVING count(*) > 1)
UNION ALL
SELECT 'module', module_id, device_number, module_id, station,
       to_char(produced_at, 'YYYY-MM-DD HH24:MI:SS')
  FROM (SELECT DISTINCT ON (module_kind, module_id, device_number) *
          FROM held ORDER BY module_kind, module_id, device_number, produced_at) m
 WHERE (module_kind, module_id) IN (SELECT module_kind, module_id FROM held
                                     GROUP BY module_kind, module_id HAVING count(*) > 1)
 ORDER BY 1 DESC, 2, 6, 5
)sql"),
                              {}, 30000);
    if (ok)
        *ok = r.ok;
    if (!r.ok) {
        setError(error, r.error);
        return out;
    }
    // ORDER BY 1 DESC puts number groups before module groups and keeps each group's rows
    // adjacent, which the grouping here relies on. Example: N held by M1 at station A and kept as
    // a duplicate for M2 at station B gives two number rows for N and one Conflict{Number, N} with
    // both holders, earlier first.
    for (const QStringList &row : r.rows) {
        const Conflict::Kind kind = row.value(0) == QLatin1String("number")
                                        ? Conflict::Kind::Number
                                        : Conflict::Kind::Module;
        // Starts a new conflict whenever the kind or the group value changes from the row before.
        if (out.isEmpty() || out.last().kind != kind || out.last().value != row.value(1))
            out.append(Conflict{kind, row.value(1), {}});
        // Columns from 2 on are the holder; column 1 is only the group value.
        out.last().holders.append(holderFrom(row, 2));
    }
    return out;
}

// Lists every row of the day, current or not and of every outcome, as $1::date + 1 is the next
// day's midnight; rows with the same time keep insertion order through id.
QVector<Ledger::DayRow> Ledger::day(const QDate &date, QString *error, bool *ok)
{
    QVector<DayRow> out;
    const auto r = m_db->exec(
        QStringLiteral("SELECT device_number, module_kind, module_id, iccid, imsi, tool, station, "
                       "to_char(produced_at, 'YYYY-MM-DD HH24:MI:SS'), outcome "
                       "FROM production WHERE produced_at >= $1::date "
                       "AND produced_at < $1::date + 1 ORDER BY produced_at, id"),
        {date.toString(Qt::ISODate)}, 30000);
    if (ok)
        *ok = r.ok;
    if (!r.ok) {
        setError(error, r.error);
        return out;
    }
    for (const QStringList &row : r.rows) {
        DayRow d;
        d.record.deviceNumber = row.value(0);
        // Only mac and imei pass the table's check, so anything not mac is read as an IMEI module.
        d.record.module = row.value(1) == QLatin1String("mac") ? LedgerRecord::Module::Mac
                                                               : LedgerRecord::Module::Imei;
        d.record.moduleId = row.value(2);
        d.record.iccid = row.value(3);
        d.record.imsi = row.value(4);
        d.record.tool = row.value(5);
        d.record.station = row.value(6);
        d.record.producedAt = QDateTime::fromString(row.value(7), QLatin1String(TimeFormat));
        d.outcome = row.value(8);
        out.append(d);
    }
    return out;
}
