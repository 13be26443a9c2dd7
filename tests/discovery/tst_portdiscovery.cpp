// The scans each tool runs over a stand-in for Windows: presence, open and
// list forms of the interface scan, the USB identity scan, connectDevice,
// the port lists and what each tool does on a device change.
#include "fakeportplatform.h"
#include "portdiscovery.h"

#include <QSignalSpy>
#include <QtTest>

using Tool = DiscoveryPolicy;

// Registered so that policies and the platform lists can be fetched as test-data columns; Tool
// names the same type.
Q_DECLARE_METATYPE(DiscoveryPolicy)
Q_DECLARE_METATYPE(QList<PortCandidate>)
Q_DECLARE_METATYPE(QList<PortIdentity>)

namespace {

// Suffix shared by every device path built below, so paths differ only in their ids and instance
// parts.
const QString Guid = QStringLiteral("#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");

QString usbPath(const char *ids, const char *instance)
{
    return QStringLiteral("\\\\?\\usb#") + QLatin1String(ids) + QLatin1Char('#') +
           QLatin1String(instance) + Guid;
}

// Interfaces as SetupAPI enumerates them: the 4G module's AT interface and a
// sibling, the vendor-0x3505 device's interface 2, and an unrelated bridge.
PortCandidate at19d1(const char *port, const char *instance = "6&2c3d4e5f&0&0006")
{
    // The same ids with another instance give a second module of the same kind, as in the
    // two-speaker rows; the port name comes from the bracket in the friendly name.
    return {usbPath("vid_19d1&pid_0001&mi_06", instance),
            QStringLiteral("LTE Module AT Interface (%1)").arg(QLatin1String(port))};
}

// Interface 2 of the same 19d1 device: in every row it never counts as a match, in any form.
PortCandidate diag19d1(const char *port)
{
    return {usbPath("vid_19d1&pid_0001&mi_02", "6&2c3d4e5f&0&0002"),
            QStringLiteral("LTE Module Diagnostics (%1)").arg(QLatin1String(port))};
}

// Vendor 3505, interface 2: unlike diag19d1, this interface counts for presence, opening and
// listing.
PortCandidate iface3505(const char *port)
{
    return {usbPath("vid_3505&pid_0001&mi_02", "7&1b2c3d4e&0&0002"),
            QStringLiteral("USB Serial Device (%1)").arg(QLatin1String(port))};
}

// An ftdibus path rather than usb#, and in no row does it match, whatever its friendly name says.
PortCandidate bridge(const char *port)
{
    return {QStringLiteral("\\\\?\\ftdibus#vid_0403+pid_6001+a50285bia#0000") + Guid,
            QStringLiteral("USB Serial Port (%1)").arg(QLatin1String(port))};
}

// Builds an identity as the port library reports one; description defaults to empty.
PortIdentity port(const char *name, quint16 vendor, quint16 product, const char *description = "")
{
    PortIdentity p;
    p.portName = QLatin1String(name);
    p.vendorId = vendor;
    p.productId = product;
    p.description = QLatin1String(description);
    return p;
}

// Zero ids: no identity form takes such a port, and the harrowgate fallback leaves it out.
PortIdentity builtIn(const char *name)
{
    return port(name, 0, 0, "Communications Port");
}
// u1 to u3 are the speaker identities the identity scan accepts; under Dunmere only u2 and u3 set
// lteDevice.
PortIdentity u1(const char *name)
{
    return port(name, 0x1F00, 0x2012, "USB Serial");
}
PortIdentity u2(const char *name)
{
    return port(name, 0x2C7C, 0x6001, "LTE Module MI05");
}
PortIdentity u3(const char *name)
{
    return port(name, 0x1286, 0x4E3C, "YUGA LTE USB Modem");
}
// The 4G module's own ids: found only through its interfaces, never as an identity, and left out
// of the harrowgate fallback list.
PortIdentity lteModule(const char *name)
{
    return port(name, 0x19D1, 0x0001, "LTE Module");
}

// Records what discovery asks of the port, in order.
struct PortLog
{
    // Each entry is open:NAME or close, in call order, so comparing the whole list checks the
    // order of opens and closes.
    QStringList events;
    // Names whose open reports failure; the attempt is still logged.
    QStringList failingPorts;

