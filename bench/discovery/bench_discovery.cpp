// Port discovery speed: each scan form over 50 enumerated interfaces and 50
// serial ports (a stand-in enumerator, so only discovery's own work counts),
// which must stay well within one frame (16 ms) as the scans run on the GUI
// thread. On Linux also the scans over 50 simulated speakers in the registry,
// what one look of the registry watcher costs (it runs several times a
// second, to see simulators die), how long a simulated plug or unplug takes
// to be reported, and how long a killed simulator takes to be seen gone
// (within a second).
#include "fakeportplatform.h"
#include "interfacepath.h"
#include "portdiscovery.h"
#include "speakermodels.h"
#include "virtualports.h"

#ifdef Q_OS_LINUX
#include "portplatform_linux.h"
#include "pty.h"
#include "virtualportwatcher.h"

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The number of interfaces and ports fill() builds, and of registry entries and simulators each
// Linux section registers; the speaker is always the last of them.
constexpr int Candidates = 50;
// report() counts a per-scan mean as over budget at 16.0 ms or more; only strictly smaller values
// pass.
constexpr double FrameMs = 16.0;
// Repetitions per scan form over FakePortPlatform; the registry scans use the smaller
// RegistryRounds, as each of them also enumerates the system's ports.
constexpr int Rounds = 2000;
constexpr int RegistryRounds = 200;
// With 10 samples, the printed median is values[5], the sixth smallest.
constexpr int PlugRounds = 10;
constexpr int WatchRounds = 500;
// A killed simulator must be reported gone within this.
constexpr double DeathBudgetMs = 1000.0;

// The sole source of the exit status: report() clears it while g_counts holds, and the attach,
// plug and death checks clear it directly whatever g_counts is.
bool g_withinFrame = true;
// The stand-in scans are discovery's own work and must fit a frame; the
// Linux figures add the system's enumeration and are shown for information.
bool g_counts = true;

// Builds Candidates interface paths and Candidates port identities, one pair per index, in the
// same order.
void fill(FakePortPlatform *platform)
{
    // Mostly unrelated interfaces, the speaker last, so every candidate is
    // examined and the match costs its open or append.
    for (int i = 0; i < Candidates; ++i) {
        // Only i == 49 is the speaker, named "COM50"; indices 0 to 48 get the other vendor and
        // product ids and become COM1 to COM49.
        const bool speaker = i == Candidates - 1;
        const QString name = QStringLiteral("COM%1").arg(i + 1);
        // The fourth compose() argument is i times an odd constant, which modulo 2^32 gives each
        // of the 50 indices a distinct value, so no two paths are equal.
        platform->candidates.append(
            {InterfacePath::compose(speaker ? 0x19D1 : 0x0403, speaker ? 0x0001 : 0x6001,
                                    speaker ? 6 : 0, uint(i) * 2654435761u),
             QStringLiteral("USB Serial Port (%1)").arg(name)});
        PortIdentity port;
        port.portName = name;
        port.description = QStringLiteral("USB Serial Port");
        port.vendorId = speaker ? 0x1F00 : 0x0403;
        port.productId = speaker ? 0x2012 : 0x6001;
        platform->ports.append(port);
    }
}

