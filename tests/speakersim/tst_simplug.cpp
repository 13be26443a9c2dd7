// The speakersim program plugs in like a real speaker: its registry entry
// makes discovery find it by the rules of its model, and stopping or
// unplugging it is seen as a removal.
#include "devicechange.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "virtualports.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

namespace {
constexpr int WaitMs = 5000;
}

class TestSimPlug : public QObject
{
    Q_OBJECT

private slots:
    void discoveredByItsModel_data();
    void discoveredByItsModel();
    void unplugAndReplugOnRequest();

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

void TestSimPlug::discoveredByItsModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("byInterface"); // Dunmere's interface scan (R1, R2)
    QTest::addColumn<bool>("byIdentity");  // USB identity scan (U1-U3)
    QTest::addColumn<bool>("opensByInterface"); // R1, R3
    QTest::newRow("lte-19d1 by R1") << QStringLiteral("lte-19d1") << true << false << true;
    QTest::newRow("lte-3505 by R2, opened by R3") << QStringLiteral("lte-3505") << true << false << true;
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
    PortDiscovery discovery(PortDiscovery::Tool::Dunmere, platform);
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
    PortDiscovery discovery(PortDiscovery::Tool::Brackwell, platform);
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

QTEST_GUILESS_MAIN(TestSimPlug)
#include "tst_simplug.moc"
