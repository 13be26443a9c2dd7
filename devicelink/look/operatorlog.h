#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

class QTextEdit;

// The operator's log pane: black background, time-stamped rich-text lines in
// green (success), red (error) or the pane's yellow (progress).
namespace OperatorLog {

enum class Colour
{
    Plain,
    Success,
    Error
};

inline constexpr char TimeFormat[] = "HH:mm:ss";
inline constexpr char SuccessColour[] = "#00FF00";
inline constexpr char ErrorColour[] = "#FF0000";

// Style sheet, font, read-only with no text interaction, no keyboard focus.
void setupPane(QTextEdit *pane);

// Builds one line: "%1" in format is the time "HH:mm:ss", "%2", "%3", ...
// are the values. Values are HTML-escaped (a device number may hold "<" or
// "&", a device reply anything); the format is trusted rich text. A coloured
// line is wrapped in <font color="...">...</font>.
QString compose(Colour colour, const QString &format, const QStringList &values, const QTime &time);

// Appends a composed line (rich text) to the pane as a paragraph of its own,
// in no colour but its own. Every line of a log pane goes through here.
void appendLine(QTextEdit *pane, const QString &line);

// compose() with the current local time, appended as a new paragraph.
void logLine(QTextEdit *pane, Colour colour, const QString &format, const QStringList &values = {});

} // namespace OperatorLog
