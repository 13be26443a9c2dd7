// Production soak of a tool: simulated 4G speakers plugged in one after
// another, each number scanned into the real tool's window running in a child
// process, which is killed with SIGKILL at random moments and started again
// on the same record file. At the end the record file must hold the header
// once, no partial line, and a line for every speaker that the simulator saw
// confirmed and that the tool logged as recorded.
//
// Dunmere (the default) writes the scanned number into the speaker; the
// speaker has confirmed when it received the number. Harrowgate runs in
// database mode with the 4G production record ticked, on a profile database
// with a row for every number written by the fenwright program; the speaker
// has confirmed when it stored the profile of the number (it stores only a
// set whose check code is right).
//
// With --ledger the tool also keeps the line's production ledger, on a
// PostgreSQL server the soak starts for itself: at the end the ledger must
// hold one row per record line, each number once, every expected record.
//
// Usage: bench_soak [--tool-kind dunmere|harrowgate] [--speakers N] [--kills N] [--seed N]
//                   [--ledger]
// (the child: bench_soak --tool DIR [--tool-kind K] [--database FILE],
// reading numbers to scan on stdin)
#include "../../tests/common/ledgerserver.h"
#include "../../tests/common/profiledatabase.h"
#include "../../tests/common/testidentities.h"
#include "atchannel.h"
#include "burnersession.h"
#include "burnervariant.h"
#include "burnerwindow.h"
#include "filedialogchoice.h"
#include "harrowgatesession.h"
#include "harrowgatewindow.h"
#include "ledgerconnection.h"
#include "ledgerstation.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "productionrecord.h"
#include "speakersim.h"
#include "statustexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

enum class ToolKind
{
    Dunmere,
    Harrowgate
};

constexpr int SpeakerWaitMs = 15000;
constexpr int StartWaitMs = 15000;
const char RecordedMark[] = "生产信息已记录";
const char DatabaseName[] = "profiles.db";

const char *toolName(ToolKind kind)
{
    return kind == ToolKind::Dunmere ? "Dunmere" : "Harrowgate";
}

// The file the tool appends its records to, in its working directory.
QString recordFileName(ToolKind kind)
{
    return kind == ToolKind::Dunmere ? ProductionRecord::fileNameFromField(QString())
                                     : ProductionRecord::lteFileName();
}

// A kill comes this long at most after the number went to the tool, so that
// it can fall anywhere in the cycle. Dunmere's (info, record, number) takes
// about 700 ms; Harrowgate's (info, set, record) about 230 ms.
int killWindowMs(ToolKind kind)
{
    return kind == ToolKind::Dunmere ? 900 : 400;
}

QString soakNumber(int i)
{
    return QStringLiteral("SOAK%1").arg(i, 6, 10, QLatin1Char('0'));
}

// One line on stdout, flushed at once: the parent reads it while the child
// may be killed at any moment.
__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// The scanner both tools' children share: numbers arrive on stdin, one a
// line; each is typed into field and Enter pressed, as a scanner does, once
// ready() holds. tick runs on every pass of the scanner's timer.
int scanFromStdin(QLineEdit *field, const std::function<bool()> &ready,
                  const std::function<void()> &tick, QString *current)
{
    QStringList queue;
    QTimer scanner;
    scanner.setInterval(20);
    QObject::connect(&scanner, &QTimer::timeout, [&] {
        if (tick)
            tick();
        if (queue.isEmpty() || !ready())
            return;
        *current = queue.takeFirst();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, *current);
        QTest::keyClick(field, Qt::Key_Return);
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
    say("started");
    return QCoreApplication::exec();
}

// Dunmere's window, scanning each number once its buttons are on, and
// saying when they change and when it logged a record.
int runDunmere()
{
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
                         if (format.contains(QString::fromUtf8(RecordedMark)))
                             say("recorded %s", qPrintable(current));
                     });
    bool on = false;
    // The buttons follow the speaker's presence.
    auto tick = [&] {
        if (set->isEnabled() != on) {
            on = set->isEnabled();
            say(on ? "on" : "off");
        }
    };
    return scanFromStdin(
        number, [&] { return set->isEnabled(); }, tick, &current);
}

