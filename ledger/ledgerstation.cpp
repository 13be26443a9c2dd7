/*
 * Connects a station to the ledger without blocking and keeps it usable while the server is away.
 * A 20 ms poll timer drives the non-blocking connect. A single-shot retry timer restarts it after
 * each loss, and a socket notifier notices a server that goes away while idle. Each speaker is
 * checked by claim(), then closed by finish() or abandon(), which commits or rolls back the claim
 * held open in the ledger. While offline, or until the station's own record files are in the
 * ledger, the same checks run against an in-memory index of those files. After each connect,
 * syncStep() sends the files' lines the ledger lacks, one batch per event-loop turn.
 */
#include "ledgerstation.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcStation, "speaker.ledger.station", QtInfoMsg)

constexpr int PollMs = 20;

// Prefixed with the module kind, so an IMEI and a MAC with the same text do not share an entry.
QString moduleKey(LedgerRecord::Module module, const QString &id)
{
    return LedgerRecord::moduleName(module) + QLatin1Char(':') + id;
}

} // namespace

const char LedgerStation::SettingsFile[] = "ledger.ini";

// SPEAKER_LEDGER overrides the ini file's connection entirely. When it is set, the ini file's
// station is not read either. The station then falls back to SPEAKER_STATION and finally to the
// host name.
LedgerStation::Settings LedgerStation::Settings::fromEnvironment()
{
    Settings s;
    if (qEnvironmentVariableIsSet("SPEAKER_LEDGER")) {
        s.conninfo = qEnvironmentVariable("SPEAKER_LEDGER");
    } else if (QFileInfo(QLatin1String(SettingsFile)).isFile()) {
        QSettings ini(QLatin1String(SettingsFile), QSettings::IniFormat);
        s.conninfo = ini.value(QStringLiteral("ledger/connection")).toString();
        s.station = ini.value(QStringLiteral("ledger/station")).toString();
    }
    if (qEnvironmentVariableIsSet("SPEAKER_STATION"))
        s.station = qEnvironmentVariable("SPEAKER_STATION");
    if (s.station.isEmpty())
        s.station = QSysInfo::machineHostName();
    return s;
}

LedgerStation::LedgerStation(const Settings &settings, const QString &tool, QObject *parent)
    : QObject(parent), m_settings(settings), m_tool(tool), m_ledger(&m_db),
      m_pollTimer(new QTimer(this)), m_retryTimer(new QTimer(this))
{
    // Claims use the short ClaimMs limit; pollConnection raises it only for the schema check.
    m_ledger.setTimeout(ClaimMs);
    m_pollTimer->setInterval(PollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &LedgerStation::pollConnection);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(RetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &LedgerStation::startConnecting);
    // With no ledger configured nothing connects and the station works alone.
    if (enabled()) {
        qCDebug(lcStation) << "ledger" << LedgerConnection::redacted(m_settings.conninfo)
                           << "station" << m_settings.station;
        startConnecting();
    }
}

void LedgerStation::setRetryMsForTests(int retryMs)
{
    m_retryTimer->setInterval(retryMs);
}

LedgerStation::~LedgerStation()
{
    // A claim left open at destruction is rolled back rather than committed.
    if (m_claimOpen)
        m_ledger.rollback();
}

void LedgerStation::setState(State state, const QString &reason)
{
    // The reason is kept even when the state does not change, so a repeated failure updates the
    // last error.
    if (!reason.isEmpty())
        m_lastError = reason;
    if (state == m_state)
        return;
    m_state = state;
    qCDebug(lcStation) << "ledger state" << int(state) << reason;
    emit stateChanged(state);
}

void LedgerStation::startConnecting()
{
    QString error;
    // A library or connection-string fault goes straight to connectionLost and is retried after
    // RetryMs like any outage.
    if (!m_db.startOpen(m_settings.conninfo, &error)) {
        connectionLost(error);
        return;
    }
    // A station already offline stays Offline while it retries, so the label does not switch to
    // Connecting on every attempt.
    if (m_state != State::Offline)
        setState(State::Connecting);
    m_pollTimer->start();
}

void LedgerStation::pollConnection()
{
    QString error;
    switch (m_db.pollOpen(&error)) {
    case LedgerConnection::Progress::Pending:
        return;
    case LedgerConnection::Progress::Failed:
        m_pollTimer->stop();
        connectionLost(error);
        return;
    case LedgerConnection::Progress::Open:
        break;
    }
    m_pollTimer->stop();
    // The first station on a new server creates the tables; a newer
    // schema than this program knows is left alone and the ledger unused.
    m_ledger.setTimeout(Ledger::StatementMs);
    const bool ready = m_ledger.init(&error);
    m_ledger.setTimeout(ClaimMs);
    if (!ready) {
        m_db.close();
        connectionLost(error);
        return;
    }
    // Every reconnect starts a full sync again: each file is re-read, and missingKeys skips the
    // lines the ledger already holds.
    m_synced = false;
    m_sentInSync = 0;
    for (WatchedFile &f : m_files) {
        f.syncedRecords = 0;
        f.loaded = false;
    }
    setState(State::Online);
    watchConnection();
    scheduleSync();
}

