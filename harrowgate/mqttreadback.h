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

// The form field that the set command's value at this position (0 to 9)
// comes from: port and host are both the server's, the session flags the
// clean-session field's.
MqttProfile::Field fieldOfValue(int position);

// The position of the first of the ten values sent that the read-back does
// not hold exactly as sent (a missing value differs too), or -1 when it
// holds them all. Only the reply's framing is taken off; values after the
// tenth (a check code) are not compared.
int firstDifference(const AtReply &reply, const QStringList &sent);

} // namespace MqttReadBack
