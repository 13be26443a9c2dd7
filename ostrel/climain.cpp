// ostrel-cli: the updater without a window, for service staff and the line.
// Queries or updates one speaker (--port) or every attached speaker at once
// (--all), with the same worker as the window.
#include "attachedspeakers.h"
#include "devicecommands.h"
#include "interruption.h"
#include "portplatform.h"
#include "progressboard.h"
#include "updaterun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

// Used in messages, the version line and the usage line, whatever path the program was started by.
const char ProgramName[] = "ostrel-cli";
// The updater's version, as its window title shows it.
const char Version[] = "1.15";

// Shown by --help as the application description, below the usage line.
const char Description[] =
    "Queries cloud speakers on their USB serial ports and updates their firmware or audio image "
    "by Xmodem, one speaker (--port) or every attached speaker at the same time (--all).\n"
    "\n"
    "Prints each speaker's identity and versions, a progress line per speaker (updated in place "
    "on a terminal, plain lines otherwise) and a summary; each failed speaker's reason also goes "
    "to standard error.\n"
    "\n"
    "Exit codes:\n"
    "  0  every speaker succeeded\n"
    "  1  bad options (nothing is sent)\n"
    "  2  no speaker attached, or its port cannot be opened\n"
    "  3  a speaker did not answer the device query\n"
    "  4  a speaker's update (update command or transfer) failed\n"
    "  5  stopped by Ctrl+C, a termination signal or a closed standard output (such as \"| "
    "head\"): every transfer still going is cancelled towards its speaker and the ports are "
    "closed; a second Ctrl+C ends at once\n"
    "  6  the image file cannot be sent: missing, unreadable, not a regular file, empty or too "
    "large (nothing is sent)\n"
    "When speakers fail in different ways, the largest of codes 2 to 5 is returned.";

// Standard output, until a write to it fails: then the reader has gone (a
// pipe into "head" that has seen enough) and outputClosed runs, once.
bool stdoutClosed = false;
// Set in main only after the interruption exists, and cleared after the event loop, so writes
// outside that span have no handler to call.
std::function<void()> outputClosed;

void write(FILE *stream, const QByteArray &bytes)
{
    // Once stdout has failed, later writes to it are dropped, so outputClosed runs at most once.
    if (stream == stdout && stdoutClosed)
        return;
    // Each write is flushed, so progress and the reasons on standard error keep their order, and a
    // reader that has gone shows at the first write rather than at exit.
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    // Only stdout failures count; a failing stderr is ignored, which keeps the closed-output
    // notice from writing into its own failure.
    if ((std::fflush(stream) != 0 || !written) && stream == stdout) {
        stdoutClosed = true;
        if (outputClosed)
            outputClosed();
    }
}

int usageError(const QString &message)
{
    // QCommandLineParser's own errors lack the hint to --help, so it is added here.
    write(stderr, QByteArray(ProgramName) + ": " + message.toUtf8() + "\nTry " + ProgramName +
                      " --help.\n");
    // Every usage error returns before any port is opened or any byte is sent.
    return UpdateRun::UsageError;
}

int imageError(const QString &message)
{
    write(stderr, QByteArray(ProgramName) + ": " + message.toUtf8() + "\n");
    return UpdateRun::ImageUnusable;
}

// The help text with the program's name in the usage line, not the path it
// was started by.
QString helpText(const QCommandLineParser &parser)
{
    QString help = parser.helpText();
    // The parser's usage line starts with argv[0] as typed, e.g. "Usage: ./build/ostrel-cli",
    // which is replaced with "Usage: ostrel-cli"; text that starts differently is left as it is.
    const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (help.startsWith(started))
        help.replace(0, started.size(), QStringLiteral("Usage: ") + QLatin1String(ProgramName));
    return help;
}

} // namespace

