#pragma once

#include "atcommandrow.h"
#include "atreply.h"
#include "burnervariant.h"
#include "devicesession.h"
#include "ledgerrecord.h"
#include "moduleidentity.h"
#include "operatorlog.h"
#include "productionrecord.h"
#include "speakercommands.h"

#include <QString>
#include <QStringList>

class LedgerStation;
class PortPlatform;

// The device side of a serial-number burner, without widgets: the commands
// and their replies, the count and (Dunmere) the production record, on the
// shared transaction base. The window calls the actions and shows what the
// signals report.
class BurnerSession : public DeviceSession
{
    Q_OBJECT

public:
    // pendingType codes of the burners' commands.
    enum Pending : quint8
    {
        Idle = 0,
        WriteNumber = 1,
        ReadNumber = 2,
        PlayAll = 3,
        Reset = 4,
        ReadInfo = 30,
        ReadMac = 31,
    };
    static constexpr int ReplyMs = 300;

    // The commands. Line endings are part of the command.
    static constexpr AtCommandRow Commands[] = {
        {WriteNumber, SpeakerCommands::WriteDeviceNumber, ReplyMs, ReplyForm::Status},
        {ReadNumber, SpeakerCommands::ReadDeviceNumber, ReplyMs, ReplyForm::Payload},
        {PlayAll, SpeakerCommands::PlayAll, ReplyMs, ReplyForm::Status},
        // The speaker restarts: its reply is never read.
        {Reset, SpeakerCommands::Reset, ReplyMs, ReplyForm::Unread},
        // Dunmere, once a 4G module was seen: IMEI, ICCID and IMSI first.
        {ReadInfo, SpeakerCommands::ModuleInfoLf, ReplyMs, ReplyForm::Payload},
        // Pellory with a production ledger: the WiFi module's MAC first.
        {ReadMac, SpeakerCommands::WifiMac, ReplyMs, ReplyForm::Payload},
    };
    static const AtCommandRow &row(Pending code);

    // platform: the system's port enumeration; nullptr creates it.
    BurnerSession(const BurnerVariant &variant, PortPlatform *platform = nullptr,
                  QObject *parent = nullptr);

    const BurnerVariant &variant() const { return m_variant; }

    // The line's production ledger, when the station has one: each speaker
    // is checked against it before its number is written, and its record
    // goes to the ledger with the record line. Its events become log lines.
    void setLedger(LedgerStation *ledger);
    LedgerStation *ledger() const { return m_ledger; }

    int burnCount() const { return m_burnCount; }
    QString imei() const { return m_imei; }
    QString iccid() const { return m_iccid; }
    QString imsi() const { return m_imsi; }

    // The batch prefix check of a set, with its log line: false when the
    // number is too short for the prefix or does not start with it, then
    // with a line that says what to do. The first set that passes fixes the
    // prefix for the rest of the run (prefixFixed()); until then a prefix
    // typed wrong can still be corrected.
    bool passesPrefix(const QString &deviceNumber, const QString &prefix);
    bool prefixFixed() const { return m_prefixFixed; }

    // The actions. Each opens the port first: the speaker's, found by
    // discovery (Dunmere), or portName, the operator's choice (Pellory).
    // False, with nothing sent, while a command is in flight or when no
    // port could be opened.
    //
    // Set: "AT+INFO\n" first when a 4G module was seen (Dunmere), else
    // "AT+DEVSN=<number>\r\n". recordFileField is the text of the record
    // file-name field at the time of the set.
    bool set(const QString &deviceNumber, const QString &recordFileField,
             const QString &portName = QString());
    bool read(const QString &portName = QString());
    bool playAll(const QString &portName = QString());
    bool reset(const QString &portName = QString());

signals:
    void logLine(OperatorLog::Colour colour, const QString &format, const QStringList &values);
    void countChanged(int count);
    // The record went to the default file because the file-name field was
    // empty; the field should show this name from now on.
    void recordFileDefaulted(const QString &baseName);

protected:
    // The reply handler (at_recv_proc): logs the reply's outcome, and either
    // ends the transaction or sends the follow-up (the number after the
    // module identity).
    ReplyResult onReply(const AtCommandRow &row, const AtReply &reply) override;

private:
    ReplyResult handleInfo(const AtReply &reply);
    ReplyResult handleMac(const AtReply &reply);
    // The identity holds a value the module cannot have: true, with the
    // query sent once more (or, the second time, the refusal logged) and
    // what the reply handler returns in result.
    bool damaged(const ModuleIdentity &id, ModuleIdentity::Flaw flaw, Pending query,
                 ReplyResult *result);
    // The identity is good: checked against the ledger (when there is one),
    // recorded, then the number sent.
    ReplyResult writeChecked(LedgerRecord::Module module);
    bool checksWithLedger() const;
    void sendNumber();
    // The record file of this set: Dunmere's from its field (the default
    // name when the field is empty), the WiFi file for a MAC.
    QString recordPath(ProductionRecord::Kind kind);
    bool writeRecord(ProductionRecord::Kind kind, const QDateTime &when);
    void log(OperatorLog::Colour colour, const char *format, const QStringList &values = {});

    BurnerVariant m_variant;
    LedgerStation *m_ledger = nullptr;
    int m_burnCount = 0;
    QString m_imei;
    QString m_iccid;
    QString m_imsi;
    QString m_mac;
    // The number and file of the set in progress, fixed when it started.
    QString m_deviceNumber;
    QString m_recordFileField;
    // The module identity was damaged once in this set and asked for again.
    bool m_identityAskedAgain = false;
    bool m_prefixFixed = false;
};
