#include "operatorlog.h"

#include "placeholders.h"

#include <QFont>
#include <QFrame>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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

QString compose(Colour colour, const QString &format, const QStringList &values, const QTime &time)
{
    QStringList filled;
    filled.reserve(values.size() + 1);
    filled << time.toString(QLatin1String(TimeFormat));
    for (const QString &v : values)
        filled << v.toHtmlEscaped();
    const QString body = fillPlaceholders(format, filled);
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

void appendLine(QTextEdit *pane, const QString &line)
{
    if (!pane)
        return;
    // QTextEdit::append() guesses the format, and takes a line without a tag
    // (a progress line) for plain text: its escaped value would then show as
    // "&amp;". It also starts the new paragraph in the format of the text
    // cursor, which may be a previous line's green. So the line goes in as
    // rich text, into a paragraph of default formats.
    QScrollBar *scroll = pane->verticalScrollBar();
    const bool atBottom = scroll->value() >= scroll->maximum();
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    if (!pane->document()->isEmpty())
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.insertHtml(line);
    end.endEditBlock();
    // Follow the newest line, unless the operator scrolled back to read.
    if (atBottom)
        scroll->setValue(scroll->maximum());
}

void logLine(QTextEdit *pane, Colour colour, const QString &format, const QStringList &values)
{
    appendLine(pane, compose(colour, format, values, QTime::currentTime()));
}

} // namespace OperatorLog
