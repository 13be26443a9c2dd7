// AT replies as they come off the line: the reply framing of the device
// tools and the updater's reply text.
#include "atreply.h"
#include "devicecommands.h"
#include "fuzzinput.h"
#include "placeholders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    const AtReply reply(raw);

    // The text is the bytes before the first NUL, one character each.
    const QByteArray cut = AtReply::cutAtNul(raw);
    FUZZ_CHECK(!cut.contains('\0'));
    FUZZ_CHECK(raw.startsWith(cut));
    FUZZ_CHECK(cut.size() == raw.size() || raw.at(cut.size()) == '\0');
    FUZZ_CHECK(reply.text() == QString::fromLatin1(cut));
    FUZZ_CHECK(reply.hasOk() == cut.contains("+ok"));
    FUZZ_CHECK(reply.hasErr() == cut.contains("+ERR"));

    const QString payload = reply.payload();
    if (!cut.contains("+ok="))
        FUZZ_CHECK(payload.isEmpty());
    FUZZ_CHECK(!payload.contains(QLatin1String("+ok=")));
    FUZZ_CHECK(reply.text().contains(payload));

    // Uncut fields put back together are the payload; the cut ones a prefix.
    const QStringList whole = reply.fields(QStringLiteral(","), false);
    FUZZ_CHECK(whole.join(QLatin1Char(',')) == payload);
    const QStringList cutFields = reply.fields();
    FUZZ_CHECK(payload.startsWith(cutFields.join(QLatin1Char(','))));
    FUZZ_CHECK(!cutFields.isEmpty() && !cutFields.last().contains(QLatin1String("\r\n\r\n")));
    FUZZ_CHECK(AtReply::field(cutFields, cutFields.size()).isEmpty());
    FUZZ_CHECK(AtReply::field(cutFields, -1).isEmpty());
    const QStringList mqtt = reply.fields(QStringLiteral("<+>"));
    FUZZ_CHECK(!mqtt.isEmpty());

    // The updater reads the same bytes its own way.
    const QString text = DeviceCommands::replyText(reply);
    const QString value = DeviceCommands::replyValue(reply);
    FUZZ_CHECK(text.contains(value));
    // It ends at the first line end of the whole text, when that comes
    // after the marker.
    const int ok = text.indexOf(QLatin1String("+ok="));
    const int lineEnd = text.indexOf(QLatin1String("\r\n"));
    if (ok >= 0 && lineEnd >= ok + 4)
        FUZZ_CHECK(!value.contains(QLatin1String("\r\n")));
    if (ok < 0)
        FUZZ_CHECK(value.isEmpty());

    // Filling placeholders with values that name placeholders themselves
    // substitutes each once: with no values the format stays as it is.
    FuzzInput in(data, size);
    const QString format = in.text();
    FUZZ_CHECK(fillPlaceholders(format, {}) == format);
    const QStringList values = in.texts(3);
    const QString filled = fillPlaceholders(format, values);
    if (!format.contains(QLatin1Char('%')))
        FUZZ_CHECK(filled == format);
    return 0;
}
