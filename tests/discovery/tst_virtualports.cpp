// The registry of simulated speakers on real files, real pseudo-terminals and
// real processes: entries, when an entry counts as plugged in, the models'
// identities, the Linux scans that merge them, and plugging a simulated
// speaker in and out as the tools see it.
#include "portdiscovery.h"
#include "portplatform.h"
#include "portplatform_linux.h"
#include "pty.h"
#include "speakermodels.h"
#include "virtualports.h"
#include "virtualportwatcher.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Tool = DiscoveryPolicy;

Q_DECLARE_METATYPE(DiscoveryPolicy)

namespace {

// Generous: the registry reports within a second; the bench measures it.
constexpr int HotPlugTimeoutMs = 5000;

QList<DeviceChange> changesOf(const QSignalSpy &spy)
{
    QList<DeviceChange> changes;
    for (const QList<QVariant> &args : spy)
        changes.append(args.at(0).value<DeviceChange>());
    return changes;
}

bool seen(const QSignalSpy &spy, quint32 event, const QString &port)
{
    const QList<DeviceChange> changes = changesOf(spy);
    for (const DeviceChange &change : changes) {
        if (change.event == event && change.portName == port &&
            change.deviceType == DeviceChange::PortType)
            return true;
    }
    return false;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

VirtualPortEntry modelEntry(const char *model, const QString &portName)
{
    VirtualPortEntry entry;
    SpeakerModels::entryFor(QLatin1String(model), portName, &entry);
    return entry;
}

// A process that runs until the test ends it and holds whatever descriptors
// it inherited (a pseudo-terminal's master is opened without close-on-exec):
// a stand-in for a simulator, or for whoever took a dead simulator's
// process id. With a terminal, that is also its standard input.
class Process
{
public:
    explicit Process(const QString &terminal = QString())
    {
        if (!terminal.isEmpty())
            m_process.setStandardInputFile(terminal);
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        m_process.waitForStarted();
    }
    ~Process() { end(); }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // kill -9: no chance to tidy up.
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

// The serial port the tools would open, by whatever name discovery gives.
struct RealPort
{
    QSerialPort serial;
    QStringList opened;
    int closes = 0;

    void attach(PortDiscovery *discovery)
    {
        discovery->setPortOpener([this](const QString &name) {
            serial.close();
            serial.setPortName(name);
            opened.append(name);
            return serial.open(QIODevice::ReadWrite);
        });
        discovery->setPortCloser([this] {
            if (serial.isOpen()) {
                serial.close();
                ++closes;
            }
        });
    }
};

// The Linux backend on the real registry and terminals, with the udev
// daemon's part stated by the test (this machine may run none), counting how
// often the ports with USB ids were listed.
class WatchedLinuxPlatform : public LinuxPortPlatform
{
public:
    WatchedLinuxPlatform(const QString &dir, bool reports)
        : LinuxPortPlatform(dir), m_reports(reports)
    {
    }

    bool reportsChanges() const override { return m_reports; }
    QList<PortIdentity> identitiesWithIds() override
    {
        ++listings;
        return LinuxPortPlatform::identitiesWithIds();
    }

    int listings = 0;

private:
    bool m_reports;
};

} // namespace

class TestVirtualPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registerWritesOneEntryFile();
    void entriesSkipWhatIsNotAnEntry();
    void directoryDefaults_data();
    void directoryDefaults();
    void foreignDirectoryIsRefused();
    void attachedWhileItsProcessHoldsThePort_data();
    void attachedWhileItsProcessHoldsThePort();
    void modelIdentities_data();
    void modelIdentities();
    void linuxScansMergeAttachedEntries();
    void watcherFollowsTheDirectory();
    void watcherSeesTheHolderGo_data();
    void watcherSeesTheHolderGo();
    void hotPlugThroughRegistry_data();
    void hotPlugThroughRegistry();
    void keptSpeakerPort_data();
    void keptSpeakerPort();

private:
    QString m_dir;
};

void TestVirtualPorts::initTestCase()
{
    // Never the user's own registry: the test runner gives a private one.
    m_dir = qEnvironmentVariable(VirtualPorts::DirectoryVariable);
    QVERIFY2(!m_dir.isEmpty(), "run through ctest, which sets SPEAKER_VPORT_DIR");
    QCOMPARE(VirtualPorts::directory(), m_dir);
}

void TestVirtualPorts::init()
{
    QDir(m_dir).removeRecursively();
    QVERIFY(VirtualPorts::ensureDirectory(m_dir));
}

void TestVirtualPorts::registerWritesOneEntryFile()
{
    Pty pty;
    QVERIFY(pty.isOpen());
    VirtualPortEntry entry = modelEntry("u2", pty.path());
    QString error;
    QVERIFY2(VirtualPorts::registerPort(entry, &error), qPrintable(error));

    const QString fileName = VirtualPorts::fileNameFor(pty.path());
    QCOMPARE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    QFile file(m_dir + QLatin1Char('/') + fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    QStringList keys = json.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"description", "devicePath", "friendlyName", "manufacturer", "pid",
                                "portName", "productId", "serialNumber", "vendorId"}));
    QCOMPARE(json.value(QLatin1String("portName")).toString(), pty.path());
    QVERIFY(json.value(QLatin1String("pid")).isDouble());
    QCOMPARE(qint64(json.value(QLatin1String("pid")).toDouble()),
             QCoreApplication::applicationPid());
    QCOMPARE(json.value(QLatin1String("vendorId")).toInt(), 0x2C7C);
    QCOMPARE(json.value(QLatin1String("productId")).toInt(), 0x6001);

    QList<VirtualPortEntry> entries = VirtualPorts::entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).toJson(), entry.toJson());

    // Registering the same port again replaces its entry.
    entry.description = QStringLiteral("LTE Module MI05 rev 2");
    QVERIFY(VirtualPorts::registerPort(entry));
    QCOMPARE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    entries = VirtualPorts::entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).description, entry.description);

    QVERIFY(VirtualPorts::unregisterPort(pty.path()));
    QVERIFY(VirtualPorts::entries().isEmpty());
    QVERIFY(VirtualPorts::unregisterPort(pty.path()));

    QVERIFY(!VirtualPorts::registerPort(VirtualPortEntry(), &error));
    // An entry nobody answers for would never count as plugged in.
    entry.pid = 0;
    error.clear();
    QVERIFY(!VirtualPorts::registerPort(entry, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(VirtualPorts::entries().isEmpty());
}

void TestVirtualPorts::entriesSkipWhatIsNotAnEntry()
{
    const QString base = m_dir + QLatin1Char('/');
    writeFile(base + "truncated.json", R"({"portName": "/dev/pts/1", "pid": 7, "vend)");
    writeFile(base + "array.json", "[1, 2]");
    writeFile(base + "noport.json", R"({"vendorId": 7936, "pid": 7})");
    writeFile(base + "wideid.json", R"({"portName": "/dev/pts/2", "pid": 7, "vendorId": 70000})");
    writeFile(base + "fraction.json", R"({"portName": "/dev/pts/3", "pid": 7, "vendorId": 1.5})");
    writeFile(base + "negative.json", R"({"portName": "/dev/pts/4", "pid": 7, "productId": -1})");
    writeFile(base + "hugeid.json",
              R"({"portName": "/dev/pts/15", "pid": 7, "productId": 6.6e21})");
    writeFile(base + "notes.txt", R"({"portName": "/dev/pts/5", "pid": 7})");
    writeFile(base + "empty.json", "");
    QVERIFY(QDir(m_dir).mkdir("folder.json"));
    // The process id must be there, as a positive whole JSON number.
    writeFile(base + "nopid.json", R"({"portName": "/dev/pts/7"})");
    writeFile(base + "nullpid.json", R"({"portName": "/dev/pts/8", "pid": null})");
    writeFile(base + "textpid.json", R"({"portName": "/dev/pts/9", "pid": "4242"})");
    writeFile(base + "zeropid.json", R"({"portName": "/dev/pts/10", "pid": 0})");
    writeFile(base + "negativepid.json", R"({"portName": "/dev/pts/11", "pid": -1})");
    writeFile(base + "fractionpid.json", R"({"portName": "/dev/pts/12", "pid": 42.5})");
    writeFile(base + "hugepid.json", R"({"portName": "/dev/pts/13", "pid": 1e300})");
    writeFile(base + "widepid.json", R"({"portName": "/dev/pts/14", "pid": 4294967297})");
    // Ids written by hand in hex are read as such.
    writeFile(base + "byhand.json", R"({"portName": "/dev/pts/6", "vendorId": "0x1F00",
                                        "productId": "2012", "pid": 4242})");

    const QList<VirtualPortEntry> entries = VirtualPorts::entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).portName, QStringLiteral("/dev/pts/6"));
    QCOMPARE(entries.at(0).vendorId, quint16(0x1F00));
    QCOMPARE(entries.at(0).productId, quint16(0x2012));
    QCOMPARE(entries.at(0).pid, qint64(4242));
}

