// Reply framing and command building, without a port.
#include "atcommand.h"
#include "atreply.h"
#include "moduleidentity.h"
#include "utf8text.h"

#include <QtTest>

// QTest::addColumn and QFETCH need these enum types registered as metatypes; without these
// declarations the data tables that use InfoCut and Flaw do not compile.
Q_DECLARE_METATYPE(ModuleIdentity::InfoCut)
Q_DECLARE_METATYPE(ModuleIdentity::Flaw)

class TestAtReply : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in declaration order and calls each _data slot first to fill the
    // rows of the slot with the same name.
    void utf8Text_data();
    void utf8Text();
    void framing_data();
    void framing();
    void fields_data();
    void fields();
    void hostileInputDoesNotCrash_data();
    void hostileInputDoesNotCrash();
    void command_data();
    void command();
    void moduleIdentityCuts_data();
    void moduleIdentityCuts();
    void identityChecks_data();
    void identityChecks();
};

// Each row gives the raw bytes and what AtReply must make of them: the text, the ok and error
// flags, and the payload.
void TestAtReply::framing_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("err");
    QTest::addColumn<QString>("payload");

    // A bare "+ok" sets the ok flag but gives an empty payload: the payload only begins after
    // "+ok=", and it keeps every byte up to the end of the reply, line ends included.
    QTest::newRow("plain ok") << QByteArray("+ok\r\n\r\n") << QStringLiteral("+ok\r\n\r\n") << true
                              << false << QString();
    QTest::newRow("payload") << QByteArray("+ok=SMS99\r\n\r\n")
                             << QStringLiteral("+ok=SMS99\r\n\r\n") << true << false
                             << QStringLiteral("SMS99\r\n\r\n");
    // The marker is found anywhere in the text, so an echoed command in front of it does not hide
    // it; the payload is what follows "+ok=", here "A1\r\n".
    QTest::newRow("echo before ok")
        << QByteArray("AT+DEVSN\r\n+ok=A1\r\n") << QStringLiteral("AT+DEVSN\r\n+ok=A1\r\n") << true
        << false << QStringLiteral("A1\r\n");
    // The explicit length keeps the NUL in the byte array; the text stops at the first NUL, so the
    // "+ok" after it is never seen and the reply is neither ok nor error.
    QTest::newRow("nul cuts before ok") << QByteArray("\r\n\0+ok\r\n\r\n", 9)
                                        << QStringLiteral("\r\n") << false << false << QString();
    QTest::newRow("nul cuts payload") << QByteArray("+ok=AB\0CD", 9) << QStringLiteral("+ok=AB")
                                      << true << false << QStringLiteral("AB");
    // Matching is case-sensitive: only the lower-case "+ok" counts, so a plain "OK" or "+OK" line
    // leaves the flag false.
    QTest::newRow("capital OK is not ok")
        << QByteArray("OK\r\n") << QStringLiteral("OK\r\n") << false << false << QString();
    QTest::newRow("+OK is not ok") << QByteArray("+OK\r\n\r\n") << QStringLiteral("+OK\r\n\r\n")
                                   << false << false << QString();
    QTest::newRow("err") << QByteArray("+ERR\r\n\r\n") << QStringLiteral("+ERR\r\n\r\n") << false
                         << true << QString();
    // The ok and error flags are independent, so both can be set; with no "+ok=" there is still no
    // payload.
    QTest::newRow("err and ok") << QByteArray("+ERR+ok") << QStringLiteral("+ERR+ok") << true
                                << true << QString();
    // The payload runs from the first "+ok=" up to the next one, so "1,2+ok=3" yields "1,2" and
    // the "3" is not part of it.
    QTest::newRow("second +ok= ends payload")
        << QByteArray("+ok=1,2+ok=3") << QStringLiteral("+ok=1,2+ok=3") << true << false
        << QStringLiteral("1,2");
    // An empty reply, as after silence, gives empty text and payload and neither flag.
    QTest::newRow("empty") << QByteArray() << QString() << false << false << QString();
}

void TestAtReply::framing()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(bool, err);
    QFETCH(QString, payload);
    const AtReply reply(raw);
    QCOMPARE(reply.text(), text);
    QCOMPARE(reply.hasOk(), ok);
    QCOMPARE(reply.hasErr(), err);
    QCOMPARE(reply.payload(), payload);
}

