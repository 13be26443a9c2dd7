#pragma once

#include <QLoggingCategory>

// The suite's logging categories. Diagnostics are off by default, so an
// operator's terminal stays quiet; warnings show. To see the diagnostics:
//   QT_LOGGING_RULES="speaker.*.debug=true"
// Lines that show what a speaker is given or holds (secrets, passwords,
// commands with their values, raw replies) go to "secrets" only, which no
// "speaker.*" rule turns on:
//   QT_LOGGING_RULES="secrets.debug=true"
Q_DECLARE_LOGGING_CATEGORY(lcChannel) // speaker.channel: the AT channel
Q_DECLARE_LOGGING_CATEGORY(lcKeys)    // speaker.keys: the windows' hot keys
Q_DECLARE_LOGGING_CATEGORY(lcSecrets) // secrets
