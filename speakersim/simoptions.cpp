/*
 * Turns command-line options into settings of a SpeakerSim, its XmodemReceiver and its two
 * LineFaults. addTo must be called before the parser processes the arguments, and applyTo after.
 * addTo builds the option set from three tables (reply faults, integer options with their
 * minimums, and line-fault rates) plus a few flags, and applyTo walks the same tables to check and
 * apply the values. applyTo stops at the first bad value and returns its message through badValue.
 */
#include "simoptions.h"

#include "speakersim.h"
#include "xmodemreceiver.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cmath>

namespace {

// Pairs a --fault word with the SpeakerSim fault it selects.
struct FaultName
{
    const char *name;
    SpeakerSim::Fault fault;
};

// The names are distinct, so a value matches at most one entry.
const FaultName FaultNames[] = {
    {"none", SpeakerSim::Fault::None},      {"silent", SpeakerSim::Fault::Silent},
    {"no-ok", SpeakerSim::Fault::NoOk},     {"error", SpeakerSim::Fault::Error},
    {"nul", SpeakerSim::Fault::NulInReply}, {"babble", SpeakerSim::Fault::Babble},
};

// Integer options, their help and the smallest value they take.
struct IntOption
{
    const char *name;
    const char *help;
    // The smallest value accepted. xmodem-soh-size and xmodem-eot-answer get further checks in
    // applyTo.
    int minimum;
};

const IntOption IntOptions[] = {
    {"reply-delay", "Wait this many ms before the first byte of every reply.", 0},
    {"alter-store",
     "Store the next N profile writes with their last byte changed, answering \"+ok\" as usual "
     "(0: off).",
     0},
    {"xmodem-soh-size", "Data bytes of an Xmodem SOH block: 256 (the speaker) or 128.", 128},
    {"xmodem-request-interval", "Ms between the receiver's \"C\" (or NAK) requests.", 1},
    {"xmodem-request-limit", "Requests sent before the receiver gives up.", 1},
    {"xmodem-idle-timeout", "Ms of sender silence after which the receiver gives up.", 1},
    {"xmodem-line-rate",
     "Simulated line speed in baud: each ACK waits for the block's time on "
     "the wire (0: no wait).",
     0},
    {"xmodem-nak-block", "Answer the Nth block of every transfer once with NAK (0: off).", 0},
    {"xmodem-lose-ack", "Accept the Nth block of every transfer once without an ACK (0: off).", 0},
    {"xmodem-cancel-block", "Cancel every transfer (CAN CAN) at the Nth block (0: off).", 0},
    {"xmodem-eot-nak", "Answer the first N EOTs of every transfer with NAK, then ACK (0: off).", 0},
    {"xmodem-eot-answer",
     "Answer every EOT with this byte (0-255, 21 for NAK) instead of ACK: no transfer ends.", 0},
};

// Line faults: the option without a suffix sets both directions; "-in"
// (bytes into the speaker) and "-out" (bytes out of it) override it.
struct RateOption
{
    const char *name;
    const char *help;
    // A pointer to a member of Rates, so that one loop can fill the same field in both the in and
    // the out structs.
    double LineFaults::Rates::*rate;
};

// Each entry produces three options, for example "drop", "drop-in" and "drop-out".
const RateOption RateOptions[] = {
    {"corrupt", "fraction of bytes changed to another value", &LineFaults::Rates::corrupt},
    {"drop", "fraction of bytes lost", &LineFaults::Rates::drop},
    {"noise", "chance per byte of a random byte inserted after it", &LineFaults::Rates::noise},
};

const char *const InSuffix = "-in";
const char *const OutSuffix = "-out";

// For example, badValue("drop", "2", "a fraction from 0 to 1") gives: --drop: "2" is not a
// fraction from 0 to 1.
QString badValue(const QString &option, const QString &value, const QString &expected)
{
    return QStringLiteral("--%1: \"%2\" is not %3").arg(option, value, expected);
}

// Leaves *rate untouched when the option is absent. That is how a "-in" or "-out" option that is
// not given keeps the value already taken from the bare option.
bool readRate(const QCommandLineParser &parser, const QString &option, double *rate, QString *error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // Rejects text that is not a number, NaN, infinities and values outside 0..1, so LineFaults
    // never needs to clamp values from here.
    if (!ok || !std::isfinite(value) || value < 0 || value > 1) {
        *error = badValue(option, parser.value(option), QStringLiteral("a fraction from 0 to 1"));
        return false;
    }
    *rate = value;
    return true;
}

} // namespace

