#include "commandvalue.h"

namespace CommandValue {

Flaw flaw(const QString &text)
{
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    bool suspect = false;
    for (const QChar *p = c; p != end; ++p) {
        const ushort u = p->unicode();
        suspect |= (u == '\n') | (u == '\r') | (u == '<') | (u == 0);
    }
    if (!suspect)
        return Flaw::None;
    for (; c != end; ++c) {
        if (*c == QLatin1Char('\n') || *c == QLatin1Char('\r'))
            return Flaw::LineBreak;
        if (c->unicode() == 0)
            return Flaw::Nul;
        if (*c == QLatin1Char('<') && end - c >= 3 && c[1] == QLatin1Char('+') &&
            c[2] == QLatin1Char('>')) {
            return Flaw::Separator;
        }
    }
    return Flaw::None;
}

} // namespace CommandValue
