// Credential CSV lines: the importer cuts and judges lines as UTF-8 bytes,
// the lookup side as text; for every line both must agree, cell for cell.
#include "credentialcsv.h"
#include "fuzzinput.h"

namespace {

// Decodes each byte cell as UTF-8 through its data pointer and size, so the byte splitter's cells
// can be compared with the text splitter's list.
QStringList asTexts(const CredentialCsv::ByteCells &cells)
{
    QStringList out;
    for (const CredentialCsv::ByteCell &c : cells)
        out << QString::fromUtf8(c.data, c.size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // The first input byte picks one of five profiles; the rest is the file, split on '\n' only,
    // so a "\r" stays at the end of its line.
    const auto profile = CredentialProfile(in.byte() % 5);
    const QByteArray file = in.rest();

    // Counts every line, empty ones included, and both classifyLine overloads get the same index.
    int lineIndex = 0;
    for (const QByteArray &line : file.split('\n')) {
        // Text and bytes agree where the bytes are UTF-8 without a NUL;
        // other bytes must only be handled safely.
        const bool comparable = QString::fromUtf8(line.constData(), line.size()).toUtf8() == line;
        CredentialCsv::ByteCells byteCells;
        CredentialCsv::splitLine(line.constData(), line.size(), &byteCells);
        const QString text = QString::fromUtf8(line.constData(), line.size());
        const QStringList cells = CredentialCsv::splitLine(text);

        // Every comma separates cells: "a,,b" gives three cells, an empty line gives one, and
        // joining with commas rebuilds the text.
        FUZZ_CHECK(cells.size() == line.count(',') + 1);
        FUZZ_CHECK(byteCells.size() == cells.size());
        FUZZ_CHECK(cells.join(QLatin1Char(',')) == text);

        const CredentialCsv::LineKind kind = CredentialCsv::classifyLine(profile, lineIndex, cells);
        const CredentialCsv::LineKind byteKind =
            CredentialCsv::classifyLine(profile, lineIndex, byteCells);
        if (comparable) {
            FUZZ_CHECK(asTexts(byteCells) == cells);
            FUZZ_CHECK(kind == byteKind);
            FUZZ_CHECK(CredentialCsv::headerMatches(profile, cells) ==
                       CredentialCsv::headerMatches(profile, byteCells));
        }
        // A line that is not comparable is still checked here when both paths call it a Row, so
        // the byte path's count runs on arbitrary bytes too.
        if (kind == CredentialCsv::LineKind::Row && (comparable || byteKind == kind)) {
            const QStringList values = CredentialCsv::storedValues(profile, cells);
            FUZZ_CHECK(values.size() <= CredentialCsv::MaxStoredValues);
            // The byte overload fills this fixed array of MaxStoredValues cells and is handed
            // scratch; its returned count must match the text path's list size.
            CredentialCsv::ByteCell byteValues[CredentialCsv::MaxStoredValues];
            QByteArray scratch;
            const int count = CredentialCsv::storedValues(profile, byteCells, byteValues, &scratch);
            FUZZ_CHECK(count == values.size());
            if (comparable) {
                for (int i = 0; i < count; ++i)
                    FUZZ_CHECK(QString::fromUtf8(byteValues[i].data, byteValues[i].size) ==
                               values.at(i));
            }
        }
        // Only called here, with its result unchecked, on every line the text path classifies as
        // CommonRow.
        if (kind == CredentialCsv::LineKind::CommonRow)
            CredentialCsv::commonRow(cells);
        ++lineIndex;
    }
    return 0;
}
