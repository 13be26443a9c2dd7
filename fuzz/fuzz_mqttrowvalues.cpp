// The profile database's row conversion: for any row of typed values it
// either refuses, at the first value that is not UTF-8 text and saying
// whether it was a NULL, or gives every value as exactly the text stored,
// byte for byte (nothing turned into text, nothing cut, no byte order mark
// dropped). What counts as UTF-8 is decided here on its own (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
#include "fuzzinput.h"
#include "mqttrowvalues.h"

namespace {

using Type = MqttRowValues::Type;

bool isUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        const unsigned c = p[i];
        int length = 0;
        unsigned code = 0;
        unsigned least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int count = in.byte() % 13;
    QVector<MqttRowValues::Stored> row(count);
    int firstBad = -1;
    for (int i = 0; i < count; ++i) {
        MqttRowValues::Stored &value = row[i];
        value.type = Type(in.byte() % 5);
        // Only texts and BLOBs carry bytes; the others still may here, to
        // see that bytes never make a number into a text.
        value.bytes = in.piece();
        if (firstBad < 0 && (value.type != Type::Text || !isUtf8(value.bytes)))
            firstBad = i;
    }

    const QStringList untouched{QStringLiteral("untouched")};
    QStringList texts = untouched;
    MqttRowValues::Refusal refusal = MqttRowValues::Refusal::None;
    const int refused = MqttRowValues::toTexts(row, &texts, &refusal);
    FUZZ_CHECK(refused == firstBad);
    if (refused >= 0) {
        FUZZ_CHECK(refusal == (row.at(refused).type == Type::Null
                                   ? MqttRowValues::Refusal::NoValue
                                   : MqttRowValues::Refusal::NotText));
        FUZZ_CHECK(texts == untouched);
        return 0;
    }
    FUZZ_CHECK(refusal == MqttRowValues::Refusal::None);
    FUZZ_CHECK(texts.size() == count);
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(texts.at(i).toUtf8() == row.at(i).bytes);

    // The single-value decoder agrees with the same rule.
    const QByteArray rest = in.rest();
    QString text;
    const bool decoded = MqttRowValues::decode(rest.constData(), rest.size(), &text);
    FUZZ_CHECK(decoded == isUtf8(rest));
    if (decoded)
        FUZZ_CHECK(text.toUtf8() == rest);
    return 0;
}
