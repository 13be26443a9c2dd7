#pragma once

#include "atreply.h"
#include "statustexts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The configurator's commands by pendingType code, with the reply timer each
// starts, and the first step of every reply: "+ERR" anywhere wins over
// "+ok", and a reply without "+ok" (silence included) is no response.
namespace ReplyDispatch {

enum Pending : quint8
{
    Idle = 0,
    SetProfile = 11,
    ReadProfile = 12,
    ModuleInfo = 13,
    PlayAll = 14,
    Reset = 15,
    WifiMac = 18,
};

struct CommandRow
{
    Pending code;
    const char *command; // nullptr: built from the profile
    int replyMs;         // reply timer started after sending
};

inline constexpr CommandRow Commands[] = {
    {SetProfile, nullptr, 1000},       {ReadProfile, "AT+MQTT\r\n", 300},
    {ModuleInfo, "AT+INFO\r\n", 1000}, {PlayAll, "AT+PLAYALL\r\n", 300},
    {Reset, "AT+RELD\r\n", 2000},      {WifiMac, "AT+WSMAC\r\n", 1000},
};

// The fixed command of a code ("" for the built set command and unknown codes).
QByteArray command(quint8 code);
// The reply timer of a code (0 for unknown codes).
int replyMs(quint8 code);

enum class Verdict
{
    CommandError, // "+ERR" somewhere in the reply
    NoResponse,   // no "+ok"
    Confirmed,    // "+ok" and no "+ERR": the code's own handler goes on
};

Verdict verdict(const AtReply &reply);

// The status of a verdict that ends the transaction; empty for Confirmed.
QString verdictText(Verdict verdict);

} // namespace ReplyDispatch
