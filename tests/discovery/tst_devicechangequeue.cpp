// Device changes reach the tools from the event loop, a burst as one change:
// the queue alone, a backend reporting a burst into a tool's discovery, and
// (on Linux) a burst of simulated speakers plugged in through the registry.
// Also which window's device-change messages a platform follows.
#include "devicechangequeue.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "speakermodels.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

#ifdef Q_OS_LINUX
#include "pty.h"
#include "virtualports.h"
#endif

namespace {

// Generous bound for one delivery on a loaded machine.
constexpr int DeliveryTimeoutMs = 10000;
// "Device nodes changed" (DBT_DEVNODES_CHANGED): sent around the port
// broadcasts of a plug or unplug, without a header.
constexpr quint32 DevNodesChanged = 0x0007;

DeviceChange change(quint32 event, const QString &port = QString())
{
    DeviceChange c;
    c.event = event;
    if (!port.isEmpty()) {
        c.deviceType = DeviceChange::PortType;
        c.portName = port;
    }
    return c;
}

DeviceChange changeAt(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<DeviceChange>();
}

// A backend that reports whatever the test gives it, with no interfaces
// and no ports.
class ReportingPlatform : public PortPlatform
{
public:
    using PortPlatform::PortPlatform;
    using PortPlatform::reportChange;

    bool interfaceCandidates(QList<PortCandidate> *candidates) override
    {
        candidates->clear();
        return true;
    }
    QList<PortIdentity> identities() override { return {}; }
};

} // namespace

Q_DECLARE_METATYPE(QList<DeviceChange>)

class TestDeviceChangeQueue : public QObject
{
    Q_OBJECT

private slots:
    void burstIsOneChange_data();
    void burstIsOneChange();
    void burstsApartAreSeparate();
    void changingWithoutPauseStillDelivers();
    void backendBurstIsOnePresenceCheck();
#ifdef Q_OS_LINUX
    void registryBurstIsOneChange();
#endif
    void onlyTheMainWindowsMessages();
};

void TestDeviceChangeQueue::burstIsOneChange_data()
{
    QTest::addColumn<QList<DeviceChange>>("burst");
    QTest::addColumn<quint32>("event");
    QTest::addColumn<QString>("port");

    const QString com5 = QStringLiteral("COM5");
    const QString com6 = QStringLiteral("COM6");
    const QString com7 = QStringLiteral("COM7");
    QTest::newRow("one change") << QList<DeviceChange>{change(DeviceChange::Arrival, com5)}
                                << DeviceChange::Arrival << com5;
    // A 4G module brings up its serial interfaces one after the other.
    QTest::newRow("4G module plugged in")
        << QList<DeviceChange>{change(DevNodesChanged),
                               change(DeviceChange::Arrival, com5),
                               change(DevNodesChanged),
                               change(DeviceChange::Arrival, com6),
                               change(DeviceChange::Arrival, com7),
                               change(DevNodesChanged)}
        << DeviceChange::Arrival << com7;
    QTest::newRow("4G module unplugged")
        << QList<DeviceChange>{change(DeviceChange::RemoveComplete, com5),
                               change(DeviceChange::RemoveComplete, com6), change(DevNodesChanged)}
        << DeviceChange::RemoveComplete << com6;
    // An arrival must survive a later removal: a tool that refreshes its
    // list only on arrivals would otherwise miss the new port.
    QTest::newRow("replugged into another socket")
        << QList<DeviceChange>{change(DeviceChange::RemoveComplete, com5),
                               change(DeviceChange::Arrival, com6),
                               change(DeviceChange::RemoveComplete, com7)}
        << DeviceChange::Arrival << com6;
    QTest::newRow("only device nodes changed")
        << QList<DeviceChange>{change(DevNodesChanged), change(DeviceChange::TypeSpecific),
                               change(DevNodesChanged)}
        << DevNodesChanged << QString();
}

void TestDeviceChangeQueue::burstIsOneChange()
{
    QFETCH(QList<DeviceChange>, burst);
    QFETCH(quint32, event);
    QFETCH(QString, port);

    DeviceChangeQueue queue;
    QSignalSpy delivered(&queue, &DeviceChangeQueue::changed);
    QVERIFY(delivered.isValid());
    for (const DeviceChange &c : qAsConst(burst))
        queue.post(c);
    // Nothing runs inside the code that received the changes.
    QVERIFY(delivered.isEmpty());
    QVERIFY(queue.isPending());

    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, DeliveryTimeoutMs);
    QCOMPARE(changeAt(delivered, 0).event, event);
    QCOMPARE(changeAt(delivered, 0).portName, port);
    QVERIFY(!queue.isPending());
}

