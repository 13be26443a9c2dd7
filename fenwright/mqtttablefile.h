#pragma once

#include "sqlitebulkwriter.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <array>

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
    // One row, values in column order; values left out are empty texts.
    bool insert(const QStringList &values);
    // One row as UTF-8 bytes in column order, count values.
    bool insert(const QByteArray *values, int count);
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
    // SQLite's own API: the rows go in as the bytes they are, one prepared
    // statement, one transaction.
    SqliteBulkWriter m_writer;
    bool m_ready = false;
    std::array<QByteArray, 11> m_row;
    // A row's values as UTF-8, one after the other, and where each ends.
    QByteArray m_rowBytes;
    std::array<int, 11> m_rowEnds{};
    QString m_error;
};