void LedgerStation::watchConnection()
{
    // Any notifier on the previous connection's socket is dropped first.
    delete m_watch;
    m_watch = nullptr;
    const int fd = m_db.socket();
    if (fd < 0)
        return;
    m_watch = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_watch, &QSocketNotifier::activated, this, [this] {
        // A claim in flight reads its own answers.
        if (m_claimOpen || m_state != State::Online)
            return;
        QString error;
        if (!m_db.stillOpen(&error))
            connectionLost(error);
    });
}

void LedgerStation::connectionLost(const QString &reason)
{
    qCDebug(lcStation) << "ledger unreachable:" << reason;
    delete m_watch;
    m_watch = nullptr;
    m_db.close();
    // The open transaction is gone with the connection, so nothing is left to commit or roll back.
    m_claimOpen = false;
    setState(State::Offline, reason);
    m_retryTimer->start();
}

void LedgerStation::watchFile(const QString &path, ProductionRecord::Kind kind)
{
    auto it = m_files.find(path);
    if (it == m_files.end()) {
        it = m_files.insert(path, WatchedFile());
        it->kind = kind;
        // A newly watched file makes the station unsynced, so its lines are checked locally until
        // sent.
        m_synced = false;
    }
    if (!it->indexed)
        indexFile(path, *it);
    if (m_state == State::Online && !m_synced)
        scheduleSync();
}

void LedgerStation::indexFile(const QString &path, WatchedFile &file)
{
    // A file that does not exist yet is marked indexed and left empty; its lines arrive later
    // through finish().
    if (!QFileInfo::exists(path)) {
        file.indexed = true;
        return;
    }
    QVector<ProductionRecord::Entry> entries;
    QString error;
    // Whatever entries read() returned are indexed even when part of the file failed.
    if (!ProductionRecord::read(path, &entries, nullptr, &error))
        qCWarning(lcStation) << "record file" << path << "partly unreadable:" << error;
    for (LedgerRecord &r : LedgerRecord::fromFile(entries, file.kind, m_settings.station, m_tool)) {
        // Counted under the base key, so the count is the number of equal lines. Two lines in the
        // same second give a count of 2, and the next claim of that second gets occurrence 2.
        r.occurrence = 0;
        ++file.occurrences[r.key()];
        remember(r);
    }
    file.indexed = true;
}

void LedgerStation::remember(const LedgerRecord &record)
{
    LedgerHolder h;
    h.deviceNumber = record.deviceNumber;
    h.moduleId = record.moduleId;
    h.station = record.station;
    h.producedAt = record.producedAt;
    // The latest line wins: a module given its number again keeps it.
    m_byNumber.insert(record.deviceNumber, h);
    m_byModule.insert(moduleKey(record.module, record.moduleId), h);
}

// The number is checked before the module. A record matching its own earlier line, with the same
// number and module, is no conflict.
LedgerStation::Verdict LedgerStation::checkLocally(const LedgerRecord &record) const
{
    Verdict v;
    const auto number = m_byNumber.constFind(record.deviceNumber);
    if (number != m_byNumber.constEnd() && number->moduleId != record.moduleId) {
        v.conflict = Conflict::NumberTaken;
        v.holder = *number;
        return v;
    }
    const auto module = m_byModule.constFind(moduleKey(record.module, record.moduleId));
    if (module != m_byModule.constEnd() && module->deviceNumber != record.deviceNumber) {
        v.conflict = Conflict::ModuleNumbered;
        v.holder = *module;
    }
    return v;
}

LedgerStation::Verdict LedgerStation::claim(LedgerRecord &record, const QString &path,
                                            ProductionRecord::Kind kind)
{
    record.station = m_settings.station;
    record.tool = m_tool;
    watchFile(path, kind);
    // Its place among the file's lines of the same second.
    record.occurrence = 0;
    record.occurrence = m_files[path].occurrences.value(record.key());
    m_claimed = record;
    m_claimedFile = path;
    m_claimOpen = false;
    // m_inClaim marks a claim awaiting finish() or abandon(); m_claimOpen is set only when the
    // ledger holds a transaction for it.
    m_inClaim = true;

    // Until this station's own lines are all in the ledger, they are
    // checked here as well.
    if (m_state != State::Online || !m_synced) {
        const Verdict local = checkLocally(record);
        if (!local.accepted()) {
            m_inClaim = false;
            return local;
        }
    }
    Verdict v;
    // Offline, the local check already passed, so the speaker is accepted with byLedger false.
    if (m_state != State::Online)
        return v;
    QElapsedTimer timer;
    timer.start();
    const Ledger::Claim c = m_ledger.beginClaim(record);
    qCDebug(lcStation) << "ledger claim:" << timer.nsecsElapsed() / 1000 << "us";
    if (c.outcome == Ledger::Outcome::Failed) {
        // The ledger went away: this speaker is checked by the station alone.
        connectionLost(c.error);
        return checkLocally(record);
    }
    v.byLedger = true;
    if (c.duplicate()) {
        v.conflict = c.outcome == Ledger::Outcome::NumberTaken ? Conflict::NumberTaken
                                                               : Conflict::ModuleNumbered;
        v.holder = c.holder;
        m_inClaim = false;
        return v;
    }
    // The claim stays open in the ledger until finish() commits it or abandon() rolls it back;
    // sync and the socket watcher wait meanwhile.
    m_claimOpen = true;
    return v;
}

