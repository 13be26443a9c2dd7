#pragma once

#include "mqtttablefile.h"
#include "schemecatalog.h"

#include <QString>
#include <QStringList>

class BatchLayout;
class CredentialLineReader;
class QTextStream;

// A credential file of many devices turned into the unified configurator's
// profile database, all or nothing: every line through the scheme, every row
// in one transaction, and the database put in place only when every line of
// the file was good.
class BatchExport
{
public:
    // Long files report how far they got every this many devices; short ones
    // leave standard error quiet.
    static constexpr int ProgressInterval = 10000;
    // A longer line is refused: far beyond any credential line, far below
    // what would strain memory, and a file with no line end in sight (a
    // device, a binary file) is not loaded whole.
    static constexpr int MaxLineBytes = 1024 * 1024;

    // common: values that hold for every device (the command line's options);
    // a file that also gives one of them is refused.
    BatchExport(const SchemeCatalog::Scheme &scheme, const SchemeCatalog::Fields &common);

    // Problems (each with the file and line it concerns) and the progress of
    // long files go to err. False when the file was refused or the database
    // could not be written; the file at databasePath is then as it was.
    bool run(const QString &csvPath, const QString &databasePath, QTextStream &err);

    // Devices written by the last run that succeeded.
    int devices() const { return m_devices; }

private:
    // Whether the header and the options together give the scheme all it
    // needs, each field once.
    bool checkHeader(const BatchLayout &layout, QString *error) const;
    // The MQTT table row of a device line added to *rows, its device number
    // in *deviceNumber; or false with *error set and *rows as it was.
    // *fields keeps the common values and is overwritten line by line.
    bool deviceRow(const BatchLayout &layout, const QString &line, SchemeCatalog::Fields *fields,
                   MqttTableFile::RowBatch *rows, QString *deviceNumber, QString *error) const;
    // Why the reader refused a line (too long or not UTF-8); layout is null
    // for the header.
    static QString unreadableLine(const CredentialLineReader &in, const BatchLayout *layout);

    const SchemeCatalog::Scheme &m_scheme;
    SchemeCatalog::Fields m_common;
    int m_devices = 0;
};
