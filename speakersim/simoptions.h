#pragma once

#include <QString>

class QCommandLineParser;
class SpeakerSim;

// The simulated speaker's faults as command-line options: reply faults,
// reply timing, Xmodem receiver settings and faults, and line faults for
// both directions, reproducible from a seed.
namespace SimOptions {

// Adds every fault option to parser.
void addTo(QCommandLineParser &parser);

// Applies the options parser has seen to sim. False, with *error naming
// the option and its value, when a value is not one the option takes;
// sim may then be partly configured.
bool applyTo(const QCommandLineParser &parser, SpeakerSim &sim, QString *error);

} // namespace SimOptions
