#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The lines of a credential file as text, read in pieces so that no line is
// ever held longer than MaxLineBytes: a file with no line end in sight (a
// device, a binary file) is refused, not loaded. A line ends at "\n" or
// "\r\n" (a lone "\r" stays in the line); the last line may lack its end.
// The text must be well-formed UTF-8, as a spreadsheet's "CSV UTF-8" is, a
// byte-order mark before the first line aside; other bytes are refused
// rather than turned into U+FFFD, which would make different values equal.
class BatchLineReader
{
public:
    // Far beyond any credential line, far below what would strain memory.
    static constexpr int MaxLineBytes = 1024 * 1024;

    enum class Status
    {
        Line,      // *line holds the next line
        End,       // no more lines
        TooLong,   // the line has more than MaxLineBytes bytes
        NotUtf8,   // the line is not well-formed UTF-8; see invalidByte()
        ReadError, // the device failed; see its errorString()
    };

    explicit BatchLineReader(QIODevice *device);

    // After anything but Line there is nothing more to read.
    Status next(QString *line);
    Status lastStatus() const { return m_status; }

    // Number (from 1) of the line next() returned or refused last.
    int lineNumber() const { return m_lineNumber; }
    // After NotUtf8: the line's bytes (without its line end) and the offset
    // (from 0) of the first byte that is not part of a UTF-8 character.
    const QByteArray &lineBytes() const { return m_line; }
    int invalidByte() const { return m_invalidByte; }

    // Offset of the first byte of data that does not belong to a
    // well-formed UTF-8 sequence (no overlong forms, no surrogates, nothing
    // above U+10FFFF), or -1 when all of it is well-formed.
    static int firstInvalidUtf8(const char *data, int size);

private:
    Status read(QString *line);
    // Appends the next piece of the device to m_buffer; false at its end or
    // on an error (m_readError).
    bool fill();

    QIODevice *m_device;
    QByteArray m_buffer;
    int m_start = 0;   // first byte of m_buffer not yet handed out
    int m_scanned = 0; // bytes from m_start known to hold no "\n"
    QByteArray m_line;
    int m_lineNumber = 0;
    int m_invalidByte = -1;
    bool m_readError = false;
    Status m_status = Status::Line;
};
