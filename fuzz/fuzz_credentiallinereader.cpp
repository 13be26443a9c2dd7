// The credential file's line reader, as the import uses it: the lines it
// hands out are the file's lines, cut at "\n" with the "\r" of a "\r\n" and a
// leading byte-order mark removed, whatever the pieces it reads in; a line
// the import accepts (well-formed UTF-8) round-trips through text unchanged
// and holds no U+FFFD that its bytes did not; a line it refuses would not.
#include "credentiallinereader.h"
#include "fuzzinput.h"
#include "utf8text.h"

#include <QBuffer>

#include <cstring>

namespace {

// The lines as an independent reading of the same rules.
QList<QByteArray> expectedLines(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    const bool lastEnded = lines.last().isEmpty();
    if (lastEnded)
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i) {
        const bool ended = i + 1 < lines.size() || lastEnded;
        if (ended && lines.at(i).endsWith('\r'))
            lines[i].chop(1);
    }
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const QByteArray file = in.rest();
    const QList<QByteArray> expected = expectedLines(file);

    QBuffer bytes;
    bytes.setData(file);
    FUZZ_CHECK(bytes.open(QIODevice::ReadOnly));
    QBuffer texts;
    texts.setData(file);
    FUZZ_CHECK(texts.open(QIODevice::ReadOnly));
    CredentialLineReader reader(&bytes);
    CredentialLineReader textReader(&texts);

    const char *line = nullptr;
    int length = 0;
    int n = 0;
    while (reader.next(&line, &length) == CredentialLineReader::Status::Line) {
        FUZZ_CHECK(n < expected.size());
        const QByteArray got(line, length);
        FUZZ_CHECK(got == expected.at(n));
        FUZZ_CHECK(!got.contains('\n'));
        FUZZ_CHECK(reader.lineNumber() == n + 1);

        const bool accepted = Utf8Text::firstInvalid(line, length) < 0;
        // Decoded with a byte-order mark kept as a character: the reader
        // removes the file's own, and a second one is part of the line.
        // QString::fromUtf8() would drop the first of them.
        QString decoded;
        int marks = 0;
        while (length - 3 * marks >= 3 && std::memcmp(line + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
            ++marks;
        decoded.fill(QChar(0xFEFF), marks);
        decoded += QString::fromUtf8(line + 3 * marks, length - 3 * marks);
        const bool roundTrips = decoded.toUtf8() == got;
        // Well-formed UTF-8 is exactly what survives text unchanged.
        FUZZ_CHECK(accepted == roundTrips);
        if (accepted) {
            FUZZ_CHECK(decoded.contains(QChar::ReplacementCharacter) ==
                       got.contains("\xEF\xBF\xBD"));
        }

        QString text;
        const CredentialLineReader::Status status = textReader.nextText(&text);
        FUZZ_CHECK(status == (accepted ? CredentialLineReader::Status::Line
                                       : CredentialLineReader::Status::NotUtf8));
        if (accepted)
            FUZZ_CHECK(text.toUtf8() == got);
        else
            break; // the text reader stops at a refused line
        ++n;
    }
    if (n == expected.size())
        FUZZ_CHECK(reader.lastStatus() == CredentialLineReader::Status::End);
    return 0;
}
