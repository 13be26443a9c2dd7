#pragma once

#include "atreply.h"
#include "mqttprofile.h"

// The reply to "AT+MQTT\r\n": "+ok=" and the ten values separated by "<+>",
// ended by "\r\n\r\n", turned back into what the form shows.
namespace MqttReadBack {

// The values of the reply in order (payload cut at the first "\r\n\r\n",
// then split at "<+>"); a reply without "+ok=" gives one empty value.
QStringList values(const AtReply &reply);

// The form's fields from the reply: server "port,host", the texts as
// received, the session flags with the encrypted bit taken out into the
// box. Missing values are empty; values after the tenth are ignored.
MqttProfile profile(const AtReply &reply);

} // namespace MqttReadBack