void TestVirtualPorts::directoryDefaults_data()
{
    QTest::addColumn<QByteArray>("configured");
    QTest::addColumn<QByteArray>("runtime");
    QTest::addColumn<QString>("directory");

    QTest::newRow("configured") << QByteArray("/srv/vports") << QByteArray("/run/user/1000")
                                << QStringLiteral("/srv/vports");
    QTest::newRow("runtime directory") << QByteArray() << QByteArray("/run/user/1000")
                                       << QStringLiteral("/run/user/1000/speaker-vports");
    QTest::newRow("neither") << QByteArray() << QByteArray()
                             << QStringLiteral("/tmp/speaker-vports-%1").arg(getuid());
}

void TestVirtualPorts::directoryDefaults()
{
    QFETCH(QByteArray, configured);
    QFETCH(QByteArray, runtime);
    QFETCH(QString, directory);

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    auto set = [](const char *name, const QByteArray &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set(VirtualPorts::DirectoryVariable, configured);
    set("XDG_RUNTIME_DIR", runtime);
    const QString found = VirtualPorts::directory();
    qputenv(VirtualPorts::DirectoryVariable, QFile::encodeName(m_dir));
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");

    QCOMPARE(found, directory);
}

void TestVirtualPorts::foreignDirectoryIsRefused()
{
    if (geteuid() != 0)
        QSKIP("needs root to hand a directory to another user");
    const QString foreign = m_dir + QStringLiteral("/foreign");
    QVERIFY(QDir().mkpath(foreign));
    Pty pty;
    QVERIFY(VirtualPorts::registerPort(foreign, modelEntry("u1", pty.path())));
    QCOMPARE(VirtualPorts::entries(foreign).size(), 1);

    const uid_t nobody = 65534;
    QCOMPARE(::chown(QFile::encodeName(foreign).constData(), nobody, nobody), 0);
    QVERIFY(VirtualPorts::entries(foreign).isEmpty());
    QString error;
    QVERIFY(!VirtualPorts::registerPort(foreign, modelEntry("u1", pty.path()), &error));
    QVERIFY(!error.isEmpty());
}

void TestVirtualPorts::attachedWhileItsProcessHoldsThePort_data()
{
    // Who the entry names as its process, and how it names its port.
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("attached");

    // This process holds the terminal side only, a child the master only.
    QTest::newRow("holder of the terminal side")
        << QStringLiteral("self") << QStringLiteral("terminal") << true;
    QTest::newRow("holder of the terminal side, by a link")
        << QStringLiteral("self") << QStringLiteral("link") << true;
    QTest::newRow("holder of the master")
        << QStringLiteral("master holder") << QStringLiteral("terminal") << true;
    QTest::newRow("holder of the master, by a link")
        << QStringLiteral("master holder") << QStringLiteral("link") << true;
    // A killed simulator's process id taken by another process.
    QTest::newRow("a running process without it")
        << QStringLiteral("unrelated") << QStringLiteral("terminal") << false;
    // This process holds one terminal's terminal side and another's master,
    // but nothing of this one.
    QTest::newRow("a process with other terminals")
        << QStringLiteral("self") << QStringLiteral("neighbour") << false;
    QTest::newRow("an ended process")
        << QStringLiteral("ended") << QStringLiteral("terminal") << false;
    QTest::newRow("no process id") << QStringLiteral("none") << QStringLiteral("terminal") << false;
    // A killed simulator's terminal, gone with it.
    QTest::newRow("a terminal that is gone")
        << QStringLiteral("self") << QStringLiteral("gone") << false;
}

void TestVirtualPorts::attachedWhileItsProcessHoldsThePort()
{
    QFETCH(QString, process);
    QFETCH(QString, port);
    QFETCH(bool, attached);

    // Started before any terminal is open, so it holds none.
    Process unrelated;
    QVERIFY(unrelated.isRunning());
    qint64 endedPid = 0;
    {
        Process ended;
        endedPid = ended.pid();
    }
    QVERIFY(endedPid > 0);

    Pty terminal;
    Pty neighbour;
    QVERIFY(terminal.isOpen() && neighbour.isOpen());
    // The child inherits both masters; this process keeps only the terminal
    // side of the one and nothing of the other.
    Process masterHolder;
    QVERIFY(masterHolder.isRunning());
    const int terminalSide =
        ::open(QFile::encodeName(terminal.path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminalSide >= 0);
    const auto closeTerminalSide = qScopeGuard([terminalSide] { ::close(terminalSide); });
    terminal.close();
    neighbour.close();
    Pty another;
    QVERIFY(another.isOpen());
    const QString link = m_dir + QStringLiteral("/speaker0");
    QVERIFY(QFile::link(terminal.path(), link));

    const QHash<QString, qint64> pids = {{"self", QCoreApplication::applicationPid()},
                                         {"master holder", masterHolder.pid()},
                                         {"unrelated", unrelated.pid()},
                                         {"ended", endedPid},
                                         {"none", 0}};
    const QHash<QString, QString> ports = {{"terminal", terminal.path()},
                                           {"link", link},
                                           {"neighbour", neighbour.path()},
                                           {"gone", QStringLiteral("/dev/pts/999999")}};
    VirtualPortEntry entry = modelEntry("lte-19d1", ports.value(port));
    entry.pid = pids.value(process, -1);
    QVERIFY(entry.pid >= 0);

    QCOMPARE(VirtualPorts::isAttached(entry), attached);
    // The remembered descriptor is only a shortcut: kept, wrong or stale, the
    // answer stays the same.
    int heldFd = -1;
    QCOMPARE(VirtualPorts::isAttached(entry, &heldFd), attached);
    QCOMPARE(heldFd >= 0, attached);
    QCOMPARE(VirtualPorts::isAttached(entry, &heldFd), attached);
    for (int wrong : {STDIN_FILENO, STDERR_FILENO, 1000})
        QCOMPARE(VirtualPorts::isAttached(entry, &wrong), attached);

    if (entry.pid > 0) {
        QVERIFY(VirtualPorts::registerPort(entry));
        QCOMPARE(VirtualPorts::attachedEntries(m_dir).size(), attached ? 1 : 0);
    }
}

void TestVirtualPorts::modelIdentities_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("r1");
    QTest::addColumn<bool>("r2");
    QTest::addColumn<bool>("r3");
    QTest::addColumn<QString>("rule"); // identity rule that holds, empty for none
    QTest::addColumn<bool>("lte");

    QTest::newRow("lte-19d1") << "lte-19d1" << 0x19D1 << 0x0001 << true << false << false << ""
                              << true;
    QTest::newRow("lte-3505") << "lte-3505" << 0x3505 << 0x0001 << false << true << true << ""
                              << true;
    QTest::newRow("u1") << "u1" << 0x1F00 << 0x2012 << false << false << false << "U1" << false;
    QTest::newRow("u2") << "u2" << 0x2C7C << 0x6001 << false << false << false << "U2" << true;
    QTest::newRow("u3") << "u3" << 0x1286 << 0x4E3C << false << false << false << "U3" << true;
}

void TestVirtualPorts::modelIdentities()
{
    QFETCH(QString, model);
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(bool, r1);
    QFETCH(bool, r2);
    QFETCH(bool, r3);
    QFETCH(QString, rule);
    QFETCH(bool, lte);

    QVERIFY(SpeakerModels::names().contains(model));
    // Several pseudo-terminal numbers, as the instance part follows the path.
    for (const char *port : {"/dev/pts/0", "/dev/pts/7", "/dev/pts/23"}) {
        VirtualPortEntry entry;
        QVERIFY(SpeakerModels::entryFor(model, QLatin1String(port), &entry));
        QCOMPARE(entry.portName, QLatin1String(port));
        QCOMPARE(entry.vendorId, quint16(vendorId));
        QCOMPARE(entry.productId, quint16(productId));
        QCOMPARE(
            PortRules::pathMatches(*PortRules::findRule(QStringLiteral("R1")), entry.devicePath),
            r1);
        QCOMPARE(
            PortRules::pathMatches(*PortRules::findRule(QStringLiteral("R2")), entry.devicePath),
            r2);
        QCOMPARE(
            PortRules::pathMatches(*PortRules::findRule(QStringLiteral("R3")), entry.devicePath),
            r3);
        const UsbRule *identity = PortRules::matchIdentity(entry.identity());
        QCOMPARE(identity ? QLatin1String(identity->name) : QString(), rule);
        QCOMPARE(PortRules::portNameFromFriendlyName(entry.friendlyName), QLatin1String(port));
    }
    QCOMPARE(SpeakerModels::isLte(model), lte);

    VirtualPortEntry entry;
    QVERIFY(!SpeakerModels::entryFor(model.toUpper() + "x", "/dev/pts/0", &entry));
    QVERIFY(!SpeakerModels::entryFor(model, QString(), &entry));
}

void TestVirtualPorts::linuxScansMergeAttachedEntries()
{
    Pty lte;
    Pty wifi;
    QVERIFY(lte.isOpen() && wifi.isOpen());
    QVERIFY(VirtualPorts::registerPort(modelEntry("lte-19d1", lte.path())));
    QVERIFY(VirtualPorts::registerPort(modelEntry("u2", wifi.path())));
    // Left behind by a simulator that died: its terminal is gone.
    QVERIFY(VirtualPorts::registerPort(modelEntry("u1", QStringLiteral("/dev/pts/999999"))));
    // Left behind by a simulator that died, its terminal's number since
    // taken by someone else.
    Pty reused;
    QVERIFY(reused.isOpen());
    VirtualPortEntry dead = modelEntry("u3", reused.path());
    {
        Process ended;
        dead.pid = ended.pid();
    }
    QVERIFY(VirtualPorts::registerPort(dead));

    LinuxPortPlatform platform(m_dir);
    QList<PortCandidate> candidates;
    QVERIFY(platform.interfaceCandidates(&candidates));
    QStringList friendly;
    for (const PortCandidate &candidate : qAsConst(candidates))
        friendly.append(candidate.friendlyName);
    QVERIFY(friendly.contains(modelEntry("lte-19d1", lte.path()).friendlyName));
    QVERIFY(friendly.contains(modelEntry("u2", wifi.path()).friendlyName));
    QVERIFY(friendly.filter(QStringLiteral("999999")).isEmpty());
    QVERIFY(!friendly.contains(dead.friendlyName));

    QStringList names;
    const QList<PortIdentity> ports = platform.identities();
    for (const PortIdentity &port : ports)
        names.append(port.portName);
    QVERIFY(names.contains(lte.path()));
    QVERIFY(names.contains(wifi.path()));
    QVERIFY(!names.contains(QStringLiteral("/dev/pts/999999")));
    QVERIFY(!names.contains(reused.path()));
    QCOMPARE(names.count(lte.path()), 1);
    // The ports with USB ids, however the backend finds them, are those of
    // the full list that have ids, in its order.
    QStringList withIds;
    for (const PortIdentity &port : ports) {
        if (port.vendorId != 0 || port.productId != 0)
            withIds.append(port.portName);
    }
    QStringList listedWithIds;
    const QList<PortIdentity> idPorts = platform.identitiesWithIds();
    for (const PortIdentity &port : idPorts)
        listedWithIds.append(port.portName);
    QCOMPARE(listedWithIds, withIds);

    // Each tool finds its speaker and opens it by the full terminal path.
    // Brackwell knows speakers by USB identity only: the 4G module of vendor
    // 0x19D1 is none of its, so the u2 model is its one speaker.
    {
        PortDiscovery discovery(DiscoveryPolicy::brackwell(), &platform);
        RealPort real;
        real.attach(&discovery);
        discovery.start();
        QVERIFY(discovery.devicePresent());
        QVERIFY(discovery.connectDevice());
        QCOMPARE(real.opened.last(), wifi.path());
        QVERIFY(real.serial.isOpen());
    }
    // Dunmere sees both (the 4G module by its interface, u2 by its identity)
    // and opens neither; with u2 gone it opens the 4G module.
    {
        PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
        RealPort real;
        real.attach(&discovery);
        QSignalSpy several(&discovery, &PortDiscovery::severalSpeakers);
        discovery.start();
        QVERIFY(discovery.devicePresent());
        QVERIFY(!discovery.connectDevice());
        QVERIFY(real.opened.isEmpty());
        QCOMPARE(several.count(), 1);
        QCOMPARE(several.at(0).at(0).toStringList(), (QStringList{lte.path(), wifi.path()}));

        QVERIFY(VirtualPorts::unregisterPort(wifi.path()));
        QVERIFY(discovery.connectDevice());
        QCOMPARE(real.opened.last(), lte.path());
        QVERIFY(real.serial.isOpen());
        QVERIFY(VirtualPorts::registerPort(modelEntry("u2", wifi.path())));
    }

    PortDiscovery harrowgate(DiscoveryPolicy::harrowgate(), &platform);
    harrowgate.refreshPortList();
    QVERIFY(harrowgate.portList().contains(lte.path()));
    QVERIFY(!harrowgate.portList().contains(wifi.path()));
    PortDiscovery pellory(DiscoveryPolicy::pellory(), &platform);
    pellory.refreshPortList();
    QVERIFY(pellory.portList().contains(lte.path()));
    QVERIFY(pellory.portList().contains(wifi.path()));
}

void TestVirtualPorts::watcherFollowsTheDirectory()
{
    const QString dir = m_dir + QStringLiteral("/watched");
    Pty early;
    QVERIFY(VirtualPorts::registerPort(dir, modelEntry("u1", early.path())));

    VirtualPortWatcher watcher(dir);
    QSignalSpy arrived(&watcher, &VirtualPortWatcher::portArrived);
    QSignalSpy removed(&watcher, &VirtualPortWatcher::portRemoved);
    QVERIFY(arrived.isValid() && removed.isValid());

    Pty pty;
    QVERIFY(VirtualPorts::registerPort(dir, modelEntry("lte-3505", pty.path())));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, HotPlugTimeoutMs);
    QCOMPARE(arrived.at(0).at(0).toString(), pty.path());

    // Rewriting an entry in place is no new arrival.
    QVERIFY(VirtualPorts::registerPort(dir, modelEntry("lte-19d1", pty.path())));
    QVERIFY(VirtualPorts::unregisterPort(dir, early.path()));
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, HotPlugTimeoutMs);
    QCOMPARE(removed.at(0).at(0).toString(), early.path());
    QCOMPARE(arrived.count(), 1);

    // The registry removed under the watcher and made again.
    QVERIFY(QDir(dir).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, HotPlugTimeoutMs);
    QCOMPARE(removed.at(1).at(0).toString(), pty.path());
    QVERIFY(VirtualPorts::registerPort(dir, modelEntry("u3", pty.path())));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 2, HotPlugTimeoutMs);
}

