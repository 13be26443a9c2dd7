#pragma once

#include "atreply.h"

#include <QString>

// The identity of a speaker's module, as a production record keeps it: the
// IMEI, ICCID and IMSI of a 4G module (from "AT+INFO"), or the MAC of a
// WiFi module (from "AT+WSMAC", kept where the IMEI goes). The one parser
// of both replies for every tool.
struct ModuleIdentity
{
    QString deviceNumber; // the number the speaker holds (first field of "AT+INFO")
    QString imeiOrMac;
    QString iccid;
    QString imsi;

    // Where a tool takes the end of the "AT+INFO" fields. The reply is
    // "+ok=" then number, IMEI, ICCID, IMSI (and possibly more) separated by
    // ",". Missing fields are empty.
    enum class InfoCut : quint8
    {
        LineEnd,  // the IMSI ends at its first "\r\n" (the configurator)
        ReplyEnd, // the last field and the IMSI end at "\r\n\r\n" (the burner)
        None,     // nothing trimmed; a line end stays with the last field (the updater)
    };

    static ModuleIdentity fromInfoReply(const AtReply &reply, InfoCut cut = InfoCut::LineEnd);
    // "+ok=" then the MAC up to the first "\r\n".
    static ModuleIdentity fromMacReply(const AtReply &reply);

    // What a record needs: all three of a 4G module, the MAC of a WiFi one.
    bool lteComplete() const;
    bool wifiComplete() const;

    // The first value that cannot be what the module holds: a reply damaged
    // on the line reads as a plausible but wrong identity, and a record
    // must never keep one.
    enum class Flaw : quint8
    {
        None,
        Imei,  // not 15 digits ending in their Luhn check digit
        Iccid, // not 18 to 22 digits ending in their Luhn check digit
        Imsi,  // not 14 or 15 digits
        Mac,   // not 12 hex digits (in pairs separated by ":" or "-", or not)
    };
    Flaw lteFlaw() const;
    Flaw wifiFlaw() const;
    // The flawed value's name ("IMEI", ...) and the value itself.
    static QString flawName(Flaw flaw);
    QString flawValue(Flaw flaw) const;

    static bool luhnValid(const QString &digits);
    static bool imeiValid(const QString &imei);
    static bool iccidValid(const QString &iccid);
    static bool imsiValid(const QString &imsi);
    static bool macValid(const QString &mac);
};
