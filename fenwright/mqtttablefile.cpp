#include "mqtttablefile.h"

#include "mqtttable.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <sys/stat.h>
#endif

namespace {

// Rows handed to the writing thread at a time, and how many such batches may
// wait for it: enough to keep both threads busy, little memory.
constexpr int BatchRows = 256;
constexpr size_t MaxWaitingBatches = 4;

// What QTemporaryFile replaces with six letters and digits.
const char TemporaryPlaceholder[] = "XXXXXX";

// The file is new and only renamed into place once complete, so a rollback
// journal would protect nothing; without it the file is written once. Pages
// larger than the default 4 KiB make the many small rows cheaper to insert.
const char *const Pragmas[] = {
    "PRAGMA page_size=16384",
    "PRAGMA journal_mode=OFF",
};

// Replaces `to` in one step where the platform allows it; QFile::rename
// refuses an existing target and removing it first would open a window in
// which neither file is there.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// What a newly created file gets. The file holds every device's password,
// so a user's umask of 077 must keep it private.
void setNewFilePermissions(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
#else
    // umask() can only be read by setting it; batch mode runs on one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
#endif
}

} // namespace

MqttTableFile::MqttTableFile(const QString &path)
    : m_path(path), m_lock(QFileInfo(path).absoluteFilePath() + QLatin1String(LockSuffix)),
      m_temp(QFileInfo(path).absoluteFilePath() + QLatin1String(TemporaryInfix) +
             QLatin1String(TemporaryPlaceholder))
{
    // A large file takes minutes; the lock is stale only when its process
    // is gone, never by its age.
    m_lock.setStaleLockTime(0);
}

MqttTableFile::~MqttTableFile()
{
    closeDatabase();
    if (m_temp.autoRemove())
        m_temp.remove();
    // m_lock unlocks when it goes.
}

bool MqttTableFile::fail(const QString &what, const QString &why)
{
    m_error = why.isEmpty() ? what : what + QStringLiteral(": ") + why;
    return false;
}

void MqttTableFile::closeDatabase()
{
    stopWriting();
    m_ready = false;
    m_writer.close();
}

void MqttTableFile::stopWriting()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// The writing thread: the batches in the order they came, until there are no
// more or a row cannot be written.
void MqttTableFile::writeBatches()
{
    for (;;) {
        RowBatch batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_full.empty() || m_closing; });
            if (m_full.empty())
                return;
            batch = std::move(m_full.front());
            m_full.pop_front();
        }
        m_changed.notify_all();

        int start = 0;
        size_t value = 0;
        for (int row = 0; row < batch.rows; ++row) {
            for (int i = 0; i < MqttTable::ColumnCount; ++i, ++value) {
                const int end = batch.ends[value];
                m_writer.bind(i, batch.bytes.constData() + start, end - start);
                start = end;
            }
            if (!m_writer.insert()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_writeFailed = true;
                m_writeError = m_writer.errorString();
                m_changed.notify_all();
                return;
            }
        }
        batch.bytes.clear();
        batch.ends.clear();
        batch.rows = 0;
        // Kept for insert() to fill again; batches given whole by
        // insertRows() would otherwise pile up here.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() < MaxWaitingBatches)
            m_free.push_back(std::move(batch));
    }
}

// Gives a filled batch to the writing thread, waiting while enough are
// waiting already.
bool MqttTableFile::handOver(RowBatch &&batch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_full.size() < MaxWaitingBatches || m_writeFailed; });
    if (m_writeFailed)
        return fail(QStringLiteral("cannot insert a row"), m_writeError);
    m_full.push_back(std::move(batch));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

bool MqttTableFile::lock()
{
    if (m_lock.tryLock(0))
        return true;
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 process = 0;
        QString host;
        QString program;
        m_lock.getLockInfo(&process, &host, &program);
        return fail(QStringLiteral("%1 is being written by another run (process %2; lock file %3)")
                        .arg(QFileInfo(m_path).fileName())
                        .arg(process)
                        .arg(QFileInfo(m_path).fileName() + QLatin1String(LockSuffix)),
                    QString());
    }
    case QLockFile::PermissionError:
        return fail(QStringLiteral("cannot create a file in %1").arg(folder),
                    QStringLiteral("permission denied"));
    default:
        return fail(QStringLiteral("cannot create a file in %1").arg(folder),
                    QFileInfo(QFileInfo(m_path).absolutePath()).isDir()
                        ? QStringLiteral("cannot create the lock file")
                        : QStringLiteral("no such folder"));
    }
}

// Under the lock every temporary file of this path is a dead run's.
void MqttTableFile::removeLeftovers() const
{
    const QFileInfo target(m_path);
    const QString prefix = target.fileName() + QLatin1String(TemporaryInfix);
    const int length = prefix.size() + int(sizeof TemporaryPlaceholder) - 1;
    const QDir folder = target.absoluteDir();
    // Compared in code, not as a name filter: the path may hold "*" or "[".
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.size() == length && name.startsWith(prefix))
            QFile::remove(folder.filePath(name));
    }
}

