// The HMAC primitives and the seven connection-parameter schemes.
#include "expectedblocks.h"
#include "hmac.h"
#include "mqttparameters.h"
#include "mqttschemes.h"
#include "schemecatalog.h"

#include <QtTest>

using Fields = SchemeCatalog::Fields;
// Registers Fields with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Fields)

class TestFenwrightSchemes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hmacSha1Rfc2202_data();
    void hmacSha1Rfc2202();
    void hmacSha256Rfc4231_data();
    void hmacSha256Rfc4231();
    void scheme_data();
    void scheme();
    void blankField_data();
    void blankField();
    // Feeds extreme values into every field of every scheme and requires each one to still produce
    // a block.
    void hostileInputStillYieldsNineLines();
    // Checks that looking up each catalog entry by its name returns that same entry.
    void everySchemeFoundByItsName();
};

namespace {

// Takes the byte first and the count second, the reverse of QByteArray's own constructor, so rows
// read as "byte 0x0b, 20 times".
QByteArray repeated(char byte, int count)
{
    return QByteArray(count, byte);
}

// Builds the 25-byte key 0x01, 0x02, … 0x19 that test case 4 of both RFCs uses.
QByteArray rfcKey4()
{
    QByteArray key;
    for (int i = 1; i <= 25; ++i)
        key.append(char(i));
    return key;
}

// One device per scheme that generates; blanking a field is tested from here.
struct FullRow
{
    // The scheme's catalog name, as passed to SchemeCatalog::find.
    const char *scheme;
    // Every field the scheme knows, each with a non-empty value, optional ones included.
    Fields fields;
    // Fields whose blanking must make generate fail; every field not listed here counts as
    // optional.
    QStringList required; // written out here, not taken from the catalog
};

// Because the required lists are written out by hand, a catalog change that makes a field optional
// or required is caught by blankField.
QVector<FullRow> fullRows()
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    return {
        {"aliyun",
         {{s("product-key"), s("a1B2c3")},
          {s("device-name"), s("dev01")},
          {s("device-secret"), s("Q1l1D9j4D9l8R2h6R9k7")},
          {s("domain"), s("mqtt.example.net")}},
         {s("product-key"), s("device-name"), s("device-secret")}},
        {"payment",
         {{s("product-key"), s("k0PaY7xQ")},
          {s("device-name"), s("SPK000123")},
          {s("device-secret"), s("9ff3bcff2243182040e21a35f4d81590")}},
         {s("product-key"), s("device-name"), s("device-secret")}},
        {"bank",
         {{s("product-key"), s("bNk42")},
          {s("device-name"), s("BANK-7")},
          {s("device-secret"), s("zz-Top_secret")}},
         {s("product-key"), s("device-name"), s("device-secret")}},
        {"tencent",
         {{s("product-id"), s("ABCDEF1234")},
          {s("device-name"), s("speaker01")},
          {s("device-secret"), s("MTIyGQE0Poa6CABtP5OiKc==")}},
         {s("product-id"), s("device-name"), s("device-secret")}},
        {"selfhosted",
         {{s("server"), s("1883,broker.example.com")},
          {s("topic"), s("<b>x</b>&lt;")},
          {s("username"), s("u&v")},
          {s("password"), s("p<i>")}},
         {s("server"), s("topic")}},
        {"mq",
         {{s("instance-id"), s("post-cn-abc123")},
          {s("client-id"), s("GID_speaker@@@SN0001")},
          {s("access-key-id"), s("LTAI4Fabcdef")},
          {s("access-key-secret"), s("AkSecret0123456789")},
          {s("topic"), s("speaker/notify")}},
         {s("instance-id"), s("client-id"), s("access-key-id"), s("access-key-secret"),
          s("topic")}},
        {"huawei",
         {{s("server"), s("1883,iot.example.com")},
          {s("device-id"), s("5f1a_SN0001")},
          {s("secret"), s("pa55word")}},
         {s("server"), s("device-id"), s("secret")}},
    };
}

} // namespace

void TestFenwrightSchemes::initTestCase()
{
    // The schemes' server and secret diagnostics would bury the results.
    QLoggingCategory::setFilterRules(
        QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
}

// RFC 2202, section 3: all seven cases; 6 and 7 use an 80-byte key, which
// must be hashed first.
void TestFenwrightSchemes::hmacSha1Rfc2202_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digest");

    // A 20-byte key, shorter than the 64-byte block, so it is zero-padded rather than hashed.
    QTest::newRow("1") << repeated('\x0b', 20) << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    // A 4-byte key with ASCII data, covering a key far shorter than the digest.
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << repeated('\xaa', 20) << repeated('\xdd', 50)
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << rfcKey4() << repeated('\xcd', 50)
                       << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << repeated('\x0c', 20) << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    QTest::newRow("6 long key") << repeated('\xaa', 80)
                                << QByteArray(
                                       "Test Using Larger Than Block-Size Key - Hash Key First")
                                << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7 long key and data")
        << repeated('\xaa', 80)
        << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
        << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

void TestFenwrightSchemes::hmacSha1Rfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, digest);
    // toHex() gives lowercase digits, which matches the lowercase digests in the rows.
    QCOMPARE(hmacSha1(key, data).toHex(), digest);
}

