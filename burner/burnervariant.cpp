/*
 * Builds the two fixed configurations. dunmere() finds the speaker itself, reads the 4G identity,
 * keeps a record and clears the log on open. pellory() uses the operator's port, reads the WiFi
 * MAC for the ledger and reports open failures. Every field is set explicitly.
 */
#include "burnervariant.h"

BurnerVariant BurnerVariant::dunmere()
{
    BurnerVariant v;
    v.form = Form::Dunmere;
    v.titleLiteral = QString::fromUtf8("Dunmere V1.3 （4G） ");
    v.toolName = QStringLiteral("dunmere");
    v.prefixPlaceholder = QString::fromUtf8("例如:SMS9923114990，则填写:SMS99");
    v.channel = AtChannelSettings::dunmere();
    v.discovery = DiscoveryPolicy::dunmere();
    v.findsSpeakerItself = true;
    v.readsModuleIdentity = true;
    v.keepsRecord = true;
    v.ledgerIdentity = LedgerIdentity::LteModule;
    v.clearsLogOnOpen = true;
    v.logsOpenFailure = false;
    return v;
}

BurnerVariant BurnerVariant::pellory()
{
    BurnerVariant v;
    v.form = Form::Pellory;
    v.titleLiteral = QString::fromUtf8("Pellory V1.1 （4G） ");
    v.toolName = QStringLiteral("pellory");
    v.prefixPlaceholder = QString::fromUtf8("例如：SMS9923114990，则填写:SMS9923");
    v.channel = AtChannelSettings::pellory();
    v.discovery = DiscoveryPolicy::pellory();
    v.findsSpeakerItself = false;
    v.readsModuleIdentity = false;
    // The WiFi record is still written while a ledger is active, because writeChecked decides that
    // from the ledger.
    v.keepsRecord = false;
    v.ledgerIdentity = LedgerIdentity::WifiMac;
    v.clearsLogOnOpen = false;
    v.logsOpenFailure = true;
    return v;
}
