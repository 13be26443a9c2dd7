// The production record line: whatever the module reports, the line read
// back as CSV gives the same values (line breaks taken out), then the time;
// the record reader gives them back too. Any bytes at all, read as a record
// line, only have to not crash.
#include "fuzzinput.h"
#include "productionrecord.h"

namespace {

// RFC 4180 fields of one line without its line end.
QStringList parseCsv(const QString &line, bool *ok)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || wasQuoted)
                *ok = false; // a quote inside an unquoted field
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted)
                *ok = false; // text after a closing quote
            field += c;
        }
    }
    if (quoted)
        *ok = false;
    fields << field;
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int count = 1 + in.byte() % 4;
    const QStringList values = in.texts(count);
    const QDateTime when(QDate(2024, 12, 31), QTime(23, 59, 58));
    const QString line = ProductionRecord::line(values, when);

    // One line, ended by one bare line feed.
    FUZZ_CHECK(line.endsWith(QLatin1Char('\n')));
    FUZZ_CHECK(line.count(QLatin1Char('\n')) == 1);
    FUZZ_CHECK(!line.contains(QLatin1Char('\r')));

    bool ok = false;
    const QStringList fields = parseCsv(line.left(line.size() - 1), &ok);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(fields.size() == count + 2);
    for (int i = 0; i < count; ++i) {
        QString expected = values.at(i);
        expected.remove(QLatin1Char('\r'));
        expected.remove(QLatin1Char('\n'));
        FUZZ_CHECK(fields.at(i) == QLatin1Char('\t') + expected);
    }
    FUZZ_CHECK(fields.at(count) == QString::fromUtf8("2024年12月31日 23:59:58"));
    FUZZ_CHECK(fields.at(count + 1).isEmpty());
    FUZZ_CHECK(ProductionRecord::fieldValue(values.at(0)).count(QLatin1Char('"')) % 2 == 0);

    // Read back by the ledger's reader: a record has at least the number and
    // one identity.
    ProductionRecord::Entry entry;
    const bool parsed = ProductionRecord::parseLine(line.toUtf8(), &entry);
    FUZZ_CHECK(parsed == (count >= 2));
    if (parsed) {
        FUZZ_CHECK(entry.when == when);
        FUZZ_CHECK(entry.values.size() == count);
        for (int i = 0; i < count; ++i) {
            QString expected = values.at(i);
            expected.remove(QLatin1Char('\r'));
            expected.remove(QLatin1Char('\n'));
            FUZZ_CHECK(entry.values.at(i) == QString::fromUtf8(expected.toUtf8()));
        }
    }
    ProductionRecord::parseLine(QByteArray(reinterpret_cast<const char *>(data), int(size)),
                                &entry);
    return 0;
}
