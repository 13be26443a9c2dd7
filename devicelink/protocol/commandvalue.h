#pragma once

#include <QLatin1String>
#include <QString>

// A value inside an AT command. The commands have no escaping: a value
// holding the command's separator or a line break would shift every value
// after it on the speaker's side, or end the command early; a NUL would end
// the value in the firmware's C strings. Commands go out as single bytes, and
// the speaker's fields hold printable ASCII: any other character would reach
// it as "?" or as a byte it takes for something else.
namespace CommandValue {

// The separator of "AT+MQTT=" values.
inline constexpr char Separator[] = "<+>";

// The rule for "the line can carry it": printable ASCII, 0x20 (the blank)
// to 0x7E ("~"). A TAB is not carried either: it is a control character, no
// field rule admits it, and in a credential file it is a remnant of a
// tab-separated sheet, not part of a value. DEL and everything beyond ASCII
// (Latin-1 letters, Chinese text) are refused, never sent as "?".
inline constexpr ushort FirstCarried = 0x20;
inline constexpr ushort LastCarried = 0x7E;

inline bool carried(QChar c)
{
    return c.unicode() >= FirstCarried && c.unicode() <= LastCarried;
}

enum class Flaw
{
    None,
    LineBreak, // "\n" or "\r"
    Separator, // the command's separator, beyond those the value may hold
    Nul,       // a NUL character
    Uncarried, // a character outside printable ASCII (see carried())
};

// The first of the flaws that shift or end the command (line break,
// separator, NUL), in the order they occur; when there is none, Uncarried
// for a character the line cannot carry; None for a value that is safe to
// send. separator is the command's value separator; allowedSeparators of them
// belong to the value (a server field's "port,host" holds one comma). Built
// for long runs of values that are almost always clean: one pass without
// branches decides whether to look closer.
Flaw flaw(const QString &text, QLatin1String separator, int allowedSeparators = 0);

// A value of "AT+MQTT=" (separator "<+>").
inline Flaw flaw(const QString &text)
{
    return flaw(text, QLatin1String(Separator));
}

inline bool breaksCommand(const QString &text)
{
    return flaw(text) != Flaw::None;
}

} // namespace CommandValue
