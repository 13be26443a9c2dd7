#pragma once

#include "mqttparameters.h"
#include "sqlitebulkwriter.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A new profile database with one MQTT table, written to a temporary file
// beside its final path in one transaction and put in place only by commit(),
// so that a run that fails half-way leaves any earlier file as it was.
//
// A run that is killed cannot discard its temporary file, so the next run
// does. Beside PATH a run holds the lock file PATH.fenwright-lock (process
// id, program and host; stale once that process is gone) from before it
// creates its temporary PATH.fenwright-tmp-XXXXXX until it has renamed or
// removed it. Only the holder of that lock removes such files, so the ones
// it finds belong to runs that died; a second run into the same PATH while
// the first is alive is refused instead of racing it.
class MqttTableFile
{
public:
    static constexpr char LockSuffix[] = ".fenwright-lock";
    static constexpr char TemporaryInfix[] = ".fenwright-tmp-";

    explicit MqttTableFile(const QString &path);
    // Discards the temporary file unless commit() succeeded, then releases
    // the lock.
    ~MqttTableFile();

    MqttTableFile(const MqttTableFile &) = delete;
    MqttTableFile &operator=(const MqttTableFile &) = delete;

    // Takes the lock, removes what killed runs left, creates the temporary
    // file and the table, and begins the transaction.
    bool open();
    // Rows as UTF-8, their values one after the other, and where each value
    // ends (ColumnCount per row). Filled by appendRow(), on any thread.
    struct RowBatch
    {
        QByteArray bytes;
        std::vector<int> ends;
        int rows = 0;
    };
    // One row, values in column order, added to batch; values left out are
    // empty texts.
    static void appendRow(const QStringList &values, RowBatch *batch);
    // A device's row (MqttTable::rowValues) straight into batch, one pass
    // over each value. False, with batch as it was, when the row needs a
    // closer look: a value that is not ASCII or holds a character that may
    // break the configurator's command, or a server that may not be
    // "port,host". MqttTable::rowProblem() then decides, and the row goes in
    // through appendRow(values) when it passes.
    static bool appendRow(const QString &deviceNumber, const MqttParameters &parameters,
                          RowBatch *batch);

    // One row, values in column order; values left out are empty texts.
    // The rows are written by a thread of the file's own while the caller
    // makes the next ones; a failed write shows at a later insert(),
    // insertRows() or at commit().
    bool insert(const QStringList &values);
    // The rows of batch, after those given before.
    bool insertRows(RowBatch &&batch);
    // Commits, closes and replaces the file at the final path.
    bool commit();

    // What went wrong in the last call that failed.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what, const QString &why);
    bool lock();
    void removeLeftovers() const;
    void closeDatabase();

    QString m_path;
    // Declared before m_temp: released only after the file is gone.
    QLockFile m_lock;
    QTemporaryFile m_temp;
    bool handOver(RowBatch &&batch);
    void writeBatches();
    void stopWriting();

    // SQLite's own API: the rows go in as the bytes they are, one prepared
    // statement, one transaction, all on m_thread until it is joined.
    SqliteBulkWriter m_writer;
    bool m_ready = false;
    RowBatch m_batch; // being filled
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowBatch> m_full;  // for the thread to write
    std::vector<RowBatch> m_free; // written, to be filled again
    bool m_closing = false;       // no more batches come
    bool m_writeFailed = false;
    QString m_writeError;
    QString m_error;
};