void TestVirtualPorts::watcherSeesTheHolderGo_data()
{
    QTest::addColumn<bool>("killed"); // else it closes the terminal and runs on
    QTest::newRow("simulator killed") << true;
    QTest::newRow("simulator lets go of its terminal") << false;
}

// The terminal outlives its holder in both cases (this process keeps the
// master), so only the entry's process tells the speaker is gone.
void TestVirtualPorts::watcherSeesTheHolderGo()
{
    QFETCH(bool, killed);

    const QString dir = m_dir + QStringLiteral("/watched");
    Pty pty;
    QVERIFY(pty.isOpen());
    // A child holding the terminal side, or this process.
    std::unique_ptr<Process> child;
    int terminalSide = -1;
    const auto closeTerminalSide = [&terminalSide] {
        if (terminalSide >= 0)
            ::close(terminalSide);
        terminalSide = -1;
    };
    const auto atEnd = qScopeGuard(closeTerminalSide);
    VirtualPortEntry entry = modelEntry("lte-19d1", pty.path());
    if (killed) {
        child = std::make_unique<Process>(pty.path());
        QVERIFY(child->isRunning());
        entry.pid = child->pid();
    } else {
        // This process keeps the terminal side (not inherited), and a child
        // takes the master over, so that closing the terminal side lets go
        // of the port while the terminal stays.
        terminalSide =
            ::open(QFile::encodeName(pty.path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(terminalSide >= 0);
        child = std::make_unique<Process>();
        QVERIFY(child->isRunning());
        pty.close();
    }
    QVERIFY(VirtualPorts::registerPort(dir, entry));
    QVERIFY(VirtualPorts::isAttached(entry));

    VirtualPortWatcher watcher(dir);
    QSignalSpy arrived(&watcher, &VirtualPortWatcher::portArrived);
    QSignalSpy removed(&watcher, &VirtualPortWatcher::portRemoved);
    QVERIFY(arrived.isValid() && removed.isValid());
    // Attached when watching starts: no event, and none while it holds.
    watcher.rescan();
    QVERIFY(arrived.isEmpty() && removed.isEmpty());

    if (killed)
        ::kill(pid_t(entry.pid), SIGKILL);
    else
        closeTerminalSide();
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, HotPlugTimeoutMs);
    QCOMPARE(removed.at(0).at(0).toString(), pty.path());
    QVERIFY(arrived.isEmpty());
    // The entry is left behind, as a killed simulator leaves it.
    QCOMPARE(VirtualPorts::entries(dir).size(), 1);
    QVERIFY(QFileInfo::exists(pty.path()));
}

void TestVirtualPorts::hotPlugThroughRegistry_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("model");

    QTest::newRow("Dunmere, lte-19d1") << DiscoveryPolicy::dunmere() << "lte-19d1";
    QTest::newRow("Dunmere, lte-3505") << DiscoveryPolicy::dunmere() << "lte-3505";
    QTest::newRow("Dunmere, u1") << DiscoveryPolicy::dunmere() << "u1";
    QTest::newRow("Brackwell, u3") << DiscoveryPolicy::brackwell() << "u3";
    QTest::newRow("Harrowgate, lte-19d1") << DiscoveryPolicy::harrowgate() << "lte-19d1";
    QTest::newRow("Harrowgate, u1") << DiscoveryPolicy::harrowgate() << "u1";
}

