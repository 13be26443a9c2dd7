#include "batchexport.h"

#include "batchlayout.h"
#include "credentialcsv.h"
#include "credentiallinereader.h"
#include "mqtttable.h"
#include "mqtttablefile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char Prefix[] = "fenwright: ";

// Messages about the input name the file and line, as compilers do, so that
// an editor can jump there. Both return false, for the caller to pass on.
bool reportAt(QTextStream &err, const QString &file, int line, const QString &message)
{
    err << Prefix << QDir::toNativeSeparators(file) << ':' << line << ": " << message << '\n';
    err.flush();
    return false;
}

bool report(QTextStream &err, const QString &message)
{
    err << Prefix << message << '\n';
    err.flush();
    return false;
}

// What no value may hold: a line break would end the line in the
// configurator's command, a NUL byte would end the value for the C strings
// of the speaker's firmware.
bool isForbidden(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0;
}

bool hasForbiddenCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isForbidden);
}

QString valueProblem(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() == 0)
            return QStringLiteral("contains a NUL byte");
        if (isForbidden(c))
            return QStringLiteral("contains a line break");
    }
    return QString();
}

// The device numbers of a file and the line each was first seen on. Each
// number is kept as its line, its length and its UTF-8 bytes, one after the
// other in blocks that are never moved, and found through an open-addressing
// table of where each starts: for 100,000 numbers about 2.5 MB, taken in
// steps of one block, where a string and a table node per number would take
// five times that.
class DeviceNumbers
{
public:
    // Where the numbers' blocks end, at most: positions fit in 32 bits.
    static constexpr size_t MaxBytes = 0xFFFF0000u;

    // Records number on line and returns 0, or returns the line it was
    // recorded on before; -1 when the numbers no longer fit (some 4 GB of
    // them), and the number was not recorded.
    int add(const QString &number, int line)
    {
        const QByteArray bytes = number.toUtf8();
        const size_t size = size_t(bytes.size());
        if (m_end + HeaderBytes + size + BlockBytes > MaxBytes)
            return -1;
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hashOf(bytes.constData(), size) & mask;; slot = (slot + 1) & mask) {
            quint32 &s = m_slots[slot];
            if (s == 0) {
                s = store(bytes, line) + 1;
                ++m_count;
                return 0;
            }
            const Entry known = entry(s - 1);
            if (known.size == size && std::equal(known.data, known.data + size, bytes.constData()))
                return known.line;
        }
    }

private:
    static constexpr size_t BlockBytes = 64 * 1024;
    // The line, then the length in at most five bytes of seven bits.
    static constexpr size_t HeaderBytes = sizeof(int) + 5;

    struct Entry
    {
        int line;
        const char *data;
        size_t size;
    };

    static size_t hashOf(const char *data, size_t size) { return qHashBits(data, size); }

    // Appends an entry and returns its position. An entry never straddles
    // two blocks: one that does not fit in what is left of the current
    // block starts the next, and one longer than a block gets a block of
    // its own size, which takes the positions of as many blocks.
    quint32 store(const QByteArray &bytes, int line)
    {
        char header[HeaderBytes];
        std::memcpy(header, &line, sizeof line);
        size_t headerSize = sizeof line;
        for (quint32 length = quint32(bytes.size());; length >>= 7) {
            header[headerSize++] = char(length < 0x80 ? length : (length & 0x7F) | 0x80);
            if (length < 0x80)
                break;
        }
        const size_t need = headerSize + size_t(bytes.size());
        const size_t allocated = m_blocks.size() * BlockBytes;
        size_t spans = 1;
        if (m_end + need > allocated) {
            spans = (need + BlockBytes - 1) / BlockBytes;
            m_end = allocated;
            m_blocks.emplace_back(new char[spans * BlockBytes]);
            for (size_t i = 1; i < spans; ++i)
                m_blocks.emplace_back();
        }
        char *at = m_blocks[m_end / BlockBytes].get() + m_end % BlockBytes;
        std::memcpy(at, header, headerSize);
        std::memcpy(at + headerSize, bytes.constData(), size_t(bytes.size()));
        const quint32 position = quint32(m_end);
        // The positions of the blocks a long entry spans past its first
        // have no block of their own: the next entry starts after them.
        m_end = spans > 1 ? m_blocks.size() * BlockBytes : m_end + need;
        return position;
    }

    Entry entry(quint32 position) const
    {
        const char *p = m_blocks[position / BlockBytes].get() + position % BlockBytes;
        Entry e;
        std::memcpy(&e.line, p, sizeof e.line);
        p += sizeof e.line;
        quint32 length = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 byte = quint8(*p++);
            length |= quint32(byte & 0x7F) << shift;
            if (byte < 0x80)
                break;
        }
        e.data = p;
        e.size = length;
        return e;
    }

    void grow()
    {
        std::vector<quint32> old(qMax<size_t>(1024, m_slots.size() * 2), 0);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const quint32 s : old) {
            if (s == 0)
                continue;
            const Entry known = entry(s - 1);
            size_t slot = hashOf(known.data, known.size) & mask;
            while (m_slots[slot])
                slot = (slot + 1) & mask;
            m_slots[slot] = s;
        }
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_end = 0;             // position of the next entry
    std::vector<quint32> m_slots; // an entry's position plus one, 0 for a free slot
    size_t m_count = 0;
};