void TestAtReply::fields_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("cutLast");
    QTest::addColumn<QStringList>("expected");

    // With cutLast the trailing "\r\n\r\n" comes off the last field only; without it the last
    // field carries the whole reply end.
    QTest::newRow("info, last cut") << QByteArray("+ok=SN1,8665,8986,4600\r\n\r\n") << true
                                    << QStringList{"SN1", "8665", "8986", "4600"};
    QTest::newRow("info, last kept") << QByteArray("+ok=SN1,8665,8986,4600\r\n\r\n") << false
                                     << QStringList{"SN1", "8665", "8986", "4600\r\n\r\n"};
    // The cut removes a blank-line ending only: a single "\r\n" after the last field stays on it.
    QTest::newRow("single line end stays") << QByteArray("+ok=SN1,8665,8986,4600\r\n") << true
                                           << QStringList{"SN1", "8665", "8986", "4600\r\n"};
    QTest::newRow("three fields") << QByteArray("+ok=SN1,8665,8986\r\n\r\n") << true
                                  << QStringList{"SN1", "8665", "8986"};
    // Without a payload the split still yields one empty field, so a caller gets a list with at
    // least one entry.
    QTest::newRow("no payload") << QByteArray("+ok\r\n\r\n") << true << QStringList{""};
    QTest::newRow("empty fields kept")
        << QByteArray("+ok=,,\r\n\r\n") << true << QStringList{"", "", ""};
}

void TestAtReply::fields()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, cutLast);
    QFETCH(QStringList, expected);
    const QStringList got = AtReply(raw).fields(QStringLiteral(","), cutLast);
    QCOMPARE(got, expected);
    // Fields the reply does not carry read as empty.
    QCOMPARE(AtReply::field(got, expected.size()), QString());
    // A negative index reads as empty too, as does one just past the end, so callers can ask for
    // any field without a bounds check of their own.
    QCOMPARE(AtReply::field(got, -1), QString());
}

void TestAtReply::hostileInputDoesNotCrash_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Each row only has to finish: the results are thrown away, and the only check is that the
    // field list is not empty.
    QTest::newRow("only separators") << QByteArray(",,,,,,+ok=,,,,+ok=+ok=");
    QTest::newRow("binary") << QByteArray::fromHex("00ff7f80c0e1fe0d0a0d0a");
    QTest::newRow("ok= at the very end") << QByteArray("garbage+ok=");
    // About a million commas after "+ok=" give over a million empty fields, a size test for the
    // split and for field lookups.
    QTest::newRow("huge") << QByteArray(1 << 20, ',').prepend("+ok=");
}

void TestAtReply::hostileInputDoesNotCrash()
{
    QFETCH(QByteArray, raw);
    const AtReply reply(raw);
    const QStringList list = reply.fields();
    QVERIFY(!list.isEmpty());
    AtReply::field(list, 3);
    reply.hasOk();
}

void TestAtReply::command_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("write number") << QStringLiteral("AT+DEVSN=%1\r\n") << QStringList{"SMS99231"}
                                  << QByteArray("AT+DEVSN=SMS99231\r\n");
    // A format with no placeholders and no values passes through byte for byte.
    QTest::newRow("fixed") << QStringLiteral("AT+INFO\n") << QStringList()
                           << QByteArray("AT+INFO\n");
    // Placeholders are filled in one pass: a value that itself holds "%2" goes out literally
    // instead of being replaced by the second value.
    QTest::newRow("value holding a placeholder")
        << QStringLiteral("AT+X=%1,%2\n") << QStringList{"%2", "b"} << QByteArray("AT+X=%2,b\n");
    // A character that Latin-1 cannot hold becomes a single "?" byte in the command.
    QTest::newRow("outside latin-1")
        << QStringLiteral("AT+X=%1\r\n") << QStringList{QString::fromUtf8("中")}
        << QByteArray("AT+X=?\r\n");
}

void TestAtReply::command()
{
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, bytes);
    QCOMPARE(buildAtCommand(format, values), bytes);
}

