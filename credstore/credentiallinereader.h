#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The lines of a credential file, read in pieces: the credential import binds
// them as bytes, Fenwright's batch mode takes them as checked UTF-8 text. A
// line ends at "\n" or "\r\n" (a lone "\r" stays in the line); the last line
// may lack its end; a byte-order mark before the first line is not part of
// it. With a bound on the line length no line is ever held much longer than
// the bound: a file with no line end in sight (a device, a binary file) is
// refused, not loaded.
class CredentialLineReader
{
public:
    // No bound of the caller's on the length of a line; a line is still
    // never held beyond what a QByteArray's int size can count (TooLong).
    static constexpr int Unbounded = -1;

    enum class Status
    {
        Line,      // the next line was handed out
        End,       // no more lines
        TooLong,   // the line has more than maxLineBytes bytes
        NotUtf8,   // nextText() only: the line is not well-formed UTF-8; see invalidByte()
        ReadError, // the device failed; see its errorString()
    };

    // What a device that fails halfway means to the reader.
    enum class OnReadError
    {
        Refuse,    // ReadError, the unfinished line dropped
        EndOfFile, // the bytes read before the failure are the last line
    };

    explicit CredentialLineReader(QIODevice *device, int maxLineBytes = Unbounded,
                                  OnReadError onReadError = OnReadError::Refuse);

    // The next line's bytes without its end, valid until the next call.
    // After anything but Line there is nothing more to read.
    Status next(const char **data, int *size);
    // The next line as text. The bytes must be well-formed UTF-8, as a
    // spreadsheet's "CSV UTF-8" is; other bytes are refused rather than
    // turned into U+FFFD, which would make different values equal.
    Status nextText(QString *line);
    Status lastStatus() const { return m_status; }

    // Number (from 1) of the line handed out or refused last.
    int lineNumber() const { return m_lineNumber; }
    // After NotUtf8: the line's bytes (without its line end) and the offset
    // (from 0) of the first byte that is not part of a UTF-8 character.
    const QByteArray &lineBytes() const { return m_badLine; }
    int invalidByte() const { return m_invalidByte; }

private:
    Status read(const char **data, int *size);
    // Appends the next piece of the device to m_buffer; false at its end or
    // on an error (m_readError).
    bool fill();

    QIODevice *m_device;
    int m_maxLineBytes;
    OnReadError m_onReadError;
    QByteArray m_buffer;
    int m_start = 0;   // first byte of m_buffer not yet handed out
    int m_scanned = 0; // bytes from m_start known to hold no "\n"
    bool m_atEnd = false;
    bool m_readError = false;
    int m_lineNumber = 0;
    QByteArray m_badLine;
    int m_invalidByte = -1;
    Status m_status = Status::Line;
};
