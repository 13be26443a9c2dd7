#pragma once

#include "credentialcsv.h"
#include "credentialprofile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class SqliteBulkWriter;

enum class ImportOutcome
{
    NotRead,          // the file could not be opened (or no file was chosen); nothing logged
    Imported,         // every line stored and committed
    HeaderFailure,    // nothing stored
    ValidityFailure,  // the lines before the bad one stored and committed
    DatabaseFailure,  // the database could not take the rows; nothing stored
    EmptyFile,        // not one line; nothing stored
    CommonRowFailure, // Aliyun MQ for IoT: the second line is absent or short; nothing stored
    LineTooLong, // a line longer than CredentialCsv::MaxLineBytes: the file refused, nothing stored
};

struct CredentialImport
{
    ImportOutcome outcome = ImportOutcome::NotRead;
    int linesRead = 0;     // lines taken before the import ended, the header included
    int devicesStored = 0; // rows committed to the table
    // LineTooLong: the line (from 1) that is too long.
    int failedLine = 0;
    // CommonRowFailure: the header names of the cells the common row lacks
    // (all of them when there is no second line).
    QStringList missingCommonCells;
    // Aliyun MQ for IoT: set once the file's second line has been read, even
    // when a later line fails.
    bool hasCommonRow = false;
    CredentialCsv::MqCommonRow commonRow;
    // Lines (from 1) not stored because their bytes are not UTF-8, the
    // other lines imported as usual: the first few, each with its own log
    // line; refusedLineCount counts them all, the rest in one line.
    QList<int> refusedLines;
    int refusedLineCount = 0;
};

// Brackwell's credential database: imports a provider's credential CSV file
// into a fresh "IotDataBase.db" on the default database connection and finds
// a device's row by its device number. Reports its outcomes as operator log
// lines through logLine; the window shows them in its pane.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // How a line shows in the operator log: in the pane's own colour or as
    // an error.
    enum class LineColour
    {
        Plain,
        Error,
    };
    Q_ENUM(LineColour)

    explicit CredentialStore(QObject *parent = nullptr);

    // Deletes and recreates the database with the profile's table, then
    // imports the file in one transaction and logs the outcome.
    CredentialImport importCredentialCsv(CredentialProfile profile, const QString &path);

    // The first row whose key column equals deviceNumber (case-sensitive),
    // its columns by position. False, with the not-found line logged, when
    // there is none, no import has been made, the profile's table does not
    // exist, or deviceNumber is the imported file's header name of the key
    // column: a header is never a device.
    bool lookupCredentials(CredentialProfile profile, const QString &deviceNumber,
                           QStringList *row);

signals:
    // A line for the operator log: "%1" in format is the time of day, "%2",
    // "%3", ... the values, which are plain text (a device number may hold
    // "<" or "&").
    void logLine(CredentialStore::LineColour colour, const QString &format,
                 const QStringList &values);

private:
    bool recreateDatabase(CredentialProfile profile, SqliteBulkWriter *writer);
    void closeConnection();
    void openConnection();
    void log(LineColour colour, const QString &format, const QStringList &values = {});

    // The header's key cell of the last import whose header passed its check.
    QString m_headerKey;
    bool m_hasHeaderKey = false;
};
