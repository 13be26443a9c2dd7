// What the production ledger adds to Dunmere's cycle when a whole line of
// stations shares one server, and what load that server carries.
//
// The program starts a PostgreSQL server of its own (scripts/ledger-server.sh)
// and runs two phases with the same stations and cycles: (a) without a
// ledger, (b) with one. In each phase every station is a child process of
// this program with its own simulated 4G speaker, port registry and record
// file, running Dunmere's session (info, record, number) as fast as it
// allows; the stations start cycling together. A station times each cycle
// from set() to the end of the transaction, and the ledger's own part from
// its ledger station's "ledger claim" and "ledger commit" debug lines. At the
// end the ledger must hold one row per cycle of phase (b), none twice.
//
// Usage: bench_ledger [--stations N] [--cycles N]
// (a station: bench_ledger --child N --cycles N [--ledger CONNINFO]; it says
// "ready" once its speaker is found and its ledger online, starts cycling on
// a line on stdin, prints its result line and leaves when stdin closes)
#include "../../tests/common/ledgerserver.h"
#include "../../tests/common/testidentities.h"
#include "benchtools.h"
#include "burnersession.h"
#include "burnervariant.h"
#include "ledger.h"
#include "ledgerconnection.h"
#include "ledgerstation.h"
#include "portdiscovery.h"
#include "portplatform_linux.h"
#include "productionrecord.h"
#include "speakersim.h"
#include "virtualports.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DefaultStations = 20;
constexpr int DefaultCycles = 30;
// The server takes 60 connections; the parent keeps one of its own.
constexpr int MaxStations = 50;
constexpr int MaxCycles = 99999;
const char SpeakerModel[] = "lte-19d1";
const char LedgerCategory[] = "speaker.ledger.station";
const char DatabaseName[] = "bench";

// Generous bounds: twenty stations share two cores with whatever else runs.
// From a station's start to its speaker found and its ledger online.
constexpr int ReadyWaitMs = 120000;
// One cycle in a station (two 300 ms reply windows and the ledger).
constexpr int CycleWaitMs = 10000;
// The parent's wait for a whole phase: this much per cycle, plus the slack.
constexpr int CycleBudgetMs = 5000;
constexpr int PhaseSlackMs = 60000;
// A station told to leave, and the server's statistics after the phase.
constexpr int ExitWaitMs = 10000;
constexpr int StatsWaitMs = 15000;
constexpr int ConnectMs = 10000;
// How often a wait for something that sends no event looks again.
constexpr int PollMs = 20;
// A station keeps its ledger connection until the parent is done with the
// server (or gone: then stdin closes).
constexpr int LingerMs = 3600000;

QString stationName(int station)
{
    return QStringLiteral("station-%1").arg(station, 2, 10, QLatin1Char('0'));
}

// Unique per station and cycle, in both phases the same.
QString deviceNumber(int station, int cycle)
{
    return QStringLiteral("ST%1%2")
        .arg(station, 2, 10, QLatin1Char('0'))
        .arg(cycle, 5, 10, QLatin1Char('0'));
}

// One module per station and cycle: the ledger refuses a module that
// already holds another number.
QString imei(int station, int cycle)
{
    return TestIdentities::imei(station * 100000 + cycle);
}

// One line on stdout, flushed at once: the parent reads it as it comes.
__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// Runs the event loop until done() holds, looking again every PollMs, or
// timeoutMs have passed: for conditions that no event announces.
bool pollUntil(const std::function<bool()> &done, int timeoutMs)
{
    QTimer tick;
    tick.start(PollMs);
    return BenchTools::waitUntil(done, timeoutMs);
}

// ---------------------------------------------------------------- a station

// The ledger's time in the cycle under way, from its station's debug lines.
struct LedgerClock
{
    qint64 us = 0;
    int claims = 0;
    int commits = 0;
};
LedgerClock ledgerClock;
QtMessageHandler previousHandler = nullptr;

void captureLedgerLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && qstrcmp(context.category, LedgerCategory) == 0) {
        static const QRegularExpression timing(
            QStringLiteral("^ledger (claim|commit): (\\d+) us$"));
        const QRegularExpressionMatch m = timing.match(message);
        if (m.hasMatch()) {
            ledgerClock.us += m.captured(2).toLongLong();
            if (m.captured(1) == QLatin1String("claim"))
                ++ledgerClock.claims;
            else
                ++ledgerClock.commits;
        }
        // The category's other lines (state, connection) are not wanted here.
        return;
    }
    previousHandler(type, context, message);
}