// Lines handed to a deriving thread at a time.
constexpr int PieceLines = 256;
// Deriving threads at most: signing is most of a line's work, and the
// writing thread and the reader need a share of the cores too.
constexpr unsigned MaxDerivingThreads = 4;

// A run of consecutive lines of the file and what became of them.
struct Piece
{
    int firstLine = 0; // number of lines[0]
    std::vector<QString> lines;
    // Filled by a deriving thread: the rows of the lines before failedAt,
    // encoded for the table, and their device numbers.
    MqttTableFile::RowBatch rows;
    std::vector<QString> deviceNumbers;
    int failedAt = -1; // index in lines of the first line refused
    QString error;
    bool done = false;
};

// Lines turned into rows by threads of their own, the results taken back in
// the order of the file, so that the first problem reported is the one on
// the earliest line, as if the lines were taken one by one. Pieces given
// and not yet taken back are bounded, and so is the memory.
class Deriving
{
public:
    // Derives one line on a thread of its own; false with *error set when the
    // line is refused.
    using DeriveLine = std::function<bool(const QString &line, MqttTableFile::RowBatch *rows,
                                          QString *deviceNumber, QString *error)>;

    // makeDeriver gives each thread its own function, on the caller's thread.
    Deriving(unsigned threads, const std::function<DeriveLine()> &makeDeriver)
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back(&Deriving::work, this, makeDeriver());
        m_maxPieces = 4 * threads;
    }

    ~Deriving()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_todo.clear();
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    Deriving(const Deriving &) = delete;
    Deriving &operator=(const Deriving &) = delete;

    // Pieces given and not taken back.
    size_t outstanding() const { return m_order.size(); }
    bool full() const { return m_order.size() >= m_maxPieces; }

    void give(std::unique_ptr<Piece> piece)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_todo.push_back(piece.get());
            m_order.push_back(std::move(piece));
        }
        m_changed.notify_all();
    }

    // The piece given first of those not taken back, once it is derived.
    std::unique_ptr<Piece> takeOldest()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_order.front()->done; });
        std::unique_ptr<Piece> piece = std::move(m_order.front());
        m_order.pop_front();
        return piece;
    }

private:
    void work(const DeriveLine &derive)
    {
        QString deviceNumber;
        for (;;) {
            Piece *piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_todo.empty() || m_stopping; });
                if (m_stopping)
                    return;
                piece = m_todo.front();
                m_todo.pop_front();
            }
            piece->deviceNumbers.reserve(piece->lines.size());
            for (size_t i = 0; i < piece->lines.size(); ++i) {
                if (!derive(piece->lines[i], &piece->rows, &deviceNumber, &piece->error)) {
                    piece->failedAt = int(i);
                    break;
                }
                piece->deviceNumbers.push_back(deviceNumber);
            }
            // The lines are no longer needed; their memory goes now.
            piece->lines = std::vector<QString>();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                piece->done = true;
            }
            m_changed.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    size_t m_maxPieces = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Piece>> m_order; // given, not taken back
    std::deque<Piece *> m_todo;                 // given, not yet started
    bool m_stopping = false;
};

unsigned derivingThreads()
{
    return qBound(1u, std::thread::hardware_concurrency(), MaxDerivingThreads);
}

} // namespace