// Harrowgate's window as the operator sets it up for production: the 4G
// record box ticked, the database chosen with "加载数据库". Says which port
// its list offers whenever the list is rebuilt (on every arrival), which port
// the system reported removed (the list stays as it is), when a set was
// confirmed and its record logged, any other status, and when a set ended.
// A number is scanned once the list offers a port and the set key is live.
int runHarrowgate(const QString &database)
{
    PortPlatform *platform = PortPlatform::createSystem();
    harrowgate::Brackwell window(platform);
    platform->setParent(&window);
    QObject::connect(platform, &PortPlatform::deviceChanged, [](const DeviceChange &change) {
        if (change.event == DeviceChange::RemoveComplete)
            say("removed %s", qPrintable(change.portName));
    });
    window.show();
    window.activateWindow();
    auto *clientId = window.findChild<QLineEdit *>(QStringLiteral("__mqttclientid"));
    auto *set = window.findChild<QPushButton *>(QStringLiteral("setinfo"));
    auto *load = window.findChild<QPushButton *>(QStringLiteral("loadcsv"));
    auto *lteRecord = window.findChild<QCheckBox *>(QStringLiteral("radioButton"));
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("cboxPortName"));
    if (!clientId || !set || !load || !lteRecord || !ports)
        return 3;
    QTest::mouseClick(lteRecord, Qt::LeftButton, {}, QPoint(8, 8));
    BenchTools::chooseInFileDialog(load, database);
    if (!lteRecord->isChecked() || !window.session()->databaseMode())
        return 3;
    window.activateWindow();

    QString current;
    QObject::connect(window.session(), &HarrowgateSession::statusChanged,
                     [&](const QString &text, StatusTexts::Colour) {
                         if (text == QString::fromUtf8(StatusTexts::SetDone))
                             say("recorded %s", qPrintable(current));
                         else if (!text.isEmpty())
                             say("status %s %s", qPrintable(current), text.toUtf8().constData());
                     });
    QObject::connect(window.session()->channel(), &AtChannel::transactionEnded,
                     [&] { say("ended %s", qPrintable(current)); });
    QObject::connect(
        window.session()->discovery(), &PortDiscovery::portListChanged,
        [&](const QStringList &list, int index) { say("port %s", qPrintable(list.value(index))); });
    if (!ports->currentText().isEmpty())
        say("port %s", qPrintable(ports->currentText()));
    return scanFromStdin(
        clientId, [&] { return set->isEnabled() && !ports->currentText().isEmpty(); }, {},
        &current);
}

class Tool
{
public:
    Tool(const QString &program, const QStringList &arguments)
        : m_program(program), m_arguments(arguments)
    {
    }
    ~Tool() { stop(); }

