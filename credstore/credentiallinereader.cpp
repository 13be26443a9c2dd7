#include "credentiallinereader.h"

#include "utf8text.h"

#include <QIODevice>

#include <cstring>
#include <limits>

namespace {

// Large enough that reading costs little per line.
constexpr int ChunkBytes = 64 * 1024;
const char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int ByteOrderMarkBytes = int(sizeof ByteOrderMark) - 1;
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
    m_invalidByte = Utf8Text::firstInvalid(data, size);
    if (m_invalidByte >= 0) {
        m_badLine = QByteArray(data, size);
        m_status = Status::NotUtf8;
        return m_status;
    }
    // The file's own byte-order mark is gone already: one here is a
    // character of the line.
    *line = Utf8Text::decodeValid(data, size);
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
