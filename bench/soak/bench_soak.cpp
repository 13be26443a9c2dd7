// Production soak of Dunmere: simulated 4G speakers plugged in one after
// another, each scanned into the real Dunmere window running in a child
// process, which is killed with SIGKILL at random moments and started again
// on the same record file. At the end the record file must hold the header
// once, no partial line, and a line for every speaker that the simulator saw
// confirmed (its number written) and that the tool logged as recorded.
//
// Usage: bench_soak [--speakers N] [--kills N] [--seed N]
// (the child: bench_soak --tool DIR, reading numbers to scan on stdin)
#include "burnersession.h"
#include "burnervariant.h"
#include "productionrecord.h"
#include "speakersim.h"
#include "widget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int SpeakerWaitMs = 15000;
constexpr int StartWaitMs = 15000;
// A kill comes this long at most after the number went to the tool: the
// whole cycle (info, record, number) takes about 700 ms.
constexpr int KillWindowMs = 900;
const char RecordedMark[] = "生产信息已记录";

// The tool: Dunmere's window, scanning each number that arrives on stdin
// once its buttons are on, and saying on stdout when it logged a record.
int runTool(const QString &dir)
{
    QDir::setCurrent(dir);
    Widget window(BurnerVariant::dunmere());
    window.show();
    window.activateWindow();
    auto *number = window.findChild<QLineEdit *>(QStringLiteral("devicesn"));
    auto *set = window.findChild<QPushButton *>(QStringLiteral("setaliyun"));
    if (!number || !set)
        return 3;
    QString current;
    QObject::connect(window.session(), &BurnerSession::logLine,
                     [&](OperatorLog::Colour, const QString &format, const QStringList &) {
                         if (format.contains(QString::fromUtf8(RecordedMark))) {
                             std::printf("recorded %s\n", qPrintable(current));
                             std::fflush(stdout);
                         }
                     });
    QStringList queue;
    QTimer scanner;
    scanner.setInterval(20);
    bool on = false;
    QObject::connect(&scanner, &QTimer::timeout, [&] {
        // The buttons follow the speaker's presence: say when they change.
        if (set->isEnabled() != on) {
            on = set->isEnabled();
            std::printf(on ? "on\n" : "off\n");
            std::fflush(stdout);
        }
        if (queue.isEmpty() || !set->isEnabled())
            return;
        current = queue.takeFirst();
        number->setFocus();
        number->selectAll();
        QTest::keyClicks(number, current);
        QTest::keyClick(number, Qt::Key_Return);
    });
    scanner.start();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            queue << QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    std::printf("started\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

class Tool
{
public:
    Tool(const QString &program, const QString &dir) : m_program(program), m_dir(dir) {}
    ~Tool() { stop(); }

    bool start()
    {
        m_process.setProgram(m_program);
        m_process.setArguments({QStringLiteral("--tool"), m_dir});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        m_out.clear();
        return m_process.waitForStarted() && waitFor("started\n", StartWaitMs);
    }
    void scan(const QString &number) { m_process.write(number.toUtf8() + '\n'); }
    void kill()
    {
        m_process.kill(); // SIGKILL
        m_process.waitForFinished();
        read();
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            kill();
    }
    // Reads what the tool said; true once it said text.
    bool said(const QByteArray &text)
    {
        read();
        return m_out.contains(text);
    }
    bool waitFor(const QByteArray &text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!said(text)) {
            if (t.hasExpired(ms) || m_process.state() == QProcess::NotRunning)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_process.waitForReadyRead(10);
        }
        return true;
    }
    // Whether the tool's buttons are on, by the last it said in this life.
    bool buttonsOn()
    {
        read();
        const int on = m_out.lastIndexOf("\non\n");
        const int off = m_out.lastIndexOf("\noff\n");
        return on > off;
    }
    bool waitForButtons(bool on, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (buttonsOn() != on) {
            if (t.hasExpired(ms) || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(10);
        }
        return true;
    }
    // Everything the tool said, over all its lives.
    const QByteArray &allOutput()
    {
        read();
        return m_all;
    }

private:
    void read()
    {
        const QByteArray more = m_process.readAllStandardOutput();
        m_out += more;
        m_all += more;
    }

    QString m_program;
    QString m_dir;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_all;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption toolOption(QStringLiteral("tool"), QStringLiteral("Run as the tool in DIR."),
                                  QStringLiteral("dir"));
    QCommandLineOption speakersOption(QStringLiteral("speakers"), QStringLiteral("Speakers (1000)."),
                                      QStringLiteral("n"), QStringLiteral("1000"));
    QCommandLineOption killsOption(QStringLiteral("kills"), QStringLiteral("SIGKILLs of the tool (20)."),
                                   QStringLiteral("n"), QStringLiteral("20"));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the kill moments (1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({toolOption, speakersOption, killsOption, seedOption});
    parser.process(app);
    if (parser.isSet(toolOption))
        return runTool(parser.value(toolOption));

    const int speakers = qMax(1, parser.value(speakersOption).toInt());
    const int kills = qBound(0, parser.value(killsOption).toInt(), speakers);
    QRandomGenerator random(parser.value(seedOption).toUInt());

    QTemporaryDir registry;
    QTemporaryDir work;
    qputenv("SPEAKER_VPORT_DIR", registry.path().toLocal8Bit());

    // The speakers whose cycle the tool is killed in, and how far into it.
    QMap<int, int> killAt;
    while (killAt.size() < kills)
        killAt.insert(int(random.bounded(speakers)), int(random.bounded(KillWindowMs)));

    Tool tool(QCoreApplication::applicationFilePath(), work.path());
    if (!tool.start()) {
        std::fprintf(stderr, "soak: the tool did not start\n");
        return 1;
    }
    SpeakerSim sim;
    QSet<QString> confirmed;
    QObject::connect(&sim, &SpeakerSim::commandReceived, [&](const QByteArray &command) {
        if (command.startsWith("AT+DEVSN="))
            confirmed.insert(QString::fromLatin1(command.mid(9)).trimmed());
    });

    QElapsedTimer total;
    total.start();
    int stuck = 0;
    for (int i = 0; i < speakers; ++i) {
        const QString number = QStringLiteral("SOAK%1").arg(i, 6, 10, QLatin1Char('0'));
        sim.setImsi(QStringLiteral("46001%1").arg(1000000000 + i));
        if (!sim.plugIn(QStringLiteral("lte-19d1"))) {
            std::fprintf(stderr, "soak: cannot plug in: %s\n", qPrintable(sim.errorString()));
            return 1;
        }
        const QByteArray mark = "recorded " + number.toUtf8() + '\n';
        // The scanner waits for the tool to show the speaker, as an
        // operator does.
        if (!tool.waitForButtons(true, SpeakerWaitMs)) {
            ++stuck;
            std::fprintf(stderr, "soak: %s not seen by the tool\n", qPrintable(number));
        } else {
            tool.scan(number);
        }
        bool restarted = false;
        if (killAt.contains(i)) {
            QTest::qWait(killAt.value(i));
            tool.kill();
            if (!tool.start()) {
                std::fprintf(stderr, "soak: the tool did not start again\n");
                return 1;
            }
            restarted = true;
        } else {
            // Recorded, then the number written and answered.
            const bool done = tool.waitFor(mark, SpeakerWaitMs)
                              && QTest::qWaitFor([&] { return confirmed.contains(number); }, SpeakerWaitMs);
            if (!done) {
                ++stuck;
                std::fprintf(stderr, "soak: %s did not finish\n", qPrintable(number));
            }
            // The number's reply is read after the quiet period.
            QTest::qWait(BurnerSession::ReplyMs + 100);
        }
        // The new life finds the speaker still plugged in; it must see the
        // removal before the next speaker comes, as a real one would.
        if (restarted)
            tool.waitForButtons(true, SpeakerWaitMs);
        sim.unplug();
        tool.waitForButtons(false, SpeakerWaitMs);
    }
    tool.stop();

    // What the tool logged as recorded, over all its lives.
    QSet<QString> logged;
    for (const QByteArray &line : tool.allOutput().split('\n')) {
        if (line.startsWith("recorded "))
            logged.insert(QString::fromUtf8(line.mid(9)));
    }
    QSet<QString> expected = confirmed;
    expected.intersect(logged);

    QFile file(work.filePath(ProductionRecord::fileNameFromField(QString())));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "soak: no record file\n");
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray header = ProductionRecord::header(ProductionRecord::Kind::Lte);
    const QList<QByteArray> lines = bytes.split('\n');
    int headers = 0;
    int partial = bytes.isEmpty() || bytes.endsWith('\n') ? 0 : 1;
    QSet<QString> found;
    const QRegularExpression record(QStringLiteral("^\"\\t([^\"]*)\",\"\\t[^\"]*\",\"\\t[^\"]*\",\"\\t[^\"]*\",[^,]+,$"));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line + '\n' == header) {
            ++headers;
            continue;
        }
        const QRegularExpressionMatch m = record.match(QString::fromLocal8Bit(line));
        if (m.hasMatch())
            found.insert(m.captured(1));
        else
            ++partial;
    }
    int lost = 0;
    for (const QString &number : expected) {
        if (!found.contains(number)) {
            ++lost;
            std::fprintf(stderr, "soak: %s confirmed but not recorded\n", qPrintable(number));
        }
    }
    const bool headerFirst = bytes.startsWith(header);
    std::printf("speakers %d, tool killed %d times, %d cycles without an end\n", speakers, kills, stuck);
    std::printf("record file: header %d time(s)%s, %d record lines, %d partial or malformed lines\n", headers,
                headerFirst ? " (first line)" : " (NOT the first line)", int(found.size()), partial);
    std::printf("numbers confirmed by the speaker %d, logged as recorded by the tool %d\n", int(confirmed.size()),
                int(logged.size()));
    std::printf("records expected (confirmed and logged) %d, found %d, lost %d\n", int(expected.size()),
                int(expected.size()) - lost, lost);
    if (qEnvironmentVariableIsSet("SOAK_DEBUG"))
        std::printf("%s\n", tool.allOutput().constData());
    std::printf("%.0f s in all\n", total.elapsed() / 1000.0);
    return headers == 1 && headerFirst && partial == 0 && lost == 0 && stuck == 0 ? 0 : 1;
}