    bool start()
    {
        m_process.setProgram(m_program);
        m_process.setArguments(m_arguments);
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
    // Where what the tool says next in this life will start.
    int mark()
    {
        read();
        return m_out.size();
    }
    // Reads what the tool said; true once it said text (at or after from
    // in this life).
    bool said(const QByteArray &text, int from = 0)
    {
        read();
        return m_out.indexOf(text, from) >= 0;
    }
    bool waitFor(const QByteArray &text, int ms, int from = 0)
    {
        QElapsedTimer t;
        t.start();
        while (!said(text, from)) {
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
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_all;
};

// What the record file holds, line by line.
struct RecordFileCheck
{
    bool opened = false;
    int headers = 0;
    bool headerFirst = false;
    // Lines that are neither the header nor a whole record line, the last
    // line without its line feed among them.
    int partial = 0;
    // The device numbers of the record lines.
    QSet<QString> numbers;
};

// Both tools write 4G records: the header, then per speaker the number, the
// IMEI, the ICCID and the IMSI, each quoted after a tab, and the time.
RecordFileCheck checkRecordFile(const QString &path)
{
    RecordFileCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return check;
    check.opened = true;
    const QByteArray bytes = file.readAll();
    const QByteArray header = ProductionRecord::header(ProductionRecord::Kind::Lte);
    const QList<QByteArray> lines = bytes.split('\n');
    check.partial = bytes.isEmpty() || bytes.endsWith('\n') ? 0 : 1;
    const QRegularExpression record(
        QStringLiteral("^\"\\t([^\"]*)\",\"\\t[^\"]*\",\"\\t[^\"]*\",\"\\t[^\"]*\",[^,]+,$"));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line + '\n' == header) {
            ++check.headers;
            continue;
        }
        const QRegularExpressionMatch m = record.match(QString::fromLocal8Bit(line));
        if (m.hasMatch())
            check.numbers.insert(m.captured(1));
        else
            ++check.partial;
    }
    check.headerFirst = bytes.startsWith(header);
    return check;
}

// The client id of the profile the speaker stored (the fifth of its values).
QString storedClientId(const SpeakerSim &sim)
{
    return QString::fromLatin1(sim.profile("MQTT")).split(QStringLiteral("<+>")).value(4);
}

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
    QCommandLineOption kindOption(QStringLiteral("tool-kind"),
                                  QStringLiteral("The tool: dunmere or harrowgate (dunmere)."),
                                  QStringLiteral("kind"), QStringLiteral("dunmere"));
    QCommandLineOption databaseOption(QStringLiteral("database"),
                                      QStringLiteral("Harrowgate's profile database (the tool)."),
                                      QStringLiteral("file"));
    QCommandLineOption speakersOption(QStringLiteral("speakers"),
                                      QStringLiteral("Speakers (1000)."), QStringLiteral("n"),
                                      QStringLiteral("1000"));
    QCommandLineOption killsOption(QStringLiteral("kills"),
                                   QStringLiteral("SIGKILLs of the tool (20)."),
                                   QStringLiteral("n"), QStringLiteral("20"));
    QCommandLineOption seedOption(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the kill moments (1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    QCommandLineOption ledgerOption(
        QStringLiteral("ledger"),
        QStringLiteral("Keep the production ledger on a server started for the soak."));
    parser.addOptions({toolOption, kindOption, databaseOption, speakersOption, killsOption,
                       seedOption, ledgerOption});
    parser.process(app);
    const QString kindName = parser.value(kindOption);
    if (kindName != QLatin1String("dunmere") && kindName != QLatin1String("harrowgate")) {
        std::fprintf(stderr, "soak: unknown tool kind %s\n", qPrintable(kindName));
        return 2;
    }
    const ToolKind kind =
        kindName == QLatin1String("dunmere") ? ToolKind::Dunmere : ToolKind::Harrowgate;
    if (parser.isSet(toolOption)) {
        QDir::setCurrent(parser.value(toolOption));
        return kind == ToolKind::Dunmere ? runDunmere()
                                         : runHarrowgate(parser.value(databaseOption));
    }

    const int speakers = qMax(1, parser.value(speakersOption).toInt());
    const int kills = qBound(0, parser.value(killsOption).toInt(), speakers);
    QRandomGenerator random(parser.value(seedOption).toUInt());

    QTemporaryDir registry;
    QTemporaryDir work;
    qputenv("SPEAKER_VPORT_DIR", registry.path().toLocal8Bit());

    // The ledger's server and database; the tool's lives find them in
    // their environment.
    const bool withLedger = parser.isSet(ledgerOption);
    TestLedgerServer server;
    QString ledger;
    if (withLedger) {
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "soak: no ledger server: %s\n", qPrintable(error));
            return 1;
        }
        LedgerConnection admin;
        if (!admin.open(server.conninfo(), 10000, &error) ||
            !admin.exec(QStringLiteral("CREATE DATABASE soak")).ok) {
            std::fprintf(stderr, "soak: no ledger database: %s\n", qPrintable(error));
            return 1;
        }
        ledger = server.conninfo(QStringLiteral("soak"));
        qputenv("SPEAKER_LEDGER", ledger.toUtf8());
        qputenv("SPEAKER_STATION", "soak");
    }

    // The speakers whose cycle the tool is killed in, and how far into it.
    QMap<int, int> killAt;
    while (killAt.size() < kills)
        killAt.insert(int(random.bounded(speakers)), int(random.bounded(killWindowMs(kind))));