// One parser of the "AT+INFO" reply for every tool; each tool's cut of the
// last fields is a value of its own.
void TestAtReply::moduleIdentityCuts_data()
{
    using Cut = ModuleIdentity::InfoCut;
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("imei");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<QString>("imsi");

    const QByteArray plain("+ok=SN1,866580896712345,89860012345678901234,460011234567890\r\n\r\n");
    const QString imei = QStringLiteral("866580896712345");
    const QString iccid = QStringLiteral("89860012345678901234");
    const QString imsi = QStringLiteral("460011234567890");
    // On a clean reply LineEnd and ReplyEnd give the same fields; only None leaves the blank line
    // on the IMSI.
    QTest::newRow("line end, plain") << plain << Cut::LineEnd << "SN1" << imei << iccid << imsi;
    QTest::newRow("reply end, plain") << plain << Cut::ReplyEnd << "SN1" << imei << iccid << imsi;
    QTest::newRow("none keeps the end")
        << plain << Cut::None << "SN1" << imei << iccid << imsi + QStringLiteral("\r\n\r\n");

    // A trailer after one line end: the configurator stops at the line end,
    // the burner only at the blank line.
    const QByteArray trailer("+ok=SN1,1,2,460011234567890\r\nOK\r\n\r\n");
    // LineEnd ends the IMSI at its first "\r\n", dropping the "OK" trailer; ReplyEnd only strips
    // the final "\r\n\r\n", so the trailer stays inside the IMSI.
    QTest::newRow("line end, trailer") << trailer << Cut::LineEnd << "SN1"
                                       << "1"
                                       << "2"
                                       << "460011234567890";
    QTest::newRow("reply end, trailer") << trailer << Cut::ReplyEnd << "SN1"
                                        << "1"
                                        << "2"
                                        << "460011234567890\r\nOK";

    // Only the burner cuts a short reply's last field.
    const QByteArray imeiOnly("+ok=SN1,866580896712345\r\n\r\n");
    // With two fields, LineEnd leaves the blank line on the IMEI while ReplyEnd strips it from
    // whichever field comes last; fields the reply lacks read as empty.
    QTest::newRow("line end, IMEI only")
        << imeiOnly << Cut::LineEnd << "SN1" << imei + QStringLiteral("\r\n\r\n") << ""
        << "";
    QTest::newRow("reply end, IMEI only") << imeiOnly << Cut::ReplyEnd << "SN1" << imei << ""
                                          << "";

    // Without "+ok=" every field, device number included, comes out empty, and the same holds for
    // an empty reply.
    QTest::newRow("no payload") << QByteArray("+ok\r\n\r\n") << Cut::ReplyEnd << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("silence") << QByteArray() << Cut::LineEnd << ""
                             << ""
                             << ""
                             << "";
}

void TestAtReply::moduleIdentityCuts()
{
    QFETCH(QByteArray, reply);
    QFETCH(ModuleIdentity::InfoCut, cut);
    const ModuleIdentity id = ModuleIdentity::fromInfoReply(AtReply(reply), cut);
    // QTEST compares each member against the data column of the given name, so those columns need
    // no QFETCH of their own.
    QTEST(id.deviceNumber, "number");
    QTEST(id.imeiOrMac, "imei");
    QTEST(id.iccid, "iccid");
    QTEST(id.imsi, "imsi");
}

// Check digits computed independently (the Luhn sum in a few lines of
// Python); damaged forms as a bad line makes them.
void TestAtReply::identityChecks_data()
{
    using Flaw = ModuleIdentity::Flaw;
    QTest::addColumn<bool>("lte");
    QTest::addColumn<QString>("imeiOrMac");
    QTest::addColumn<QString>("iccid");
    QTest::addColumn<QString>("imsi");
    QTest::addColumn<Flaw>("flaw");

    const QString imei = QStringLiteral("866580896712340");
    const QString iccid = QStringLiteral("89860321245678901236");
    const QString imsi = QStringLiteral("460011234567890");
    // The good values carry valid check digits; each damaged row below changes a single field, so
    // the flaw it reports points at that field.
    QTest::newRow("4G, all good") << true << imei << iccid << imsi << Flaw::None;
    QTest::newRow("IMEI 490154203237518")
        << true << QStringLiteral("490154203237518") << iccid << imsi << Flaw::None;
    // Same digits as a good IMEI except the last, so only the check digit disagrees with the rest.
    QTest::newRow("IMEI check digit wrong")
        << true << QStringLiteral("866580896712345") << iccid << imsi << Flaw::Imei;
    // A body digit changes from 1 to 0 while the check digit stays, so the sum no longer matches.
    QTest::newRow("IMEI one digit changed")
        << true << QStringLiteral("866580896702340") << iccid << imsi << Flaw::Imei;
    // Fourteen digits are refused even though they are a good IMEI without its check digit.
    QTest::newRow("IMEI 14 digits")
        << true << QStringLiteral("86658089671234") << iccid << imsi << Flaw::Imei;
    // A non-digit in place of a digit makes the IMEI a flaw.
    QTest::newRow("IMEI with a damaged byte")
        << true << QStringLiteral("8665808%6712340") << iccid << imsi << Flaw::Imei;
    // A 19-digit ICCID is accepted as well as a 20-digit one, as long as its own check digit is
    // right.
    QTest::newRow("ICCID 19 digits")
        << true << imei << QStringLiteral("8986032124567890126") << imsi << Flaw::None;
    QTest::newRow("ICCID check digit wrong")
        << true << imei << QStringLiteral("89860321245678901234") << imsi << Flaw::Iccid;
    QTest::newRow("ICCID with a damaged byte")
        << true << imei << QStringLiteral("89860%21245678901236") << imsi << Flaw::Iccid;
    // Too few digits is an ICCID flaw on its own.
    QTest::newRow("ICCID too short")
        << true << imei << QStringLiteral("8986032") << imsi << Flaw::Iccid;
    // The IMSI has no check digit: 14 or 15 digits pass, 13 do not, and a letter or a trailing
    // line end is a flaw.
    QTest::newRow("IMSI 14 digits")
        << true << imei << iccid << QStringLiteral("46001123456789") << Flaw::None;
    QTest::newRow("IMSI 13 digits")
        << true << imei << iccid << QStringLiteral("4600112345678") << Flaw::Imsi;
    QTest::newRow("IMSI with a letter")
        << true << imei << iccid << QStringLiteral("46601123456789O") << Flaw::Imsi;
    QTest::newRow("IMSI with a line end")
        << true << imei << iccid << QStringLiteral("460011234567890\r\n") << Flaw::Imsi;
    // When every field is bad the IMEI is reported, so the first failing field in the order IMEI,
    // ICCID, IMSI decides the result.
    QTest::newRow("IMEI before ICCID")
        << true << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("3") << Flaw::Imei;

    // Only the MAC varies in the Wi-Fi rows, with ICCID and IMSI left empty; colons, dashes or no
    // separator are all accepted, in either letter case.
    QTest::newRow("MAC with colons")
        << false << QStringLiteral("1C:2B:3A:4D:5E:6F") << QString() << QString() << Flaw::None;
    QTest::newRow("MAC with dashes, lower case")
        << false << QStringLiteral("1c-2b-3a-4d-5e-6f") << QString() << QString() << Flaw::None;
    QTest::newRow("MAC bare") << false << QStringLiteral("1C2B3A4D5E6F") << QString() << QString()
                              << Flaw::None;
    // Separators must be the same throughout; mixing colons and dashes is a flaw.
    QTest::newRow("MAC mixed separators")
        << false << QStringLiteral("1C:2B-3A:4D:5E:6F") << QString() << QString() << Flaw::Mac;
    QTest::newRow("MAC not hex") << false << QStringLiteral("1C:2B:3A:4D:5E:6G") << QString()
                                 << QString() << Flaw::Mac;
    QTest::newRow("MAC one digit short")
        << false << QStringLiteral("1C:2B:3A:4D:5E:6") << QString() << QString() << Flaw::Mac;
    // An empty MAC is a flaw, not a value to be skipped.
    QTest::newRow("MAC empty") << false << QString() << QString() << QString() << Flaw::Mac;
}