void SimOptions::addTo(QCommandLineParser &parser)
{
    QStringList faults;
    for (const FaultName &f : FaultNames)
        faults << QLatin1String(f.name);
    // The --fault help lists the words in table order, built from the same table that applyTo
    // matches against.
    parser.addOption({QStringLiteral("fault"),
                      QStringLiteral("How every reply goes wrong: %1 (default none).")
                          .arg(faults.join(QLatin1String(", "))),
                      QStringLiteral("kind")});
    parser.addOption({QStringLiteral("burst-gaps"),
                      QStringLiteral("Split every reply into pieces with these gaps in ms between "
                                     "them (comma-separated)."),
                      QStringLiteral("ms,...")});
    // All integer options share the value name "n". Their checks live in applyTo.
    for (const IntOption &o : IntOptions)
        parser.addOption({QLatin1String(o.name), QLatin1String(o.help), QStringLiteral("n")});
    // These four options take no value; applyTo only asks whether they were given.
    parser.addOption({QStringLiteral("c-after-update"),
                      QStringLiteral("Append \"C\" to the reply of the update commands.")});
    parser.addOption(
        {QStringLiteral("xmodem-checksum"),
         QStringLiteral("Ask for the 8-bit checksum (NAK) instead of CRC-16 (\"C\").")});
    parser.addOption({QStringLiteral("xmodem-never-sync"),
                      QStringLiteral("Never ask for an image after an update command.")});
    parser.addOption(
        {QStringLiteral("xmodem-cancel-eot"),
         QStringLiteral("Refuse every image at its end: answer EOT with CAN CAN, keep nothing.")});
    for (const RateOption &o : RateOptions) {
        const QString name = QLatin1String(o.name);
        parser.addOption(
            {name, QStringLiteral("Line fault, both directions: %1.").arg(QLatin1String(o.help)),
             QStringLiteral("fraction")});
        parser.addOption(
            {name + QLatin1String(InSuffix),
             QStringLiteral("Line fault into the speaker: %1.").arg(QLatin1String(o.help)),
             QStringLiteral("fraction")});
        parser.addOption(
            {name + QLatin1String(OutSuffix),
             QStringLiteral("Line fault out of the speaker: %1.").arg(QLatin1String(o.help)),
             QStringLiteral("fraction")});
    }
    // The seed is parsed in applyTo as an unsigned 32-bit number.
    parser.addOption({QStringLiteral("seed"),
                      QStringLiteral("Seed of the line faults' choices (default 1)."),
                      QStringLiteral("n")});
}

