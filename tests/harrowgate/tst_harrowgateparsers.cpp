// The configurator's plain protocol code: the set command with its check
// code, the values it refuses, the read-back and identity parsers and the
// first step of the reply dispatcher.
#include "profilerows.h"

#include "atreply.h"
#include "commandvalue.h"
#include "moduleidentity.h"
#include "mqttreadback.h"
#include "mqttsetcommand.h"
#include "replydispatch.h"

#include <QtTest>

// addColumn and QFETCH need a registered metatype for each column type, so these enums must be
// declared before any data slot uses them.
Q_DECLARE_METATYPE(ReplyDispatch::Verdict)
Q_DECLARE_METATYPE(CommandValue::Flaw)

Q_DECLARE_METATYPE(ReplyForm)

class TestHarrowgateParsers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls each _data slot first to build the rows, then runs the slot of the same name
    // once per row.
    void setCommand_data();
    void setCommand();
    void refusedValues_data();
    void refusedValues();
    void commandValue_data();
    void commandValue();
    void readBack_data();
    void readBack();
    void moduleInfo_data();
    void moduleInfo();
    void wifiMac_data();
    void wifiMac();
    void verdict_data();
    void verdict();
};

void TestHarrowgateParsers::setCommand_data()
{
    QTest::addColumn<MqttProfile>("profile");
    QTest::addColumn<QByteArray>("command");
    // Each ProfileRow becomes one data row named by row.name, so a row added to profileRows is
    // tested here without further edits.
    for (const ProfileRow &row : profileRows())
        QTest::newRow(row.name) << row.profile << row.command;
}

void TestHarrowgateParsers::setCommand()
{
    QFETCH(MqttProfile, profile);
    QFETCH(QByteArray, command);
    // A valid profile must build byte for byte into the expected command, check code and trailing
    // line feed included.
    QCOMPARE(MqttSetCommand::build(profile), command);
    // An empty status means problem() found nothing to refuse; each row in profileRows is expected
    // to pass.
    QCOMPARE(MqttSetCommand::problem(profile), QString());
}

// Each row changes one field of the typical profile and gives the exact status text problem() must
// return for it.
void TestHarrowgateParsers::refusedValues_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("status");

    // Suffix added to the field label when a value holds a separator, a line break or a NUL;
    // values the line cannot carry get a different suffix further down.
    const QString bad = QString::fromUtf8("含有非法字符");
    const struct
    {
        MqttProfile::Field field;
        const char *value;
    } rows[] = {
        {MqttProfile::Server, "1883,a<+>b"}, {MqttProfile::UserName, "u<+>"},
        {MqttProfile::Password, "<+>p"},     {MqttProfile::ClientId, "c\n"},
        {MqttProfile::SubTopic, "s\r\nx"},   {MqttProfile::PubTopic, "p\r"},
        {MqttProfile::KeepAlive, "6\n0"},    {MqttProfile::CleanSession, "<+>"},
        {MqttProfile::ProtocolType, "\n"},
    };
    // The row name percent-encodes the value so separators and control characters stay readable in
    // test output; the field goes in as int and is turned back with MqttProfile::Field(field) in
    // refusedValues.
    for (const auto &r : rows) {
        QTest::addRow("%s %s", qPrintable(MqttProfile::label(r.field)),
                      QByteArray(r.value).toPercentEncoding().constData())
            << int(r.field) << QString::fromLatin1(r.value) << MqttProfile::label(r.field) + bad;
    }
    // The explicit length of 3 keeps the embedded NUL inside the QString instead of ending the
    // literal there.
    QTest::newRow("NUL in the password")
        << int(MqttProfile::Password) << QString::fromLatin1("p\0w", 3)
        << MqttProfile::label(MqttProfile::Password) + bad;
    // Values the line cannot carry: their own text, naming the field.
    const QString uncarried = QString::fromUtf8("含有无法发送的字符");
    // Non-ASCII text passes the separator, line-break and NUL checks but is still refused, with
    // the second suffix.
    QTest::newRow("Chinese in the subscribe topic")
        << int(MqttProfile::SubTopic) << QString::fromUtf8("/s/中文")
        << MqttProfile::label(MqttProfile::SubTopic) + uncarried;
    QTest::newRow("Latin-1 in the password")
        << int(MqttProfile::Password) << QString::fromUtf8("p\xC3\xA9")
        << MqttProfile::label(MqttProfile::Password) + uncarried;
    // TAB is ASCII but not printable, so it counts as uncarried, just as in the commandValue rows.
    QTest::newRow("TAB in the client id") << int(MqttProfile::ClientId) << QStringLiteral("c\t1")
                                          << MqttProfile::label(MqttProfile::ClientId) + uncarried;
    // A server without a comma gets a status of its own instead of the field label plus a suffix.
    QTest::newRow("server without comma")
        << int(MqttProfile::Server) << QStringLiteral("broker.example.com")
        << QString::fromUtf8("Server格式错误，应为\"端口,地址\"");
}

