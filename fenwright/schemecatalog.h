#pragma once

#include "mqttparameters.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The schemes by the names scripts use, each with the named fields it takes,
// so that a caller holding plain name/value pairs (command-line options, a row
// of a file) can produce one device's parameters without knowing the scheme.
namespace SchemeCatalog {

// Field name to value, such as "device-name" -> "SPK0001".
using Fields = QHash<QString, QString>;

struct Field
{
    QString name;
    bool required;
};

struct Scheme
{
    QString name; // "aliyun", "payment", ...
    QVector<Field> fields;
    bool (*generate)(const Fields &fields, MqttParameters *out);
};

const QVector<Scheme> &schemes();
// nullptr for an unknown name.
const Scheme *find(const QString &name);
QStringList schemeNames();
// Required fields that are absent or empty, in the scheme's field order.
QStringList missingFields(const Scheme &scheme, const Fields &fields);
// Fields given that the scheme does not take.
QStringList foreignFields(const Scheme &scheme, const Fields &fields);

// A line break in a value would shift every line of the nine-line block
// (and end a line of a file): true for "\n" or "\r" anywhere.
bool hasLineBreak(const QString &value);
// The fields whose values hold a line break, sorted; empty when none does.
QStringList fieldsWithLineBreak(const Fields &fields);

} // namespace SchemeCatalog