void TestVirtualPorts::hotPlugThroughRegistry()
{
    QFETCH(Tool, tool);
    QFETCH(QString, model);

    std::unique_ptr<PortPlatform> platform(PortPlatform::createSystem());
    QSignalSpy changes(platform.get(), &PortPlatform::deviceChanged);
    QVERIFY(changes.isValid());
    PortDiscovery discovery(tool, platform.get());
    RealPort real;
    real.attach(&discovery);
    discovery.start();

    Pty pty;
    QVERIFY(pty.isOpen());
    VirtualPortEntry entry;
    QVERIFY(SpeakerModels::entryFor(model, pty.path(), &entry));
    QVERIFY(VirtualPorts::registerPort(entry));
    QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::Arrival, pty.path()), HotPlugTimeoutMs);

    const bool presenceTool = tool.watch == DiscoveryPolicy::Watch::Presence;
    if (presenceTool) {
        QVERIFY(discovery.devicePresent());
        QVERIFY(discovery.connectDevice());
        QCOMPARE(real.opened.last(), pty.path());
        QVERIFY(real.serial.isOpen());
    } else {
        QVERIFY(discovery.portList().contains(pty.path()));
    }

    QVERIFY(VirtualPorts::unregisterPort(pty.path()));
    QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::RemoveComplete, pty.path()),
                             HotPlugTimeoutMs);
    if (presenceTool) {
        QVERIFY(!real.serial.isOpen());
        QCOMPARE(real.closes, 1);
        QVERIFY(!discovery.devicePresent());
    } else {
        // Only arrivals rebuild the list.
        QVERIFY(discovery.portList().contains(pty.path()));
    }
}

