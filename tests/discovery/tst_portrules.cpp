// The matching rules: device-path rules R1-R3, USB identity rules U1-U3, the
// port name cut out of a friendly name, the fallback list filter, and the
// Windows-shaped paths made for ports found on Linux.
#include "interfacepath.h"
#include "portrules.h"

#include <QtTest>

namespace {

// Whether the device-path rule of that name holds for the path.
bool holds(const char *name, const QString &path)
{
    // `findRule` can return null for a name it does not know, so a misspelt rule name reads here
    // as a rule that does not hold, never as a crash.
    const UsbRule *rule = PortRules::findRule(QLatin1String(name));
    return rule && PortRules::pathMatches(*rule, path);
}

// The name of a matched rule, empty for none.
QString nameOf(const UsbRule *rule)
{
    // An empty result for no rule compares equal to the `""` written in the data rows, so "no
    // match" rows need no special case.
    return rule ? QLatin1String(rule->name) : QString();
}

// Device paths as SetupAPI reports them for these modules.
const QString At19d1 = QStringLiteral(
    "\\\\?\\usb#vid_19d1&pid_0001&mi_06#6&2c3d4e5f&0&0006#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
// Differs from `At19d1` only in `mi_02` and the instance ending `&0002`, yet R1 fails on it, so R1
// looks at the interface part of the path and not only at the ids.
const QString Diag19d1 = QStringLiteral(
    "\\\\?\\usb#vid_19d1&pid_0001&mi_02#6&2c3d4e5f&0&0002#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
const QString Iface3505 = QStringLiteral(
    "\\\\?\\usb#vid_3505&pid_0001&mi_02#7&1b2c3d4e&0&0002#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
// The same device as `Iface3505` on interface 0; neither R2 nor R3 holds for it.
const QString Iface3505Mi00 = QStringLiteral(
    "\\\\?\\usb#vid_3505&pid_0001&mi_00#7&1b2c3d4e&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
// A bridge path with an `ftdibus#` prefix and `+` separators, which every rule rejects.
const QString Ftdi = QStringLiteral(
    "\\\\?\\ftdibus#vid_0403+pid_6001+a50285bia#0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");

} // namespace

class TestPortRules : public QObject
{
    Q_OBJECT

private slots:
    void pathRules_data();
    void pathRules();
    void ruleOrder_data();
    void ruleOrder();
    void portName_data();
    void portName();
    void identityRules_data();
    void identityRules();
    void fallbackFilter_data();
    void fallbackFilter();
    void composedPathsMatchLikeWindows_data();
    void composedPathsMatchLikeWindows();
    void friendlyNameYieldsNode_data();
    void friendlyNameYieldsNode();
};

// Each row gives the expected answer of R1, R2 and R3 separately, so one path can satisfy several
// rules at once.
void TestPortRules::pathRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("r1");
    QTest::addColumn<bool>("r2");
    QTest::addColumn<bool>("r3");

    QTest::newRow("19d1 AT interface") << At19d1 << true << false << false;
    QTest::newRow("19d1 sibling without &0006") << Diag19d1 << false << false << false;
    QTest::newRow("3505 interface 2") << Iface3505 << false << true << true;
    QTest::newRow("3505 interface 0") << Iface3505Mi00 << false << false << false;
    // Presence and open look at different parts of the same path.
    QTest::newRow("3505 mi_02, other instance")
        << QStringLiteral("\\\\?\\usb#vid_3505&pid_0001&mi_02#7&1b2c3d4e&0&0003#{x}") << false
        << true << false;
    // With the row above, this shows R2 is keyed on `mi_02` and R3 on the instance ending `&0002`:
    // each holds alone when the other part changes.
    QTest::newRow("3505 &0002, other interface")
        << QStringLiteral("\\\\?\\usb#vid_3505&pid_0001&mi_03#7&1b2c3d4e&0&0002#{x}") << false
        << false << true;
    // Matching is case-sensitive: the upper-case spelling of the `At19d1` path satisfies no rule.
    QTest::newRow("upper case is another path")
        << QStringLiteral("\\\\?\\USB#VID_19D1&PID_0001&MI_06#6&2C3D4E5F&0&0006#{X}") << false
        << false << false;
    // R1 needs both `vid_19d1` and `pid_0001`, so changing either one, as in this row and the
    // next, loses the match.
    QTest::newRow("other product, same instance")
        << QStringLiteral("\\\\?\\usb#vid_19d1&pid_0002&mi_06#6&2c3d4e5f&0&0006#{x}") << false
        << false << false;
    QTest::newRow("other vendor, same instance")
        << QStringLiteral("\\\\?\\usb#vid_2c7c&pid_0001&mi_06#6&2c3d4e5f&0&0006#{x}") << false
        << false << false;
    QTest::newRow("FTDI bridge") << Ftdi << false << false << false;
    // An empty path satisfies no rule.
    QTest::newRow("empty") << QString() << false << false << false;
}

void TestPortRules::pathRules()
{
    QFETCH(QString, path);
    QFETCH(bool, r1);
    QFETCH(bool, r2);
    QFETCH(bool, r3);
    // Each rule is asked by name, so the answers here do not depend on the order `matchPath` tries
    // them in.
    QCOMPARE(holds("R1", path), r1);
    QCOMPARE(holds("R2", path), r2);
    QCOMPARE(holds("R3", path), r3);
}

void TestPortRules::ruleOrder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("uses"); // which scans' rules are tested
    QTest::addColumn<QString>("matched");

    // `uses` is a bit mask; the rows pass presence, opening, both, or 0.
    const int presence = UsbRule::Presence;
    const int open = UsbRule::Opening;
    const int all = UsbRule::Presence | UsbRule::Opening;
    QTest::newRow("presence takes 3505 by R2") << Iface3505 << presence << "R2";
    QTest::newRow("open takes 3505 by R3") << Iface3505 << open << "R3";
    // Both R2 and R3 hold for this path with both scans asked, and R2 is returned, so `matchPath`
    // gives the first rule in its order that holds for any requested scan.
    QTest::newRow("R2 before R3 when both hold") << Iface3505 << all << "R2";
    QTest::newRow("R1 first") << At19d1 << all << "R1";
    QTest::newRow("R1 for presence") << At19d1 << presence << "R1";
    QTest::newRow("R1 for opening") << At19d1 << open << "R1";
    // With no scan bit set no rule is tried, so even the R1 path yields no match.
    QTest::newRow("no scan") << At19d1 << 0 << "";
    QTest::newRow("no match") << Diag19d1 << all << "";
}

void TestPortRules::ruleOrder()
{
    QFETCH(QString, path);
    QFETCH(int, uses);
    QFETCH(QString, matched);
    QCOMPARE(nameOf(PortRules::matchPath(path, uses)), matched);
}

void TestPortRules::portName_data()
{
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<QString>("portName");

    QTest::newRow("COM7") << QStringLiteral("LTE Module AT Port (COM7)") << QStringLiteral("COM7");
    QTest::newRow("two digits") << QStringLiteral("USB Serial Port (COM12)")
                                << QStringLiteral("COM12");
    QTest::newRow("no bracket") << QStringLiteral("LTE Module AT Port") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("empty brackets") << QStringLiteral("Port ()") << QString();
    // Without a closing bracket, the name runs from the bracket to the end of the text.
    QTest::newRow("unclosed") << QStringLiteral("Port (COM3") << QStringLiteral("COM3");
    // The name is taken after the last opening bracket, so `(R)` inside the description is
    // skipped.
    QTest::newRow("brackets in the description")
        << QStringLiteral("Intel(R) Active Management Technology - SOL (COM3)")
        << QStringLiteral("COM3");
    QTest::newRow("text after the port")
        << QStringLiteral("Modem (COM9) x") << QStringLiteral("COM9");
    QTest::newRow("Linux node") << QStringLiteral("LTE Module (/dev/ttyUSB2)")
                                << QStringLiteral("/dev/ttyUSB2");
    QTest::newRow("only an opening bracket") << QStringLiteral("(") << QString();
    // The last opening bracket is the final character, so nothing follows it and the result is
    // empty.
    QTest::newRow("reversed brackets") << QStringLiteral(")(") << QString();
    QTest::newRow("wide characters") << QStringLiteral("串口设备 (COM5)") << QStringLiteral("COM5");
}

void TestPortRules::portName()
{
    QFETCH(QString, friendlyName);
    QFETCH(QString, portName);
    const QString name = PortRules::portNameFromFriendlyName(friendlyName);
    QCOMPARE(name, portName);
    // Also checked apart, as the empty rows expect an empty name and `QCOMPARE` alone could hide a
    // null versus empty mismatch.
    QCOMPARE(name.isEmpty(), portName.isEmpty());
}

void TestPortRules::identityRules_data()
{
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("rule"); // the rule that holds, empty for none

    const QString yuga = QStringLiteral("YUGA LTE USB Modem");
    // U1 holds on ids 0x1F00 and 0x2012 alone; row 172 shows it wins even over the U3 description.
    QTest::newRow("U1, any description") << 0x1F00 << 0x2012 << QStringLiteral("whatever") << "U1";
    QTest::newRow("U1, no description") << 0x1F00 << 0x2012 << QString() << "U1";
    QTest::newRow("U1 ids with the U3 description") << 0x1F00 << 0x2012 << yuga << "U1";
    QTest::newRow("U2") << 0x2C7C << 0x6001 << QStringLiteral("LTE Module MI05") << "U2";
    QTest::newRow("U2, MI05 inside") << 0x2C7C << 0x6001 << QStringLiteral("xMI05x") << "U2";
    // U2 needs its ids plus `MI05` as a case-sensitive substring anywhere in the description.
    QTest::newRow("U2, lower case mi05") << 0x2C7C << 0x6001 << QStringLiteral("mi05") << "";
    QTest::newRow("U2 ids without MI05") << 0x2C7C << 0x6001 << QStringLiteral("LTE Module") << "";
    QTest::newRow("U3") << 0x1286 << 0x4E3C << yuga << "U3";
    QTest::newRow("U3 in a longer description")
        << 0x1286 << 0x4E3C << QStringLiteral("The YUGA LTE USB Modem #2") << "U3";
    // U3's description must appear with exact case, though it may sit inside longer text.
    QTest::newRow("U3, other case")
        << 0x1286 << 0x4E3C << QStringLiteral("yuga lte usb modem") << "";
    QTest::newRow("U3 description on other ids") << 0x2C7C << 0x6001 << yuga << "";
    QTest::newRow("U3 description, no ids") << 0 << 0 << yuga << "";
    QTest::newRow("U1 vendor, other product") << 0x1F00 << 0x2013 << QString() << "";
    // The 19d1 module is matched only by the path rules, never by identity.
    QTest::newRow("4G module is no identity match") << 0x19D1 << 0x0001 << QString() << "";
}

void TestPortRules::identityRules()
{
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(QString, description);
    QFETCH(QString, rule);
    PortIdentity port;
    port.portName = QStringLiteral("COM4");
    port.vendorId = quint16(vendorId);
    port.productId = quint16(productId);
    port.description = description;
    QCOMPARE(nameOf(PortRules::matchIdentity(port)), rule);
}

void TestPortRules::fallbackFilter_data()
{
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("listed");

    // A port is dropped from the fallback list only when it has no USB ids at all, or exactly the
    // ids 0x19D1 and 0x0001; any partial match stays listed.
    QTest::newRow("no USB ids") << 0 << 0 << false;
    QTest::newRow("4G module interface") << 0x19D1 << 0x0001 << false;
    QTest::newRow("same vendor, other product") << 0x19D1 << 0x0002 << true;
    QTest::newRow("same product, other vendor") << 0x3505 << 0x0001 << true;
    QTest::newRow("vendor only") << 0x1234 << 0 << true;
    QTest::newRow("product only") << 0 << 0x0001 << true;
    // Ports the identity rules claim, like U1's ids, are still listed.
    QTest::newRow("WiFi bridge") << 0x1F00 << 0x2012 << true;
}

void TestPortRules::fallbackFilter()
{
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(bool, listed);
    PortIdentity port;
    port.vendorId = quint16(vendorId);
    port.productId = quint16(productId);
    QCOMPARE(PortRules::isFallbackListed(port), listed);
}

void TestPortRules::composedPathsMatchLikeWindows_data()
{
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<int>("interfaceNumber");
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("r1");
    QTest::addColumn<bool>("r2");
    QTest::addColumn<bool>("r3");

    // With the seed matching `At19d1`'s instance, interface 6 composes a path R1 accepts, as the
    // Windows path does.
    QTest::newRow("19d1 interface 6")
        << 0x19D1 << 0x0001 << 6 << 0x2c3d4e5fu << true << false << false;
    QTest::newRow("19d1 interface 2")
        << 0x19D1 << 0x0001 << 2 << 0x2c3d4e5fu << false << false << false;
    QTest::newRow("3505 interface 2") << 0x3505 << 0x0001 << 2 << 0u << false << true << true;
    QTest::newRow("3505 interface 0") << 0x3505 << 0x0001 << 0 << 0u << false << false << false;
    // A seed that prints as "0006..." or "0002..." must not pose as the
    // instance suffix of another interface.
    QTest::newRow("19d1 interface 0, seed 0006ffff")
        << 0x19D1 << 0x0001 << 0 << 0x0006ffffu << false << false << false;
    QTest::newRow("3505 interface 1, seed 00020000")
        << 0x3505 << 0x0001 << 1 << 0x00020000u << false << false << false;
    // Upper-case ids and an all-ones seed must still yield a lower-case path, which R1 accepts.
    QTest::newRow("upper hex ids are written lower case")
        << 0x19D1 << 0x0001 << 6 << 0xffffffffu << true << false << false;
}

void TestPortRules::composedPathsMatchLikeWindows()
{
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(int, interfaceNumber);
    QFETCH(uint, seed);
    QFETCH(bool, r1);
    QFETCH(bool, r2);
    QFETCH(bool, r3);
    const QString path =
        InterfacePath::compose(quint16(vendorId), quint16(productId), interfaceNumber, seed);
    // Required because the rules are case-sensitive (see the upper-case row in `pathRules_data`).
    QCOMPARE(path, path.toLower());
    // The composed path must end in the same interface suffix as the SetupAPI paths above.
    QVERIFY2(path.endsWith(QLatin1String("{86e0d1e0-8089-11d0-9ce4-08003e301f73}")),
             qPrintable(path));
    QCOMPARE(holds("R1", path), r1);
    QCOMPARE(holds("R2", path), r2);
    QCOMPARE(holds("R3", path), r3);
}

void TestPortRules::friendlyNameYieldsNode_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("node");

    // Each row checks that the composed friendly name gives back the node exactly. Because
    // extraction takes the last opening bracket, the node's bracket must come after any bracket in
    // the product.
    QTest::newRow("plain") << QStringLiteral("LTE Module") << QStringLiteral("/dev/ttyUSB2");
    QTest::newRow("brackets in the product")
        << QStringLiteral("USB2.0-Serial (CH340) (rev 2)") << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("unbalanced bracket")
        << QStringLiteral("Modem (") << QStringLiteral("/dev/ttyACM0");
    // An empty product still yields a name holding the node.
    QTest::newRow("no product") << QString() << QStringLiteral("/dev/ttyACM1");
}

void TestPortRules::friendlyNameYieldsNode()
{
    QFETCH(QString, product);
    QFETCH(QString, node);
    const QString name = InterfacePath::friendlyName(product, node);
    QCOMPARE(PortRules::portNameFromFriendlyName(name), node);
}

// Runs the tests with a non-GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestPortRules)
#include "tst_portrules.moc"