    // Call this before the scan under test; both lambdas capture this, so the log must outlive the
    // discovery's use of them.
    void attach(PortDiscovery *discovery)
    {
        discovery->setPortOpener([this](const QString &name) {
            events.append(QStringLiteral("open:") + name);
            return !failingPorts.contains(name);
        });
        discovery->setPortCloser([this] { events.append(QStringLiteral("close")); });
    }
};

// First argument of each presenceChecked emission, oldest first, so a test sees both how many
// verdicts came and what each one was.
QList<bool> presenceValues(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &args : spy)
        values.append(args.at(0).toBool());
    return values;
}

} // namespace

// Each slot drives one PortDiscovery over a FakePortPlatform, with PortLog recording port opens
// and closes, and checks each reaction as soon as the call returns.
class TestPortDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void interfaceScanForms_data();
    void interfaceScanForms();
    void openFormLeavesOnePortOpen_data();
    void openFormLeavesOnePortOpen();
    void identityForms_data();
    void identityForms();
    void connectDevice_data();
    void connectDevice();
    void detectPresence_data();
    void detectPresence();
    void lteDeviceIsNeverCleared();
    void harrowgateList_data();
    void harrowgateList();
    void ostrelListIsFilledOnce();
    void pelloryListsEveryPort_data();
    void pelloryListsEveryPort();
    void deviceChange_data();
    void deviceChange();
    void unplugClosesAndDisables();
};

// One row per candidate set, with each form's expected result in its own column, so a rule change
// fails only in the forms it touches.
void TestPortDiscovery::interfaceScanForms_data()
{
    QTest::addColumn<QList<PortCandidate>>("candidates");
    QTest::addColumn<bool>("enumerationFails");
    QTest::addColumn<bool>("present");       // presence form, R1 then R2
    QTest::addColumn<QStringList>("opened"); // open form, R1 then R3
    QTest::addColumn<QStringList>("listed"); // list form, R1 then R3
    QTest::addColumn<QStringList>("ostrel"); // list form, R1, R2, R3

    const QStringList none;
    // The ftdibus bridge and the diagnostics interface are skipped, and both AT interfaces count
    // in enumeration order: COM3, then COM7.
    QTest::newRow("two 4G speakers")
        << QList<PortCandidate>{bridge("COM1"), at19d1("COM3"), diag19d1("COM4"),
                                at19d1("COM7", "6&3d4e5f60&0&0006")}
        << false << true << QStringList{"COM3", "COM7"} << QStringList{"COM3", "COM7"}
        << QStringList{"COM3", "COM7"};
    // Order follows the candidates, not the vendor: the 3505 interface comes first, so COM5 is
    // opened and listed before COM3.
    QTest::newRow("4G and 3505 speakers")
        << QList<PortCandidate>{iface3505("COM5"), at19d1("COM3")} << false << true
        << QStringList{"COM5", "COM3"} << QStringList{"COM5", "COM3"}
        << QStringList{"COM5", "COM3"};
    QTest::newRow("sibling interface only")
        << QList<PortCandidate>{diag19d1("COM4")} << false << false << none << none << none;
    QTest::newRow("3505 interface 2")
        << QList<PortCandidate>{iface3505("COM5")} << false << true << QStringList{"COM5"}
        << QStringList{"COM5"} << QStringList{"COM5"};
    // The bracketless candidate yields no port name and drops out, leaving COM8 alone; the next
    // row shows that presence too depends on a named port.
    QTest::newRow("friendly name without a bracket")
        << QList<PortCandidate>{{at19d1("COM3").devicePath, QStringLiteral("LTE Module")},
                                at19d1("COM8")}
        << false << true << QStringList{"COM8"} << QStringList{"COM8"} << QStringList{"COM8"};
    QTest::newRow("only a bracketless match")
        << QList<PortCandidate>{{at19d1("COM3").devicePath, QStringLiteral("LTE Module")}} << false
        << false << none << none << none;
    QTest::newRow("unrelated port")
        << QList<PortCandidate>{bridge("COM1")} << false << false << none << none << none;
    QTest::newRow("no interfaces")
        << QList<PortCandidate>() << false << false << none << none << none;
    // A failed enumeration counts as no interfaces, even though a matching candidate is set.
    QTest::newRow("enumeration fails")
        << QList<PortCandidate>{at19d1("COM3")} << true << false << none << none << none;
}