QByteArray joined(const std::vector<qint64> &values)
{
    QByteArray out;
    for (qint64 v : values) {
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(v);
    }
    return out;
}

// One station: Dunmere's session on a simulated speaker of its own, with the
// ledger when conninfo is given. Exit code 0 when every cycle wrote its
// number (and, with the ledger, went through it).
int runStation(int station, int cycles, const QString &conninfo)
{
    previousHandler = qInstallMessageHandler(captureLedgerLines);
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n%1.debug=true").arg(QLatin1String(LedgerCategory)));
    const QString name = stationName(station);
    const QByteArray tag = name.toLatin1();

    // Its own port registry, so it sees only its own speaker, and its own
    // working directory for the record file.
    QTemporaryDir registry;
    QTemporaryDir work;
    if (!registry.isValid() || !work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "%s: no temporary directory\n", tag.constData());
        return 1;
    }
    qputenv(VirtualPorts::DirectoryVariable, registry.path().toLocal8Bit());

    SpeakerSim sim(SpeakerSim::Model::Lte);
    sim.setImei(imei(station, 0));
    if (!sim.plugIn(QLatin1String(SpeakerModel))) {
        std::fprintf(stderr, "%s: speaker not plugged in: %s\n", tag.constData(),
                     qPrintable(sim.errorString()));
        return 1;
    }
    LinuxPortPlatform platform(registry.path());
    BurnerSession session(BurnerVariant::dunmere(), &platform);
    std::unique_ptr<LedgerStation> ledger;
    if (!conninfo.isEmpty()) {
        ledger = std::make_unique<LedgerStation>(LedgerStation::Settings{conninfo, name},
                                                 session.variant().toolName);
        session.setLedger(ledger.get());
        // As the window does: the record file's lines are the ledger's too.
        ledger->watchFile(ProductionRecord::fileNameFromField(name), ProductionRecord::Kind::Lte);
    }
    session.discovery()->start();
    const bool ready = pollUntil(
        [&] {
            return session.discovery()->devicePresent() && session.discovery()->lteDevice() &&
                   (!ledger || ledger->state() == LedgerStation::State::Online);
        },
        ReadyWaitMs);
    if (!ready) {
        std::fprintf(stderr, "%s: not ready (speaker %s, ledger %s)\n", tag.constData(),
                     session.discovery()->lteDevice() ? "found" : "not found",
                     !ledger ? "none"
                     : ledger->state() == LedgerStation::State::Online
                         ? "online"
                         : qPrintable(QStringLiteral("not online: ") + ledger->lastError()));
        return 1;
    }

    // The parent says when: all stations cycle at once.
    bool go = false;
    bool closed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
            go = true;
        } else {
            closed = true;
            input.setEnabled(false);
        }
    });
    say("ready");
    if (!BenchTools::waitUntil([&] { return go || closed; }, ReadyWaitMs) || !go)
        return 1;

    bool ended = false;
    QObject::connect(&session, &DeviceSession::busyChanged, [&](bool busy) {
        if (!busy)
            ended = true;
    });
    std::vector<qint64> cycleUs;
    std::vector<qint64> ledgerUs;
    int failed = 0;
    int unledgered = 0;
    for (int i = 0; i < cycles; ++i) {
        const QString number = deviceNumber(station, i);
        // The next speaker on the line: a module of its own.
        sim.setImei(imei(station, i));
        ledgerClock = LedgerClock();
        ended = false;
        QElapsedTimer timer;
        timer.start();
        if (!session.set(number, name)) {
            std::fprintf(stderr, "%s: cycle %d not started\n", tag.constData(), i);
            ++failed;
            break;
        }
        if (!BenchTools::waitUntil([&] { return ended; }, CycleWaitMs)) {
            std::fprintf(stderr, "%s: cycle %d did not end\n", tag.constData(), i);
            ++failed;
            break;
        }
        const qint64 us = timer.nsecsElapsed() / 1000;
        if (sim.deviceNumber() != number) {
            std::fprintf(stderr, "%s: cycle %d left the speaker with \"%s\", not %s\n",
                         tag.constData(), i, qPrintable(sim.deviceNumber()), qPrintable(number));
            ++failed;
            continue;
        }
        cycleUs.push_back(us);
        if (ledger) {
            // One claim and one commit, or the ledger was not there for it.
            if (ledgerClock.claims == 1 && ledgerClock.commits == 1)
                ledgerUs.push_back(ledgerClock.us);
            else
                ++unledgered;
        }
    }
    say("result station=%d done=%d failed=%d unledgered=%d cycle_us=%s ledger_us=%s", station,
        int(cycleUs.size()), failed, unledgered, joined(cycleUs).constData(),
        joined(ledgerUs).constData());
    // The connection stays while the parent measures the server.
    BenchTools::waitUntil([&] { return closed; }, LingerMs);
    return failed == 0 && unledgered == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- the parent

