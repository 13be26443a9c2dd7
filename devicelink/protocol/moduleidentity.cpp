/*
 * Parses the speaker's module-information and MAC replies into a ModuleIdentity, then checks each
 * value's shape: digit counts, Luhn check digits for the IMEI and ICCID, and hex layout for a MAC.
 * The LTE check runs IMEI, ICCID, IMSI and stops at the first failure. The flaw name and value
 * lookups turn that result into text for the caller.
 */
#include "moduleidentity.h"

namespace {
const QLatin1String LineEnd("\r\n");
const QLatin1String ReplyEnd("\r\n\r\n");
const QLatin1Char Separator(',');
} // namespace

ModuleIdentity ModuleIdentity::fromInfoReply(const AtReply &reply, InfoCut cut)
{
    // With ReplyEnd, fields() already trims "\r\n\r\n" from the last field. The other cuts split
    // the raw payload, which runs up to any next "+ok=".
    const QStringList g =
        cut == InfoCut::ReplyEnd ? reply.fields() : reply.payload().split(Separator);
    ModuleIdentity id;
    id.deviceNumber = AtReply::field(g, 0);
    id.imeiOrMac = AtReply::field(g, 1);
    id.iccid = AtReply::field(g, 2);
    id.imsi = AtReply::field(g, 3);
    switch (cut) {
    case InfoCut::LineEnd:
        // Example: fields "D1,IMEI,ICCID,460001234567890\r\n" give the IMSI "460001234567890"
        // after the split. When a fifth field follows, the IMSI holds no line end and the split
        // leaves it whole.
        id.imsi = id.imsi.split(LineEnd).first();
        break;
    case InfoCut::ReplyEnd:
        id.imsi = id.imsi.split(ReplyEnd).first();
        break;
    case InfoCut::None:
        break;
    }
    return id;
}

ModuleIdentity ModuleIdentity::fromMacReply(const AtReply &reply)
{
    ModuleIdentity id;
    // split always yields at least one element, so first() is defined; an empty payload gives an
    // empty MAC.
    id.imeiOrMac = reply.payload().split(LineEnd).first();
    return id;
}

bool ModuleIdentity::lteComplete() const
{
    return !imeiOrMac.isEmpty() && !iccid.isEmpty() && !imsi.isEmpty();
}

bool ModuleIdentity::wifiComplete() const
{
    return !imeiOrMac.isEmpty();
}

namespace {
bool allDigits(const QString &text, int minLength, int maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
} // namespace

bool ModuleIdentity::luhnValid(const QString &digits)
{
    // Lengths from 2 to 64 are accepted, so a single digit is refused.
    if (!allDigits(digits, 2, 64))
        return false;
    int sum = 0;
    bool twice = false;
    // Digits are taken from the right, doubling every second one; a doubled digit over 9 loses 9.
    // Example: "79927398713" sums to 70, so it is valid.
    for (int i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).unicode() - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool ModuleIdentity::imeiValid(const QString &imei)
{
    return allDigits(imei, 15, 15) && luhnValid(imei);
}

bool ModuleIdentity::iccidValid(const QString &iccid)
{
    return allDigits(iccid, 18, 22) && luhnValid(iccid);
}

bool ModuleIdentity::imsiValid(const QString &imsi)
{
    // The IMSI has no check digit, so only its length and digits are tested.
    return allDigits(imsi, 14, 15);
}

bool ModuleIdentity::macValid(const QString &mac)
{
    // Twelve hex digits, bare or as six pairs with one separator throughout.
    if (mac.size() == 12) {
        for (const QChar c : mac) {
            if (!isHex(c))
                return false;
        }
        return true;
    }
    if (mac.size() != 17)
        return false;
    const QChar separator = mac.at(2);
    if (separator != QLatin1Char(':') && separator != QLatin1Char('-'))
        return false;
    // In a 17-character MAC, positions 2, 5, 8, 11 and 14 must all hold the separator found at
    // position 2, so mixed separators are refused. Every other position must be hex.
    for (int i = 0; i < mac.size(); ++i) {
        const bool separatorPlace = i % 3 == 2;
        if (separatorPlace ? mac.at(i) != separator : !isHex(mac.at(i)))
            return false;
    }
    return true;
}

// The order matters: a reply damaged in several values reports only the first of IMEI, ICCID,
// IMSI.
ModuleIdentity::Flaw ModuleIdentity::lteFlaw() const
{
    if (!imeiValid(imeiOrMac))
        return Flaw::Imei;
    if (!iccidValid(iccid))
        return Flaw::Iccid;
    if (!imsiValid(imsi))
        return Flaw::Imsi;
    return Flaw::None;
}

ModuleIdentity::Flaw ModuleIdentity::wifiFlaw() const
{
    return macValid(imeiOrMac) ? Flaw::None : Flaw::Mac;
}

QString ModuleIdentity::flawName(Flaw flaw)
{
    switch (flaw) {
    case Flaw::None:
        break;
    case Flaw::Imei:
        return QStringLiteral("IMEI");
    case Flaw::Iccid:
        return QStringLiteral("ICCID");
    case Flaw::Imsi:
        return QStringLiteral("IMSI");
    case Flaw::Mac:
        return QStringLiteral("MAC");
    }
    return QString();
}

QString ModuleIdentity::flawValue(Flaw flaw) const
{
    switch (flaw) {
    case Flaw::None:
        break;
    case Flaw::Imei:
    // The IMEI and the MAC share the imeiOrMac field.
    case Flaw::Mac:
        return imeiOrMac;
    case Flaw::Iccid:
        return iccid;
    case Flaw::Imsi:
        return imsi;
    }
    return QString();
}