bool SimOptions::applyTo(const QCommandLineParser &parser, SpeakerSim &sim, QString *error)
{
    if (parser.isSet(QStringLiteral("fault"))) {
        const QString value = parser.value(QStringLiteral("fault"));
        bool known = false;
        // The loop does not stop at a match. Because the names are distinct, setFault is called at
        // most once.
        for (const FaultName &f : FaultNames) {
            if (value == QLatin1String(f.name)) {
                sim.setFault(f.fault);
                known = true;
            }
        }
        if (!known) {
            *error = badValue(QStringLiteral("fault"), value, QStringLiteral("a known fault"));
            return false;
        }
    }

    if (parser.isSet(QStringLiteral("burst-gaps"))) {
        const QString value = parser.value(QStringLiteral("burst-gaps"));
        QList<int> gaps;
        // Splitting keeps empty parts, so "5,,10" or a trailing comma fails the toInt check.
        // Spaces around each number are trimmed, so "5, 10" gives [5, 10].
        for (const QString &part : value.split(QLatin1Char(','))) {
            bool ok = false;
            const int gap = part.trimmed().toInt(&ok);
            if (!ok || gap < 0) {
                *error = badValue(QStringLiteral("burst-gaps"), value,
                                  QStringLiteral("a list of milliseconds"));
                return false;
            }
            gaps << gap;
        }
        sim.setBurstGaps(gaps);
    }

    XmodemReceiver *xmodem = sim.xmodem();
    // Only options that were given are checked and applied, so unset settings keep the values the
    // simulator and receiver already hold.
    for (const IntOption &o : IntOptions) {
        const QString name = QLatin1String(o.name);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const int value = parser.value(name).toInt(&ok);
        const bool sohSizeOk =
            name != QLatin1String("xmodem-soh-size") || value == 128 || value == 256;
        const bool byteOk = name != QLatin1String("xmodem-eot-answer") || value <= 0xFF;
        // A value that passes every check is dispatched by name below. A name not listed below
        // would be checked and then ignored.
        if (!ok || value < o.minimum || !sohSizeOk || !byteOk) {
            *error =
                badValue(name, parser.value(name), QStringLiteral("a value this option takes"));
            return false;
        }
        if (name == QLatin1String("reply-delay"))
            sim.setReplyDelay(value);
        else if (name == QLatin1String("alter-store"))
            sim.setAlteredStores(value);
        else if (name == QLatin1String("xmodem-soh-size"))
            xmodem->setSohBlockSize(value);
        else if (name == QLatin1String("xmodem-request-interval"))
            xmodem->setRequestInterval(value);
        else if (name == QLatin1String("xmodem-request-limit"))
            xmodem->setRequestLimit(value);
        else if (name == QLatin1String("xmodem-idle-timeout"))
            xmodem->setIdleTimeout(value);
        else if (name == QLatin1String("xmodem-line-rate"))
            xmodem->setLineRate(value);
        else if (name == QLatin1String("xmodem-nak-block"))
            xmodem->setNakBlockOnce(value);
        else if (name == QLatin1String("xmodem-lose-ack"))
            xmodem->setLoseAckOnce(value);
        else if (name == QLatin1String("xmodem-cancel-block"))
            xmodem->setCancelAtBlock(value);
        else if (name == QLatin1String("xmodem-eot-nak"))
            xmodem->setEotNaks(value);
        else if (name == QLatin1String("xmodem-eot-answer"))
            xmodem->setEotAnswer(value);
    }
    if (parser.isSet(QStringLiteral("c-after-update")))
        sim.setCAfterUpdateReply(true);
    if (parser.isSet(QStringLiteral("xmodem-checksum")))
        xmodem->setChecksumMode(true);
    if (parser.isSet(QStringLiteral("xmodem-never-sync")))
        xmodem->setNeverSync(true);
    if (parser.isSet(QStringLiteral("xmodem-cancel-eot")))
        xmodem->setCancelAtEot(true);

    // Both structs start at zero and are applied even when no rate option was given, so each
    // direction's rates are always set from the command line.
    LineFaults::Rates in;
    LineFaults::Rates out;
    for (const RateOption &o : RateOptions) {
        const QString name = QLatin1String(o.name);
        double both = 0;
        if (!readRate(parser, name, &both, error))
            return false;
        // The bare option, or 0 when it is absent, goes to both directions first; the -in and -out
        // reads then overwrite their own side. For example, --drop 0.1 --drop-out 0.3 gives
        // in.drop 0.1 and out.drop 0.3.
        in.*o.rate = both;
        out.*o.rate = both;
        if (!readRate(parser, name + QLatin1String(InSuffix), &(in.*o.rate), error) ||
            !readRate(parser, name + QLatin1String(OutSuffix), &(out.*o.rate), error))
            return false;
    }
    sim.setLineFaults(SpeakerSim::Direction::ToSpeaker, in);
    sim.setLineFaults(SpeakerSim::Direction::FromSpeaker, out);

    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        const uint seed = parser.value(QStringLiteral("seed")).toUInt(&ok);
        if (!ok) {
            *error = badValue(QStringLiteral("seed"), parser.value(QStringLiteral("seed")),
                              QStringLiteral("a number from 0 to 4294967295"));
            return false;
        }
        // One seed covers both directions. setLineSeed derives the outgoing direction's seed from
        // it.
        sim.setLineSeed(seed);
    }
    return true;
}