void TestVirtualPorts::keptSpeakerPort_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("model");
    // Whether the platform reports every change (a udev daemon runs).
    QTest::addColumn<bool>("reports");
    // Whether speaker A is plugged in at the first command.
    QTest::addColumn<bool>("plugged");
    // What happens between the first command and the second.
    QTest::addColumn<QString>("between");
    // The second command: the port it opens ("A", "B", none), whether it
    // scanned, whether it refused two speakers.
    QTest::addColumn<QString>("opens");
    QTest::addColumn<bool>("scans");
    QTest::addColumn<bool>("several");

    const Tool brackwell = DiscoveryPolicy::brackwell();
    const Tool dunmere = DiscoveryPolicy::dunmere();
    QTest::newRow("nothing changed") << brackwell << "u1" << true << true << ""
                                     << "A" << false << false;
    QTest::newRow("nothing changed, 4G by interface") << dunmere << "lte-19d1" << true << true << ""
                                                      << "A" << false << false;
    QTest::newRow("nothing changed, no change reports") << brackwell << "u1" << false << true << ""
                                                        << "A" << true << false;
    QTest::newRow("plug") << brackwell << "u1" << true << false << "plug A"
                          << "A" << true << false;
    QTest::newRow("unplug") << dunmere << "u1" << true << true << "unplug A"
                            << "" << true << false;
    QTest::newRow("replug on another port") << brackwell << "u3" << true << true << "move A to B"
                                            << "B" << true << false;
    QTest::newRow("two speakers") << dunmere << "lte-19d1" << true << true << "plug B"
                                  << "" << true << true;
    QTest::newRow("two speakers, change not yet delivered")
        << brackwell << "u1" << true << true << "plug B, no wait"
        << "" << true << true;
    QTest::newRow("kept port gone, change not yet delivered")
        << brackwell << "u1" << true << true << "close A"
        << "" << true << false;
    QTest::newRow("kept port refuses to open")
        << brackwell << "u1" << true << true << "refuse A once"
        << "A" << true << false;
}

