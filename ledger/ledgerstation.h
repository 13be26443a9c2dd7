#pragma once

#include "ledger.h"
#include "ledgerconnection.h"
#include "ledgerrecord.h"
#include "productionrecord.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class QSocketNotifier;
class QTimer;

// A station's side of the production ledger, for a tool that writes device
// numbers: checks each speaker against the ledger before its number is
// written, keeps the ledger's row and the station's own record line
// together, and never stops the line. While the server cannot be reached
// the station checks against its own record files instead and keeps
// producing; the lines reach the ledger when it is back, in order and
// exactly once (each line's key), and any duplicate found then is reported.
class LedgerStation : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // libpq's connection string; empty: no ledger (the default).
        QString conninfo;
        // This station's name in the ledger.
        QString station;
        bool enabled() const { return !conninfo.trimmed().isEmpty(); }

        // SPEAKER_LEDGER and SPEAKER_STATION; where SPEAKER_LEDGER is not
        // set, "ledger.ini" in the working directory ([ledger] connection=,
        // station=). The station defaults to the host name.
        static Settings fromEnvironment();
    };
    static const char SettingsFile[];

    enum class State
    {
        Off,
        Connecting,
        Online,
        Offline
    };

    enum class Conflict
    {
        None,
        NumberTaken,
        ModuleNumbered
    };
    struct Verdict
    {
        Conflict conflict = Conflict::None;
        LedgerHolder holder;
        // Decided by the ledger (false: by this station's own files).
        bool byLedger = false;
        bool accepted() const { return conflict == Conflict::None; }
    };

    LedgerStation(const Settings &settings, const QString &tool, QObject *parent = nullptr);
    ~LedgerStation() override;

    bool enabled() const { return m_settings.enabled(); }
    State state() const { return m_state; }
    QString station() const { return m_settings.station; }
    QString tool() const { return m_tool; }
    // The last reason the ledger could not be used (no password in it).
    QString lastError() const { return m_lastError; }

    // A record file of this station: read for the offline checks and sent
    // to the ledger when it is reachable. Watching it again is harmless.
    void watchFile(const QString &path, ProductionRecord::Kind kind);

    // The check before a speaker's number is written. Accepted: the record
    // is held (in an open ledger transaction when online) until finish().
    // The record's station and tool are filled in here.
    Verdict claim(LedgerRecord &record, const QString &path, ProductionRecord::Kind kind);
    // After an accepted claim: whether the station's record line was
    // written. The ledger's row is committed either way: the speaker gets
    // its number, and the ledger is where the line looks for it.
    void finish(bool lineWritten);
    // After an accepted claim whose speaker was not prepared after all (a
    // configuration the speaker did not confirm): no row, no line.
    void abandon();
    bool claimPending() const { return m_inClaim; }

    // Timings: how long a claim may take before the station works alone,
    // how often an unreachable ledger is tried again, how many lines are
    // sent per step of a catch-up (between steps the window stays live).
    static constexpr int ClaimMs = 1000;
    static constexpr int RetryMs = 5000;
    static constexpr int SyncBatch = 200;

    // Test setting, never called by a tool: how often an unreachable ledger
    // is tried again (RetryMs otherwise), so that a test of an outage need
    // not wait out the line's period for every return of its server.
    void setRetryMsForTests(int retryMs);

signals:
    void stateChanged(LedgerStation::State state);
    // A line sent after an outage conflicts with another station's.
    void duplicateFound(const LedgerRecord &record, const LedgerStation::Verdict &verdict);
    // Lines sent after an outage (or at start) that the ledger lacked.
    void recordsSent(int count);

private:
    struct WatchedFile
    {
        ProductionRecord::Kind kind = ProductionRecord::Kind::Lte;
        // Lines already in the ledger (sent, or found there) in this run.
        int syncedRecords = 0;
        bool indexed = false;
        // Lines of the file per record key without occurrence.
        QHash<QString, int> occurrences;
        // The file's records while they are being sent.
        bool loaded = false;
        QVector<LedgerRecord> pending;
    };

    void setState(State state, const QString &reason = QString());
    void startConnecting();
    void pollConnection();
    void connectionLost(const QString &reason);
    // Watches the open connection, so a server that goes away shows at once
    // rather than at the next speaker.
    void watchConnection();
    void scheduleSync();
    void syncStep();
    void indexFile(const QString &path, WatchedFile &file);
    void remember(const LedgerRecord &record);
    Verdict checkLocally(const LedgerRecord &record) const;

    Settings m_settings;
    QString m_tool;
    State m_state = State::Off;
    QString m_lastError;
    LedgerConnection m_db;
    Ledger m_ledger;
    QTimer *m_pollTimer;
    QTimer *m_retryTimer;
    QSocketNotifier *m_watch = nullptr;
    bool m_inClaim = false;
    bool m_claimOpen = false;
    bool m_syncScheduled = false;
    bool m_synced = false;
    int m_sentInSync = 0;
    LedgerRecord m_claimed;
    QString m_claimedFile;
    QMap<QString, WatchedFile> m_files;
    // This station's own records: number -> holder, module -> holder.
    QHash<QString, LedgerHolder> m_byNumber;
    QHash<QString, LedgerHolder> m_byModule;
};
