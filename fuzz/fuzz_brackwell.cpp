// Brackwell's six cloud profiles: a Set the tool agrees to send reaches the
// speaker as exactly its fields on one line (a server's own comma kept inside
// its field) and holds nothing the firmware would cut it at; whatever the
// speaker answers, a write and a read-back are judged without harm and as the
// "+ok" in the reply says; a profile is found by its own codes only.
#include "atreply.h"
#include "cloudprofile.h"
#include "fuzzinput.h"
#include "profilecommand.h"

namespace {

using Colour = OperatorLog::Colour;

void judgeReplies(FuzzInput &in)
{
    const quint8 code = in.byte();
    const CloudProfile *byCode = CloudProfile::byCode(code);
    FUZZ_CHECK(!byCode || byCode->writeCode == code || byCode->readCode == code);

    const AtReply reply(in.rest());
    for (const CloudProfile &profile : CloudProfile::all()) {
        FUZZ_CHECK(CloudProfile::byCode(profile.writeCode) == &profile);
        FUZZ_CHECK(CloudProfile::byCode(profile.readCode) == &profile);
        // A write is green only for its own answer: "+ok" with no "+ok="
        // payload (a late read-back) and no "+ERR".
        const QString &text = reply.text();
        const bool bareOk = text.contains(QLatin1String("+ok")) &&
                            !text.contains(QLatin1String("+ok=")) &&
                            !text.contains(QLatin1String("+ERR"));
        const ProfileLogLine written = ProfileCommand::writeReplyLine(profile, reply);
        FUZZ_CHECK(written.colour == (bareOk ? Colour::Success : Colour::Error));
        // A read-back is green only for a "+ok=" payload.
        const bool readBack = text.contains(QLatin1String("+ok="));
        const QVector<ProfileLogLine> lines = ProfileCommand::readBackLines(profile, reply);
        FUZZ_CHECK(!lines.isEmpty());
        FUZZ_CHECK(lines.first().colour == (readBack ? Colour::Success : Colour::Error));
        FUZZ_CHECK(readBack || lines.size() == 1);
        FUZZ_CHECK(lines.size() <= 1 + profile.readValues.size());
    }
}

void sendProfile(FuzzInput &in, quint8 mode)
{
    const QVector<CloudProfile> &all = CloudProfile::all();
    const CloudProfile &profile = all.at(in.byte() % all.size());
    const bool batchMode = mode & 2;
    const quint8 presence = in.byte();
    ProfileValues values;
    for (int i = 0; i < profile.fields.size(); ++i) {
        const QString value = in.text();
        if (!(presence & (1u << (i % 8))))
            values.insert(profile.fields.at(i).name, value);
    }
    const QStringList sent = ProfileCommand::commandValues(profile, values);
    const bool lastLeftOut = sent.size() + 1 == profile.fields.size();
    FUZZ_CHECK(sent.size() == profile.fields.size() || lastLeftOut);
    FUZZ_CHECK(!lastLeftOut || (!profile.writeFormatWithoutLast.isEmpty() &&
                                values.value(profile.fields.last().name).isEmpty()));
    ProfileCommand::keyMissing(profile, values, batchMode);
    ProfileCommand::setLines(profile, values);
    if (ProfileCommand::unsafeField(profile, values))
        return; // refused: nothing goes on the wire

    // The speaker's reading: one line, its name, then the fields at commas.
    const QByteArray command = ProfileCommand::writeCommand(profile, values);
    FUZZ_CHECK(command.endsWith('\n'));
    QByteArray line = command.left(command.size() - 1);
    if (line.endsWith('\r'))
        line.chop(1);
    FUZZ_CHECK(!line.contains('\n') && !line.contains('\r') && !line.contains('\0'));
    const int equals = line.indexOf('=');
    FUZZ_CHECK(equals > 0);
    QByteArray name = ProfileCommand::readCommand(profile);
    name.chop(2); // "\r\n"
    FUZZ_CHECK(line.left(equals) == name);
    const QList<QByteArray> parts = line.mid(equals + 1).split(',');
    int part = 0;
    for (int i = 0; i < sent.size(); ++i) {
        QByteArray value = parts.value(part++);
        if (profile.fields.at(i).server && sent.at(i).contains(QLatin1Char(',')))
            value += ',' + parts.value(part++);
        FUZZ_CHECK(value == sent.at(i).toLatin1());
    }
    FUZZ_CHECK(part == parts.size());

    // What the speaker then reports reads back as a success.
    const AtReply readBack("+ok=" + line.mid(equals + 1) + "\r\n");
    FUZZ_CHECK(ProfileCommand::readBackLines(profile, readBack).first().colour == Colour::Success);
}

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const quint8 mode = in.byte();
    if (mode & 1)
        judgeReplies(in);
    else
        sendProfile(in, mode);
    return 0;
}
