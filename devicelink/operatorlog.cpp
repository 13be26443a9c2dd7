/*
 * Sets up the operator's log pane and writes time-stamped lines to it: compose fills the format
 * with the time and the escaped values and wraps the result in a colour, and logLine appends it.
 */
#include "operatorlog.h"

#include "placeholders.h"

#include <QFont>
#include <QFrame>
#include <QTextEdit>

namespace OperatorLog {

namespace {
const char PaneStyleSheet[] =
    "background-color: rgb(0, 0, 0);\nfont: 14pt \"宋体\";\ncolor: rgb(255, 255, 127);";
const char PaneFontFamily[] = "宋体";
constexpr int PanePointSize = 14;
} // namespace

void setupPane(QTextEdit *pane)
{
    pane->setStyleSheet(QString::fromUtf8(PaneStyleSheet));
    pane->setFont(QFont(QString::fromUtf8(PaneFontFamily), PanePointSize));
    pane->setReadOnly(true);
    pane->setTextInteractionFlags(Qt::NoTextInteraction);
    pane->setFocusPolicy(Qt::NoFocus);
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QString compose(Colour colour, const QString &format, const QStringList &values,
                const QTime &time)
{
    QStringList filled;
    filled.reserve(values.size() + 1);
    // The time goes in first so it fills %1 and the caller's values start at %2.
    filled << time.toString(QLatin1String(TimeFormat));
    for (const QString &v : values)
        filled << v.toHtmlEscaped();
    const QString body = fillPlaceholders(format, filled);
    // Plain lines get no wrapper and so show in the yellow text colour set by the pane's style
    // sheet.
    switch (colour) {
    case Colour::Success:
        return QStringLiteral("<font color=\"%1\">").arg(QLatin1String(SuccessColour)) + body +
               QStringLiteral("</font>");
    case Colour::Error:
        return QStringLiteral("<font color=\"%1\">").arg(QLatin1String(ErrorColour)) + body +
               QStringLiteral("</font>");
    case Colour::Plain:
        break;
    }
    return body;
}

void logLine(QTextEdit *pane, Colour colour, const QString &format, const QStringList &values)
{
    // A null pane drops the line; append adds it as a new paragraph and leaves Qt to decide
    // whether it is rich text.
    if (pane)
        pane->append(compose(colour, format, values, QTime::currentTime()));
}

} // namespace OperatorLog
