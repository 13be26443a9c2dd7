#pragma once

#include "atchannelsettings.h"
#include "portdiscovery.h"

#include <QString>

// What differs between the two serial-number burners, one flag per
// behaviour: Dunmere for 4G speakers finds the speaker itself, reads the
// module's IMEI, ICCID and IMSI and keeps a production record; Pellory for
// WiFi speakers writes to the port the operator picks.
struct BurnerVariant
{
    // Which designer form the window is built from.
    enum class Form
    {
        Dunmere, // with the record file-name field
        Pellory, // with the port list
    };

    Form form = Form::Dunmere;
    QString titleLiteral;
    // The tool's name in the production ledger.
    QString toolName;
    QString prefixPlaceholder;
    AtChannelSettings channel;
    DiscoveryPolicy discovery = DiscoveryPolicy::dunmere();

    // Looks for the speaker's port before every command and keeps the
    // action buttons enabled only while a speaker is present. Otherwise the
    // operator picks the port in a list, and the buttons are always there.
    bool findsSpeakerItself = true;
    // Once a 4G module was seen, a set starts with "AT+INFO" and writes the
    // number only when IMEI, ICCID and IMSI came back.
    bool readsModuleIdentity = true;
    // Appends the number with the module identity to the production record.
    bool keepsRecord = true;
    // With the line's production ledger, the module identity checked before
    // the number is written, and the record file that holds it: the 4G
    // module's (read when a 4G module was seen), or the WiFi module's MAC
    // (read before every set; the record then goes to the WiFi file, the
    // ledger's queue while its server is away).
    enum class LedgerIdentity
    {
        LteModule,
        WifiMac,
    };
    LedgerIdentity ledgerIdentity = LedgerIdentity::LteModule;
    // Clears the log pane whenever a port opens, so it shows the lines of the
    // current command only.
    bool clearsLogOnOpen = true;
    // Says in the log pane when the port cannot be opened.
    bool logsOpenFailure = false;

    static BurnerVariant dunmere();
    static BurnerVariant pellory();
};
