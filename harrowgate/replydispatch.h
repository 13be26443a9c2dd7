#pragma once

#include "atcommandrow.h"
#include "atreply.h"
#include "speakercommands.h"
#include "statustexts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The configurator's commands by pendingType code, and the first step of
// every reply: "+ERR" anywhere wins over "+ok", and a reply without "+ok"
// (silence included) is no response.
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

// The configurator's commands, each with the reply window it starts.
inline constexpr AtCommandRow Commands[] = {
    {SetProfile, nullptr, 1000, ReplyForm::Status}, // built from the profile
    {ReadProfile, "AT+MQTT\r\n", 300, ReplyForm::Payload},
    {ModuleInfo, SpeakerCommands::ModuleInfo, 1000, ReplyForm::Payload},
    {PlayAll, SpeakerCommands::PlayAll, 300, ReplyForm::Status},
    {Reset, SpeakerCommands::Reset, 2000, ReplyForm::Status},
    {WifiMac, SpeakerCommands::WifiMac, 1000, ReplyForm::Payload},
};

// The row of a code (every Pending code but Idle has one).
const AtCommandRow &row(Pending code);

enum class Verdict
{
    CommandError, // "+ERR" somewhere in the reply
    NoResponse,   // no "+ok"
    Confirmed,    // "+ok" and no "+ERR": the code's own handler goes on
};

// The verdict on a reply to a command whose good reply has this form.
Verdict verdict(const AtReply &reply, ReplyForm form);

// The status of a verdict that ends the transaction; empty for Confirmed.
QString verdictText(Verdict verdict);

} // namespace ReplyDispatch