// Checks every option and the image before anything is opened, then builds the targets, runs them
// in the event loop and returns the run's result as the exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
#ifndef Q_OS_WIN
    // A reader that goes away is seen as a failed write, which cancels the
    // transfers as Ctrl+C does; the signal would end the program with the
    // speakers still waiting in their receive mode.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("The speaker's serial port (COM7, /dev/ttyUSB0)."),
        QStringLiteral("PORT"));
    const QCommandLineOption allOption(
        QStringLiteral("all"),
        QStringLiteral("Every attached speaker the discovery rules find (interface rules R1-R3 and "
                       "identity rules U2/U3 as 4G, U1 as WiFi), all at the same time."));
    const QCommandLineOption modeOption(
        QStringLiteral("mode"),
        QStringLiteral("query (identity and versions only), audio (AT+XUPDATE and the audio "
                       "image) or firmware (AT+FOTA and the firmware image). Default: query."),
        QStringLiteral("query|audio|firmware"), QStringLiteral("query"));
    const QCommandLineOption imageOption(
        QStringLiteral("image"), QStringLiteral("The image file to send (audio and firmware)."),
        QStringLiteral("FILE"));
    const QCommandLineOption blockOption(
        QStringLiteral("block"), QStringLiteral("Xmodem block size: 1024 (default) or 256."),
        QStringLiteral("1024|256"), QStringLiteral("1024"));
    const QCommandLineOption kindOption(
        QStringLiteral("kind"),
        QStringLiteral("How to query the speaker: wifi or 4g. Default: from the rule that found "
                       "it; 4g for a --port that no rule matches."),
        QStringLiteral("wifi|4g"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Also print the worker's log lines."));
    parser.addOptions(
        {portOption, allOption, modeOption, imageOption, blockOption, kindOption, verboseOption});
    // Parsed here rather than by process(), which ends the program on an
    // unknown option without the hint to --help.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // --help-all is checked by name because no option object for it is kept; both print the same
    // text.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        write(stdout, helpText(parser).toUtf8());
        return UpdateRun::AllSucceeded;
    }
    if (parser.isSet(versionOption)) {
        write(stdout, QByteArray(ProgramName) + ' ' + Version + '\n');
        return UpdateRun::AllSucceeded;
    }

    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"")
                              .arg(parser.positionalArguments().constFirst()));
    // Equal flags mean both or neither was given.
    if (parser.isSet(portOption) == parser.isSet(allOption))
        return usageError(QStringLiteral("give either --port PORT or --all"));

    UpdateRun::Options options;
    // When --mode is absent the value is its default, "query".
    const QString mode = parser.value(modeOption);
    if (mode == QLatin1String("query"))
        options.jobType = DeviceCommands::QueryOnly;
    else if (mode == QLatin1String("audio"))
        options.jobType = DeviceCommands::AudioUpdate;
    else if (mode == QLatin1String("firmware"))
        options.jobType = DeviceCommands::FirmwareUpdate;
    else
        return usageError(QStringLiteral("unknown mode \"%1\"").arg(mode));

    const QString block = parser.value(blockOption);
    if (block != QLatin1String("1024") && block != QLatin1String("256"))
        return usageError(QStringLiteral("block size must be 1024 or 256"));
    // Only the two accepted values get this far, so anything but "256" means 1024.
    options.smallBlocks = block == QLatin1String("256");

    const QString kind = parser.value(kindOption);
    // Checked only when given; when unset, kind is empty and every target keeps its own lte.
    if (parser.isSet(kindOption) && kind != QLatin1String("wifi") && kind != QLatin1String("4g"))
        return usageError(QStringLiteral("kind must be wifi or 4g"));
    options.verbose = parser.isSet(verboseOption);

    // A query needs no image, and --image given with a query is ignored.
    if (options.jobType != DeviceCommands::QueryOnly) {
        if (!parser.isSet(imageOption))
            return usageError(QStringLiteral("--mode %1 needs --image FILE").arg(mode));
        const QFileInfo image(parser.value(imageOption));
        // Read once here, so that an image that cannot be sent is refused
        // before any port is opened. An empty one would go out as one block
        // of padding that the speaker takes as its image; a FIFO would hold
        // the worker in open() for ever.
        QByteArray bytes;
        // Filled in by checkImage and used only in the too-large message.
        qint64 size = 0;
        DeviceCommands::ImageRead read =
            DeviceCommands::checkImage(image.absoluteFilePath(), &size);
        // readImage runs only after checkImage passed, and its result replaces read, so a failure
        // in either step goes through the one switch.
        if (read == DeviceCommands::ImageRead::Read)
            read = DeviceCommands::readImage(image.absoluteFilePath(), bytes);
        switch (read) {
        case DeviceCommands::ImageRead::Read:
            break;
        case DeviceCommands::ImageRead::Empty:
            return imageError(
                QStringLiteral("the image file \"%1\" is empty (0 bytes), nothing to send")
                    .arg(image.filePath()));
        case DeviceCommands::ImageRead::NotRegular:
            return imageError(
                QStringLiteral("the image \"%1\" is not a regular file, nothing to send")
                    .arg(image.filePath()));
        case DeviceCommands::ImageRead::TooLarge:
            return imageError(QStringLiteral("the image file \"%1\" is too large (%2 bytes, at "
                                             "most %3), nothing to send")
                                  .arg(image.filePath())
                                  .arg(size)
                                  .arg(DeviceCommands::MaxImageBytes));
        case DeviceCommands::ImageRead::NotSelected:
        case DeviceCommands::ImageRead::NotFound:
            return imageError(
                QStringLiteral("cannot read the image file \"%1\"").arg(image.filePath()));
        }
        // Only the path goes to the run; the bytes read here are dropped at the end of this block.
        options.imagePath = image.absoluteFilePath();
    }

    // Parented to app, so it outlives the attached check at 816 that captures it.
    PortPlatform *platform = PortPlatform::createSystem(&app);
    // Discovery runs in both modes: --all takes every result, and --port uses it for the port's
    // system spelling, kind and rule.
    const QList<AttachedSpeaker> attached = attachedSpeakers(*platform);
    QList<UpdateRun::Target> targets;
    if (parser.isSet(allOption)) {
        for (const AttachedSpeaker &speaker : attached)
            targets.append({speaker.portName, speaker.lte, speaker.rule});
    } else {
        // A port that no rule matches is queried as 4G with no rule name, as the --kind help
        // states.
        UpdateRun::Target target{parser.value(portOption), true, QString()};
        // Example: on Windows "com7" finds the listed "COM7", and the target takes that spelling.
        const int found = indexOfPort(attached, target.portName);
        if (found >= 0) {
            // Spelled as the system lists it.
            target = {attached.at(found).portName, attached.at(found).lte, attached.at(found).rule};
        }
        targets.append(target);
    }
    // --kind overrides every target, including those found by --all.
    if (parser.isSet(kindOption)) {
        for (UpdateRun::Target &target : targets)
            target.lte = kind == QLatin1String("4g");
    }
    // Only --all can get here with no targets; --port always yields one target, attached or not.
    if (targets.isEmpty()) {
        write(stderr, "ostrel-cli: no speaker attached\n");
        return UpdateRun::NoSpeaker;
    }

    // Progress also goes through write, so a reader that goes away sets off the same cancelling as
    // Ctrl+C.
    ProgressBoard board([](const QByteArray &bytes) { write(stdout, bytes); }, stdoutIsTerminal());
    // The list of found speakers is printed only for --all; a single --port needs none.
    if (parser.isSet(allOption)) {
        QStringList found;
        for (const UpdateRun::Target &target : qAsConst(targets))
            found << QStringLiteral("%1 (%2, %3)")
                         .arg(target.portName, target.rule,
                              target.lte ? QStringLiteral("4G") : QStringLiteral("WiFi"));
        board.print(QStringLiteral("%1 speaker(s) attached: %2")
                        .arg(targets.size())
                        .arg(found.join(QStringLiteral(", "))));
    }
    UpdateRun run(options, targets, &board);
    run.setErrorWriter([](const QByteArray &bytes) { write(stderr, bytes); });
    // Rescans the ports on every call, so a speaker unplugged during the run no longer counts as
    // attached.
    run.setAttachedCheck([platform](const QString &portName) {
        return indexOfPort(attachedSpeakers(*platform), portName) >= 0;
    });
    // The value that finished carries ends the event loop and becomes exec()'s return, the exit
    // code.
    QObject::connect(&run, &UpdateRun::finished, &app, &QCoreApplication::exit);
    Interruption interruption;
    // &run is the context, so the connection is removed with the run; board and run are captured
    // by reference and live until main returns.
    QObject::connect(&interruption, &Interruption::requested, &run, [&] {
        board.print(QStringLiteral("Interrupted: cancelling the transfers and closing the ports."));
        run.interrupt();
    });
    // Set only now, once the interruption exists; the notice goes to stderr because stdout has
    // just failed.
    outputClosed = [&interruption] {
        write(stderr, QByteArray(ProgramName) +
                          ": standard output closed: cancelling the transfers and closing the "
                          "ports.\n");
        interruption.request();
    };
    // Started before exec; the run's work happens in the event loop.
    run.start();
    const int code = app.exec();
    // Cleared before interruption, board and run are destroyed, so a later failed write cannot
    // call into references to them.
    outputClosed = nullptr;
    return code;
}