BatchExport::BatchExport(const SchemeCatalog::Scheme &scheme, const SchemeCatalog::Fields &common)
    : m_scheme(scheme), m_common(common)
{
}

bool BatchExport::checkHeader(const BatchLayout &layout, QString *error) const
{
    // Every field comes either from the file or from an option, never both.
    SchemeCatalog::Fields given = m_common;
    for (const QString &field : layout.fileFields()) {
        if (m_common.contains(field)) {
            *error = QStringLiteral("--%1 is given, but so is column %2")
                         .arg(field, layout.columnName(field));
            return false;
        }
        given.insert(field, QStringLiteral("from the file"));
    }
    const QStringList missing = SchemeCatalog::missingFields(m_scheme, given);
    if (!missing.isEmpty()) {
        *error = QStringLiteral("scheme %1 needs %2: add the column or give --%2")
                     .arg(m_scheme.name, missing.constFirst());
        return false;
    }
    return true;
}

bool BatchExport::deviceRow(const BatchLayout &layout, const QString &line,
                            SchemeCatalog::Fields *fields, MqttTableFile::RowBatch *rows,
                            QString *deviceNumber, QString *error) const
{
    const QStringList cells = CredentialCsv::splitLine(line);
    // Every line sets the same fields of the file, so the fields of the
    // line before are all overwritten.
    if (!layout.readRow(cells, deviceNumber, fields, error))
        return false;

    // The line reader leaves a carriage return that is not part of the line
    // end inside the line.
    if (hasForbiddenCharacter(line)) {
        for (int i = 0; i < cells.size(); ++i) {
            const QString problem = valueProblem(cells.at(i));
            if (!problem.isEmpty()) {
                *error = layout.cellColumn(i) + QLatin1Char(' ') + problem;
                return false;
            }
        }
    }
    if (deviceNumber->isEmpty()) {
        *error =
            QStringLiteral("the device number (%1) is empty").arg(layout.columnName(QString()));
        return false;
    }
    // A scheme generates nothing exactly when a field it needs is empty;
    // which one is looked up only then.
    MqttParameters parameters;
    if (!m_scheme.generate(*fields, &parameters)) {
        const QStringList empty = SchemeCatalog::missingFields(m_scheme, *fields);
        *error = empty.isEmpty()
                     ? QStringLiteral("scheme %1 produced no parameters").arg(m_scheme.name)
                     : QStringLiteral("%1 is empty").arg(layout.columnName(empty.constFirst()));
        return false;
    }
    if (MqttTableFile::appendRow(*deviceNumber, parameters, rows))
        return true;
    const QStringList values = MqttTable::rowValues(*deviceNumber, parameters);
    *error = MqttTable::rowProblem(values);
    if (!error->isEmpty())
        return false;
    MqttTableFile::appendRow(values, rows);
    return true;
}

QString BatchExport::unreadableLine(const CredentialLineReader &in, const BatchLayout *layout)
{
    if (in.lastStatus() == CredentialLineReader::Status::TooLong)
        return QStringLiteral("the line is longer than %1 bytes").arg(MaxLineBytes);
    // Not UTF-8: name the column where the line has the header's cells.
    const QByteArray &bytes = in.lineBytes();
    const int bad = in.invalidByte();
    QString where = QStringLiteral("the line");
    if (!layout) {
        where = QStringLiteral("the header");
    } else if (bytes.count(CredentialCsv::Separator) + 1 == layout->cellCount()) {
        where = layout->cellColumn(bytes.left(bad).count(CredentialCsv::Separator));
    }
    return QStringLiteral("%1 is not valid UTF-8 (byte %2 of the line)").arg(where).arg(bad + 1);
}