// RFC 4231, section 4: all seven cases; case 5 publishes only the first 128
// bits, cases 6 and 7 use a 131-byte key.
void TestFenwrightSchemes::hmacSha256Rfc4231_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digest");

    QTest::newRow("1") << repeated('\x0b', 20) << QByteArray("Hi There")
                       << QByteArray(
                              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray(
                              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("3") << repeated('\xaa', 20) << repeated('\xdd', 50)
                       << QByteArray(
                              "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::newRow("4") << rfcKey4() << repeated('\xcd', 50)
                       << QByteArray(
                              "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    // Only 32 hex digits are given, which is 128 bits; the comparison below trims the computed
    // digest to that length.
    QTest::newRow("5 truncated") << repeated('\x0c', 20) << QByteArray("Test With Truncation")
                                 << QByteArray("a3b6167473100ee06e0c796c2955552b");
    QTest::newRow("6 long key")
        << repeated('\xaa', 131)
        << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("7 long key and data")
        << repeated('\xaa', 131)
        << QByteArray(
               "This is a test using a larger than block-size key and a larger than block-size "
               "data. The key needs to be hashed before being used by the HMAC algorithm.")
        << QByteArray("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void TestFenwrightSchemes::hmacSha256Rfc4231()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, digest);
    // The full SHA-256 MAC is always 32 bytes, including the truncated case.
    const QByteArray mac = hmacSha256(key, data);
    QCOMPARE(mac.size(), 32);
    // Compares as many hex digits as the row supplies: 64 for most cases, 32 for case 5.
    QCOMPARE(mac.toHex().left(digest.size()), digest);
}

// Each scheme through its catalog entry, so the field names that scripts use
// are checked along with the derivation. Expected blocks: make_expected.py.
void TestFenwrightSchemes::scheme_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QStringList>("expected");

    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // A row name missing from the map gives an empty list, which the size check in scheme() then
    // rejects.
    const QMap<QString, QStringList> blocks = expectedBlocks();
    // The row name also serves as the key of its expected block, so every name must match
    // make_expected.py.
    const auto row = [&](const char *name, const char *scheme, const Fields &fields) {
        QTest::newRow(name) << s(scheme) << fields << blocks.value(s(name));
    };
    const Fields workedExample = {{s("product-key"), s("a1B2c3")},
                                  {s("device-name"), s("dev01")},
                                  {s("device-secret"), s("Q1l1D9j4D9l8R2h6R9k7")}};

    row("aliyun worked example", "aliyun", workedExample);
    // The worked example plus a domain: the same device must yield a different block once its own
    // domain is set.
    Fields ownDomain = workedExample;
    ownDomain.insert(s("domain"), s("mqtt.example.net"));
    row("aliyun own domain", "aliyun", ownDomain);
    row("payment", "payment",
        {{s("product-key"), s("k0PaY7xQ")},
         {s("device-name"), s("SPK000123")},
         {s("device-secret"), s("9ff3bcff2243182040e21a35f4d81590")}});
    // The payment tab takes any text; what Latin-1 cannot hold is hashed as '?'.
    row("payment non-latin1 secret", "payment",
        {{s("product-key"), s("k0PaY7xQ")},
         {s("device-name"), s("SPK000123")},
         {s("device-secret"), s("秘密ab")}});
    row("bank", "bank",
        {{s("product-key"), s("bNk42")},
         {s("device-name"), s("BANK-7")},
         {s("device-secret"), s("zz-Top_secret")}});
    row("tencent", "tencent",
        {{s("product-id"), s("ABCDEF1234")},
         {s("device-name"), s("speaker01")},
         {s("device-secret"), s("MTIyGQE0Poa6CABtP5OiKc==")}});
    // Lenient Base64: characters outside the alphabet are skipped, a trailing
    // partial byte is dropped, and a secret with no Base64 at all signs with
    // an empty key.
    row("tencent junk in secret", "tencent",
        {{s("product-id"), s("ABCDEF1234")},
         {s("device-name"), s("speaker01")},
         {s("device-secret"), s("MTIz!NDU2-Nzg5.MGFi_Y2Rl,Zg==")}});
    // "QUJDRA" is six Base64 characters, 36 bits, so the 4 bits left over after four whole bytes
    // are dropped.
    row("tencent partial secret", "tencent",
        {{s("product-id"), s("P1")},
         {s("device-name"), s("d")},
         {s("device-secret"), s("QUJDRA")}});
    // No character here belongs to the Base64 alphabet, so the key becomes empty.
    row("tencent secret not base64", "tencent",
        {{s("product-id"), s("P1")}, {s("device-name"), s("d")}, {s("device-secret"), s("!!!!")}});
    row("selfhosted", "selfhosted",
        {{s("server"), s("1883,192.168.1.10")}, {s("topic"), s("spk/0001")}});
    row("selfhosted markup", "selfhosted",
        {{s("server"), s("1883,broker.example.com")},
         {s("topic"), s("<b>x</b>&lt;")},
         {s("username"), s("u&v")},
         {s("password"), s("p<i>")}});
    row("mq", "mq",
        {{s("instance-id"), s("post-cn-abc123")},
         {s("client-id"), s("GID_speaker@@@SN0001")},
         {s("access-key-id"), s("LTAI4Fabcdef")},
         {s("access-key-secret"), s("AkSecret0123456789")},
         {s("topic"), s("speaker/notify")}});
    row("huawei", "huawei",
        {{s("server"), s("1883,iot.example.com")},
         {s("device-id"), s("5f1a_SN0001")},
         {s("secret"), s("pa55word")}});
}

void TestFenwrightSchemes::scheme()
{
    QFETCH(QString, scheme);
    QFETCH(Fields, fields);
    QFETCH(QStringList, expected);
    // Guards against a misspelt block key, which would otherwise compare against an empty list.
    QCOMPARE(expected.size(), 9);

    // The scheme is found by its name, which also checks the name that scripts use.
    const SchemeCatalog::Scheme *entry = SchemeCatalog::find(scheme);
    QVERIFY(entry);
    MqttParameters parameters;
    // generate reports success and fills the caller's parameters; lines() then renders them as the
    // nine-line block.
    QVERIFY(entry->generate(fields, &parameters));
    QCOMPARE(parameters.lines(), expected);
}

// Every field of every scheme blanked in turn: a required one stops the
// scheme and leaves the caller's parameters alone, an optional one does not.
void TestFenwrightSchemes::blankField_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<bool>("generates");

    // Produces one row per field per scheme, for example "aliyun without domain".
    for (const FullRow &full : fullRows()) {
        for (auto it = full.fields.cbegin(); it != full.fields.cend(); ++it) {
            Fields fields = full.fields;
            // The value is cleared but its key is kept, the same as an empty field in the window
            // or an empty value on the command line.
            fields[it.key()].clear();
            const QByteArray name = QByteArray(full.scheme) + " without " + it.key().toUtf8();
            QTest::newRow(name.constData())
                << QString::fromLatin1(full.scheme) << fields << !full.required.contains(it.key());
        }
    }
}

void TestFenwrightSchemes::blankField()
{
    QFETCH(QString, scheme);
    QFETCH(Fields, fields);
    QFETCH(bool, generates);

    const SchemeCatalog::Scheme *entry = SchemeCatalog::find(scheme);
    QVERIFY(entry);
    MqttParameters parameters;
    // A sentinel value: if a refused generate wrote anything into the caller's parameters, it
    // would show here.
    parameters.server = QStringLiteral("untouched");
    QCOMPARE(entry->generate(fields, &parameters), generates);
    if (generates)
        QCOMPARE(parameters.lines().size(), 9);
    else
        QCOMPARE(parameters.server, QStringLiteral("untouched"));
    // missingFields must agree with generate: it is empty exactly when generation succeeds.
    QCOMPARE(SchemeCatalog::missingFields(*entry, fields).isEmpty(), generates);
}

// Input that only has to be survived: oversized, non-Latin-1, NUL, padding.
void TestFenwrightSchemes::hostileInputStillYieldsNineLines()
{
    // 4096 characters, CJK text with an emoji outside the BMP, an embedded NUL kept by the
    // explicit length 3, padding only, and format placeholders mixed with markup.
    const QStringList values = {
        QString(4096, QLatin1Char('k')), QString::fromUtf8("设备密钥😀"),
        QString::fromLatin1("a\0b", 3),  QStringLiteral("===="),
        QStringLiteral("%1%2<&>"),
    };
    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes()) {
        for (const QString &value : values) {
            Fields fields;
            // Every field of the scheme gets the same value, optional fields included.
            for (const SchemeCatalog::Field &field : scheme.fields)
                fields.insert(field.name, value);
            MqttParameters parameters;
            // Only success and the line count are checked; the content of the lines is not.
            QVERIFY2(scheme.generate(fields, &parameters), qPrintable(scheme.name));
            QCOMPARE(parameters.lines().size(), 9);
        }
    }
}

// Scripts, batch mode and the window pick a scheme by its name: no two rows
// may share one, or the second could never be chosen.
void TestFenwrightSchemes::everySchemeFoundByItsName()
{
    // Comparing addresses catches two entries that share a name: find then returns the earlier
    // one, so the later entry fails here.
    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes())
        QCOMPARE(SchemeCatalog::find(scheme.name), &scheme);
}

QTEST_GUILESS_MAIN(TestFenwrightSchemes)
#include "tst_fenwright_schemes.moc"