void TestPortDiscovery::interfaceScanForms()
{
    QFETCH(QList<PortCandidate>, candidates);
    QFETCH(bool, enumerationFails);
    QFETCH(bool, present);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, ostrel);

    FakePortPlatform platform;
    platform.candidates = candidates;
    platform.enumerationFails = enumerationFails;
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
    PortLog log;
    log.attach(&discovery);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);
    QVERIFY(presence.isValid());

    // Runs on a fresh log; since opens must later equal opened exactly, this also shows that the
    // presence form opens nothing.
    QCOMPARE(discovery.interfaceScanPresence(), present);
    QCOMPARE(discovery.devicePresent(), present);
    // The presence form reports matches only; no match is left to the
    // identity scan that follows it.
    QCOMPARE(presenceValues(presence), present ? QList<bool>{true} : QList<bool>());

    // In every row the open form returns true exactly when something matched, as no open is made
    // to fail; the open: prefix is stripped to leave the names in order.
    QCOMPARE(discovery.interfaceScanOpen(), !opened.isEmpty());
    QStringList opens = log.events.filter(QStringLiteral("open:"));
    opens.replaceInStrings(QStringLiteral("open:"), QString());
    QCOMPARE(opens, opened);

    QStringList ports;
    // In every row the return value is true exactly when the list comes back non-empty.
    QCOMPARE(discovery.interfaceScanList(UsbRule::Opening, &ports), !listed.isEmpty());
    QCOMPARE(ports, listed);
    // Cleared so the next comparison sees only the second call's ports, whether or not the call
    // clears the list itself.
    ports.clear();
    // Presence | Opening gives the ostrel column; this call's return value is not checked.
    discovery.interfaceScanList(UsbRule::Presence | UsbRule::Opening, &ports);
    QCOMPARE(ports, ostrel);
}

void TestPortDiscovery::openFormLeavesOnePortOpen_data()
{
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("events");

    // Each successful open is closed before the next match is opened, so only the last port stays
    // open.
    QTest::newRow("both open") << QStringList() << true
                               << QStringList{"open:COM3", "close", "open:COM7"};
    // A failed open leaves nothing to close, so no close comes before COM7.
    QTest::newRow("first fails") << QStringList{"COM3"} << true
                                 << QStringList{"open:COM3", "open:COM7"};
    // The last match decides, as the device port is the last one opened.
    QTest::newRow("last fails") << QStringList{"COM7"} << false
                                << QStringList{"open:COM3", "close", "open:COM7"};
}

void TestPortDiscovery::openFormLeavesOnePortOpen()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, open);
    QFETCH(QStringList, events);

    FakePortPlatform platform;
    // Two AT interfaces with distinct instances, so both match and are opened in this order.
    platform.candidates = {at19d1("COM3"), at19d1("COM7", "6&3d4e5f60&0&0006")};
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
    PortLog log;
    log.failingPorts = failing;
    log.attach(&discovery);

    // The result follows the last open alone: a failed first open still gives true, and a failed
    // last open gives false.
    QCOMPARE(discovery.interfaceScanOpen(), open);
    QCOMPARE(log.events, events);
}

void TestPortDiscovery::identityForms_data()
{
    QTest::addColumn<QList<PortIdentity>>("ports");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("lte");

    // u1 on COM4 wins over u2 on COM5 because the walk stops at the first identity match, and u1
    // does not set lteDevice.
    QTest::newRow("WiFi bridge after a built-in port")
        << QList<PortIdentity>{builtIn("COM1"), u1("COM4"), u2("COM5")} << true << "COM4" << false;
    QTest::newRow("U2 is 4G") << QList<PortIdentity>{builtIn("COM1"), u2("COM5")} << true << "COM5"
                              << true;
    // u3 comes first, so COM9 is chosen and lteDevice is set; u1 on COM2 is never reached.
    QTest::newRow("first match ends the walk")
        << QList<PortIdentity>{u3("COM9"), u1("COM2")} << true << "COM9" << true;
    // The u3 description on other ids is no match: the ids decide, not the description.
    QTest::newRow("U3 description on other ids")
        << QList<PortIdentity>{port("COM6", 0x0403, 0x6001, "YUGA LTE USB Modem")} << false
        << QString() << false;
    QTest::newRow("4G module is not an identity match")
        << QList<PortIdentity>{lteModule("COM3")} << false << QString() << false;
    QTest::newRow("no ports") << QList<PortIdentity>() << false << QString() << false;
}