bool BatchExport::run(const QString &csvPath, const QString &databasePath, QTextStream &err)
{
    m_devices = 0;
    const QString databaseName = QDir::toNativeSeparators(databasePath);

    const QStringList broken = SchemeCatalog::fieldsWithLineBreak(m_common);
    if (!broken.isEmpty())
        return report(err, QStringLiteral("--%1 contains a line break").arg(broken.constFirst()));

    QFile file(csvPath);
    // The reader reads in pieces of its own.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return report(err, QStringLiteral("cannot read %1: %2")
                               .arg(QDir::toNativeSeparators(csvPath), file.errorString()));
    }
    CredentialLineReader in(&file, MaxLineBytes);
    const auto readFailed = [&](const BatchLayout *layout) {
        if (in.lastStatus() == CredentialLineReader::Status::ReadError) {
            return report(err, QStringLiteral("cannot read %1: %2")
                                   .arg(QDir::toNativeSeparators(csvPath), file.errorString()));
        }
        return reportAt(err, csvPath, in.lineNumber(), unreadableLine(in, layout));
    };

    QString line;
    QString error;
    switch (in.nextText(&line)) {
    case CredentialLineReader::Status::Line:
        break;
    case CredentialLineReader::Status::End:
        return reportAt(err, csvPath, 1,
                        QStringLiteral("the file is empty; the first line is the header"));
    default:
        return readFailed(nullptr);
    }
    if (line.contains(QChar(0)))
        return reportAt(err, csvPath, 1, QStringLiteral("the header contains a NUL byte"));
    BatchLayout layout(m_scheme);
    if (!layout.readHeader(CredentialCsv::splitLine(line), &error) || !checkHeader(layout, &error))
        return reportAt(err, csvPath, 1, error);

    MqttTableFile table(databasePath);
    if (!table.open())
        return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));

    // The lines are derived on threads of their own, the rows written on
    // the table's; this thread reads the lines and takes the rows back in
    // the file's order.
    Deriving deriving(derivingThreads(), [&] {
        // Every line sets the same fields of the file, so each thread's
        // fields of the line before are all overwritten.
        return
            [this, &layout, fields = m_common](const QString &text, MqttTableFile::RowBatch *rows,
                                               QString *deviceNumber, QString *problem) mutable {
                return deviceRow(layout, text, &fields, rows, deviceNumber, problem);
            };
    });

    // A repeated device number would leave every row after the first
    // unreachable: the configurator takes the first row it finds.
    DeviceNumbers seen;
    int devices = 0;
    // The oldest piece given: its repeated numbers and refused line, in line
    // order, then its rows to the table. False when the run must end.
    const auto takeOldest = [&] {
        const std::unique_ptr<Piece> piece = deriving.takeOldest();
        for (size_t i = 0; i < piece->deviceNumbers.size(); ++i) {
            const QString &deviceNumber = piece->deviceNumbers[i];
            const int lineNumber = piece->firstLine + int(i);
            const int firstLine = seen.add(deviceNumber, lineNumber);
            if (firstLine < 0) {
                return reportAt(err, csvPath, lineNumber,
                                QStringLiteral("too many device numbers to check in one file; "
                                               "split the file"));
            }
            if (firstLine) {
                return reportAt(err, csvPath, lineNumber,
                                QStringLiteral("device number %1 is already on line %2")
                                    .arg(deviceNumber)
                                    .arg(firstLine));
            }
        }
        if (piece->failedAt >= 0) {
            return reportAt(err, csvPath, piece->firstLine + piece->failedAt, piece->error);
        }
        const int rows = piece->rows.rows;
        if (!table.insertRows(std::move(piece->rows))) {
            return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));
        }
        for (int shown = (devices / ProgressInterval + 1) * ProgressInterval;
             shown <= devices + rows; shown += ProgressInterval)
            report(err, QStringLiteral("%1 devices").arg(shown));
        devices += rows;
        return true;
    };

    auto piece = std::make_unique<Piece>();
    CredentialLineReader::Status status;
    while ((status = in.nextText(&line)) == CredentialLineReader::Status::Line) {
        if (piece->lines.empty())
            piece->firstLine = in.lineNumber();
        piece->lines.push_back(std::move(line));
        line = QString();
        if (int(piece->lines.size()) < PieceLines)
            continue;
        deriving.give(std::move(piece));
        piece = std::make_unique<Piece>();
        while (deriving.full()) {
            if (!takeOldest())
                return false;
        }
    }
    if (!piece->lines.empty())
        deriving.give(std::move(piece));
    // Lines before one the reader refused come first.
    while (deriving.outstanding() > 0) {
        if (!takeOldest())
            return false;
    }
    if (status != CredentialLineReader::Status::End)
        return readFailed(&layout);

    if (!table.commit())
        return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));
    m_devices = devices;
    if (devices >= ProgressInterval)
        report(err, QStringLiteral("%1 devices written to %2").arg(devices).arg(databaseName));
    return true;
}