// Only the status text is checked; build() is never called on a refused profile here.
void TestHarrowgateParsers::refusedValues()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, status);
    // Starting from the typical row leaves every other field valid, so the status can only come
    // from the changed field.
    MqttProfile profile = profileRows().first().profile;
    profile.setValue(MqttProfile::Field(field), value);
    QCOMPARE(MqttSetCommand::problem(profile), status);
}

// Among separator, line break and NUL, the one that occurs first in the value decides the flaw.
// Uncarried is reported only when none of those three occurs, as the rows with Chinese before a
// separator or before a line break show.
void TestHarrowgateParsers::commandValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<CommandValue::Flaw>("flaw");
    using F = CommandValue::Flaw;
    QTest::newRow("empty") << "" << F::None;
    QTest::newRow("markup, no separator") << "<i>&<+x<>+>" << F::None;
    // A partial "<+" at the end is not a separator; only the full three characters count.
    QTest::newRow("separator cut at the end") << "abc<+" << F::None;
    QTest::newRow("separator") << "a<+>b" << F::Separator;
    // The first '<' does not start a match that hides the second, so the separator beginning at
    // index 1 is still found.
    QTest::newRow("separator after a lone <") << "<<+>" << F::Separator;
    QTest::newRow("separator at the end") << "ab<+>" << F::Separator;
    QTest::newRow("line feed") << "a\nb" << F::LineBreak;
    QTest::newRow("carriage return") << "\r" << F::LineBreak;
    QTest::newRow("line break first") << "a\n<+>" << F::LineBreak;
    QTest::newRow("separator first") << "<+>\r\n" << F::Separator;
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("设备<+>号") << F::Separator;
    QTest::newRow("NUL") << QString::fromLatin1("ab\0c", 4) << F::Nul;
    QTest::newRow("NUL alone") << QString(1, QChar(0)) << F::Nul;
    QTest::newRow("NUL after a separator") << QString::fromLatin1("<+>\0", 4) << F::Separator;
    // A 100000-character value checks that length alone is not a flaw.
    QTest::newRow("long clean value") << QString(100000, QLatin1Char('x')) << F::None;
    // Printable ASCII only: anything else would reach the speaker as "?".
    QTest::newRow("blank to tilde") << QStringLiteral(" !/09:@AZ[`az{~") << F::None;
    QTest::newRow("Latin-1") << QString::fromUtf8("p\xC3\xA9") << F::Uncarried;
    QTest::newRow("Chinese") << QString::fromUtf8("/s/中文") << F::Uncarried;
    QTest::newRow("TAB") << QStringLiteral("a\tb") << F::Uncarried;
    QTest::newRow("DEL") << QStringLiteral("a\x7F") << F::Uncarried;
    QTest::newRow("control character") << QStringLiteral("\x1B[0m") << F::Uncarried;
    QTest::newRow("replacement character")
        << QString(1, QChar::ReplacementCharacter) << F::Uncarried;
    QTest::newRow("line break after Chinese") << QString::fromUtf8("中\n") << F::LineBreak;
    // The only uncarried character sits at index 5000, so the scan must reach the end of a long
    // value to report it.
    QTest::newRow("Chinese in a long value")
        << QString(5000, QLatin1Char('x')) + QString::fromUtf8("中") << F::Uncarried;
}

