#pragma once

#include <QString>
#include <QStringList>

// The operator's profile database: a SQLite file with an MQTT table whose
// columns are read by position (0 the device number, 1 to 9 the profile in
// form order, 10 the name a production record gives the device). Opened
// read-only on the default connection; the tool never creates or changes it.
class MqttDatabase
{
public:
    enum Column : int
    {
        DeviceNumber = 0,
        FirstProfileColumn = 1, // columns 1 to 9: MqttProfile::Field order
        RecordName = 10,
    };

    // Opens the file on the default connection (replacing what it held).
    // False for an empty name or a file SQLite cannot open; a file that is
    // not a database opens and then finds nothing.
    bool open(const QString &fileName);
    bool isOpen() const;
    void close();
    QString lastError() const { return m_lastError; }

    // The first row whose device number equals the text, every column as
    // text (missing columns are empty). The number is bound as a parameter,
    // so an apostrophe or any other character is just part of the number.
    bool lookup(const QString &deviceNumber, QStringList *row) const;

private:
    QString m_lastError;
};
