#include "batchexport.h"

#include "batchlayout.h"
#include "credentialcsv.h"
#include "mqtttable.h"
#include "mqtttablefile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>

namespace {

const char Prefix[] = "fenwright: ";

// Messages about the input name the file and line, as compilers do, so that
// an editor can jump there. Both return false, for the caller to pass on.
bool reportAt(QTextStream &err, const QString &file, int line, const QString &message)
{
    err << Prefix << QDir::toNativeSeparators(file) << ':' << line << ": " << message << '\n';
    err.flush();
    return false;
}

bool report(QTextStream &err, const QString &message)
{
    err << Prefix << message << '\n';
    err.flush();
    return false;
}

} // namespace

BatchExport::BatchExport(const SchemeCatalog::Scheme &scheme, const SchemeCatalog::Fields &common)
    : m_scheme(scheme), m_common(common)
{
}

bool BatchExport::checkHeader(const BatchLayout &layout, QString *error) const
{
    // Every field comes either from the file or from an option, never both.
    SchemeCatalog::Fields given = m_common;
    for (const QString &field : layout.fileFields()) {
        if (m_common.contains(field)) {
            *error = QStringLiteral("--%1 is given, but so is column %2")
                         .arg(field, layout.columnName(field));
            return false;
        }
        given.insert(field, QStringLiteral("from the file"));
    }
    const QStringList missing = SchemeCatalog::missingFields(m_scheme, given);
    if (!missing.isEmpty()) {
        *error = QStringLiteral("scheme %1 needs %2: add the column or give --%2")
                     .arg(m_scheme.name, missing.constFirst());
        return false;
    }
    return true;
}

bool BatchExport::deviceRow(const BatchLayout &layout, const QString &line, QStringList *values,
                            QString *error) const
{
    QString deviceNumber;
    SchemeCatalog::Fields fields = m_common;
    if (!layout.readRow(CredentialCsv::splitLine(line), &deviceNumber, &fields, error))
        return false;

    // The line reader leaves a carriage return that is not part of the line
    // end inside the line.
    if (SchemeCatalog::hasLineBreak(line)) {
        const QStringList broken = SchemeCatalog::fieldsWithLineBreak(fields);
        // Not in a field: then it is in the device number.
        const QString column = layout.columnName(broken.isEmpty() ? QString() : broken.constFirst());
        *error = QStringLiteral("%1 contains a line break").arg(column);
        return false;
    }
    if (deviceNumber.isEmpty()) {
        *error =
            QStringLiteral("the device number (%1) is empty").arg(layout.columnName(QString()));
        return false;
    }
    const QStringList empty = SchemeCatalog::missingFields(m_scheme, fields);
    if (!empty.isEmpty()) {
        *error = QStringLiteral("%1 is empty").arg(layout.columnName(empty.constFirst()));
        return false;
    }

    MqttParameters parameters;
    if (!m_scheme.generate(fields, &parameters)) {
        *error = QStringLiteral("scheme %1 produced no parameters").arg(m_scheme.name);
        return false;
    }
    *values = MqttTable::rowValues(deviceNumber, parameters);
    *error = MqttTable::rowProblem(*values);
    return error->isEmpty();
}

bool BatchExport::run(const QString &csvPath, const QString &databasePath, QTextStream &err)
{
    m_devices = 0;
    const QString databaseName = QDir::toNativeSeparators(databasePath);

    const QStringList broken = SchemeCatalog::fieldsWithLineBreak(m_common);
    if (!broken.isEmpty())
        return report(err, QStringLiteral("--%1 contains a line break").arg(broken.constFirst()));

    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return report(err, QStringLiteral("cannot read %1: %2")
                               .arg(QDir::toNativeSeparators(csvPath), file.errorString()));
    }
    // The provider files are ASCII; UTF-8 (with or without a byte-order
    // mark) covers them and what a spreadsheet saves.
    QTextStream in(&file);
    in.setCodec("UTF-8");

    QString line;
    QString error;
    if (!in.readLineInto(&line))
        return reportAt(err, csvPath, 1,
                        QStringLiteral("the file is empty; the first line is the header"));
    BatchLayout layout(m_scheme);
    if (!layout.readHeader(CredentialCsv::splitLine(line), &error) || !checkHeader(layout, &error))
        return reportAt(err, csvPath, 1, error);

    MqttTableFile table(databasePath);
    if (!table.open())
        return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));

    // A repeated device number would leave every row after the first
    // unreachable: the configurator takes the first row it finds.
    QHash<QString, int> seen;
    int lineNumber = 1;
    int devices = 0;
    QStringList values;
    while (in.readLineInto(&line)) {
        ++lineNumber;
        if (!deviceRow(layout, line, &values, &error))
            return reportAt(err, csvPath, lineNumber, error);

        const QString &deviceNumber = values.at(MqttTable::DeviceNumber);
        const int firstLine = seen.value(deviceNumber);
        if (firstLine) {
            return reportAt(err, csvPath, lineNumber,
                            QStringLiteral("device number %1 is already on line %2")
                                .arg(deviceNumber)
                                .arg(firstLine));
        }
        seen.insert(deviceNumber, lineNumber);

        if (!table.insert(values))
            return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));
        ++devices;
        if (devices % ProgressInterval == 0)
            report(err, QStringLiteral("%1 devices").arg(devices));
    }
    if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        return report(err, QStringLiteral("cannot read %1: %2")
                               .arg(QDir::toNativeSeparators(csvPath), file.errorString()));
    }

    if (!table.commit())
        return report(err, QStringLiteral("%1: %2").arg(databaseName, table.errorString()));
    m_devices = devices;
    if (devices >= ProgressInterval)
        report(err, QStringLiteral("%1 devices written to %2").arg(devices).arg(databaseName));
    return true;
}