// The one test of "would this value break the command", shared by the
// configurator's set and the generator's database rows.
void TestHarrowgateParsers::commandValue()
{
    QFETCH(QString, value);
    QFETCH(CommandValue::Flaw, flaw);
    QCOMPARE(CommandValue::flaw(value), flaw);
    // breaksCommand must agree with flaw(): true exactly when the flaw is not None, Uncarried
    // included.
    QCOMPARE(CommandValue::breaksCommand(value), flaw != CommandValue::Flaw::None);
}

// Each row pairs a +ok= reply with the profile the read-back should rebuild, including how the
// ninth field sets cleanSession and encrypted.
void TestHarrowgateParsers::readBack_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<MqttProfile>("profile");

    // The read-back mirrors the set mapping: 5 becomes clean session 1 with encrypted set and 4
    // becomes 0 with encrypted set, while 1 and non-numeric text are kept as they are with
    // encrypted cleared.
    QTest::newRow("ninth field 5")
        << QByteArray("+ok=1883<+>host<+>u<+>p<+>c<+>s<+>t<+>60<+>5<+>2\r\n\r\n")
        << makeProfile("1883,host", "u", "p", "c", "s", "t", "60", "1", "2", true);
    QTest::newRow("ninth field 1")
        << QByteArray("+ok=1883<+>host<+>u<+>p<+>c<+>s<+>t<+>60<+>1<+>2\r\n\r\n")
        << makeProfile("1883,host", "u", "p", "c", "s", "t", "60", "1", "2", false);
    QTest::newRow("ninth field 4")
        << QByteArray("+ok=1883<+>host<+>u<+>p<+>c<+>s<+>t<+>60<+>4<+>2\r\n\r\n")
        << makeProfile("1883,host", "u", "p", "c", "s", "t", "60", "0", "2", true);
    QTest::newRow("ninth field not a number kept as received")
        << QByteArray("+ok=1883<+>host<+>u<+>p<+>c<+>s<+>t<+>60<+>x<+>2\r\n\r\n")
        << makeProfile("1883,host", "u", "p", "c", "s", "t", "60", "x", "2", false);
    QTest::newRow("check code after the tenth ignored")
        << QByteArray("+ok=1883<+>host<+>u<+>p<+>c<+>s<+>t<+>60<+>0<+>2<+>15183\r\n\r\n")
        << makeProfile("1883,host", "u", "p", "c", "s", "t", "60", "0", "2", false);
    // Missing trailing fields come back empty instead of failing the parse; the first two fields
    // are joined with a comma into server.
    QTest::newRow("fewer fields than ten")
        << QByteArray("+ok=1883<+>host<+>u\r\n\r\n")
        << makeProfile("1883,host", "u", "", "", "", "", "", "", "", false);
    // With no +ok= there are no fields, yet server is still the join of two empty parts, a lone
    // comma.
    QTest::newRow("+ok without +ok=")
        << QByteArray("+ok\r\n\r\n") << makeProfile(",", "", "", "", "", "", "", "", "", false);
    QTest::newRow("empty profile") << QByteArray("+ok=<+><+><+><+><+><+><+><+><+>\r\n\r\n")
                                   << makeProfile(",", "", "", "", "", "", "", "", "", false);
    // The length of 21 keeps the NUL and the bytes after it in the array; parsing stops at the
    // NUL, so password and every later field come back empty.
    QTest::newRow("cut at NUL") << QByteArray("+ok=1883<+>h<+>u\0<+>p", 21)
                                << makeProfile("1883,h", "u", "", "", "", "", "", "", "", false);
    // Commas, markup and quotes inside a later field come back unchanged; only the separator
    // splits fields.
    QTest::newRow("password as the device returned it")
        << QByteArray("+ok=1<+>h<+>u<+>a,b<&>\"<+>c<+>s<+>t<+>60<+>0<+>0\r\n\r\n")
        << makeProfile("1,h", "u", "a,b<&>\"", "c", "s", "t", "60", "0", "0", false);
    // A +ok= inside a value does not restart the parse; only the leading one marks where the
    // fields begin.
    QTest::newRow("+ok= inside a value")
        << QByteArray("+ok=1<+>h<+>+ok=<+>Zm9v+ok=<+>c<+>s<+>t<+>60<+>0<+>0\r\n\r\n")
        << makeProfile("1,h", "+ok=", "Zm9v+ok=", "c", "s", "t", "60", "0", "0", false);
    // The second reply after the first blank line is ignored, so its fields do not overwrite the
    // first reply's.
    QTest::newRow("a second reply after the end")
        << QByteArray("+ok=1<+>h<+>u<+>p<+>c<+>s<+>t<+>60<+>0<+>0\r\n\r\n+ok=9<+>x\r\n\r\n")
        << makeProfile("1,h", "u", "p", "c", "s", "t", "60", "0", "0", false);
}

