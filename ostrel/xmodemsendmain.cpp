// xmodem-send: sends one image file to a receiver waiting on a serial port,
// with the updater's own Xmodem sender. For service use, and to try the
// sender against other receivers.
#include "commandlinechannel.h"
#include "xmodemsender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Exit codes, the same on every platform. A negative status from main()
// reaches a POSIX shell as its low byte but a Windows one as -1, -2 or -4,
// so the sender's results are mapped here.
constexpr int UsageError = 1; // wrong command line, unreadable file, port that does not open
// Each failing result maps to 256 plus its negative value (-1 to 255, -2 to 254, -4 to 252, -6 to
// 250), the status a POSIX shell would see from the raw result, so scripts get the same number on
// every platform.
constexpr int EotNotAcknowledgedExit = 255;
constexpr int NoSyncExit = 254;
constexpr int NotAcknowledgedExit = 252;
constexpr int RefusedExit = 250;

// Xmodem::Stopped and any code not listed fall through to UsageError, so only the four listed
// failures have their own status; keep this switch, resultText() and the help text in step when a
// result is added.
int exitCodeFor(int result)
{
    switch (result) {
    case Xmodem::Ok:
        return 0;
    case Xmodem::EotNotAcknowledged:
        return EotNotAcknowledgedExit;
    case Xmodem::Refused:
        return RefusedExit;
    case Xmodem::NoSync:
        return NoSyncExit;
    case Xmodem::NotAcknowledged:
        return NotAcknowledgedExit;
    default:
        return UsageError;
    }
}

// Progress is drawn with carriage returns, for a person watching a terminal.
bool standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    // isatty() holds there for any character device, NUL and COM ports
    // included; only a console answers a console-mode request.
    DWORD mode = 0;
    // GetConsoleMode succeeds, returning nonzero, only for a console handle; redirected or device
    // handles make it fail, which turns progress drawing off.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// Every message goes to standard error with the tool's prefix, converted to the local 8-bit
// encoding for the terminal.
void fail(const QString &message)
{
    std::fprintf(stderr, "xmodem-send: %s\n", message.toLocal8Bit().constData());
}

// Turns a sender result into the words of the failure or success line; the attempt count is taken
// from Xmodem::BlockAttempts so the text follows that constant.
QString resultText(int result)
{
    switch (result) {
    case Xmodem::Ok:
        return QStringLiteral("transfer complete");
    case Xmodem::EotNotAcknowledged:
        return QStringLiteral("the receiver did not acknowledge the end of transmission");
    case Xmodem::Refused:
        return QStringLiteral("refused by the receiver (CAN): it holds no image");
    case Xmodem::NoSync:
        return QStringLiteral("no synchronisation: the receiver sent neither \"C\" nor NAK");
    case Xmodem::NotAcknowledged:
        return QStringLiteral("a block was not acknowledged after %1 attempts")
            .arg(Xmodem::BlockAttempts);
    default:
        return QStringLiteral("failed with code %1").arg(result);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xmodem-send"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends FILE by Xmodem (CRC-16 or checksum, as the receiver asks) to a receiver\n"
        "waiting on the serial port PORT at 115200 8N1.\n"
        "Exit status: 0 on success, 255 end of transmission not acknowledged,\n"
        "254 no synchronisation, 252 a block not acknowledged, 250 refused by the\n"
        "receiver (CAN), 1 any other error."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port device, such as /dev/ttyUSB0."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption blockOption(
        QStringLiteral("block"),
        QStringLiteral("Data bytes per block: 1024 (STX, default) or 256 (SOH)."),
        QStringLiteral("1024|256"), QStringLiteral("1024"));
    const QCommandLineOption crcSeenOption(
        QStringLiteral("crc-seen"),
        QStringLiteral(
            "The receiver's \"C\" has already been seen: send the first block at once."));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("Print nothing on success: no log lines, no progress, no result line. "
                       "Failures are still reported on standard error."));
    parser.addOptions({portOption, blockOption, crcSeenOption, quietOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The image to send."));
    // QCommandLineParser::process() itself prints help or an unknown-option error and exits, so
    // the checks below only see parsed options.
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    // --block has a default of "1024" and needs no presence check; the port has none, and exactly
    // one FILE is required.
    if (!parser.isSet(portOption) || files.size() != 1) {
        fail(QStringLiteral("usage: xmodem-send --port PORT [--block 1024|256] [--crc-seen] FILE"));
        return UsageError;
    }
    const QString block = parser.value(blockOption);
    // The comparison is on the exact text, so a value such as "0256" or "1k" is rejected rather
    // than parsed.
    if (block != QLatin1String("1024") && block != QLatin1String("256")) {
        fail(QStringLiteral("--block must be 1024 or 256, not \"%1\"").arg(block));
        return UsageError;
    }

    QFile file(files.first());
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return UsageError;
    }
    const QByteArray image = file.readAll();
    // A read that stops early can leave no error set, so the byte count is compared with the
    // file's size as well; a partial image must never be sent.
    if (file.error() != QFileDevice::NoError || image.size() != file.size()) {
        fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return UsageError;
    }
    file.close();

    // Carriage-return progress is only drawn when a person can watch it; redirected standard error
    // would fill with partial lines.
    const bool showProgress = !parser.isSet(quietOption) && standardErrorIsTerminal();
    CommandLineChannel channel(image.size(), showProgress);
    // Selector 1 means 256-byte blocks under SOH and 0 means 1024-byte blocks under STX; the
    // sender reads it before every block.
    channel.setBlockSizeSelector(block == QLatin1String("256") ? 1 : 0);
    channel.setQuiet(parser.isSet(quietOption));
    const QString port = parser.value(portOption);
    if (!channel.open_serial_port(port, QString())) {
        fail(QStringLiteral("cannot open serial port %1").arg(port));
        return UsageError;
    }

    // With --crc-seen the sender skips its sync wait and sends the first block at once with
    // CRC-16.
    const int result =
        xmodem_send(channel, image.constData(), image.size(), parser.isSet(crcSeenOption));
    // The port is closed on every result before anything is printed or returned.
    channel.close_serial_port();
    if (result != Xmodem::Ok) {
        // The raw result is kept in the message, so a status of 254 reads as "(code -2)".
        fail(resultText(result) + QStringLiteral(" (code %1)").arg(result));
        return exitCodeFor(result);
    }
    // The success line also goes to standard error, leaving standard output empty.
    if (!parser.isSet(quietOption))
        std::fprintf(stderr, "xmodem-send: %s, %d bytes\n", qPrintable(resultText(result)),
                     int(image.size()));
    return 0;
}
