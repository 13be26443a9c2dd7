#pragma once

#include "credentialprofile.h"
#include "mqttparameters.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The schemes by the names scripts use, each with the named fields it takes,
// so that a caller holding plain name/value pairs (command-line options, a row
// of a file, the fields of a window tab) can produce one device's parameters
// without knowing the scheme. Everything that differs between the schemes is
// in their rows: the window and batch mode read them and hold no list of
// schemes of their own.
namespace SchemeCatalog {

// Field name to value, such as "device-name" -> "SPK0001".
using Fields = QHash<QString, QString>;

struct Field
{
    QString name;
    bool required;
    QString widget; // object name of the line edit in Fenwright's window
};

// How batch mode finds the scheme's fields in a credential file.
enum class BatchFile
{
    OptionNames,    // a header that names the scheme's options
    CredentialFile, // the cloud provider's file, as the credential store reads it
    // Either: a header that starts with the credential file's key column is
    // the credential file.
    OptionNamesOrCredentialFile,
};

struct Scheme
{
    QString name; // "aliyun", "payment", ...
    QVector<Field> fields;
    bool (*generate)(const Fields &fields, MqttParameters *out);

    // Fenwright's window: the scheme's tab (index in the form's order).
    int tab;
    // The tab's fields take only the characters of a device number when
    // typed (the payment, bank and Huawei tabs take any text).
    bool deviceNumberText;
    // The pane keeps earlier blocks, so that several devices can be
    // generated and copied in one go; otherwise it shows only the latest.
    bool keepsEarlierBlocks;

    // Batch mode.
    BatchFile batchFile;
    CredentialProfile credentialFile; // for a CredentialFile layout
};

const QVector<Scheme> &schemes();
// nullptr for an unknown name.
const Scheme *find(const QString &name);
// The scheme of a tab of Fenwright's window; nullptr for any other index.
const Scheme *forTab(int tab);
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