void TestHarrowgateParsers::readBack()
{
    QFETCH(QByteArray, reply);
    QFETCH(MqttProfile, profile);
    // The raw bytes are wrapped in AtReply before parsing, the same wrapper the identity parsers
    // and the dispatcher take.
    const MqttProfile parsed = MqttReadBack::profile(AtReply(reply));
    // Comparing through value() field by field makes a failure name the field index; encrypted is
    // checked separately below.
    for (int i = 0; i < MqttProfile::FieldCount; ++i)
        QCOMPARE(parsed.value(MqttProfile::Field(i)), profile.value(MqttProfile::Field(i)));
    QCOMPARE(parsed.encrypted, profile.encrypted);
}

// After +ok= the info reply is comma-separated: a leading serial, then the IMEI, ICCID and IMSI
// columns.
void TestHarrowgateParsers::moduleInfo_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<QString>("imsi");
    QTest::addColumn<bool>("complete");

    QTest::newRow("complete")
        << QByteArray("+ok=SN1,866580896712345,89860321245678901234,460011234567890\r\n\r\n")
        << "866580896712345"
        << "89860321245678901234"
        << "460011234567890" << true;
    // An empty IMSI leaves the identity incomplete even though the IMEI and ICCID were parsed.
    QTest::newRow("empty fourth field")
        << QByteArray("+ok=SN1,866580896712345,89860321245678901234,\r\n\r\n") << "866580896712345"
        << "89860321245678901234"
        << "" << false;
    // With only the serial and one more value, the IMEI column expects the trailing line breaks to
    // stay attached to that value.
    QTest::newRow("IMEI only") << QByteArray("+ok=SN1,866580896712345\r\n\r\n")
                               << "866580896712345\r\n\r\n"
                               << ""
                               << "" << false;
    QTest::newRow("+ok without +ok=") << QByteArray("+ok\r\n\r\n") << ""
                                      << ""
                                      << "" << false;
    // Fields after the fourth are ignored, and the identity still counts as complete.
    QTest::newRow("more fields after the IMSI") << QByteArray("+ok=SN1,1,2,3,4\r\n\r\n") << "1"
                                                << "2"
                                                << "3" << true;
}

void TestHarrowgateParsers::moduleInfo()
{
    QFETCH(QByteArray, reply);
    const ModuleIdentity id = ModuleIdentity::fromInfoReply(AtReply(reply));
    QTEST(id.imeiOrMac, "imei");
    QTEST(id.iccid, "iccid");
    QTEST(id.imsi, "imsi");
    // lteComplete is expected to be true only in rows where the IMEI, ICCID and IMSI are all
    // non-empty.
    QTEST(id.lteComplete(), "complete");
}