// Mean milliseconds per call: one untimed call first, then `rounds` timed calls.
double perScanMs(int rounds, const std::function<void()> &scan)
{
    scan(); // warm-up
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        scan();
    // For example, 2000 rounds taking 40,000,000 ns in total give 40 ms / 2000 = 0.02 ms per scan.
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

void report(const char *what, double ms)
{
    const bool ok = ms < FrameMs;
    // main() clears g_counts before the Linux registry scans, so their figures still print the
    // marker but no longer decide the exit status.
    if (g_counts)
        g_withinFrame = g_withinFrame && ok;
    std::printf("  %-44s %9.4f ms per scan  %s\n", what, ms, ok ? "" : "OVER ONE FRAME");
}

// Three discovery objects share one platform, each built with its own policy; harrowgate keeps
// whatever opener it has by default.
void scanForms(PortPlatform *platform, int rounds)
{
    PortDiscovery dunmere(DiscoveryPolicy::dunmere(), platform);
    // Every open the discovery asks for reports success, and every close does nothing, so no
    // device is touched while timing.
    dunmere.setPortOpener([](const QString &) { return true; });
    dunmere.setPortCloser([] {});
    PortDiscovery harrowgate(DiscoveryPolicy::harrowgate(), platform);
    PortDiscovery brackwell(DiscoveryPolicy::brackwell(), platform);
    brackwell.setPortOpener([](const QString &) { return true; });
    brackwell.setPortCloser([] {});

    report("interface scan, presence form",
           perScanMs(rounds, [&] { dunmere.interfaceScanPresence(); }));
    report("interface scan, open form", perScanMs(rounds, [&] { dunmere.interfaceScanOpen(); }));
    report("refreshPortList (interface scan list)",
           perScanMs(rounds, [&] { harrowgate.refreshPortList(); }));
    report("USB identity scan, presence form",
           perScanMs(rounds, [&] { brackwell.identityPresence(); }));
    report("connectDevice (Dunmere)", perScanMs(rounds, [&] { dunmere.connectDevice(); }));
}

// Installed by main() while the debug category is enabled, so the lines are built and passed here
// but never written.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

#ifdef Q_OS_LINUX
// Time from writing or removing an entry to the platform's device change.
void plugLatency(const QString &dir)
{
    // The entry is built once and reused: each round registers it and then unregisters it by the
    // pseudo-terminal's path.
    LinuxPortPlatform platform(dir);
    Pty pty;
    VirtualPortEntry entry;
    SpeakerModels::entryFor(QStringLiteral("lte-19d1"), pty.path(), &entry);

    // Times `act` until the first change of the given kind; returns -1 if none arrives within 5 s.
    auto waitFor = [&](quint32 event, const std::function<void()> &act) {
        QEventLoop loop;
        QElapsedTimer timer;
        qint64 elapsed = -1;
        // The handler is connected before act() runs, so a change emitted synchronously inside
        // act() is still caught and the event loop is then skipped.
        auto connection = QObject::connect(&platform, &PortPlatform::deviceChanged,
                                           [&](const DeviceChange &change) {
                                               if (change.event == event && elapsed < 0) {
                                                   elapsed = timer.nsecsElapsed();
                                                   loop.quit();
                                               }
                                           });
        // The timer's context is this loop, so it is dropped when the loop goes out of scope and
        // cannot end a later round's wait.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        timer.start();
        act();
        if (elapsed < 0)
            loop.exec();
        QObject::disconnect(connection);
        return elapsed < 0 ? -1.0 : double(elapsed) / 1e6;
    };

    std::vector<double> arrivals;
    std::vector<double> removals;
    for (int i = 0; i < PlugRounds; ++i) {
        arrivals.push_back(
            waitFor(DeviceChange::Arrival, [&] { VirtualPorts::registerPort(dir, entry); }));
        removals.push_back(waitFor(DeviceChange::RemoveComplete,
                                   [&] { VirtualPorts::unregisterPort(dir, pty.path()); }));
    }
    // Takes the vector by value, so sorting does not reorder the caller's samples. Lost samples
    // (-1) sort to the front, so they never become the printed max.
    auto summary = [](const char *what, std::vector<double> values) {
        const bool lost = std::find(values.begin(), values.end(), -1.0) != values.end();
        std::sort(values.begin(), values.end());
        std::printf("  %-44s median %7.2f ms, max %7.2f ms%s\n", what, values[values.size() / 2],
                    values.back(), lost ? "  (some never seen)" : "");
        // A pass needs every change seen and the slowest below 1000 ms.
        return !lost && values.back() < 1000.0;
    };
    const bool arrivalsOk = summary("simulated plug-in reported", arrivals);
    const bool removalsOk = summary("simulated unplug reported", removals);
    if (!arrivalsOk || !removalsOk) {
        std::printf("  a change took a second or more\n");
        g_withinFrame = false;
    }
}

// A simulated speaker as the registry sees one: its own process holding the
// terminal side of a pseudo-terminal (here as standard input), whose master
// this program keeps, out of the child's reach.
class Simulator
{
public:
    // Any failure before start() leaves m_path empty, so isRunning() is false and entry() carries
    // an empty path.
    Simulator()
    {
        // O_CLOEXEC keeps the master descriptor from being inherited across the child's exec.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char *name = ::ptsname(m_master);
        if (!name)
            return;
        m_path = QString::fromLocal8Bit(name);
        m_process.setStandardInputFile(m_path);
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        // A process that never started clears the path; the master stays open until the destructor
        // closes it.
        if (!m_process.waitForStarted())
            m_path.clear();
    }
    // The child is killed and waited for before the master is closed.
    ~Simulator()
    {
        kill();
        if (m_master >= 0)
            ::close(m_master);
    }
    // Not copyable: the object owns a descriptor and a process, and a copy would close or kill
    // them twice.
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    bool isRunning() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Stamps the entry with the child's process id, the process that deathLatency later kills.
    VirtualPortEntry entry(const QString &model) const
    {
        VirtualPortEntry made;
        SpeakerModels::entryFor(model, m_path, &made);
        made.pid = m_process.processId();
        return made;
    }
    // kill -9, without waiting: the watcher must see the process go.
    void kill()
    {
        // Signals and reaps only a process Qt still counts as running; the wait makes destruction
        // block until the child has exited.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished();
        }
    }
    // Sends the signal with no state check and no wait, so the timing in deathLatency covers only
    // the signal and the report.
    void killNow() { ::kill(pid_t(m_process.processId()), SIGKILL); }

private:
    int m_master = -1;
    QString m_path;
    QProcess m_process;
};