bool MqttTableFile::open()
{
    if (!lock())
        return false;
    removeLeftovers();
    if (!m_temp.open()) {
        return fail(QStringLiteral("cannot create a file in %1")
                        .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath())),
                    m_temp.errorString());
    }
    // SQLite opens the file by name; the name stays reserved after close().
    m_temp.close();

    if (!m_writer.open(m_temp.fileName()))
        return fail(QStringLiteral("cannot open the database"), m_writer.errorString());
    for (const char *pragma : Pragmas) {
        if (!m_writer.exec(pragma))
            return fail(QStringLiteral("cannot set up the database"), m_writer.errorString());
    }
    if (!m_writer.exec(MqttTable::createStatement().toUtf8().constData()))
        return fail(QStringLiteral("cannot create the table"), m_writer.errorString());
    if (!m_writer.begin())
        return fail(QStringLiteral("cannot begin the transaction"), m_writer.errorString());
    if (!m_writer.prepare(MqttTable::insertStatement().toUtf8().constData()))
        return fail(QStringLiteral("cannot prepare the insert"), m_writer.errorString());
    m_ready = true;
    m_closing = false;
    m_thread = std::thread(&MqttTableFile::writeBatches, this);
    return true;
}

void MqttTableFile::appendRow(const QStringList &values, RowBatch *batch)
{
    // The values are nearly always ASCII: they are written straight into
    // the batch, a value with other characters through Qt's UTF-8 encoder.
    QByteArray &bytes = batch->bytes;
    std::vector<int> &ends = batch->ends;
    const int count = qMin(int(values.size()), int(MqttTable::ColumnCount));
    int characters = 0;
    for (int i = 0; i < count; ++i)
        characters += values.at(i).size();
    const int rowStart = bytes.size();
    bytes.resize(rowStart + characters);
    char *out = bytes.data() + rowStart;
    bool ascii = true;
    for (int i = 0; i < count; ++i) {
        const QString &value = values.at(i);
        const QChar *c = value.constData();
        const QChar *end = c + value.size();
        for (; c != end; ++c) {
            const ushort u = c->unicode();
            ascii &= u < 0x80;
            *out++ = char(u);
        }
        ends.push_back(int(out - bytes.constData()));
    }
    if (!ascii) {
        // Rare: the row again, through the encoder.
        ends.resize(ends.size() - size_t(count));
        bytes.resize(rowStart);
        for (int i = 0; i < count; ++i) {
            bytes += values.at(i).toUtf8();
            ends.push_back(bytes.size());
        }
    }
    for (int i = count; i < MqttTable::ColumnCount; ++i)
        ends.push_back(bytes.size());
    ++batch->rows;
}

bool MqttTableFile::insert(const QStringList &values)
{
    if (!m_ready)
        return fail(QStringLiteral("the database is not open"), QString());
    appendRow(values, &m_batch);
    if (m_batch.rows < BatchRows)
        return true;
    RowBatch full = std::move(m_batch);
    m_batch = RowBatch();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free.empty()) {
            m_batch = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    return handOver(std::move(full));
}

bool MqttTableFile::insertRows(RowBatch &&batch)
{
    if (!m_ready)
        return fail(QStringLiteral("the database is not open"), QString());
    // Keeps the order of rows given one by one before.
    if (m_batch.rows > 0) {
        RowBatch pending = std::move(m_batch);
        m_batch = RowBatch();
        if (!handOver(std::move(pending)))
            return false;
    }
    if (batch.rows == 0)
        return true;
    return handOver(std::move(batch));
}

bool MqttTableFile::commit()
{
    if (!m_ready)
        return fail(QStringLiteral("the database is not open"), QString());
    if (m_batch.rows > 0) {
        RowBatch last = std::move(m_batch);
        m_batch = RowBatch();
        if (!handOver(std::move(last)))
            return false;
    }
    stopWriting();
    if (m_writeFailed)
        return fail(QStringLiteral("cannot insert a row"), m_writeError);
    if (!m_writer.commit())
        return fail(QStringLiteral("cannot commit"), m_writer.errorString());
    closeDatabase();

    // The temporary file is created private; a file we replace keeps its
    // permissions, a new one gets what any new file would.
    const QFileInfo target(m_path);
    if (target.exists())
        m_temp.setPermissions(target.permissions());
    else
        setNewFilePermissions(m_temp.fileName());

    if (!replaceFile(m_temp.fileName(), m_path)) {
        const QString why = qt_error_string();
        return fail(QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(m_path)), why);
    }
    m_temp.setAutoRemove(false);
    return true;
}
