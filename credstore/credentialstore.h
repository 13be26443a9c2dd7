#pragma once

#include "credentialcsv.h"
#include "credentialprofile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTextEdit;
class SqliteBulkWriter;

enum class ImportOutcome
{
    NotRead,         // the file could not be opened (or no file was chosen); nothing logged
    Imported,        // every line stored and committed
    HeaderFailure,   // nothing stored
    ValidityFailure, // the lines before the bad one stored and committed
    DatabaseFailure, // the database could not take the rows; nothing stored
};

struct CredentialImport
{
    ImportOutcome outcome = ImportOutcome::NotRead;
    int linesRead = 0; // lines taken before the import ended, the header included
    // Aliyun MQ for IoT: set once the file's second line has been read, even
    // when a later line fails.
    bool hasCommonRow = false;
    CredentialCsv::MqCommonRow commonRow;
};

// Brackwell's credential database: imports a provider's credential CSV file
// into a fresh "IotDataBase.db" on the default database connection and finds
// a device's row by its device number. Reports to the operator log pane.
class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // logPane may be null; every line is also emitted as lineLogged.
    explicit CredentialStore(QTextEdit *logPane = nullptr, QObject *parent = nullptr);

    // Deletes and recreates the database with the profile's table, then
    // imports the file in one transaction and logs the outcome.
    CredentialImport importCredentialCsv(CredentialProfile profile, const QString &path);

    // The first row whose key column equals deviceNumber (case-sensitive),
    // its columns by position. False, with the not-found line logged, when
    // there is none, no import has been made, or the profile's table does
    // not exist.
    bool lookupCredentials(CredentialProfile profile, const QString &deviceNumber,
                           QStringList *row);

signals:
    // The rich-text line as appended to the log pane.
    void lineLogged(const QString &line);

private:
    bool recreateDatabase(CredentialProfile profile, SqliteBulkWriter *writer);
    void closeConnection();
    void openConnection();
    void logLine(bool error, const char *format, const QStringList &values = {});

    QPointer<QTextEdit> m_logPane;
};
