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

    enum class Outcome
    {
        Found,
        NotFound,
        Refused, // a value is not text: nothing of the row may be used
    };
    struct Lookup
    {
        Outcome outcome = Outcome::NotFound;
        // Found: RowColumns values, missing columns empty.
        QStringList row;
        // Refused: the column's name, and why.
        QString column;
        MqttRowValues::Refusal refusal = MqttRowValues::Refusal::None;
        // Another file had been put under the name; it is the one read.
        bool reloaded = false;
    };

    MqttDatabase() = default;
    ~MqttDatabase();
    MqttDatabase(const MqttDatabase &) = delete;
    MqttDatabase &operator=(const MqttDatabase &) = delete;

    // Opens the file (replacing what was open). False for an empty name or a
    // file SQLite cannot open; a file that is not a database opens and then
    // finds nothing. After a failed open every lookup finds nothing.
    bool open(const QString &fileName);
    bool isOpen() const { return m_db != nullptr; }
    void close();
    QString lastError() const { return m_lastError; }

    // The first row whose device number equals the text, in the file under
    // the name now. The number is bound as a parameter, so an apostrophe or
    // any other character is just part of the number. While no file is
    // under the name nothing is found.
    Lookup find(const QString &deviceNumber);
    // find() for callers that only need a usable row: true for Found.
    bool lookup(const QString &deviceNumber, QStringList *row);

private:
    // Opens the file under m_fileName and notes which file it is.
    bool openFile();
    void closeFile();
    bool readRow(Lookup *result);

    QString m_fileName; // empty: never opened
    FileIdentity m_identity;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_lookup = nullptr;
    QString m_lastError;
};
