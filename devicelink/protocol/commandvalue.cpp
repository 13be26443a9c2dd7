/*
 * Checks a command value in two stages. A branch-free scan only notes whether any character is out
 * of range or equals the separator's first character. Only when it does, an ordered scan reports
 * the first line break, NUL or excess separator, or otherwise whether any uncarried character was
 * seen.
 */
#include "commandvalue.h"

namespace CommandValue {

namespace {

// The caller must ensure at least separator.size() characters remain; flaw checks end - c before
// calling.
bool startsWith(const QChar *text, QLatin1String separator)
{
    for (int i = 0; i < separator.size(); ++i) {
        if (text[i] != separator.at(i))
            return false;
    }
    return true;
}

} // namespace

Flaw flaw(const QString &text, QLatin1String separator, int allowedSeparators)
{
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    // The quick pass tests only the separator's first character. With no separator, first is 0,
    // which the range test already catches.
    const ushort first = separator.isEmpty() ? 0 : ushort(uchar(separator.at(0).toLatin1()));
    bool suspect = false;
    for (const QChar *p = c; p != end; ++p) {
        const ushort u = p->unicode();
        // Line breaks and NUL are below the blank, so the range test takes
        // them too.
        suspect |= (u < FirstCarried) | (u > LastCarried) | (u == first);
    }
    if (!suspect)
        return Flaw::None;

    const int separatorSize = separator.size();
    int separators = 0;
    bool uncarried = false;
    for (; c != end; ++c) {
        if (*c == QLatin1Char('\n') || *c == QLatin1Char('\r'))
            return Flaw::LineBreak;
        if (c->unicode() == 0)
            return Flaw::Nul;
        if (separatorSize > 0 && end - c >= separatorSize && startsWith(c, separator)) {
            if (++separators > allowedSeparators)
                return Flaw::Separator;
            // Skips the rest of the separator so its characters are not checked again: "<+>"
            // counts once, and c moves two further before the loop's ++c.
            c += separatorSize - 1;
            continue;
        }
        uncarried |= !carried(*c);
    }
    return uncarried ? Flaw::Uncarried : Flaw::None;
}

} // namespace CommandValue