void TestAtReply::identityChecks()
{
    QFETCH(bool, lte);
    QFETCH(QString, imeiOrMac);
    QFETCH(QString, iccid);
    QFETCH(QString, imsi);
    QFETCH(ModuleIdentity::Flaw, flaw);
    ModuleIdentity id;
    id.imeiOrMac = imeiOrMac;
    id.iccid = iccid;
    id.imsi = imsi;
    // Each row runs either the LTE check or the Wi-Fi check, chosen by its lte column.
    QCOMPARE(lte ? id.lteFlaw() : id.wifiFlaw(), flaw);
}

// Text from files and databases: strict UTF-8, and every byte-order mark at
// the start kept as a character (the caller has taken off a file's own).
void TestAtReply::utf8Text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    const QString mark(QChar(0xFEFF));
    QTest::newRow("plain") << QByteArray("SMS99") << true << QStringLiteral("SMS99");
    // Three bytes of one multi-byte sequence decode to a single character.
    QTest::newRow("chinese") << QByteArray("\xE5\xB9\xB4") << true << QString::fromUtf8("年");
    QTest::newRow("one mark") << QByteArray("\xEF\xBB\xBF"
                                            "a")
                              << true << mark + QLatin1Char('a');
    // Two marks in a row are both kept, so no leading mark is stripped here at all.
    QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                             "a")
                               << true << mark + mark + QLatin1Char('a');
    QTest::newRow("a mark alone") << QByteArray("\xEF\xBB\xBF") << true << mark;
    // A NUL byte is valid UTF-8 and survives decoding, unlike in reply framing, where it ends the
    // text.
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << true << QString::fromLatin1("a\0b", 3);
    // The decoder is strict: an encoded surrogate, an overlong form and a sequence cut short are
    // all rejected instead of replaced.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << QString();
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false << QString();
    QTest::newRow("cut short") << QByteArray("a\xE5\xB9") << false << QString();
}

void TestAtReply::utf8Text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    // The sentinel shows that a failed decode leaves the output string as it was.
    QString decoded = QStringLiteral("untouched");
    QCOMPARE(Utf8Text::decode(bytes.constData(), bytes.size(), &decoded), valid);
    QCOMPARE(decoded, valid ? text : QStringLiteral("untouched"));
    // firstInvalid agrees with decode: negative for valid input, not negative otherwise.
    QCOMPARE(Utf8Text::firstInvalid(bytes.constData(), bytes.size()) < 0, valid);
}

// These tests need no GUI, so the core application that this macro sets up is enough.
QTEST_GUILESS_MAIN(TestAtReply)
#include "tst_atreply.moc"
