#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The command line's output: lines that stay, and one progress row per
// speaker. On a terminal the rows sit below the other lines and are redrawn
// in place (ANSI cursor movement); elsewhere (a pipe, a file, a log) each
// row is written as a plain line whenever its text is shown.
class ProgressBoard
{
public:
    using Writer = std::function<void(const QByteArray &)>;

    ProgressBoard(Writer writer, bool inPlace);

    bool inPlace() const { return m_inPlace; }

    // A new row at the bottom; returns its index. Not drawn until shown.
    int addRow(const QString &text);
    void setRow(int row, const QString &text);
    QString row(int index) const { return m_rows.value(index); }

    // A line that stays, above the rows.
    void print(const QString &line);
    // Terminal: redraws the rows that changed since the last call. Plain:
    // writes those rows as lines.
    void show();
    // Shows the rows a last time and leaves them where they are: later
    // lines go below them.
    void settle();

private:
    void eraseRows();
    void drawRows();

    Writer m_writer;
    bool m_inPlace;
    QStringList m_rows;
    QList<bool> m_changed;
    int m_drawn = 0; // rows on the screen below the last line
};

// Whether standard output is a terminal that understands the cursor
// movements of the board (on Windows, once asked to).
bool stdoutIsTerminal();