// One look of the registry watcher (its poll), and one look of a scan,
// which remembers nothing, with the entries read from disk in both.
void watcherLooks(const char *layout, const QString &dir)
{
    std::printf(" %s:\n", layout);
    VirtualPortWatcher watcher(dir);
    // The watcher's rescan, a bare read of the entries, and the attached-entries query are each
    // averaged over WatchRounds after one warm-up.
    const double look = perScanMs(WatchRounds, [&] { watcher.rescan(); });
    const double reading = perScanMs(WatchRounds, [&] { VirtualPorts::entries(dir); });
    const double scan = perScanMs(WatchRounds, [&] { VirtualPorts::attachedEntries(dir); });
    std::printf("  %-44s %9.4f ms per look (%.4f ms reading the entries)\n", "watcher poll", look,
                reading);
    std::printf("  %-44s %9.4f ms per look\n", "attached entries, as a scan reads them", scan);
    // Poll cost as a share of its interval: for example, a 0.5 ms look polled every 100 ms would
    // print 0.50 %.
    std::printf("  %-44s %9.2f %% of one core\n", "watcher poll, share of time",
                100.0 * look / VirtualPortWatcher::PollIntervalMs);
}

void registryLooks(const QString &dir)
{
    std::printf("Registry looks over %d attached entries, %d rounds:\n", Candidates, WatchRounds);
    {
        std::vector<std::unique_ptr<Simulator>> simulators;
        for (int i = 0; i < Candidates; ++i) {
            simulators.push_back(std::make_unique<Simulator>());
            VirtualPorts::registerPort(dir + QStringLiteral("/apart"),
                                       simulators.back()->entry(QStringLiteral("u1")));
        }
        // Every one of the 50 entries must count as attached, or the looks would time a smaller
        // registry.
        if (VirtualPorts::attachedEntries(dir + QStringLiteral("/apart")).size() != Candidates) {
            std::printf("  not all %d simulators attached\n", Candidates);
            g_withinFrame = false;
        }
        watcherLooks("one process per speaker", dir + QStringLiteral("/apart"));
    }
    // The pseudo-terminals stay alive until the function returns, so these entries stay attached
    // through both sets of looks.
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < Candidates; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        VirtualPortEntry entry;
        SpeakerModels::entryFor(QStringLiteral("u1"), ptys.back()->path(), &entry);
        VirtualPorts::registerPort(dir + QStringLiteral("/together"), entry);
    }
    watcherLooks("all speakers in this process, masters only", dir + QStringLiteral("/together"));
}