void TestPortDiscovery::identityForms()
{
    QFETCH(QList<PortIdentity>, ports);
    QFETCH(bool, present);
    QFETCH(QString, opened);
    QFETCH(bool, lte);

    FakePortPlatform platform;
    platform.ports = ports;
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
    PortLog log;
    log.attach(&discovery);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);

    // identityPresence runs before identityOpen, so the log's only entry must come from the open
    // form.
    QCOMPARE(discovery.identityPresence(), present);
    QCOMPARE(discovery.devicePresent(), present);
    // Unlike the interface presence form, the identity form emits its verdict even when it is
    // false: exactly one emission per call.
    QCOMPARE(presenceValues(presence), QList<bool>{present});
    QCOMPARE(discovery.lteDevice(), lte);

    QCOMPARE(discovery.identityOpen(), !opened.isEmpty());
    // Only the chosen port is opened, with no close before it; the close seen in connectDevice
    // rows comes from connectDevice itself.
    QCOMPARE(log.events, opened.isEmpty() ? QStringList() : QStringList{"open:" + opened});
}

void TestPortDiscovery::connectDevice_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QList<PortCandidate>>("candidates");
    QTest::addColumn<bool>("enumerationFails");
    QTest::addColumn<QList<PortIdentity>>("ports");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("several"); // the ports of a refusal

    // The diagnostics interface comes first, so each row that uses lte also checks that it is
    // skipped.
    const QList<PortCandidate> lte = {diag19d1("COM4"), at19d1("COM3")};
    const QList<PortIdentity> wifi = {builtIn("COM1"), u1("COM9")};
    const QList<PortIdentity> noSpeaker = {builtIn("COM1")};
    // connectDevice closes the port first, then opens the single match.
    QTest::newRow("Dunmere, interface scan")
        << DiscoveryPolicy::dunmere() << lte << false << noSpeaker << QStringList() << true
        << QStringList{"close", "open:COM3"} << QStringList();
    // No identity ports at all: the interface scan alone finds and opens the 3505 interface.
    QTest::newRow("Dunmere, 3505 opened by R3")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>{iface3505("COM5")} << false
        << QList<PortIdentity>() << QStringList() << true << QStringList{"close", "open:COM5"}
        << QStringList();
    // The failed open is the answer: connectDevice returns false, and COM3 is the only port tried.
    QTest::newRow("Dunmere, interface open fails")
        << DiscoveryPolicy::dunmere() << lte << false << noSpeaker << QStringList{"COM3"} << false
        << QStringList{"close", "open:COM3"} << QStringList();
    QTest::newRow("Dunmere, identity")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>() << false << wifi << QStringList()
        << true << QStringList{"close", "open:COM9"} << QStringList();
    // With enumeration failing, the interface matches in lte are never seen, and the identity scan
    // opens COM9.
    QTest::newRow("Dunmere, enumeration fails")
        << DiscoveryPolicy::dunmere() << lte << true << wifi << QStringList() << true
        << QStringList{"close", "open:COM9"} << QStringList();
    // Even with nothing to open, the close still runs.
    QTest::newRow("Dunmere, nothing")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>() << false << noSpeaker
        << QStringList() << false << QStringList{"close"} << QStringList();
    // More than one speaker: nothing opened, the ports named.
    QTest::newRow("Dunmere, a 4G and a WiFi speaker")
        << DiscoveryPolicy::dunmere() << lte << false << wifi << QStringList() << false
        << QStringList{"close"} << QStringList{"COM3", "COM9"};
    // Two matches of the same kind are refused just as a mixed pair is; the names come in
    // enumeration order.
    QTest::newRow("Dunmere, two 4G speakers")
        << DiscoveryPolicy::dunmere()
        << QList<PortCandidate>{at19d1("COM3"), at19d1("COM7", "6&3d4e5f60&0&0006")} << false
        << noSpeaker << QStringList() << false << QStringList{"close"}
        << QStringList{"COM3", "COM7"};
    // Brackwell never looks at the interfaces, so lte's COM3 does not join COM9 in a refusal.
    QTest::newRow("Brackwell ignores interfaces")
        << DiscoveryPolicy::brackwell() << lte << false << wifi << QStringList() << true
        << QStringList{"close", "open:COM9"} << QStringList();
    QTest::newRow("Brackwell, open fails")
        << DiscoveryPolicy::brackwell() << lte << false << wifi << QStringList{"COM9"} << false
        << QStringList{"close", "open:COM9"} << QStringList();
    // Identity order decides the refusal list: u2 on COM5 is named before u1 on COM9, and the
    // built-in port between them is skipped.
    QTest::newRow("Brackwell, two WiFi speakers")
        << DiscoveryPolicy::brackwell() << lte << false
        << QList<PortIdentity>{u2("COM5"), builtIn("COM1"), u1("COM9")} << QStringList() << false
        << QStringList{"close"} << QStringList{"COM5", "COM9"};
    // Harrowgate neither closes nor opens: connectDevice returns false and the log stays empty.
    QTest::newRow("Harrowgate uses its combo box")
        << DiscoveryPolicy::harrowgate() << lte << false << wifi << QStringList() << false
        << QStringList() << QStringList();
}

