// The speakersim program plugs in like a real speaker: its registry entry
// makes discovery find it by the rules of its model, and stopping,
// unplugging or killing it is seen as a removal.
#include "../discovery/pty.h"
#include "devicechange.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "speakermodels.h"
#include "virtualports.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {
constexpr int WaitMs = 5000;
}

class TestSimPlug : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void discoveredByItsModel_data();
    void discoveredByItsModel();
    void unplugAndReplugOnRequest();
    void killedSimulatorIsUnplugged();
    void entriesNobodyHoldsAreNotOffered();

private:
    // Starts speakersim and returns its port, or an empty string.
    QString startSim(QProcess &sim, const QString &model);
};

QString TestSimPlug::startSim(QProcess &sim, const QString &model)
{
    sim.setProgram(QStringLiteral(SPEAKERSIM_PROGRAM));
    sim.setArguments({QStringLiteral("--model"), model});
    sim.start();
    if (!sim.waitForStarted())
        return QString();
    const QRegularExpression portLine(QStringLiteral("on (\\S+)\n"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < WaitMs) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
        const QRegularExpressionMatch m = portLine.match(QString::fromLocal8Bit(out));
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

void TestSimPlug::init()
{
    // A killed simulator leaves its entry behind; no later test inherits it.
    QDir(VirtualPorts::directory()).removeRecursively();
}

void TestSimPlug::discoveredByItsModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("byInterface");      // Dunmere's interface scan (R1, R2)
    QTest::addColumn<bool>("byIdentity");       // USB identity scan (U1-U3)
    QTest::addColumn<bool>("opensByInterface"); // R1, R3
    QTest::newRow("lte-19d1 by R1") << QStringLiteral("lte-19d1") << true << false << true;
    QTest::newRow("lte-3505 by R2, opened by R3")
        << QStringLiteral("lte-3505") << true << false << true;
    QTest::newRow("u1 by U1") << QStringLiteral("u1") << false << true << false;
    QTest::newRow("u2 by U2") << QStringLiteral("u2") << false << true << false;
    QTest::newRow("u3 by U3") << QStringLiteral("u3") << false << true << false;
}

void TestSimPlug::discoveredByItsModel()
{
    QFETCH(QString, model);
    QFETCH(bool, byInterface);
    QFETCH(bool, byIdentity);
    QFETCH(bool, opensByInterface);

    PortPlatform *platform = PortPlatform::createSystem(this);
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), platform);
    QSignalSpy changes(platform, &PortPlatform::deviceChanged);
    QVERIFY(changes.isValid());
    const auto lastEvent = [&changes] {
        return changes.isEmpty() ? 0u : changes.last().first().value<DeviceChange>().event;
    };
    QStringList opened;
    discovery.setPortOpener([&](const QString &name) {
        opened << name;
        return true;
    });

    QProcess sim;
    const QString port = startSim(sim, model);
    QVERIFY(!port.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(lastEvent(), DeviceChange::Arrival, WaitMs);
    QCOMPARE(changes.last().first().value<DeviceChange>().deviceType, DeviceChange::PortType);
    QCOMPARE(discovery.interfaceScanPresence(), byInterface);
    QCOMPARE(discovery.identityPresence(), byIdentity);
    QVERIFY(discovery.connectDevice());
    QCOMPARE(opened.value(0), port);
    QCOMPARE(discovery.interfaceScanOpen(), opensByInterface);

    sim.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(lastEvent(), DeviceChange::RemoveComplete, WaitMs);
    // The event loop above may already have seen the process end.
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(VirtualPorts::entries().isEmpty());
    QVERIFY(!discovery.detectPresence());
    platform->deleteLater();
}

