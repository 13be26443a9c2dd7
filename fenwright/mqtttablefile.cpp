#include "mqtttablefile.h"

#include "mqtttable.h"

#include <QDir>
#include <QFileInfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    // Rows go in at the end of the table: only the pages on the way there
    // are used again, and a small cache holds them as well as a large one.
    "PRAGMA cache_size=-256",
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

// Text that is nearly always ASCII copied into bytes, noting on the way
// whether it all was ASCII and whether any character may break the
// configurator's command ("<") or is one its line cannot carry (a control
// character, line breaks, TAB and NUL among them, or DEL): the row's values
// go through here once, sixteen characters at a time where SSE2 is.
class AsciiNarrowing
{
public:
    char *put(const QChar *text, int size, char *out)
    {
        const auto *in = reinterpret_cast<const ushort *>(text);
        int i = 0;
#ifdef __SSE2__
        const auto look = [&](__m128i narrowed) {
            // Unsigned: a byte is below the blank when the minimum of it and
            // 0x1F is the byte itself.
            const __m128i control =
                _mm_cmpeq_epi8(_mm_min_epu8(narrowed, _mm_set1_epi8(0x1F)), narrowed);
            const __m128i del = _mm_cmpeq_epi8(narrowed, _mm_set1_epi8(0x7F));
            const __m128i less = _mm_cmpeq_epi8(narrowed, _mm_set1_epi8('<'));
            m_suspects = _mm_or_si128(m_suspects, _mm_or_si128(control, _mm_or_si128(del, less)));
        };
        for (; i + 16 <= size; i += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
            m_allUnits = _mm_or_si128(m_allUnits, _mm_or_si128(low, high));
            // Units beyond 0xFF become 0xFF: not ASCII either way, and
            // m_allUnits has them.
            const __m128i narrowed = _mm_packus_epi16(low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), narrowed);
            look(narrowed);
        }
        if (i + 8 <= size) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            m_allUnits = _mm_or_si128(m_allUnits, low);
            // The upper half narrows the zeros, which must not count as control
            // characters.
            const __m128i narrowed = _mm_packus_epi16(low, _mm_set1_epi16('x'));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), narrowed);
            look(narrowed);
            i += 8;
        }
#endif
        for (; i < size; ++i) {
            const ushort u = in[i];
            m_all |= u;
            m_suspect |= (u < 0x20) | (u == 0x7F) | (u == '<');
            out[i] = char(u);
        }
        return out + size;
    }

    // Everything put was ASCII and nothing may break the command.
    bool clean() const
    {
        bool suspect = m_suspect;
        ushort all = m_all;
#ifdef __SSE2__
        suspect |= _mm_movemask_epi8(m_suspects) != 0;
        alignas(16) ushort units[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(units), m_allUnits);
        for (const ushort u : units)
            all |= u;
#endif
        return !suspect && all < 0x80;
    }

private:
    ushort m_all = 0; // every unit ORed together
    bool m_suspect = false;
#ifdef __SSE2__
    __m128i m_allUnits = _mm_setzero_si128();
    __m128i m_suspects = _mm_setzero_si128();
#endif
};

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

bool MqttTableFile::appendRow(const QString &deviceNumber, const MqttParameters &parameters,
                              RowBatch *batch)
{
    static const QByteArray keepAlive = QByteArray::number(MqttParameters::KeepAliveSeconds);
    static const QByteArray cleanSession = QByteArray::number(MqttParameters::CleanSession);
    const QByteArray protocolType = QByteArray::number(int(parameters.protocolType));
    const QString *const texts[] = {
        &deviceNumber,        &parameters.server,   &parameters.userName, &parameters.password,
        &parameters.clientId, &parameters.subTopic, &parameters.pubTopic,
    };
    static_assert(MqttTable::PubTopic + 1 == int(sizeof texts / sizeof *texts),
                  "the texts are the columns up to the publish topic");

    QByteArray &bytes = batch->bytes;
    std::vector<int> &ends = batch->ends;
    const int rowStart = bytes.size();
    const size_t endsStart = ends.size();
    int size = keepAlive.size() + cleanSession.size() + protocolType.size() + deviceNumber.size();
    for (const QString *text : texts)
        size += text->size();
    bytes.resize(rowStart + size);
    char *out = bytes.data() + rowStart;

    AsciiNarrowing narrowing;
    const auto putText = [&](const QString &text) {
        out = narrowing.put(text.constData(), text.size(), out);
        ends.push_back(int(out - bytes.constData()));
    };
    const auto putBytes = [&](const QByteArray &text) {
        out = std::copy(text.cbegin(), text.cend(), out);
        ends.push_back(int(out - bytes.constData()));
    };
    for (const QString *text : texts)
        putText(*text);
    putBytes(keepAlive);
    putBytes(cleanSession);
    putBytes(protocolType);
    putText(deviceNumber);
    static_assert(MqttTable::RecordName + 1 == MqttTable::ColumnCount, "every column written");

    const QString &server = parameters.server;
    const int comma = server.indexOf(QLatin1Char(','));
    if (!narrowing.clean() || comma < 0 ||
        !MqttTable::isPortNumber(QStringView(server).left(comma))) {
        bytes.resize(rowStart);
        ends.resize(endsStart);
        return false;
    }
    ++batch->rows;
    return true;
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
