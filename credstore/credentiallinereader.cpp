#include "credentiallinereader.h"

#include <QIODevice>
#include <QTextCodec>

#include <cstring>
#include <limits>

namespace {

// Large enough that reading costs little per line.
constexpr int ChunkBytes = 64 * 1024;
const char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int ByteOrderMarkBytes = int(sizeof ByteOrderMark) - 1;
constexpr int Utf8Mib = 106; // IANA MIBenum of UTF-8
// The longest line an unbounded reader holds: the buffer takes a line, its
// "\r", a piece read ahead and its terminating NUL, and its size is an int.
constexpr int LargestLine = std::numeric_limits<int>::max() - ChunkBytes - 2;

} // namespace

CredentialLineReader::CredentialLineReader(QIODevice *device, int maxLineBytes,
                                           OnReadError onReadError)
    : m_device(device),
      m_maxLineBytes(maxLineBytes == Unbounded ? LargestLine : qMin(maxLineBytes, LargestLine)),
      m_onReadError(onReadError)
{
}

bool CredentialLineReader::fill()
{
    // Drop what was handed out, so the buffer holds at most one line and a
    // piece.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const int size = m_buffer.size();
    m_buffer.resize(size + ChunkBytes);
    const qint64 read = m_device->read(m_buffer.data() + size, ChunkBytes);
    m_buffer.resize(size + int(qMax<qint64>(read, 0)));
    if (read < 0)
        m_readError = true;
    return read > 0;
}

CredentialLineReader::Status CredentialLineReader::next(const char **data, int *size)
{
    m_invalidByte = -1;
    m_badLine.clear();
    m_status = read(data, size);
    return m_status;
}

CredentialLineReader::Status CredentialLineReader::nextText(QString *line)
{
    const char *data = nullptr;
    int size = 0;
    if (next(&data, &size) != Status::Line)
        return m_status;
    m_invalidByte = firstInvalidUtf8(data, size);
    if (m_invalidByte >= 0) {
        m_badLine = QByteArray(data, size);
        m_status = Status::NotUtf8;
        return m_status;
    }
    // With its size: fromUtf8(QByteArray) would stop at a NUL byte.
    // fromUtf8 also drops a byte-order mark at the start of its input; the
    // file's own is gone already, so one here is a character of the line.
    if (size >= ByteOrderMarkBytes && std::memcmp(data, ByteOrderMark, ByteOrderMarkBytes) == 0) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        *line = QTextCodec::codecForMib(Utf8Mib)->toUnicode(data, size, &state);
    } else {
        *line = QString::fromUtf8(data, size);
    }
    return m_status;
}

CredentialLineReader::Status CredentialLineReader::read(const char **data, int *size)
{
    int end = -1; // offset of the "\n" from m_start
    for (;;) {
        const int available = m_buffer.size() - m_start;
        const char *from = m_buffer.constData() + m_start;
        const void *found = std::memchr(from + m_scanned, '\n', size_t(available - m_scanned));
        if (found) {
            end = int(static_cast<const char *>(found) - from);
            break;
        }
        m_scanned = available;
        // One byte more than the bound may be the "\r" of a "\r\n".
        if (available > m_maxLineBytes + 1) {
            ++m_lineNumber;
            return Status::TooLong;
        }
        if (m_atEnd || !fill()) {
            m_atEnd = true;
            if (m_readError && m_onReadError == OnReadError::Refuse) {
                ++m_lineNumber;
                return Status::ReadError;
            }
            break;
        }
    }

    const bool lastLine = end < 0;
    int length = lastLine ? m_buffer.size() - m_start : end;
    if (lastLine && length == 0)
        return Status::End;
    ++m_lineNumber;
    const int consumed = lastLine ? length : end + 1;
    if (!lastLine && length > 0 && m_buffer.at(m_start + length - 1) == '\r')
        --length;
    if (length > m_maxLineBytes)
        return Status::TooLong;
    const char *line = m_buffer.constData() + m_start;
    m_start += consumed;
    m_scanned = 0;

    if (m_lineNumber == 1 && length >= ByteOrderMarkBytes &&
        std::memcmp(line, ByteOrderMark, ByteOrderMarkBytes) == 0) {
        line += ByteOrderMarkBytes;
        length -= ByteOrderMarkBytes;
    }
    *data = line;
    *size = length;
    return Status::Line;
}

// Table 3-7 of the Unicode Standard, "Well-Formed UTF-8 Byte Sequences":
// the second byte's range depends on the first, the others are 80..BF.
int CredentialLineReader::firstInvalidUtf8(const char *data, int size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    int i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int following;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return i; // a continuation byte, an overlong lead C0/C1, or F5..FF
        }
        if (size - i <= following)
            return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (int k = 2; k <= following; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return i;
        }
        i += following + 1;
    }
    return -1;
}
