/*
 * Defines the logging categories; each shows info and above, debug off.
 */
#include "speakerlog.h"

Q_LOGGING_CATEGORY(lcChannel, "speaker.channel", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeys, "speaker.keys", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSecrets, "secrets", QtInfoMsg)