void TestSimPlug::unplugAndReplugOnRequest()
{
    PortPlatform *platform = PortPlatform::createSystem(this);
    PortDiscovery discovery(DiscoveryPolicy::brackwell(), platform);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);

    QProcess sim;
    QVERIFY(!startSim(sim, QStringLiteral("u2")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty() && presence.last().first().toBool(), WaitMs);

    // Brackwell re-checks presence on every device change.
    presence.clear();
    ::kill(pid_t(sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(!presence.isEmpty() && !presence.last().first().toBool(), WaitMs);
    ::kill(pid_t(sim.processId()), SIGUSR2);
    QTRY_VERIFY_WITH_TIMEOUT(presence.last().first().toBool(), WaitMs);

    sim.write("unplug\n");
    QTRY_VERIFY_WITH_TIMEOUT(!presence.last().first().toBool(), WaitMs);
    sim.write("quit\n");
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sim.exitCode(), 0);
    platform->deleteLater();
}

// kill -9 leaves the entry behind; the tools must take the speaker as
// unplugged, and must not open the terminal number when someone else's
// program gets it next.
void TestSimPlug::killedSimulatorIsUnplugged()
{
    PortPlatform *platform = PortPlatform::createSystem(this);
    PortDiscovery dunmere(DiscoveryPolicy::dunmere(), platform);
    PortDiscovery pellory(DiscoveryPolicy::pellory(), platform);
    QSignalSpy changes(platform, &PortPlatform::deviceChanged);
    QVERIFY(changes.isValid());
    const auto seen = [&changes](quint32 event, const QString &port) {
        for (const QList<QVariant> &args : qAsConst(changes)) {
            const DeviceChange change = args.first().value<DeviceChange>();
            if (change.event == event && change.portName == port)
                return true;
        }
        return false;
    };
    QStringList opened;
    dunmere.setPortOpener([&](const QString &name) {
        opened << name;
        return true;
    });

    QProcess sim;
    const QString port = startSim(sim, QStringLiteral("lte-19d1"));
    QVERIFY(!port.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(seen(DeviceChange::Arrival, port), WaitMs);
    QVERIFY(dunmere.detectPresence());

    sim.kill();
    QTRY_VERIFY_WITH_TIMEOUT(seen(DeviceChange::RemoveComplete, port), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QCOMPARE(sim.exitStatus(), QProcess::CrashExit);
    QCOMPARE(VirtualPorts::entries().size(), 1); // left behind

    // Someone's program gets the terminal number: the lowest free one goes
    // to the next opener, so this process, unless another was quicker.
    std::vector<std::unique_ptr<Pty>> others;
    while (others.size() < 64 && !QFileInfo::exists(port)) {
        others.push_back(std::make_unique<Pty>());
        QVERIFY(others.back()->isOpen());
    }
    QVERIFY(QFileInfo::exists(port));

    QVERIFY(!dunmere.detectPresence());
    QVERIFY(!dunmere.connectDevice());
    QVERIFY(!opened.contains(port));
    QVERIFY(!pellory.allPortNames().contains(port));
    platform->deleteLater();
}

// Entries of a running simulator's process for a terminal it does not hold,
// and entries without a process, are written by hand here as a stale or
// foreign file would be; only the simulator's own entry is a speaker.
void TestSimPlug::entriesNobodyHoldsAreNotOffered()
{
    QProcess sim;
    const QString port = startSim(sim, QStringLiteral("u1"));
    QVERIFY(!port.isEmpty());

    Pty notItsOwn;
    Pty withoutProcess;
    QVERIFY(notItsOwn.isOpen() && withoutProcess.isOpen());
    const auto writeEntry = [](const QString &terminal, const QJsonValue &pid) {
        VirtualPortEntry entry;
        SpeakerModels::entryFor(QStringLiteral("u1"), terminal, &entry);
        QJsonObject json = entry.toJson();
        if (pid.isUndefined())
            json.remove(QStringLiteral("pid"));
        else
            json.insert(QStringLiteral("pid"), pid);
        QFile file(VirtualPorts::directory() + QLatin1Char('/') +
                   VirtualPorts::fileNameFor(terminal));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(json).toJson()) > 0;
    };
    QVERIFY(writeEntry(notItsOwn.path(), double(sim.processId())));
    QVERIFY(writeEntry(withoutProcess.path(), QJsonValue(QJsonValue::Undefined)));
    QCOMPARE(QDir(VirtualPorts::directory()).entryList(QDir::Files).size(), 3);

    PortPlatform *platform = PortPlatform::createSystem(this);
    QSignalSpy changes(platform, &PortPlatform::deviceChanged);
    QVERIFY(changes.isValid());
    PortDiscovery pellory(DiscoveryPolicy::pellory(), platform);
    QCOMPARE(pellory.allPortNames().filter(QStringLiteral("/dev/pts/")), QStringList{port});
    PortDiscovery brackwell(DiscoveryPolicy::brackwell(), platform);
    QStringList opened;
    brackwell.setPortOpener([&](const QString &name) {
        opened << name;
        return true;
    });
    QVERIFY(brackwell.connectDevice());
    QCOMPARE(opened, QStringList{port});

    // Rewriting them is no arrival either.
    QVERIFY(writeEntry(notItsOwn.path(), double(sim.processId())));
    QVERIFY(writeEntry(withoutProcess.path(), QJsonValue(QJsonValue::Undefined)));
    sim.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, WaitMs);
    const DeviceChange change = changes.first().first().value<DeviceChange>();
    QCOMPARE(change.event, DeviceChange::RemoveComplete);
    QCOMPARE(change.portName, port);
    QTRY_COMPARE_WITH_TIMEOUT(sim.state(), QProcess::NotRunning, WaitMs);
    QVERIFY(pellory.allPortNames().filter(QStringLiteral("/dev/pts/")).isEmpty());
    platform->deleteLater();
}

QTEST_GUILESS_MAIN(TestSimPlug)
#include "tst_simplug.moc"