// Time from kill -9 of a simulator to the platform's removal.
void deathLatency(const QString &dir)
{
    LinuxPortPlatform platform(dir);
    std::vector<double> deaths;
    for (int i = 0; i < PlugRounds; ++i) {
        // A fresh process and pseudo-terminal each round; its destructor reaps the killed child at
        // the end of the round.
        Simulator simulator;
        const QString port = simulator.path();
        QEventLoop loop;
        QElapsedTimer timer;
        qint64 arrived = -1;
        qint64 removed = -1;
        auto connection = QObject::connect(
            &platform, &PortPlatform::deviceChanged, [&](const DeviceChange &change) {
                // Changes for any other port are ignored and do not end the wait.
                if (change.portName != port)
                    return;
                if (change.event == DeviceChange::Arrival && arrived < 0)
                    arrived = 0;
                else if (change.event == DeviceChange::RemoveComplete && removed < 0)
                    removed = timer.nsecsElapsed();
                loop.quit();
            });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        VirtualPorts::registerPort(dir, simulator.entry(QStringLiteral("lte-19d1")));
        if (arrived < 0)
            loop.exec();
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        timer.start();
        simulator.killNow();
        if (removed < 0)
            loop.exec();
        QObject::disconnect(connection);
        // A round counts as lost if either the arrival or the removal was never seen.
        deaths.push_back(arrived < 0 || removed < 0 ? -1.0 : double(removed) / 1e6);
        // The entry is removed each round, so later rounds see only their own simulator.
        VirtualPorts::unregisterPort(dir, port);
    }
    const bool lost = std::find(deaths.begin(), deaths.end(), -1.0) != deaths.end();
    std::sort(deaths.begin(), deaths.end());
    std::printf("  %-44s median %7.2f ms, max %7.2f ms%s\n", "killed simulator reported gone",
                deaths[deaths.size() / 2], deaths.back(), lost ? "  (some never seen)" : "");
    // Lost rounds fail the check even when the slowest recorded removal is within budget.
    if (lost || deaths.back() >= DeathBudgetMs) {
        std::printf("  a killed simulator took %.0f ms or more to be seen gone\n", DeathBudgetMs);
        g_withinFrame = false;
    }
}

void registryScans(const QString &dir)
{
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < Candidates; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        VirtualPortEntry entry;
        // As in fill(), only the last entry uses the speaker model; the other 49 use "u1".
        SpeakerModels::entryFor(i == Candidates - 1 ? QStringLiteral("lte-19d1")
                                                    : QStringLiteral("u1"),
                                ptys.back()->path(), &entry);
        VirtualPorts::registerPort(dir, entry);
    }
    // The platform is created after all entries are registered.
    LinuxPortPlatform platform(dir);
    scanForms(&platform, RegistryRounds);
    for (const auto &pty : ptys)
        VirtualPorts::unregisterPort(dir, pty->path());
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakePortPlatform platform;
    fill(&platform);

    std::printf("Scans over %d interfaces and %d ports, stand-in enumerator, %d rounds:\n",
                Candidates, Candidates, Rounds);
    // The first pass runs with discovery's debug lines disabled; the second enables them and sends
    // them to dropMessage.
    QLoggingCategory::setFilterRules(QStringLiteral("speaker.discovery.debug=false"));
    std::printf(" diagnostic lines off:\n");
    scanForms(&platform, Rounds);

    QLoggingCategory::setFilterRules(QStringLiteral("speaker.discovery.debug=true"));
    // The previous handler is restored right after the second pass.
    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);
    std::printf(" diagnostic lines on (formatted, then dropped):\n");
    scanForms(&platform, Rounds);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("speaker.discovery.debug=false"));

#ifdef Q_OS_LINUX
    // Each section gets its own subdirectory, so none sees another's entries.
    QTemporaryDir registry;
    std::printf("Linux scans over %d simulated speakers in the registry (plus this machine's "
                "ports), %d rounds:\n",
                Candidates, RegistryRounds);
    g_counts = false;
    registryScans(registry.path() + QStringLiteral("/scans"));
    registryLooks(registry.path() + QStringLiteral("/looks"));
    std::printf("Registry hot-plug, %d rounds:\n", PlugRounds);
    plugLatency(registry.path() + QStringLiteral("/plug"));
    deathLatency(registry.path() + QStringLiteral("/deaths"));
#endif

    std::printf("%s\n", g_withinFrame ? "All within budget." : "Over budget.");
    // Exit code 1 if any counted scan, attach check or latency check failed.
    return g_withinFrame ? 0 : 1;
}
