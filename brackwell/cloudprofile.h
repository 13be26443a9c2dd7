#pragma once

#include "atcommandrow.h"
#include "credentialprofile.h"
#include "operatorlog.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

// One cloud profile of the speaker as data: its codes, commands, fields, log
// lines and read-back layout. The six profiles differ only in these rows;
// the code that sends and judges them is written once (profilecommand.h).
struct CloudProfile
{
    // When a Set writes nothing because the key field is empty.
    enum class KeyCheck
    {
        Always,         // the key field empty
        SingleModeOnly, // the key field empty, in single mode only (in batch
                        // mode a successful lookup has filled the values)
        Never,          // always written, even with every field empty
    };

    // One step of a Set, in the profile's order.
    enum class Step
    {
        Log,   // the heading and value lines
        Write, // the command on the wire
        Debug, // the debug prefix and the command
    };

    // A line edit whose value goes into the command.
    struct Field
    {
        // What the operator can type into it.
        enum class Rule
        {
            DeviceNumber,   // the device-number characters
            PositiveNumber, // a positive whole number
            CleanSession,   // "1", "11", ... (the custom tab's flag)
            Any,            // any text
        };

        QString name;  // the line edit's object name
        QString label; // its label, as the operator sees it (without "：")
        // A server field holds "port,host": one comma of its own is allowed.
        bool server = false;
        Rule rule = Rule::DeviceNumber;
    };

    // A value line of a Set: "%2" is the text of the named field.
    struct LogValue
    {
        QString format;
        QString field;
    };

    // A value line of a read-back: "%2", "%3" are the reply's fields at these
    // indexes (0 = first field); shown only when the reply has more than
    // shownAbove fields.
    struct ReadValue
    {
        QString format;
        QVector<int> fields;
        int shownAbove = 0;
    };

    // A line edit filled from a credential row found in batch mode: the
    // row's column (0 = first), behind the group id and "@@@" when
    // afterGroupId is set.
    struct Fill
    {
        QString field;
        int column = 0;
        bool afterGroupId = false;
    };

    // What batch mode does on this profile's tab.
    struct Batch
    {
        // The tab's credential table: false for a tab without one, whose
        // Sets send the values as they stand.
        bool lookup = false;
        CredentialProfile credentials = CredentialProfile::AliyunIot;
        // The field the scanner types the device number into.
        QString keyField;
        QVector<Fill> fills;
        // The fields the import disables: they hold the file's values, or
        // values that stay as typed for the whole batch.
        QStringList lockedFields;
    };

    // The reply window every command of the tool starts with; data restarts
    // it with the channel's quiet period.
    static constexpr int ReplyMs = 300;

    int tab = 0;
    quint8 writeCode = 0;
    quint8 readCode = 0;

    // The write command with one placeholder per field, line ending included.
    QString writeFormat;
    // When set, the last field is optional: an empty last field sends this
    // format with the fields before it.
    QString writeFormatWithoutLast;
    QString readCommand;
    QVector<Field> fields; // command order

    QString keyField;
    KeyCheck keyCheck = KeyCheck::Always;

    QVector<Step> steps;
    QString debugPrefix;

    OperatorLog::Colour headingColour = OperatorLog::Colour::Plain;
    QString heading; // "%1" is the time
    QVector<LogValue> logValues;

    QString writtenLine;     // green, "%1" the time
    QString writeFailedLine; // red
    QString readHeading;     // green
    QVector<ReadValue> readValues;
    QString readFailedLine; // red

    Batch batch;

    const Field *field(const QString &name) const;

    // The profile's two commands as rows; their bytes are built from the
    // fields (ProfileCommand).
    AtCommandRow writeRow() const { return {writeCode, nullptr, ReplyMs, ReplyForm::Status}; }
    AtCommandRow readRow() const { return {readCode, nullptr, ReplyMs, ReplyForm::Payload}; }

    // The six profiles in tab order.
    static const QVector<CloudProfile> &all();
    // The profile whose write or read code this is; nullptr for any other.
    static const CloudProfile *byCode(quint8 code);
};