void TestPortDiscovery::connectDevice()
{
    QFETCH(Tool, tool);
    QFETCH(QList<PortCandidate>, candidates);
    QFETCH(bool, enumerationFails);
    QFETCH(QList<PortIdentity>, ports);
    QFETCH(QStringList, failing);
    QFETCH(bool, open);
    QFETCH(QStringList, events);
    QFETCH(QStringList, several);

    FakePortPlatform platform(candidates, enumerationFails, ports);
    PortDiscovery discovery(tool, &platform);
    PortLog log;
    log.failingPorts = failing;
    log.attach(&discovery);
    QSignalSpy refused(&discovery, &PortDiscovery::severalSpeakers);
    QVERIFY(refused.isValid());

    QCOMPARE(discovery.connectDevice(), open);
    QCOMPARE(log.events, events);
    // severalSpeakers fires at most once per call and carries every matched port name.
    QCOMPARE(refused.count(), several.isEmpty() ? 0 : 1);
    if (!several.isEmpty())
        QCOMPARE(refused.at(0).at(0).toStringList(), several);
}

void TestPortDiscovery::detectPresence_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QList<PortCandidate>>("candidates");
    QTest::addColumn<bool>("enumerationFails");
    QTest::addColumn<QList<PortIdentity>>("ports");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("lte");

    const QList<PortIdentity> wifi = {builtIn("COM1"), u1("COM9")};
    // Dunmere sets lteDevice from the interface match even though the identities also hold a WiFi
    // speaker.
    QTest::newRow("Dunmere, 4G by interface")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>{at19d1("COM3")} << false << wifi
        << true << true;
    // The 3505 interface makes the device present by R2 and also counts as 4G.
    QTest::newRow("Dunmere, 3505 present by R2")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>{iface3505("COM5")} << false
        << QList<PortIdentity>() << true << true;
    // Only the diagnostics interface, which never matches, so presence falls to the identity scan,
    // and the WiFi speaker leaves lteDevice false.
    QTest::newRow("Dunmere, WiFi by identity")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>{diag19d1("COM4")} << false << wifi
        << true << false;
    // Enumeration fails, so only the identities are left; u3 makes the device both present and 4G.
    QTest::newRow("Dunmere, 4G by identity")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>() << true
        << QList<PortIdentity>{u3("COM6")} << true << true;
    QTest::newRow("Dunmere, nothing")
        << DiscoveryPolicy::dunmere() << QList<PortCandidate>() << false
        << QList<PortIdentity>{builtIn("COM1")} << false << false;
    // Brackwell skips the interfaces, and lteModule ids are no identity match, so nothing is
    // found.
    QTest::newRow("Brackwell, identity only")
        << DiscoveryPolicy::brackwell() << QList<PortCandidate>{at19d1("COM3")} << false
        << QList<PortIdentity>{lteModule("COM3")} << false << false;
    // Brackwell reports u2 as present but leaves lteDevice false, whereas Dunmere's identity form
    // sets it.
    QTest::newRow("Brackwell, U2") << DiscoveryPolicy::brackwell() << QList<PortCandidate>()
                                   << false << QList<PortIdentity>{u2("COM5")} << true << false;
}

void TestPortDiscovery::detectPresence()
{
    QFETCH(Tool, tool);
    QFETCH(QList<PortCandidate>, candidates);
    QFETCH(bool, enumerationFails);
    QFETCH(QList<PortIdentity>, ports);
    QFETCH(bool, present);
    QFETCH(bool, lte);

    FakePortPlatform platform(candidates, enumerationFails, ports);
    PortDiscovery discovery(tool, &platform);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);

    // start runs one presence check before it returns; no change is sent.
    discovery.start();
    QCOMPARE(discovery.devicePresent(), present);
    QCOMPARE(discovery.lteDevice(), lte);
    // One verdict per check, so the window enables or disables once.
    QCOMPARE(presenceValues(presence), QList<bool>{present});
}