// A station's figures as its result line gives them.
struct StationResult
{
    bool reported = false;
    int done = 0;
    int failed = 0;
    int unledgered = 0;
    std::vector<double> cycleMs;
    std::vector<double> ledgerMs;
};

std::vector<double> millisecondsFrom(const QByteArray &usList)
{
    std::vector<double> ms;
    for (const QByteArray &v : usList.split(',')) {
        if (!v.isEmpty())
            ms.push_back(v.toDouble() / 1000.0);
    }
    return ms;
}

StationResult parseResult(const QByteArray &line)
{
    StationResult r;
    r.reported = true;
    for (const QByteArray &field : line.split(' ')) {
        const int eq = field.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = field.left(eq);
        const QByteArray value = field.mid(eq + 1);
        if (key == "done")
            r.done = value.toInt();
        else if (key == "failed")
            r.failed = value.toInt();
        else if (key == "unledgered")
            r.unledgered = value.toInt();
        else if (key == "cycle_us")
            r.cycleMs = millisecondsFrom(value);
        else if (key == "ledger_us")
            r.ledgerMs = millisecondsFrom(value);
    }
    return r;
}

// One station's child process and what it said.
struct StationProcess
{
    int station = 0;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    bool ready = false;
    // Killed for being stuck in its cycles.
    bool killed = false;
    StationResult result;

    bool running() const { return process->state() != QProcess::NotRunning; }
    void read()
    {
        pending += process->readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "ready")
                ready = true;
            else if (line.startsWith("result "))
                result = parseResult(line);
        }
    }
};

// Ctrl+C and friends end the run through the event loop, so that the
// stations are stopped and the server removed.
int signalPipe[2] = {-1, -1};
bool interrupted = false;

extern "C" void onSignal(int)
{
    const char c = 1;
    const ssize_t n = ::write(signalPipe[1], &c, 1);
    (void)n;
}

bool waitOrInterrupt(const std::function<bool()> &done, int timeoutMs)
{
    return BenchTools::waitUntil([&] { return interrupted || done(); }, timeoutMs) && !interrupted;
}

// CPU time of one process in clock ticks: its own, and, with children, that
// of its children it has waited for. False when it is gone.
bool processTicks(const QString &pid, bool withChildren, qint64 *ppid, quint64 *ticks)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name may hold blanks and parentheses: fields follow the
    // last ')'. Then state, ppid, …, utime (14th field), stime, cutime, cstime.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return false;
    *ppid = fields.at(1).toLongLong();
    *ticks = fields.at(11).toULongLong() + fields.at(12).toULongLong();
    if (withChildren)
        *ticks += fields.at(13).toULongLong() + fields.at(14).toULongLong();
    return true;
}

// CPU seconds the server's processes have used: the postmaster's own and its
// ended children's (it waits for them), plus those of its live children
// (backends, checkpointer, writers, autovacuum). -1 when the postmaster is
// gone.
double serverCpuSeconds(qint64 postmaster)
{
    qint64 ppid = 0;
    quint64 total = 0;
    if (postmaster <= 0 || !processTicks(QString::number(postmaster), true, &ppid, &total))
        return -1;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        quint64 ticks = 0;
        if (pid.at(0).isDigit() && processTicks(pid, false, &ppid, &ticks) && ppid == postmaster)
            total += ticks;
    }
    return double(total) / double(sysconf(_SC_CLK_TCK));
}

