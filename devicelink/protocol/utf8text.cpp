#include "utf8text.h"

#include <cstring>

namespace Utf8Text {

namespace {
const char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int ByteOrderMarkBytes = int(sizeof ByteOrderMark) - 1;
} // namespace

// Table 3-7 of the Unicode Standard, "Well-Formed UTF-8 Byte Sequences":
// the second byte's range depends on the first, the others are 80..BF.
int firstInvalid(const char *data, int size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    int i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int following;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return i; // a continuation byte, an overlong lead C0/C1, or F5..FF
        }
        if (size - i <= following)
            return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (int k = 2; k <= following; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return i;
        }
        i += following + 1;
    }
    return -1;
}

QString decodeValid(const char *data, int size)
{
    // QString::fromUtf8() drops a byte-order mark at the start of its input;
    // here each one is a character of the text, so they are taken off
    // first. With the size: a NUL byte does not end the text.
    QString text;
    while (size >= ByteOrderMarkBytes &&
           std::memcmp(data, ByteOrderMark, ByteOrderMarkBytes) == 0) {
        text += QChar(0xFEFF);
        data += ByteOrderMarkBytes;
        size -= ByteOrderMarkBytes;
    }
    return text + QString::fromUtf8(data, size);
}

bool decode(const char *data, int size, QString *text)
{
    if (firstInvalid(data, size) >= 0)
        return false;
    if (text)
        *text = decodeValid(data, size);
    return true;
}

} // namespace Utf8Text
