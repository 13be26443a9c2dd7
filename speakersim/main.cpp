// speakersim: a simulated speaker on a pseudo-terminal, for trying the tools
// without hardware. Prints its port, then every command it receives with a
// time stamp. "unplug" / "replug" on standard input (or SIGUSR1 / SIGUSR2)
// pull the simulated cable. Every fault of the simulated speaker, and a bad
// line in either direction, can be switched on from the command line.
#include "simoptions.h"
#include "speakermodels.h"
#include "speakersim.h"
#include "virtualports.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket pair that carries signals: the handler writes to [1] and the event loop reads [0].
// Both stay -1 if socketpair fails, and then no handler is installed.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it does nothing but write the signal number as one byte. The result
// is ignored: if the write fails, that signal is lost.
void onSignal(int signo)
{
    const char c = char(signo);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// Makes received bytes fit on one output line. CR and LF become \r and \n, and other control bytes
// and bytes from 0x7F up become \x with two hex digits, so a command ending in CR LF prints as
// ...\r\n and a NUL as \x00.
QString printable(const QByteArray &bytes)
{
    QString out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c < 0x20 || c >= 0x7F)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("speakersim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated cloud speaker on a pseudo-terminal: answers the speaker's AT "
                       "commands and receives images by Xmodem."));
    parser.addHelpOption();
    // The model names come from the rules table. The same list feeds the help text and the check
    // below.
    const QStringList modelNames = SpeakerModels::names();
    QCommandLineOption modelOption(QStringLiteral("model"),
                                   QStringLiteral("Speaker model: %1 (default lte-19d1).")
                                       .arg(modelNames.join(QLatin1String(", "))),
                                   QStringLiteral("name"), QStringLiteral("lte-19d1"));
    QCommandLineOption devsnOption(QStringLiteral("devsn"),
                                   QStringLiteral("Initial device number."),
                                   QStringLiteral("number"));
    QCommandLineOption imeiOption(QStringLiteral("imei"),
                                  QStringLiteral("The 4G module's IMEI (15 digits)."),
                                  QStringLiteral("digits"));
    QCommandLineOption macOption(QStringLiteral("mac"),
                                 QStringLiteral("The WiFi module's MAC (as 1C:2B:3A:4D:5E:6F)."),
                                 QStringLiteral("mac"));
    QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral(
            "Also reach the port by this fixed name (a symbolic link), kept across replugs."),
        QStringLiteral("path"));
    parser.addOption(linkOption);
    parser.addOption(modelOption);
    parser.addOption(devsnOption);
    parser.addOption(imeiOption);
    parser.addOption(macOption);
    // SimOptions must add its options before process(), which rejects options it does not know.
    // Its values are read back through applyTo after the model check.
    SimOptions::addTo(parser);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString modelName = parser.value(modelOption);
    // An unknown model ends the program here with exit code 2, before any pseudo-terminal is
    // opened.
    if (!modelNames.contains(modelName)) {
        err << "speakersim: unknown model \"" << modelName
            << "\"; known: " << modelNames.join(QLatin1String(", ")) << "\n";
        return 2;
    }

    SpeakerSim sim;
    QString optionError;
    // Every setting, the link path included, is applied before plugIn, because plugIn opens the
    // terminal and makes the link from them.
    if (!SimOptions::applyTo(parser, sim, &optionError)) {
        err << "speakersim: " << optionError << "\n";
        return 2;
    }
    if (parser.isSet(devsnOption))
        sim.setDeviceNumber(parser.value(devsnOption));
    // Two speakers on one line are two modules.
    if (parser.isSet(imeiOption))
        sim.setImei(parser.value(imeiOption));
    if (parser.isSet(macOption))
        sim.setMac(parser.value(macOption));
    if (parser.isSet(linkOption))
        sim.setLinkPath(parser.value(linkOption));
    // Exit code 1 for a failed plug-in, kept apart from code 2 for bad options.
    if (!sim.plugIn(modelName)) {
        err << "speakersim: cannot plug in: " << sim.errorString() << "\n";
        return 1;
    }

    // Local time as hours, minutes, seconds and milliseconds, put in front of each event line.
    const auto stamp = [] {
        return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    };
    out << "speakersim " << modelName << " on " << sim.portName() << Qt::endl;
    out << "registered in " << VirtualPorts::directory() << Qt::endl;

    // The slots capture out, err and sim by reference. All of them live in main until exec
    // returns, so the captures stay valid while events are handled.
    QObject::connect(&sim, &SpeakerSim::commandReceived, [&](const QByteArray &command) {
        out << "[" << stamp() << "] " << printable(command) << Qt::endl;
    });
    QObject::connect(&sim, &SpeakerSim::imageReceived, [&](const QByteArray &image, bool firmware) {
        out << "[" << stamp() << "] " << (firmware ? "firmware" : "audio") << " image received, "
            << image.size() << " bytes" << Qt::endl;
    });
    QObject::connect(&sim, &SpeakerSim::imageFailed,
                     [&] { out << "[" << stamp() << "] image transfer failed" << Qt::endl; });

    const auto unplug = [&] {
        sim.unplug();
        out << "[" << stamp() << "] unplugged" << Qt::endl;
    };
    // Replug opens a fresh pseudo-terminal, whose name can differ from the last one. Only a link
    // path gives tools a name that stays the same across replugs.
    const auto replug = [&] {
        if (sim.plugIn(modelName))
            out << "[" << stamp() << "] plugged in on " << sim.portName() << Qt::endl;
        else
            err << "speakersim: replug failed: " << sim.errorString() << Qt::endl;
    };

    // Signals arrive through a socket pair, so they are handled in the event
    // loop like everything else.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls interrupted by these signals resume instead of failing
        // with EINTR.
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
            ::sigaction(s, &sa, nullptr);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char c = 0;
            // One byte stands for one signal. A read that does not return exactly one byte leaves
            // nothing to act on.
            if (::read(signalPipe[0], &c, 1) != 1)
                return;
            // SIGUSR1 and SIGUSR2 pull and restore the cable. SIGINT, SIGTERM and SIGHUP end the
            // event loop, so the stop() after exec still runs.
            if (c == SIGUSR1)
                unplug();
            else if (c == SIGUSR2)
                replug();
            else
                QCoreApplication::quit();
        });
    }

    // Standard input is handled in the event loop as well. Each read is taken as one command and
    // trimmed, so it matches only if the read holds exactly one of the three words; any other text
    // is ignored.
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, [&, input] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input->setEnabled(false); // standard input closed: keep running
            return;
        }
        const QString line = QString::fromLocal8Bit(buf, int(n)).trimmed();
        if (line == QLatin1String("unplug"))
            unplug();
        else if (line == QLatin1String("replug"))
            replug();
        else if (line == QLatin1String("quit"))
            QCoreApplication::quit();
    });

    const int rc = app.exec();
    // Stopping here unregisters the port and removes the link before main returns.
    sim.stop();
    return rc;
}