qint64 postmasterPid(const QString &serverDirectory)
{
    QFile file(serverDirectory + QStringLiteral("/data/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().trimmed().toLongLong();
}

// The first value of the first row, -1 when the statement failed.
qint64 scalar(LedgerConnection &db, const QString &sql, int column = 0)
{
    const LedgerConnection::Result r = db.exec(sql);
    if (!r.ok || r.rows.isEmpty())
        return -1;
    bool ok = false;
    const qint64 v = r.rows.first().value(column).toLongLong(&ok);
    return ok ? v : -1;
}

struct PhaseResult
{
    std::vector<StationResult> stations;
    int cycles = 0;
    double cyclingS = 0;
    double serverCpuS = -1;
    // What went wrong, one line each.
    QStringList problems;

    std::vector<double> all(std::vector<double> StationResult::*times) const
    {
        std::vector<double> out;
        for (const StationResult &s : stations)
            out.insert(out.end(), (s.*times).begin(), (s.*times).end());
        return out;
    }
};

// Starts every station at once (with the ledger when conninfo is given),
// lets them cycle together once all are ready, and collects their results.
// postmaster > 0: the server's CPU time over the cycling is measured.
PhaseResult runPhase(const QString &conninfo, int stations, int cycles, qint64 postmaster)
{
    PhaseResult phase;
    std::vector<StationProcess> children(stations);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A station reads its ledger's debug lines: nothing may switch them off.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    for (int i = 0; i < stations; ++i) {
        StationProcess &c = children[i];
        c.station = i + 1;
        c.process = std::make_unique<QProcess>();
        c.process->setProcessEnvironment(environment);
        c.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--child"), QString::number(c.station),
                              QStringLiteral("--cycles"), QString::number(cycles)};
        if (!conninfo.isEmpty())
            arguments << QStringLiteral("--ledger") << conninfo;
        QObject::connect(c.process.get(), &QProcess::readyReadStandardOutput, [&c] { c.read(); });
        c.process->start(QCoreApplication::applicationFilePath(), arguments);
    }
    auto stopAll = [&] {
        for (StationProcess &c : children) {
            if (c.running()) {
                c.process->closeWriteChannel();
                if (!c.process->waitForFinished(ExitWaitMs)) {
                    phase.problems
                        << QStringLiteral("%1 did not leave, killed").arg(stationName(c.station));
                    c.process->kill();
                    c.process->waitForFinished();
                }
            }
            c.read();
        }
    };

    const bool ready = waitOrInterrupt(
        [&] {
            return std::all_of(children.begin(), children.end(),
                               [](const StationProcess &c) { return c.ready || !c.running(); });
        },
        ReadyWaitMs);
    int notReady = 0;
    for (const StationProcess &c : children)
        notReady += c.ready ? 0 : 1;
    if (!ready || notReady > 0) {
        if (!interrupted)
            phase.problems
                << QStringLiteral("%1 of %2 stations not ready").arg(notReady).arg(stations);
        for (StationProcess &c : children)
            c.process->kill();
        stopAll();
        return phase;
    }

    const double cpuBefore = postmaster > 0 ? serverCpuSeconds(postmaster) : -1;
    QElapsedTimer cycling;
    cycling.start();
    for (StationProcess &c : children)
        c.process->write("go\n");
    waitOrInterrupt(
        [&] {
            return std::all_of(children.begin(), children.end(), [](const StationProcess &c) {
                return c.result.reported || !c.running();
            });
        },
        PhaseSlackMs + cycles * CycleBudgetMs);
    phase.cyclingS = double(cycling.nsecsElapsed()) / 1e9;
    const double cpuAfter = postmaster > 0 ? serverCpuSeconds(postmaster) : -1;
    if (cpuBefore >= 0 && cpuAfter >= 0)
        phase.serverCpuS = cpuAfter - cpuBefore;

    for (StationProcess &c : children) {
        if (!c.result.reported && c.running()) {
            if (!interrupted)
                phase.problems << QStringLiteral("%1 stuck, killed").arg(stationName(c.station));
            c.process->kill();
            c.killed = true;
        }
    }
    stopAll();
    for (StationProcess &c : children) {
        const QString name = stationName(c.station);
        if (!c.result.reported && !c.killed && !interrupted)
            phase.problems << QStringLiteral("%1 gave no result").arg(name);
        else if (c.result.failed > 0)
            phase.problems << QStringLiteral("%1: %2 cycles failed").arg(name).arg(c.result.failed);
        if (c.result.unledgered > 0)
            phase.problems << QStringLiteral("%1: %2 cycles without the ledger")
                                  .arg(name)
                                  .arg(c.result.unledgered);
        phase.cycles += c.result.done;
        phase.stations.push_back(c.result);
    }
    return phase;
}

