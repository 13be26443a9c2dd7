#pragma once

#include "fileidentity.h"
#include "mqttrowvalues.h"

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

// The operator's profile database: a SQLite file with an MQTT table whose
// columns are read by position (0 the device number, 1 to 9 the profile in
// form order, 10 the name a production record gives the device). Opened
// read-only; the tool never creates or changes it.
//
// Read through SQLite's own API, which tells how each value is stored, so
// that a value is taken as the text it is or refused (MqttRowValues). The
// file is looked up by its name: fenwright writes a new database beside the
// old one and renames it over it, so before every lookup the name is checked
// for another file, and a new one is opened in place of the old.
//
// Another program writing the file holds its lock while it does: a lookup
// then waits a moment at most and says the file is busy, so that the window
// never hangs on it; the operator scans again.
class MqttDatabase
{
public:
    enum Column : int
    {
        DeviceNumber = 0,
        FirstProfileColumn = 1, // columns 1 to 9: MqttProfile::Field order
        RecordName = 10,
    };
    static constexpr int RowColumns = RecordName + 1;
    // The key column the lookup searches; the other columns go by position.
    static constexpr char KeyColumn[] = "QRcode";

    // Why no row can be read from the file.
    enum class Error
    {
        None,
        NotLoaded,    // no file was chosen
        NoFile,       // nothing under the name
        NotDatabase,  // not a SQLite file
        NoTable,      // no MQTT table
        WrongColumns, // no key column, or fewer columns than a row has
        Busy,         // another program holds the file's write lock
        Unreadable,   // any other failure to read it
    };

    enum class Outcome
    {
        Found,
        NotFound,
        Refused,     // a value is not text: nothing of the row may be used
        Unavailable, // the file cannot be read now: Lookup::error says why
    };
    struct Lookup
    {
        Outcome outcome = Outcome::NotFound;
        // Found: RowColumns values, missing columns empty, and the names of
        // the columns they come from.
        QStringList row;
        QStringList columns;
        // Refused: the column's name, and why.
        QString column;
        MqttRowValues::Refusal refusal = MqttRowValues::Refusal::None;
        // Unavailable: why.
        Error error = Error::None;
        // Another file had been put under the name; it is the one read.
        bool reloaded = false;
    };

    MqttDatabase() = default;
    ~MqttDatabase();
    MqttDatabase(const MqttDatabase &) = delete;
    MqttDatabase &operator=(const MqttDatabase &) = delete;

    // Opens the file (replacing what was open) and checks that it is a
    // profile database: a SQLite file with an MQTT table that has the key
    // column and a row's columns. False, with error() saying why, for an
    // empty name or any other file; nothing is open then, and every lookup
    // is Unavailable.
    bool open(const QString &fileName);
    bool isOpen() const { return m_db != nullptr; }
    void close();
    Error error() const { return m_error; }
    // The driver's words for the last failure, for the debug output.
    QString lastError() const { return m_lastError; }
    // The name given to the last successful open (empty before one).
    QString fileName() const { return m_fileName; }
    // The rows of the MQTT table when it was opened.
    qint64 profileCount() const { return m_profileCount; }

    // The first row whose device number equals the text, in the file under
    // the name now. The number is bound as a parameter, so an apostrophe or
    // any other character is just part of the number. While no profile
    // database is under the name the lookup is Unavailable.
    Lookup find(const QString &deviceNumber);
    // find() for callers that only need a usable row: true for Found.
    bool lookup(const QString &deviceNumber, QStringList *row);

private:
    // Opens the file under m_fileName, notes which file it is and checks it.
    bool openFile();
    void closeFile();
    // Whether the open file is a profile database; counts its rows.
    bool checkFile();
    // The error of a failed SQLite call, noted with its words.
    Error fail(int rc);
    bool readRow(Lookup *result);

    QString m_fileName; // empty: never opened
    FileIdentity m_identity;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_lookup = nullptr;
    Error m_error = Error::NotLoaded;
    QString m_lastError;
    qint64 m_profileCount = 0;
};