void TestHarrowgateParsers::wifiMac_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("mac");

    // The payload after +ok= becomes imeiOrMac without its line end.
    QTest::newRow("mac") << QByteArray("+ok=1C:2B:3A:4D:5E:6F\r\n\r\n") << "1C:2B:3A:4D:5E:6F";
    QTest::newRow("empty") << QByteArray("+ok=\r\n\r\n") << "";
    QTest::newRow("+ok without +ok=") << QByteArray("+ok\r\n") << "";
}

void TestHarrowgateParsers::wifiMac()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, mac);
    const ModuleIdentity id = ModuleIdentity::fromMacReply(AtReply(reply));
    QCOMPARE(id.imeiOrMac, mac);
    // wifiComplete follows whether a MAC was found, so both an empty payload and a bare +ok count
    // as incomplete.
    QCOMPARE(id.wifiComplete(), !mac.isEmpty());
}

// ReplyForm gives the answer the command expects: a bare status for a write and a +ok= payload for
// a read.
void TestHarrowgateParsers::verdict_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyForm>("form");
    QTest::addColumn<ReplyDispatch::Verdict>("verdict");

    using V = ReplyDispatch::Verdict;
    const ReplyForm write = ReplyForm::Status;
    const ReplyForm read = ReplyForm::Payload;
    QTest::newRow("+ok") << QByteArray("+ok\r\n\r\n") << write << V::Confirmed;
    QTest::newRow("+ok=") << QByteArray("+ok=x\r\n\r\n") << read << V::Confirmed;
    QTest::newRow("+ERR") << QByteArray("+ERR\r\n\r\n") << write << V::CommandError;
    QTest::newRow("+ERR to a read") << QByteArray("+ERR\r\n\r\n") << read << V::CommandError;
    // Any +ERR in the window wins over +ok, whichever comes first.
    QTest::newRow("+ERR before +ok") << QByteArray("+ERR\r\n+ok\r\n") << write << V::CommandError;
    QTest::newRow("+ok before +ERR") << QByteArray("+ok\r\n+ERR\r\n") << write << V::CommandError;
    QTest::newRow("silence") << QByteArray() << write << V::NoResponse;
    // The match is case-sensitive: a plain OK or an uppercase +OK counts as silence.
    QTest::newRow("OK only") << QByteArray("OK\r\n") << write << V::NoResponse;
    QTest::newRow("+OK is not +ok") << QByteArray("+OK\r\n") << write << V::NoResponse;
    // Bytes after a NUL are not examined: a +ok after one gives NoResponse, and a +ERR after one
    // cannot override the +ok before it.
    QTest::newRow("+ok after NUL") << QByteArray("\r\n\0+ok\r\n", 8) << write << V::NoResponse;
    QTest::newRow("+ERR after NUL") << QByteArray("+ok\0+ERR", 8) << write << V::Confirmed;
    // A late answer of the command before confirms nothing: a read's
    // payload in a write's window, a write's bare "+ok" in a read's.
    QTest::newRow("payload to a write")
        << QByteArray("+ok=<+>1883,mqtt<+>\r\n\r\n") << write << V::NoResponse;
    // A payload reply seen first makes the window count as no response, even though a bare +ok
    // follows it.
    QTest::newRow("payload and +ok to a write")
        << QByteArray("+ok=SN1\r\n\r\n+ok\r\n\r\n") << write << V::NoResponse;
    QTest::newRow("bare +ok to a read") << QByteArray("+ok\r\n\r\n") << read << V::NoResponse;
}

void TestHarrowgateParsers::verdict()
{
    QFETCH(QByteArray, reply);
    QFETCH(ReplyForm, form);
    // Only the verdict is checked, computed from the reply bytes and the expected form.
    QTEST(ReplyDispatch::verdict(AtReply(reply), form), "verdict");
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHarrowgateParsers)
#include "tst_harrowgateparsers.moc"
