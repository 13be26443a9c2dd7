#pragma once

#include <QtGlobal>

#include <iterator>

// What the speaker's answer to a command looks like when the command
// succeeded.
enum class ReplyForm : quint8
{
    Status,  // "+ok": done (a write, or a device-wide action)
    Payload, // "+ok=" followed by the values asked for (a read)
    Unread,  // never read: the speaker restarts before it could answer
};

// One command of a tool: the pendingType code its reply is dispatched on,
// its bytes, the reply window it starts and the form of a good reply. A
// tool's commands are a table of these rows; the session sends a row, and
// the reply comes back to it with the row's code.
struct AtCommandRow
{
    quint8 code = 0;
    // The command as written, or its format with "%1" for the value;
    // nullptr when the tool builds it from several values (a profile).
    const char *bytes = nullptr;
    // The reply window started when the command is written; every arrival of
    // data restarts it with the channel's quiet period.
    int replyMs = 0;
    ReplyForm reply = ReplyForm::Status;
};

namespace AtCommandTable {

// The row with this code, or nullptr.
template <class Rows> const AtCommandRow *find(const Rows &rows, quint8 code)
{
    for (const AtCommandRow &row : rows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// True when no two rows share a code and none uses 0, the idle code: a
// reply can then be dispatched to exactly one command.
template <class Rows> bool codesUnique(const Rows &rows)
{
    for (auto a = std::begin(rows); a != std::end(rows); ++a) {
        if (a->code == 0)
            return false;
        for (auto b = std::next(a); b != std::end(rows); ++b) {
            if (a->code == b->code)
                return false;
        }
    }
    return true;
}

} // namespace AtCommandTable
