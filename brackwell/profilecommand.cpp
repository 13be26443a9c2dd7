#include "profilecommand.h"

#include "atcommand.h"

namespace {
using Colour = OperatorLog::Colour;

// Refusal of a value that the device would take for more than one field.
const char UnsafeValueLine[] = "[%1]%2中有不允许的逗号或换行，未写入！";
// Refusal of a value the line cannot carry (it would arrive as "?").
const char UncarriedValueLine[] = "[%1]%2中有无法发送的字符，未写入！";
} // namespace

namespace ProfileCommand {

QStringList commandValues(const CloudProfile &profile, const ProfileValues &values)
{
    QStringList list;
    list.reserve(profile.fields.size());
    for (const CloudProfile::Field &f : profile.fields)
        list << values.value(f.name);
    if (!profile.writeFormatWithoutLast.isEmpty() && !list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

QByteArray writeCommand(const CloudProfile &profile, const ProfileValues &values)
{
    const QStringList list = commandValues(profile, values);
    const bool short_ = list.size() < profile.fields.size();
    return buildAtCommand(short_ ? profile.writeFormatWithoutLast : profile.writeFormat, list);
}

QByteArray readCommand(const CloudProfile &profile)
{
    return profile.readCommand.toLatin1();
}

bool keyMissing(const CloudProfile &profile, const ProfileValues &values, bool batchMode)
{
    switch (profile.keyCheck) {
    case CloudProfile::KeyCheck::Always:
        break;
    case CloudProfile::KeyCheck::SingleModeOnly:
        if (batchMode)
            return false;
        break;
    case CloudProfile::KeyCheck::Never:
        return false;
    }
    return values.value(profile.keyField).isEmpty();
}

CommandValue::Flaw fieldFlaw(const CloudProfile::Field &field, const QString &value)
{
    return CommandValue::flaw(value, QLatin1String(ValueSeparator), field.server ? 1 : 0);
}

const CloudProfile::Field *unsafeField(const CloudProfile &profile, const ProfileValues &values)
{
    for (const CloudProfile::Field &f : profile.fields) {
        if (fieldFlaw(f, values.value(f.name)) != CommandValue::Flaw::None)
            return &f;
    }
    return nullptr;
}

ProfileLogLine unsafeLine(const CloudProfile::Field &field, const QString &value)
{
    const char *format = fieldFlaw(field, value) == CommandValue::Flaw::Uncarried
                             ? UncarriedValueLine
                             : UnsafeValueLine;
    return {Colour::Error, QString::fromUtf8(format), {field.label}};
}

QVector<ProfileLogLine> setLines(const CloudProfile &profile, const ProfileValues &values)
{
    QVector<ProfileLogLine> lines;
    lines.append({profile.headingColour, profile.heading, {}});
    for (const CloudProfile::LogValue &v : profile.logValues)
        lines.append({Colour::Plain, v.format, {values.value(v.field)}});
    return lines;
}

bool writeConfirmed(const AtReply &reply)
{
    return reply.answers(ReplyForm::Status);
}

ProfileLogLine writeReplyLine(const CloudProfile &profile, const AtReply &reply)
{
    if (writeConfirmed(reply))
        return {Colour::Success, profile.writtenLine, {}};
    return {Colour::Error, profile.writeFailedLine, {}};
}

QStringList readBackFields(const AtReply &reply)
{
    return reply.fields(QStringLiteral(","), false);
}

QVector<ProfileLogLine> readBackLines(const CloudProfile &profile, const AtReply &reply)
{
    // Only a "+ok=" payload is a read-back; a bare "+ok" is a write's
    // answer (a late one). A short payload shows its missing fields empty.
    if (!reply.answers(ReplyForm::Payload))
        return {{Colour::Error, profile.readFailedLine, {}}};
    const QStringList fields = readBackFields(reply);
    QVector<ProfileLogLine> lines;
    lines.append({Colour::Success, profile.readHeading, {}});
    for (const CloudProfile::ReadValue &v : profile.readValues) {
        if (fields.size() <= v.shownAbove)
            continue;
        QStringList shown;
        for (int i : v.fields)
            shown << AtReply::field(fields, i);
        lines.append({Colour::Plain, v.format, shown});
    }
    return lines;
}

} // namespace ProfileCommand