void LedgerStation::finish(bool lineWritten)
{
    if (!m_inClaim)
        return;
    m_inClaim = false;
    // Only a written line enters the local index and bumps the occurrence count, so the next line
    // of the same second gets the next occurrence.
    if (lineWritten) {
        remember(m_claimed);
        LedgerRecord first = m_claimed;
        first.occurrence = 0;
        ++m_files[m_claimedFile].occurrences[first.key()];
    }
    if (!m_claimOpen)
        return;
    m_claimOpen = false;
    QString error;
    QElapsedTimer timer;
    timer.start();
    const bool committed = m_ledger.commit(&error);
    qCDebug(lcStation) << "ledger commit:" << timer.nsecsElapsed() / 1000 << "us";
    if (!committed) {
        connectionLost(error);
        return;
    }
    // Sync steps skipped while the claim was open are resumed here.
    if (!m_synced)
        scheduleSync();
}

void LedgerStation::abandon()
{
    if (!m_inClaim)
        return;
    m_inClaim = false;
    if (m_claimOpen)
        m_ledger.rollback();
    m_claimOpen = false;
    if (m_state == State::Online && !m_synced)
        scheduleSync();
}

void LedgerStation::scheduleSync()
{
    // Many requests before the queued call runs collapse into one syncStep.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, &LedgerStation::syncStep);
}

void LedgerStation::syncStep()
{
    m_syncScheduled = false;
    // A claim in flight owns the connection; finish() or abandon() reschedules the sync.
    if (m_state != State::Online || m_claimOpen)
        return;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        WatchedFile &file = *it;
        // Each file is read once per connection; lines written after that were claimed in the
        // ledger as they were written.
        if (!file.loaded) {
            // The file as it is now; lines written later were claimed in the
            // ledger when they were written.
            QVector<ProductionRecord::Entry> entries;
            if (QFileInfo::exists(it.key()))
                ProductionRecord::read(it.key(), &entries);
            file.pending = LedgerRecord::fromFile(entries, file.kind, m_settings.station, m_tool);
            file.loaded = true;
        }
        if (file.syncedRecords >= file.pending.size())
            continue;
        // One batch of this file's lines: those the ledger lacks are stored
        // in the order they were written.
        const int end = qMin(int(file.pending.size()), file.syncedRecords + SyncBatch);
        QStringList keys;
        for (int i = file.syncedRecords; i < end; ++i)
            keys << file.pending.at(i).key();
        bool ok = false;
        QString error;
        const QSet<QString> missing = m_ledger.missingKeys(keys, &ok, &error);
        if (!ok) {
            connectionLost(error);
            return;
        }
        for (int i = file.syncedRecords; i < end; ++i) {
            const LedgerRecord &r = file.pending.at(i);
            // keys is indexed from the batch start, hence the offset.
            if (!missing.contains(keys.at(i - file.syncedRecords)))
                continue;
            const Ledger::Claim c = m_ledger.store(r);
            if (c.outcome == Ledger::Outcome::Failed) {
                connectionLost(c.error);
                return;
            }
            ++m_sentInSync;
            // A line the ledger refuses during sync is already written locally, so it is only
            // reported, and the label counts it.
            if (c.duplicate()) {
                Verdict v;
                v.conflict = c.outcome == Ledger::Outcome::NumberTaken ? Conflict::NumberTaken
                                                                       : Conflict::ModuleNumbered;
                v.holder = c.holder;
                v.byLedger = true;
                emit duplicateFound(r, v);
            }
        }
        file.syncedRecords = end;
        // More to send: the next step after the window has had its turn.
        scheduleSync();
        return;
    }
    // Reached only when every file's lines have been sent; the pending copies are then freed and
    // the count reported once.
    m_synced = true;
    for (WatchedFile &file : m_files)
        file.pending.clear();
    if (m_sentInSync > 0)
        emit recordsSent(m_sentInSync);
    m_sentInSync = 0;
}