void TestDeviceChangeQueue::burstsApartAreSeparate()
{
    DeviceChangeQueue queue;
    QSignalSpy delivered(&queue, &DeviceChangeQueue::changed);
    queue.post(change(DeviceChange::Arrival, QStringLiteral("COM5")));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, DeliveryTimeoutMs);

    // The next plug after the first was handled is a change of its own, and
    // nothing of the first burst is carried into it.
    queue.post(change(DeviceChange::RemoveComplete, QStringLiteral("COM5")));
    QVERIFY(queue.isPending());
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 2, DeliveryTimeoutMs);
    QCOMPARE(changeAt(delivered, 1).event, DeviceChange::RemoveComplete);
}

void TestDeviceChangeQueue::changingWithoutPauseStillDelivers()
{
    // A device that never stops changing must not hold the scan back for
    // ever: changes come with no quiet gap at all, and one is delivered
    // anyway.
    DeviceChangeQueue queue;
    QSignalSpy delivered(&queue, &DeviceChangeQueue::changed);
    QElapsedTimer elapsed;
    elapsed.start();
    while (delivered.isEmpty() && elapsed.elapsed() < DeliveryTimeoutMs) {
        queue.post(change(DevNodesChanged));
        QCoreApplication::processEvents();
    }
    QCOMPARE(delivered.count(), 1);
}

void TestDeviceChangeQueue::backendBurstIsOnePresenceCheck()
{
    ReportingPlatform platform;
    QSignalSpy changes(&platform, &PortPlatform::deviceChanged);
    PortDiscovery dunmere(DiscoveryPolicy::dunmere(), &platform);
    int closes = 0;
    dunmere.setPortCloser([&closes] { ++closes; });
    QSignalSpy presence(&dunmere, &PortDiscovery::presenceChecked);

    platform.reportChange(change(DevNodesChanged));
    platform.reportChange(change(DeviceChange::Arrival, QStringLiteral("COM5")));
    platform.reportChange(change(DeviceChange::Arrival, QStringLiteral("COM6")));
    platform.reportChange(change(DevNodesChanged));
    // The port is closed and the scan run from the event loop, not while
    // the broadcast's sender waits.
    QCOMPARE(closes, 0);
    QVERIFY(presence.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(presence.count(), 1, DeliveryTimeoutMs);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(closes, 1);
}

#ifdef Q_OS_LINUX
void TestDeviceChangeQueue::registryBurstIsOneChange()
{
    // Three simulated speakers plugged in at once, through the real registry
    // and the Linux backend: one change, one presence check. A registry of
    // its own, so no entry left by an earlier run can count.
    QTemporaryDir registry;
    QVERIFY(registry.isValid());
    qputenv(VirtualPorts::DirectoryVariable, QFile::encodeName(registry.path()));
    std::unique_ptr<PortPlatform> platform(PortPlatform::createSystem());
    QSignalSpy changes(platform.get(), &PortPlatform::deviceChanged);
    PortDiscovery dunmere(DiscoveryPolicy::dunmere(), platform.get());
    dunmere.setPortCloser([] {});
    QSignalSpy presence(&dunmere, &PortDiscovery::presenceChecked);

    Pty ptys[3];
    const char *models[3] = {"lte-19d1", "u1", "u2"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ptys[i].isOpen());
        VirtualPortEntry entry;
        QVERIFY(SpeakerModels::entryFor(QLatin1String(models[i]), ptys[i].path(), &entry));
        QVERIFY(VirtualPorts::registerPort(entry));
    }

    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), DeliveryTimeoutMs);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changeAt(changes, 0).event, DeviceChange::Arrival);
    QCOMPARE(presence.count(), 1);
    QVERIFY(dunmere.devicePresent());

    for (const Pty &pty : ptys)
        QVERIFY(VirtualPorts::unregisterPort(pty.path()));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, DeliveryTimeoutMs);
    QCOMPARE(changeAt(changes, 1).event, DeviceChange::RemoveComplete);
    QCOMPARE(presence.count(), 2);
    QVERIFY(!dunmere.devicePresent());
}
#endif

void TestDeviceChangeQueue::onlyTheMainWindowsMessages()
{
    // Windows sends the broadcast to every top-level window: the main
    // window's copy is taken, a dialog's copy is not.
    QWidget window;
    auto *dialog = new QWidget(&window, Qt::Dialog);
    ReportingPlatform platform;
    platform.setMainWindow([&window] { return window.internalWinId(); });
    // No native window yet: no message can be its.
    QVERIFY(!platform.isMainWindow(0));

    window.show();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(window.winId() != dialog->winId());
    QVERIFY(platform.isMainWindow(window.winId()));
    QVERIFY(!platform.isMainWindow(dialog->winId()));

    // A platform no window was handed to takes no copy.
    ReportingPlatform unowned;
    QVERIFY(!unowned.isMainWindow(window.winId()));
}

QTEST_MAIN(TestDeviceChangeQueue)
#include "tst_devicechangequeue.moc"