    QStringList arguments{QStringLiteral("--tool"), work.path(), QStringLiteral("--tool-kind"),
                          kindName};
    if (kind == ToolKind::Harrowgate) {
        // A row for every number; the topic, which is also the client id
        // the speaker stores, is the number itself.
        QByteArray rows;
        for (int i = 0; i < speakers; ++i)
            rows += QStringLiteral("%1,broker.example.com,1883,%1,soak,pw%2\r\n")
                        .arg(soakNumber(i))
                        .arg(i)
                        .toLatin1();
        const QString database = work.filePath(QLatin1String(DatabaseName));
        QString error;
        if (!ProfileDatabase::write(database, rows, &error)) {
            std::fprintf(stderr, "soak: no profile database: %s\n", qPrintable(error));
            return 1;
        }
        arguments << QStringLiteral("--database") << database;
    }
    Tool tool(QCoreApplication::applicationFilePath(), arguments);
    if (!tool.start()) {
        std::fprintf(stderr, "soak: %s did not start\n", toolName(kind));
        return 1;
    }
    SpeakerSim sim;
    QSet<QString> confirmed;
    if (kind == ToolKind::Dunmere) {
        QObject::connect(&sim, &SpeakerSim::commandReceived, [&](const QByteArray &command) {
            if (command.startsWith("AT+DEVSN="))
                confirmed.insert(QString::fromLatin1(command.mid(9)).trimmed());
        });
    }

