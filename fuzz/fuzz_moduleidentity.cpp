// Module identities as a bad line delivers them: the "AT+INFO" and
// "AT+WSMAC" replies through the one parser and the identity checks that
// keep a damaged value out of every production record.
#include "atreply.h"
#include "fuzzinput.h"
#include "moduleidentity.h"

namespace {

bool digitsOnly(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The Luhn sum written another way: a table for the doubled digits, and
// the positions counted from the left.
bool luhnByTable(const QString &digits)
{
    static const int doubled[] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
    int sum = 0;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        const int d = digits.at(i).unicode() - '0';
        sum += (n - i) % 2 == 0 ? doubled[d] : d;
    }
    return sum % 10 == 0;
}

void checkNumber(const QString &value, bool valid, int minLength, int maxLength, bool luhn)
{
    const bool shape = value.size() >= minLength && value.size() <= maxLength && digitsOnly(value);
    FUZZ_CHECK(valid == (shape && (!luhn || luhnByTable(value))));
    if (!valid || !luhn)
        return;
    // The check digit catches every single changed digit: a value one digit
    // away from a good one is never taken.
    for (int i = 0; i < value.size(); ++i) {
        QString changed = value;
        const int d = changed.at(i).unicode() - '0';
        changed[i] = QLatin1Char(char('0' + (d + 1) % 10));
        FUZZ_CHECK(!ModuleIdentity::luhnValid(changed));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const quint8 cut = in.byte() % 3;
    const AtReply reply(in.rest());
    const ModuleIdentity id = ModuleIdentity::fromInfoReply(reply, ModuleIdentity::InfoCut(cut));

    const ModuleIdentity::Flaw lte = id.lteFlaw();
    checkNumber(id.imeiOrMac, ModuleIdentity::imeiValid(id.imeiOrMac), 15, 15, true);
    checkNumber(id.iccid, ModuleIdentity::iccidValid(id.iccid), 18, 22, true);
    checkNumber(id.imsi, ModuleIdentity::imsiValid(id.imsi), 14, 15, false);
    // A record is written only without a flaw: then every value is digits
    // alone, nothing of the line's noise, separators or line ends.
    if (lte == ModuleIdentity::Flaw::None) {
        FUZZ_CHECK(digitsOnly(id.imeiOrMac) && digitsOnly(id.iccid) && digitsOnly(id.imsi));
        FUZZ_CHECK(id.lteComplete());
        FUZZ_CHECK(reply.text().contains(id.imeiOrMac + QLatin1Char(',') + id.iccid +
                                         QLatin1Char(',') + id.imsi));
    } else {
        FUZZ_CHECK(!ModuleIdentity::flawName(lte).isEmpty());
    }

    const ModuleIdentity mac = ModuleIdentity::fromMacReply(reply);
    if (mac.wifiFlaw() == ModuleIdentity::Flaw::None) {
        QString hex = mac.imeiOrMac;
        hex.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        FUZZ_CHECK(hex.size() == 12);
        for (const QChar c : hex)
            FUZZ_CHECK(QStringLiteral("0123456789abcdefABCDEF").contains(c));
        FUZZ_CHECK(reply.payload().startsWith(mac.imeiOrMac));
    }
    return 0;
}