// lteDevice is sticky: once a 4G match sets it, later checks that find only WiFi, or nothing,
// leave it true, while devicePresent follows each check.
void TestPortDiscovery::lteDeviceIsNeverCleared()
{
    FakePortPlatform platform;
    platform.candidates = {at19d1("COM3")};
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
    QVERIFY(discovery.detectPresence());
    QVERIFY(discovery.lteDevice());

    // The interfaces go, and the u1 identity alone keeps the device present.
    platform.candidates.clear();
    platform.ports = {u1("COM9")};
    QVERIFY(discovery.detectPresence());
    QVERIFY(discovery.lteDevice());

    platform.ports.clear();
    QVERIFY(!discovery.detectPresence());
    QVERIFY(!discovery.devicePresent());
    QVERIFY(discovery.lteDevice());
}

void TestPortDiscovery::harrowgateList_data()
{
    QTest::addColumn<QList<PortCandidate>>("candidates");
    QTest::addColumn<bool>("enumerationFails");
    QTest::addColumn<QList<PortIdentity>>("ports");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("index");

    // Built-in COM1 and the 4G module's COM3 and COM4 are what the fallback must leave out; COM9
    // and COM6 are what it keeps.
    const QList<PortIdentity> mixed = {builtIn("COM1"), lteModule("COM3"), lteModule("COM4"),
                                       u1("COM9"), port("COM6", 0x0403, 0x6001, "FT232R")};
    // An interface match makes that match the whole list; no identity port is added.
    QTest::newRow("interface scan") << QList<PortCandidate>{diag19d1("COM4"), at19d1("COM3")}
                                    << false << mixed << QStringList{"COM3"} << 0;
    QTest::newRow("3505 by R3") << QList<PortCandidate>{iface3505("COM5")} << false << mixed
                                << QStringList{"COM5"} << 0;
    // No interface match, so the list falls back to the identities in their order, with index 0
    // choosing the first.
    QTest::newRow("fallback leaves out 4G module and id-less ports")
        << QList<PortCandidate>{diag19d1("COM4")} << false << mixed << QStringList{"COM9", "COM6"}
        << 0;
    QTest::newRow("fallback after failed enumeration")
        << QList<PortCandidate>{at19d1("COM3")} << true << mixed << QStringList{"COM9", "COM6"}
        << 0;
    // An empty list gives index -1, and the signal is still emitted.
    QTest::newRow("only filtered ports")
        << QList<PortCandidate>() << false
        << QList<PortIdentity>{builtIn("COM1"), lteModule("COM3")} << QStringList() << -1;
    QTest::newRow("no serial port at all")
        << QList<PortCandidate>() << false << QList<PortIdentity>() << QStringList() << -1;
}

void TestPortDiscovery::harrowgateList()
{
    QFETCH(QList<PortCandidate>, candidates);
    QFETCH(bool, enumerationFails);
    QFETCH(QList<PortIdentity>, ports);
    QFETCH(QStringList, list);
    QFETCH(int, index);

    FakePortPlatform platform(candidates, enumerationFails, ports);
    PortDiscovery discovery(DiscoveryPolicy::harrowgate(), &platform);
    QSignalSpy changed(&discovery, &PortDiscovery::portListChanged);
    QVERIFY(changed.isValid());

    // A second refresh rebuilds the list rather than adding to it.
    for (int round = 0; round < 2; ++round) {
        // Each refresh emits portListChanged once with the list and the chosen index, and portList
        // then returns the same list.
        discovery.refreshPortList();
        QCOMPARE(changed.count(), round + 1);
        QCOMPARE(changed.last().at(0).toStringList(), list);
        QCOMPARE(changed.last().at(1).toInt(), index);
        QCOMPARE(discovery.portList(), list);
    }
}