void printTimes(const char *what, const std::vector<double> &ms)
{
    if (ms.empty()) {
        std::printf("  %-36s none\n", what);
        return;
    }
    std::printf("  %-36s median %7.1f ms, p95 %7.1f ms, max %7.1f ms\n", what,
                BenchTools::median(ms), BenchTools::percentile(ms, 0.95),
                *std::max_element(ms.begin(), ms.end()));
}

void printPhase(const char *title, const PhaseResult &phase, int expected)
{
    std::printf("%s: %d of %d cycles, %.1f s cycling (%.1f cycles/s)\n", title, phase.cycles,
                expected, phase.cyclingS,
                phase.cyclingS > 0 ? double(phase.cycles) / phase.cyclingS : 0.0);
    printTimes("cycle time (set to end)", phase.all(&StationResult::cycleMs));
    for (const QString &p : phase.problems)
        std::printf("  FAILED: %s\n", qPrintable(p));
}

// The bench database's committed transactions once every station's
// connection has gone (a backend reports its counts when it leaves), at
// least atLeast; -1 when they cannot be read.
qint64 settledCommits(LedgerConnection &db, qint64 atLeast)
{
    const QString others = QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                          "WHERE datname = current_database() AND "
                                          "pid <> pg_backend_pid()");
    const QString commits = QStringLiteral(
        "SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()");
    qint64 n = -1;
    pollUntil(
        [&] {
            if (scalar(db, others) != 0)
                return false;
            n = scalar(db, commits);
            return n >= atLeast;
        },
        StatsWaitMs);
    return n;
}

