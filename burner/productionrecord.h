#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The production record: a CSV file to which one line is appended for every
// device prepared, so the factory keeps each device number with its module
// identities and the time. Identity values are written as quoted fields that
// begin with a tab, so a spreadsheet keeps long digit strings as text.
namespace ProductionRecord {

enum class Kind
{
    Lte,
    Wifi
};

// Dunmere's default name (without ".csv") and Harrowgate's two file names.
QString defaultBaseName(); // "生产记录"
QString lteFileName();     // "4G产品生产记录.csv"
QString wifiFileName();    // "WIFI产品生产记录.csv"
// Dunmere's file: the text of its file-name field followed by ".csv" (even
// when the text already ends in ".csv"); the default name when it is empty.
QString fileNameFromField(const QString &fieldText);

// The header, written into a file that is new or empty.
QByteArray header(Kind kind);

// One value as it is put between the quotes: line breaks (a reply may leave
// one in the last field) are removed and double quotes doubled, so a value
// can never break the file; digits and hexadecimal pass unchanged.
QString fieldValue(const QString &value);

// One record line: each identity value as "\"\t<value>\",", then the time as
// "yyyy年MM月dd日 HH:mm:ss,", then a bare line feed.
QString line(const QStringList &values, const QDateTime &when);

// The text in an 8-bit code page ("GBK", "windows-1252"), characters it
// lacks as "?". An empty name is the system's: the ANSI code page on Windows,
// the locale's character set elsewhere (UTF-8 on every current Linux).
QByteArray encode(const QString &text, const QByteArray &codePage = QByteArray());

// Appends the record to the file at path (created when absent; the header
// first when the file is new or empty), flushed and synced to disk before returning true. False,
// with a reason in error, when the file cannot be opened or written: a spreadsheet holding it, no
// permission, a full disk.
bool append(const QString &path, Kind kind, const QStringList &values,
            const QDateTime &when = QDateTime::currentDateTime(), QString *error = nullptr);

// One record line read back: its identity values (device number first) and
// the time written.
struct Entry
{
    QStringList values;
    QDateTime when;
    int lineNumber = 0;
};

// Reads one line as the tools write it (with or without its line feed).
// False for a header or anything that is not a whole record line.
bool parseLine(const QByteArray &line, Entry *entry);
// Whether the line is the header of either kind (kind set when it is).
bool isHeader(const QByteArray &line, Kind *kind = nullptr);

// Reads a whole record file: its records in order (replacing what entries
// held), the kind from the header (or from the first record's column count
// when there is none). False, with a reason in English, when the file cannot
// be read or a line is neither a header nor a record.
bool read(const QString &path, QVector<Entry> *entries, Kind *kind = nullptr,
          QString *error = nullptr);

} // namespace ProductionRecord