    QElapsedTimer total;
    total.start();
    int stuck = 0;
    for (int i = 0; i < speakers; ++i) {
        const QString number = soakNumber(i);
        sim.setImsi(QStringLiteral("46001%1").arg(1000000000 + i));
        // Every speaker its own module.
        sim.setImei(TestIdentities::imei(i));
        // A new speaker has no profile.
        sim.setProfile("MQTT", QByteArray());
        const int beforePlug = tool.mark();
        if (!sim.plugIn(QStringLiteral("lte-19d1"))) {
            std::fprintf(stderr, "soak: cannot plug in: %s\n", qPrintable(sim.errorString()));
            return 1;
        }
        const QByteArray recorded = "recorded " + number.toUtf8() + '\n';
        // The scanner waits for the tool to show the speaker, as an
        // operator does.
        const bool seen =
            kind == ToolKind::Dunmere
                ? tool.waitForButtons(true, SpeakerWaitMs)
                : tool.waitFor("port " + sim.portName().toUtf8() + '\n', SpeakerWaitMs, beforePlug);
        if (!seen) {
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
                std::fprintf(stderr, "soak: %s did not start again\n", toolName(kind));
                return 1;
            }
            restarted = true;
        } else if (kind == ToolKind::Dunmere) {
            // Recorded, then the number written and answered.
            const bool done =
                tool.waitFor(recorded, SpeakerWaitMs) &&
                QTest::qWaitFor([&] { return confirmed.contains(number); }, SpeakerWaitMs);
            if (!done) {
                ++stuck;
                std::fprintf(stderr, "soak: %s did not finish\n", qPrintable(number));
            }
            // The number's reply is read after the quiet period.
            QTest::qWait(BurnerSession::ReplyMs + 100);
        } else {
            // Stored, recorded, and the set over.
            const bool done = tool.waitFor(recorded, SpeakerWaitMs) &&
                              tool.waitFor("ended " + number.toUtf8() + '\n', SpeakerWaitMs) &&
                              storedClientId(sim) == number;
            if (!done) {
                ++stuck;
                std::fprintf(stderr, "soak: %s did not finish\n", qPrintable(number));
            }
        }
        if (kind == ToolKind::Harrowgate && storedClientId(sim) == number)
            confirmed.insert(number);
        // The tool must see the removal before the next speaker comes, as a
        // real one would; Dunmere's new life first finds the speaker still
        // plugged in.
        if (restarted && kind == ToolKind::Dunmere)
            tool.waitForButtons(true, SpeakerWaitMs);
        const int beforeUnplug = tool.mark();
        const QString port = sim.portName();
        sim.unplug();
        if (kind == ToolKind::Dunmere)
            tool.waitForButtons(false, SpeakerWaitMs);
        else
            tool.waitFor("removed " + port.toUtf8() + '\n', SpeakerWaitMs, beforeUnplug);
    }
    // Lines written in a life that was killed before its ledger's commit
    // are sent by the next life: wait for them before stopping it.
    const RecordFileCheck written = checkRecordFile(work.filePath(recordFileName(kind)));
    auto ledgerRows = [&](const char *what) {
        LedgerConnection db;
        if (!db.open(ledger, 10000))
            return -1;
        const auto r =
            db.exec(QStringLiteral("SELECT %1 FROM production").arg(QLatin1String(what)));
        return r.ok ? r.rows.value(0).value(0).toInt() : -1;
    };
    if (withLedger &&
        !QTest::qWaitFor([&] { return ledgerRows("count(*)") >= int(written.numbers.size()); },
                         LedgerStation::RetryMs + SpeakerWaitMs))
        std::fprintf(stderr, "soak: the ledger did not catch up with the record file\n");
    tool.stop();

    // What the tool logged as recorded, over all its lives.
    QSet<QString> logged;
    for (const QByteArray &line : tool.allOutput().split('\n')) {
        if (line.startsWith("recorded "))
            logged.insert(QString::fromUtf8(line.mid(9)));
    }
    QSet<QString> expected = confirmed;
    expected.intersect(logged);

    const RecordFileCheck file = checkRecordFile(work.filePath(recordFileName(kind)));
    if (!file.opened) {
        std::fprintf(stderr, "soak: no record file\n");
        return 1;
    }
    int lost = 0;
    for (const QString &number : expected) {
        if (!file.numbers.contains(number)) {
            ++lost;
            std::fprintf(stderr, "soak: %s confirmed but not recorded\n", qPrintable(number));
        }
    }
    const char *name = toolName(kind);
    std::printf("speakers %d, %s killed %d times, %d cycles without an end\n", speakers, name,
                kills, stuck);
    std::printf(
        "record file: header %d time(s)%s, %d record lines, %d partial or malformed lines\n",
        file.headers, file.headerFirst ? " (first line)" : " (NOT the first line)",
        int(file.numbers.size()), file.partial);
    std::printf("numbers confirmed by the speaker %d, logged as recorded by %s %d\n",
                int(confirmed.size()), name, int(logged.size()));
    std::printf("records expected (confirmed and logged) %d, found %d, lost %d\n",
                int(expected.size()), int(expected.size()) - lost, lost);
    bool ledgerAgrees = true;
    if (withLedger) {
        LedgerConnection db;
        QStringList inLedger;
        if (db.open(ledger, 10000)) {
            const auto r = db.exec(QStringLiteral("SELECT device_number FROM production"));
            for (const QStringList &row : r.rows)
                inLedger << row.value(0);
        }
        const QSet<QString> ledgerNumbers(inLedger.begin(), inLedger.end());
        int missing = 0;
        for (const QString &number : expected)
            missing += ledgerNumbers.contains(number) ? 0 : 1;
        const int twice = int(inLedger.size() - ledgerNumbers.size());
        ledgerAgrees = inLedger.size() == file.numbers.size() && ledgerNumbers == file.numbers &&
                       twice == 0 && missing == 0;
        std::printf("ledger: %d rows for %d record lines, %d numbers twice, %d expected records "
                    "missing, rows and lines %s\n",
                    int(inLedger.size()), int(file.numbers.size()), twice, missing,
                    ledgerNumbers == file.numbers ? "agree" : "DIFFER");
    }
    if (qEnvironmentVariableIsSet("SOAK_DEBUG"))
        std::printf("%s\n", tool.allOutput().constData());
    std::printf("%.0f s in all\n", total.elapsed() / 1000.0);
    return file.headers == 1 && file.headerFirst && file.partial == 0 && lost == 0 && stuck == 0 &&
                   ledgerAgrees
               ? 0
               : 1;
}