int runLine(int stations, int cycles)
{
    if (::pipe(signalPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] {
        char c;
        const ssize_t n = ::read(signalPipe[0], &c, 1);
        (void)n;
        interrupted = true;
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);

    // Stopped and removed when this function returns, however it does.
    TestLedgerServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench_ledger: no server: %s\n", qPrintable(error));
        return 1;
    }
    const QString conninfo = server.conninfo(QLatin1String(DatabaseName));
    LedgerConnection db;
    {
        LedgerConnection admin;
        if (!admin.open(server.conninfo(), ConnectMs, &error) ||
            !admin.exec(QStringLiteral("CREATE DATABASE ") + QLatin1String(DatabaseName)).ok ||
            !db.open(conninfo, ConnectMs, &error) || !Ledger(&db).init(&error)) {
            std::fprintf(stderr, "bench_ledger: no ledger database: %s\n", qPrintable(error));
            return 1;
        }
    }
    const qint64 postmaster = postmasterPid(server.directory());
    const LedgerConnection::Result version = db.exec(QStringLiteral("SHOW server_version"));
    std::printf("stations %d, cycles per station %d, Dunmere (info, record, number) against "
                "simulated speakers, %ld cores; PostgreSQL %s on a Unix socket\n",
                stations, cycles, sysconf(_SC_NPROCESSORS_ONLN),
                version.ok ? qPrintable(version.rows.value(0).value(0)) : "?");
    std::fflush(stdout);
    const int expected = stations * cycles;
    bool ok = true;

    const PhaseResult without = runPhase(QString(), stations, cycles, -1);
    if (interrupted) {
        std::fprintf(stderr, "bench_ledger: interrupted\n");
        return 130;
    }
    printPhase("phase (a) without a ledger", without, expected);
    std::fflush(stdout);
    ok = ok && without.problems.isEmpty() && without.cycles == expected;

    const QString commitsSql = QStringLiteral(
        "SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()");
    const qint64 commitsBefore = scalar(db, commitsSql);
    const PhaseResult with = runPhase(conninfo, stations, cycles, postmaster);
    if (interrupted) {
        std::fprintf(stderr, "bench_ledger: interrupted\n");
        return 130;
    }
    printPhase("phase (b) with the ledger", with, expected);
    ok = ok && with.problems.isEmpty() && with.cycles == expected;
    const std::vector<double> ledgerMs = with.all(&StationResult::ledgerMs);
    printTimes("ledger time per cycle (claim+commit)", ledgerMs);
    const std::vector<double> cyclesWithout = without.all(&StationResult::cycleMs);
    const std::vector<double> cyclesWith = with.all(&StationResult::cycleMs);
    if (!cyclesWithout.empty() && !cyclesWith.empty()) {
        const double added = BenchTools::median(cyclesWith) - BenchTools::median(cyclesWithout);
        std::printf("ledger added per cycle (median): %.1f ms (goal < 20 ms)\n", added);
        std::printf("  goal %s\n", added < 20 ? "met" : "MISSED");
    } else {
        std::printf("ledger added per cycle (median): unknown (goal < 20 ms)\n");
    }

    // The server's load while the stations cycled.
    const qint64 commitsAfter =
        commitsBefore >= 0 ? settledCommits(db, commitsBefore + with.cycles) : -1;
    if (with.serverCpuS >= 0 && with.cyclingS > 0)
        std::printf("server during phase (b): %.2f s CPU in %.1f s = %.1f%% of one core\n",
                    with.serverCpuS, with.cyclingS, 100.0 * with.serverCpuS / with.cyclingS);
    else
        std::printf("server during phase (b): CPU time unknown\n");
    if (commitsBefore >= 0 && commitsAfter >= 0) {
        const qint64 commits = commitsAfter - commitsBefore;
        std::printf("  transactions committed: %lld (%.1f/s; %d cycles, the rest connecting "
                    "and catching up)\n",
                    static_cast<long long>(commits),
                    with.cyclingS > 0 ? double(commits) / with.cyclingS : 0.0, with.cycles);
    } else {
        std::printf("  transactions committed: unknown\n");
    }

    // One row per cycle, none twice.
    const LedgerConnection::Result rows =
        db.exec(QStringLiteral("SELECT count(*), count(DISTINCT record_key), "
                               "count(DISTINCT device_number) FROM production"));
    if (!rows.ok || rows.rows.isEmpty()) {
        std::printf("ledger rows: FAILED to read: %s\n", qPrintable(rows.error));
        ok = false;
    } else {
        const QStringList &r = rows.rows.first();
        const int count = r.value(0).toInt();
        const bool rowsOk =
            count == expected && r.value(1).toInt() == count && r.value(2).toInt() == count;
        std::printf("ledger rows: %d (expected %d), distinct record keys %d, distinct device "
                    "numbers %d: %s\n",
                    count, expected, r.value(1).toInt(), r.value(2).toInt(),
                    rowsOk ? "ok" : "FAILED");
        ok = ok && rowsOk;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption stationsOption(
        QStringLiteral("stations"),
        QStringLiteral("Stations at once (%1, at most %2).").arg(DefaultStations).arg(MaxStations),
        QStringLiteral("n"), QString::number(DefaultStations));
    QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                    QStringLiteral("Cycles per station (%1).").arg(DefaultCycles),
                                    QStringLiteral("n"), QString::number(DefaultCycles));
    QCommandLineOption childOption(QStringLiteral("child"),
                                   QStringLiteral("Run as station number n."), QStringLiteral("n"));
    QCommandLineOption ledgerOption(QStringLiteral("ledger"),
                                    QStringLiteral("The station's ledger (libpq conninfo)."),
                                    QStringLiteral("conninfo"));
    parser.addOptions({stationsOption, cyclesOption, childOption, ledgerOption});
    parser.process(app);

    const int cycles = parser.value(cyclesOption).toInt();
    if (cycles < 1 || cycles > MaxCycles) {
        std::fprintf(stderr, "bench_ledger: --cycles must be 1 to %d\n", MaxCycles);
        return 2;
    }
    if (parser.isSet(childOption))
        return runStation(parser.value(childOption).toInt(), cycles, parser.value(ledgerOption));

    const int stations = parser.value(stationsOption).toInt();
    if (stations < 1 || stations > MaxStations) {
        std::fprintf(stderr, "bench_ledger: --stations must be 1 to %d\n", MaxStations);
        return 2;
    }
    return runLine(stations, cycles);
}