void TestPortDiscovery::ostrelListIsFilledOnce()
{
    // An empty platform: no candidates and no ports.
    FakePortPlatform platform;
    PortDiscovery discovery(DiscoveryPolicy::ostrel(), &platform);
    QSignalSpy changed(&discovery, &PortDiscovery::portListChanged);

    // Nothing to list at start: the list stays empty and no signal is emitted, which leaves it
    // open for a later change to fill.
    discovery.start();
    QVERIFY(discovery.portList().isEmpty());
    QCOMPARE(changed.count(), 0);

    // R2 counts for the updater's list.
    platform.candidates = {{usbPath("vid_3505&pid_0001&mi_02", "7&1b2c3d4e&0&0000"),
                            QStringLiteral("USB Serial Device (COM5)")}};
    // sendChange reaches discovery directly, so the list is already filled when it returns.
    platform.sendChange(DeviceChange::Arrival);
    QCOMPARE(discovery.portList(), QStringList{"COM5"});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toStringList(), QStringList{"COM5"});
    QCOMPARE(changed.last().at(1).toInt(), 0);

    // Once filled, changes neither scan nor empty the list.
    const int scans = platform.interfaceScans;
    // A new AT interface, and then its removal, would each alter the list if a scan ran.
    platform.candidates = {at19d1("COM3")};
    platform.sendChange(DeviceChange::Arrival);
    platform.candidates.clear();
    platform.sendChange(DeviceChange::RemoveComplete);
    // An unchanged interfaceScans shows that no scan was made at all, not just that its result was
    // dropped.
    QCOMPARE(platform.interfaceScans, scans);
    QCOMPARE(discovery.portList(), QStringList{"COM5"});
    QCOMPARE(changed.count(), 1);
}

void TestPortDiscovery::pelloryListsEveryPort_data()
{
    QTest::addColumn<QList<PortIdentity>>("ports");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("index");

    // Every port, in library order; the speaker's is chosen, not the
    // built-in port that comes first on most machines.
    QTest::newRow("unfiltered, library order")
        << QList<PortIdentity>{lteModule("COM3"), builtIn("COM1"), u1("COM9")}
        << QStringList{"COM3", "COM1", "COM9"} << 2;
    // With two speakers the first in list order is chosen: index 1, because COM9 comes before
    // COM4.
    QTest::newRow("first of two speakers")
        << QList<PortIdentity>{builtIn("COM1"), u1("COM9"), u1("COM4")}
        << QStringList{"COM1", "COM9", "COM4"} << 1;
    // Without a speaker, index 0 picks the first port.
    QTest::newRow("no speaker: the first") << QList<PortIdentity>{builtIn("COM1"), builtIn("COM2")}
                                           << QStringList{"COM1", "COM2"} << 0;
    // No port at all gives index -1.
    QTest::newRow("none") << QList<PortIdentity>() << QStringList() << -1;
}

void TestPortDiscovery::pelloryListsEveryPort()
{
    QFETCH(QList<PortIdentity>, ports);
    QFETCH(QStringList, list);
    QFETCH(int, index);

    FakePortPlatform platform;
    platform.ports = ports;
    PortDiscovery discovery(DiscoveryPolicy::pellory(), &platform);
    QSignalSpy changed(&discovery, &PortDiscovery::portListChanged);

    // start emits the list exactly once.
    discovery.start();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toStringList(), list);
    QCOMPARE(changed.last().at(1).toInt(), index);

    // Start-up only: later plugging changes nothing.
    platform.ports.append(u1("COM12"));
    // COM12 is a speaker the list would take, yet after start the change emits nothing.
    platform.sendChange(DeviceChange::Arrival);
    QCOMPARE(changed.count(), 1);
}

void TestPortDiscovery::deviceChange_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<uint>("event");
    QTest::addColumn<uint>("deviceType");
    QTest::addColumn<int>("closes");
    QTest::addColumn<int>("presenceChecks");
    QTest::addColumn<int>("listRefreshes");

    const uint port = DeviceChange::PortType;
    const uint volume = DeviceChange::VolumeType;
    // Dunmere and Brackwell react alike, so both get the same rows: each event closes the port
    // once and runs one presence check, and neither refreshes a list.
    const QList<QPair<const char *, Tool>> presenceTools = {
        {"Dunmere", DiscoveryPolicy::dunmere()}, {"Brackwell", DiscoveryPolicy::brackwell()}};
    for (const auto &[name, tool] : presenceTools) {
        // 0x0007 is the event the device-change queue test names DevNodesChanged; here it is sent
        // with a port type.
        for (uint event : {uint(DeviceChange::Arrival), uint(DeviceChange::RemoveComplete),
                           uint(DeviceChange::TypeSpecific), 0x0007u}) {
            // Rows are named by tool and hex event, for example "Dunmere, event 7".
            QTest::addRow("%s, event %x", name, event) << tool << event << port << 1 << 1 << 0;
        }
        // A volume removal shows that the device type does not narrow the presence tools'
        // reaction.
        QTest::addRow("%s, volume removal", name)
            << tool << uint(DeviceChange::RemoveComplete) << volume << 1 << 1 << 0;
    }
    // Harrowgate refreshes its list on any arrival, a volume's too, and ignores removals and
    // type-specific events.
    QTest::newRow("Harrowgate, port arrival")
        << DiscoveryPolicy::harrowgate() << uint(DeviceChange::Arrival) << port << 0 << 0 << 1;
    QTest::newRow("Harrowgate, volume arrival")
        << DiscoveryPolicy::harrowgate() << uint(DeviceChange::Arrival) << volume << 0 << 0 << 1;
    QTest::newRow("Harrowgate, removal")
        << DiscoveryPolicy::harrowgate() << uint(DeviceChange::RemoveComplete) << port << 0 << 0
        << 0;
    QTest::newRow("Harrowgate, type specific")
        << DiscoveryPolicy::harrowgate() << uint(DeviceChange::TypeSpecific) << port << 0 << 0 << 0;
    // Ostrel's list starts empty here, so its first change of any kind fills it from the at19d1
    // candidate, even one with device type 0.
    QTest::newRow("Ostrel, removal")
        << DiscoveryPolicy::ostrel() << uint(DeviceChange::RemoveComplete) << port << 0 << 0 << 1;
    QTest::newRow("Ostrel, other event")
        << DiscoveryPolicy::ostrel() << 0x0007u << 0u << 0 << 0 << 1;
    // Pellory lists only at start, so a change does nothing.
    QTest::newRow("Pellory, arrival")
        << DiscoveryPolicy::pellory() << uint(DeviceChange::Arrival) << port << 0 << 0 << 0;
}