void TestVirtualPorts::keptSpeakerPort()
{
    QFETCH(Tool, tool);
    QFETCH(QString, model);
    QFETCH(bool, reports);
    QFETCH(bool, plugged);
    QFETCH(QString, between);
    QFETCH(QString, opens);
    QFETCH(bool, scans);
    QFETCH(bool, several);

    Pty a;
    Pty b;
    QVERIFY(a.isOpen() && b.isOpen());
    const auto plug = [&model](const Pty &pty) {
        return VirtualPorts::registerPort(modelEntry(model.toLatin1().constData(), pty.path()));
    };
    // Plugged in before the tool starts: no change to wait for.
    if (plugged)
        QVERIFY(plug(a));
    WatchedLinuxPlatform platform(m_dir, reports);
    QSignalSpy changes(&platform, &PortPlatform::deviceChanged);
    QVERIFY(changes.isValid());
    PortDiscovery discovery(tool, &platform);
    RealPort real;
    int refusals = 0;
    discovery.setPortOpener([&real, &refusals](const QString &name) {
        real.serial.close();
        real.serial.setPortName(name);
        real.opened.append(name);
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return real.serial.open(QIODevice::ReadWrite);
    });
    discovery.setPortCloser([&real] { real.serial.close(); });
    QSignalSpy refused(&discovery, &PortDiscovery::severalSpeakers);
    QVERIFY(refused.isValid());

    discovery.start();
    QCOMPARE(discovery.connectDevice(), plugged);
    // The transaction ends: the port closes, as in the tools.
    real.serial.close();

    if (between == QLatin1String("plug A")) {
        QVERIFY(plug(a));
        QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::Arrival, a.path()), HotPlugTimeoutMs);
    } else if (between == QLatin1String("unplug A")) {
        QVERIFY(VirtualPorts::unregisterPort(a.path()));
        QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::RemoveComplete, a.path()),
                                 HotPlugTimeoutMs);
    } else if (between == QLatin1String("move A to B")) {
        QVERIFY(VirtualPorts::unregisterPort(a.path()));
        QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::RemoveComplete, a.path()),
                                 HotPlugTimeoutMs);
        QVERIFY(plug(b));
        QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::Arrival, b.path()), HotPlugTimeoutMs);
    } else if (between == QLatin1String("plug B")) {
        QVERIFY(plug(b));
        QTRY_VERIFY_WITH_TIMEOUT(seen(changes, DeviceChange::Arrival, b.path()), HotPlugTimeoutMs);
    } else if (between == QLatin1String("plug B, no wait")) {
        // The registry's watcher has received the change, the burst it
        // belongs to has not been delivered yet.
        const quint64 received = platform.changesReceived();
        QVERIFY(plug(b));
        QTRY_VERIFY_WITH_TIMEOUT(platform.changesReceived() > received, HotPlugTimeoutMs);
        QVERIFY(!seen(changes, DeviceChange::Arrival, b.path()));
    } else if (between == QLatin1String("refuse A once")) {
        refusals = 1;
    } else if (between == QLatin1String("close A")) {
        // The simulator's terminal is gone; the test reads on before the
        // event loop could hear of it.
        a.close();
    }

    const int listingsBefore = platform.listings;
    const bool open = discovery.connectDevice();
    const QString expected = opens == QLatin1String("A")   ? a.path()
                             : opens == QLatin1String("B") ? b.path()
                                                           : QString();
    QCOMPARE(open, !expected.isEmpty());
    QCOMPARE(real.serial.isOpen(), open);
    if (open)
        QCOMPARE(real.opened.last(), expected);
    QCOMPARE(platform.listings > listingsBefore, scans);
    QCOMPARE(refused.count(), several ? 1 : 0);
    if (several)
        QCOMPARE(refused.at(0).at(0).toStringList(), (QStringList{a.path(), b.path()}));
}

QTEST_GUILESS_MAIN(TestVirtualPorts)
#include "tst_virtualports.moc"
