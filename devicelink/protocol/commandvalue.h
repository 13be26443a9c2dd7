#pragma once

#include <QString>

// A value inside a command whose values are separated by "<+>" and which
// ends at a line break ("AT+MQTT=..."). The command has no escaping: a value
// holding the separator or a line break would shift every value after it on
// the speaker's side, or end the command early; a NUL would end the value
// in the firmware's C strings.
namespace CommandValue {

inline constexpr char Separator[] = "<+>";

enum class Flaw
{
    None,
    LineBreak, // "\n" or "\r"
    Separator, // "<+>"
    Nul,       // a NUL character
};

// The first of the flaws in the text, in the order they occur; None
// for a value that is safe to send. Built for long runs of values that are
// almost always clean: one pass without branches decides whether to look
// closer.
Flaw flaw(const QString &text);

inline bool breaksCommand(const QString &text)
{
    return flaw(text) != Flaw::None;
}

} // namespace CommandValue