void TestPortDiscovery::deviceChange()
{
    QFETCH(Tool, tool);
    QFETCH(uint, event);
    QFETCH(uint, deviceType);
    QFETCH(int, closes);
    QFETCH(int, presenceChecks);
    QFETCH(int, listRefreshes);

    FakePortPlatform platform;
    // One matching interface and a 4G module identity on the same port, so whichever scan a tool
    // runs has something to find.
    platform.candidates = {at19d1("COM3")};
    platform.ports = {lteModule("COM3")};
    PortDiscovery discovery(tool, &platform);
    PortLog log;
    log.attach(&discovery);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);
    QSignalSpy list(&discovery, &PortDiscovery::portListChanged);

    // Delivered synchronously, so every count below is final when the call returns.
    platform.sendChange(event, deviceType, QStringLiteral("COM3"));
    QCOMPARE(log.events.count(QStringLiteral("close")), closes);
    // No tool opens a port in reaction to a change, whatever it closes.
    QCOMPARE(log.events.filter(QStringLiteral("open:")), QStringList());
    QCOMPARE(presence.count(), presenceChecks);
    QCOMPARE(list.count(), listRefreshes);
}

// Unplugs two speakers one at a time: each removal re-checks presence, connectDevice picks the one
// left, and the last removal leaves the device absent.
void TestPortDiscovery::unplugClosesAndDisables()
{
    FakePortPlatform platform;
    // Two interface matches, so start finds the device present, yet connectDevice refuses to
    // choose.
    platform.candidates = {at19d1("COM3"), iface3505("COM5")};
    PortDiscovery discovery(DiscoveryPolicy::dunmere(), &platform);
    PortLog log;
    log.attach(&discovery);
    QSignalSpy presence(&discovery, &PortDiscovery::presenceChecked);
    discovery.start();
    // Two speakers: neither is opened.
    QVERIFY(!discovery.connectDevice());

    // One of two speakers unplugged: the buttons stay, and the one left is
    // the speaker of the next command.
    platform.candidates = {iface3505("COM5")};
    platform.sendChange(DeviceChange::RemoveComplete);
    QVERIFY(discovery.devicePresent());
    // One verdict from start and one from the removal, both true.
    QCOMPARE(presenceValues(presence), (QList<bool>{true, true}));
    log.events.clear();
    // With one speaker left, the usual close then open reaches COM5.
    QVERIFY(discovery.connectDevice());
    QCOMPARE(log.events, (QStringList{"close", "open:COM5"}));

    // The last one unplugged: its port is closed, nothing is present any more.
    log.events.clear();
    platform.candidates.clear();
    platform.sendChange(DeviceChange::RemoveComplete);
    // The removal's close is the only event: nothing is opened after the last speaker goes.
    QCOMPARE(log.events, QStringList{"close"});
    QVERIFY(!discovery.devicePresent());
    // The third verdict is false and comes from the last removal.
    QCOMPARE(presenceValues(presence), (QList<bool>{true, true, false}));
}

// No widget is needed, and every change here is delivered without running the event loop.
QTEST_GUILESS_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
