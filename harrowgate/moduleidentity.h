#pragma once

#include "atreply.h"

#include <QString>

// The module identity a production record is written with: IMEI, ICCID and
// IMSI of a 4G module (from "AT+INFO"), or the MAC of a WiFi module (from
// "AT+WSMAC", kept where the IMEI goes).
struct ModuleIdentity
{
    QString imeiOrMac;
    QString iccid;
    QString imsi;

    // "+ok=" then number, IMEI, ICCID, IMSI separated by ","; the IMSI is cut
    // at its first "\r\n". Missing fields are empty.
    static ModuleIdentity fromInfoReply(const AtReply &reply);
    // "+ok=" then the MAC up to the first "\r\n".
    static ModuleIdentity fromMacReply(const AtReply &reply);

    // What a record needs: all three of a 4G module, the MAC of a WiFi one.
    bool lteComplete() const;
    bool wifiComplete() const;
};
