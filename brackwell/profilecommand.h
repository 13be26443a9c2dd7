#pragma once

#include "atreply.h"
#include "cloudprofile.h"
#include "commandvalue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The text of a profile's line edits by object name; a name that is missing
// counts as an empty field.
using ProfileValues = QHash<QString, QString>;

// One operator log line as OperatorLog composes it: "%1" of the format is
// the time, "%2", "%3", ... are the values.
struct ProfileLogLine
{
    OperatorLog::Colour colour = OperatorLog::Colour::Plain;
    QString format;
    QStringList values;

    bool operator==(const ProfileLogLine &o) const
    {
        return colour == o.colour && format == o.format && values == o.values;
    }
};

// What a profile's row means on the wire and in the log: plain functions
// over a CloudProfile row, the same for all six profiles.
namespace ProfileCommand {

// The fields' values in command order (an empty optional last field left out).
QStringList commandValues(const CloudProfile &profile, const ProfileValues &values);
// The write command's bytes, line ending included.
QByteArray writeCommand(const CloudProfile &profile, const ProfileValues &values);
QByteArray readCommand(const CloudProfile &profile);

// A Set writes nothing, and logs nothing, when this is true: the key field
// is empty and the profile checks it in this mode.
bool keyMissing(const CloudProfile &profile, const ProfileValues &values, bool batchMode);

// The values are separated by commas on the wire.
inline constexpr char ValueSeparator[] = ",";

// The shared command-value check of one field's value: a line break or a NUL
// anywhere, or a comma except the one comma of a server field ("port,host"),
// would shift or end the device's fields; a character outside printable
// ASCII cannot be carried by the line.
CommandValue::Flaw fieldFlaw(const CloudProfile::Field &field, const QString &value);
// The first field (in command order) whose value has a flaw; nullptr when
// every value is safe.
const CloudProfile::Field *unsafeField(const CloudProfile &profile, const ProfileValues &values);
// The red line of a Set refused for that field, holding that value: the
// comma line for a flaw that would shift the fields, its own line for a
// character the line cannot carry.
ProfileLogLine unsafeLine(const CloudProfile::Field &field, const QString &value);

// The heading and value lines of a Set.
QVector<ProfileLogLine> setLines(const CloudProfile &profile, const ProfileValues &values);

// A write is confirmed by its own answer only: a bare "+ok" without a
// "+ok=" payload or "+ERR" (AtReply::answers).
bool writeConfirmed(const AtReply &reply);
// The green success line or the red failure line of a write.
ProfileLogLine writeReplyLine(const CloudProfile &profile, const AtReply &reply);

// The read-back's fields: the payload after "+ok=" split at ","; the last
// field keeps what followed it in the reply.
QStringList readBackFields(const AtReply &reply);
// The lines of a read-back: the red failure line when the reply is no
// read-back (no "+ok=" payload), else the green heading and the value
// lines, missing fields empty.
QVector<ProfileLogLine> readBackLines(const CloudProfile &profile, const AtReply &reply);

// The values as the speaker keeps them and a read-back returns them: the
// command's values separated by commas, so a server's "port,host" is two.
QStringList storedValues(const CloudProfile &profile, const ProfileValues &values);

// A read-back compared with the values a confirmed write sent.
struct ReadBackCheck
{
    enum class Outcome
    {
        Same,       // every stored value equals what was sent
        Different,  // a stored value differs, or one is missing or extra
        NoReadBack, // no "+ok=" payload: nothing to compare
    };
    Outcome outcome = Outcome::NoReadBack;
    // For Different: the label of the first field that differs, and what the
    // speaker holds there (empty when it holds nothing).
    QString field;
    QString held;
};

// Compares the read-back's values with those sent, exactly: only the
// reply's framing ("+ok=" before, "\r\n\r\n" after) is taken off.
ReadBackCheck checkReadBack(const CloudProfile &profile, const ProfileValues &sent,
                            const AtReply &reply);
// The red line of a read-back that is not what was sent: the field and the
// value held, with bytes outside printable ASCII shown as "\xNN".
ProfileLogLine readBackCheckLine(const ReadBackCheck &check);

} // namespace ProfileCommand
