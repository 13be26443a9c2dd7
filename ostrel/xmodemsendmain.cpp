// xmodem-send: sends one image file to a receiver waiting on a serial port,
// with the updater's own Xmodem sender. For service use, and to try the
// sender against other receivers.
#include "commandlinechannel.h"
#include "xmodemsender.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Exit code for a wrong command line, an unreadable file or a port that does
// not open; the sender's own codes are negative and reach the shell as 255,
// 254 and 252.
constexpr int UsageError = 1;

void fail(const QString &message)
{
    std::fprintf(stderr, "xmodem-send: %s\n", message.toLocal8Bit().constData());
}

QString resultText(int result)
{
    switch (result) {
    case Xmodem::Ok:
        return QStringLiteral("transfer complete");
    case Xmodem::Cancelled:
        return QStringLiteral("cancelled by the receiver, or no answer to the end of transmission");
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
        "Exit status: 0 on success, 255 cancelled by the receiver or no answer to EOT,\n"
        "254 no synchronisation, 252 a block not acknowledged, 1 any other error."));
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
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("No progress on standard error."));
    parser.addOptions({portOption, blockOption, crcSeenOption, quietOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The image to send."));
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    if (!parser.isSet(portOption) || files.size() != 1) {
        fail(QStringLiteral("usage: xmodem-send --port PORT [--block 1024|256] [--crc-seen] FILE"));
        return UsageError;
    }
    const QString block = parser.value(blockOption);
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
    if (file.error() != QFileDevice::NoError || image.size() != file.size()) {
        fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return UsageError;
    }
    file.close();

    const bool showProgress = !parser.isSet(quietOption) && isatty(STDERR_FILENO);
    CommandLineChannel channel(image.size(), showProgress);
    channel.setBlockSizeSelector(block == QLatin1String("256") ? 1 : 0);
    const QString port = parser.value(portOption);
    if (!channel.open_serial_port(port, QString())) {
        fail(QStringLiteral("cannot open serial port %1").arg(port));
        return UsageError;
    }

    const int result =
        xmodem_send(channel, image.constData(), image.size(), parser.isSet(crcSeenOption));
    channel.close_serial_port();
    if (result != Xmodem::Ok) {
        fail(resultText(result) + QStringLiteral(" (code %1)").arg(result));
        return result;
    }
    std::fprintf(stderr, "xmodem-send: %s, %d bytes\n", qPrintable(resultText(result)),
                 image.size());
    return 0;
}
