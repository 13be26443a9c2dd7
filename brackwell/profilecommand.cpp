#include "profilecommand.h"

#include "atcommand.h"

namespace {
using Colour = OperatorLog::Colour;

// Refusal of a value that the device would take for more than one field.
const char UnsafeValueLine[] = "[%1]%2中有不允许的逗号或换行，未写入！";
// Refusal of a value the line cannot carry (it would arrive as "?").
const char UncarriedValueLine[] = "[%1]%2中有无法发送的字符，未写入！";
// A confirmed write whose read-back differs from what was sent.
const char ReadBackDifferentLine[] = "[%1]回读校验失败：设备中的%2为“%3”，与写入的不一致！";
// A confirmed write whose read-back did not come.
const char NoReadBackLine[] = "[%1]回读校验失败：设备没有返回参数！";

// A stored value as the operator can read it: a byte the line damaged may
// be a control character, which the log would not show.
QString shown(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out;
}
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

QStringList storedValues(const CloudProfile &profile, const ProfileValues &values)
{
    return commandValues(profile, values)
        .join(QLatin1String(ValueSeparator))
        .split(QLatin1String(ValueSeparator));
}

ReadBackCheck checkReadBack(const CloudProfile &profile, const ProfileValues &sent,
                            const AtReply &reply)
{
    ReadBackCheck check;
    if (!reply.answers(ReplyForm::Payload))
        return check;
    // The label of each stored value: a field's value takes as many as its
    // commas make, and a field left out of the command (an empty optional
    // last one) stands behind them.
    QStringList labels;
    for (const CloudProfile::Field &f : profile.fields) {
        const int count = sent.value(f.name).count(QLatin1String(ValueSeparator)) + 1;
        for (int i = 0; i < count; ++i)
            labels << f.label;
    }
    const QStringList expected = storedValues(profile, sent);
    const QStringList held = reply.payloadToReplyEnd().split(QLatin1String(ValueSeparator));
    for (int i = 0; i < qMax(expected.size(), held.size()); ++i) {
        if (i < expected.size() && i < held.size() && expected.at(i) == held.at(i))
            continue;
        check.outcome = ReadBackCheck::Outcome::Different;
        check.field = labels.value(i, labels.isEmpty() ? QString() : labels.last());
        check.held = held.value(i);
        return check;
    }
    check.outcome = ReadBackCheck::Outcome::Same;
    return check;
}

ProfileLogLine readBackCheckLine(const ReadBackCheck &check)
{
    if (check.outcome == ReadBackCheck::Outcome::NoReadBack)
        return {Colour::Error, QString::fromUtf8(NoReadBackLine), {}};
    return {
        Colour::Error, QString::fromUtf8(ReadBackDifferentLine), {check.field, shown(check.held)}};
}

} // namespace ProfileCommand
