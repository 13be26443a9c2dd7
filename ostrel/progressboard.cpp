/*
 * Keeps a list of row texts, each with a changed flag, and writes through the writer callback. In
 * place, each print or show erases the rows drawn last by moving the cursor up m_drawn lines and
 * clearing below, writes, then redraws every row and records how many there are. Plain output
 * writes only the flagged rows, as ordinary lines. settle forgets the rows, so later output lands
 * below them.
 */
#include "progressboard.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <unistd.h>
#endif

namespace {
// Cursor up n lines; erase from the cursor to the end of the screen.
QByteArray cursorUp(int n)
{
    return "\x1b[" + QByteArray::number(n) + 'A';
}
const char EraseDown[] = "\r\x1b[J";
} // namespace

ProgressBoard::ProgressBoard(Writer writer, bool inPlace)
    : m_writer(std::move(writer)), m_inPlace(inPlace)
{
}

int ProgressBoard::addRow(const QString &text)
{
    m_rows << text;
    m_changed << true;
    return m_rows.size() - 1;
}

void ProgressBoard::setRow(int row, const QString &text)
{
    // An index out of range is ignored, and so is unchanged text: the flag stays clear and plain
    // output repeats nothing.
    if (row < 0 || row >= m_rows.size() || m_rows.at(row) == text)
        return;
    m_rows[row] = text;
    m_changed[row] = true;
}

void ProgressBoard::print(const QString &line)
{
    if (!m_inPlace) {
        m_writer(line.toUtf8() + '\n');
        return;
    }
    eraseRows();
    m_writer(line.toUtf8() + '\n');
    drawRows();
}

void ProgressBoard::show()
{
    if (m_inPlace) {
        // Nothing to redraw: no row changed and the screen already holds exactly the rows there
        // are.
        if (!m_changed.contains(true) && m_drawn == m_rows.size())
            return;
        eraseRows();
        drawRows();
        return;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_changed.at(i))
            continue;
        m_changed[i] = false;
        m_writer(m_rows.at(i).toUtf8() + '\n');
    }
}

void ProgressBoard::settle()
{
    // Shown before clearing so the last texts reach the output; with m_drawn at zero the next
    // erase leaves them on screen.
    show();
    m_rows.clear();
    m_changed.clear();
    m_drawn = 0;
}

void ProgressBoard::eraseRows()
{
    // With three rows drawn, the cursor goes up three lines to the first row and everything from
    // there down is cleared.
    if (m_drawn > 0)
        m_writer(cursorUp(m_drawn) + EraseDown);
    m_drawn = 0;
}

void ProgressBoard::drawRows()
{
    QByteArray all;
    for (int i = 0; i < m_rows.size(); ++i) {
        all += m_rows.at(i).toUtf8() + '\n';
        // Every row is redrawn, so every flag is cleared, changed or not.
        m_changed[i] = false;
    }
    m_drawn = m_rows.size();
    if (!all.isEmpty())
        m_writer(all);
}

bool stdoutIsTerminal()
{
#ifdef Q_OS_WIN
    // A pipe or a file gets plain output.
    if (!_isatty(_fileno(stdout)))
        return false;
    // Cursor movements need the console's terminal mode (Windows 10 on).
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return false;
    // If the console refuses terminal mode, the board falls back to plain lines.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}
