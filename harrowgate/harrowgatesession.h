#pragma once

#include "devicesession.h"
#include "moduleidentity.h"
#include "mqttdatabase.h"
#include "mqttprofile.h"
#include "statustexts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class LedgerStation;
class PortPlatform;

// The device side of the unified MQTT configurator, without widgets: the AT
// channel, the commands and their replies, the profile database, the count
// of confirmed sets and the production records. The window keeps the
// profile and the record options in step with its widgets and shows what
// the signals report.
//
// Its discovery keeps the port list for the operator's choice, rebuilt when
// a device arrives (the interface scan, else every port with USB ids but
// the 4G module's other interfaces).
class HarrowgateSession : public DeviceSession
{
    Q_OBJECT

public:
    // platform: the system's port enumeration; nullptr creates it.
    explicit HarrowgateSession(PortPlatform *platform = nullptr, QObject *parent = nullptr);

    // The line's production ledger, when the station has one: with a record
    // box ticked, each speaker is checked against it after its identity is
    // read and before its profile is written; the ledger's row goes with the
    // record line of a confirmed set, and an unconfirmed set leaves neither.
    void setLedger(LedgerStation *ledger);
    LedgerStation *ledger() const { return m_ledger; }

    // The form's fields as they stand; the session changes them itself in
    // database mode and on a read-back (profileChanged).
    const MqttProfile &profile() const { return m_profile; }
    void setProfile(const MqttProfile &profile) { m_profile = profile; }

    // The two record boxes, read when a set starts and again when it is
    // confirmed; 4G wins when both are checked.
    void setLteRecord(bool on) { m_lteRecord = on; }
    void setWifiRecord(bool on) { m_wifiRecord = on; }
    bool lteRecord() const { return m_lteRecord; }
    bool wifiRecord() const { return m_wifiRecord; }

    // Verify after write: a confirmed set is read back on the same open port
    // and counts, green and with its record, only when the speaker holds
    // every value sent. Read when a set starts.
    void setVerifyAfterWrite(bool on) { m_verifyAfterWrite = on; }
    bool verifyAfterWrite() const { return m_verifyAfterWrite; }

    // The operator's choice in the database dialog. A profile database
    // (checked when chosen) puts the session in database mode and the status
    // names it with its rows; any other file closes what was open and leaves
    // it in, or returns it to, manual mode, the status saying what is wrong:
    // false then. No file (a cancelled dialog) keeps what was loaded and
    // enters database mode too.
    bool enterDatabaseMode(const QString &fileName);
    bool databaseMode() const { return wmode_mode == 1; }
    // The row of the device number in the client-id field into the nine
    // fields. False when there is none: the status says why, and in database
    // mode the eight fields the database fills are emptied.
    bool lookupMqttRecord();

    int confirmedSets() const { return setCount; }
    QString recordDeviceName() const { return recDeviceName; }
    ModuleIdentity recordIdentity() const
    {
        return {recDeviceName, recImeiOrMac, recIccid, recImsi};
    }

    // The four actions on the chosen port. Each is refused (false, nothing
    // opened) while a command is in flight, and false after an open failure
    // (status "串口打开失败"). In database mode a set is also false, with
    // nothing opened or sent, when the scanned number has no row that can be
    // set; the status says why.
    bool set(const QString &portName);
    bool read(const QString &portName);
    bool reset(const QString &portName);
    bool playAll(const QString &portName);

signals:
    void statusChanged(const QString &text, StatusTexts::Colour colour);
    void countChanged(int count);
    // The session filled or cleared fields (database row, read-back, the
    // client id cleared for the next scan).
    void profileChanged(const MqttProfile &profile);

protected:
    // The reply dispatcher, run when the reply is complete.
    ReplyResult onReply(const AtCommandRow &row, const AtReply &reply) override;

private:
    enum class SetStart
    {
        Written,    // the set command is on its way
        NotWritten, // nothing to send; the reply timer ends it as "no response"
        Refused,    // a value would corrupt the command; the status says which
    };

    bool openPort(const QString &portName);
    bool openMqttDatabase(const QString &fileName);
    // The set command from the fields (database mode: from the row taken
    // when the set started), with its reply window; when it was not written
    // the window ends it as "no response".
    SetStart sendMqttConfig(const QStringList *databaseRow = nullptr);
    // After the module identity: the device name, then the set on the same
    // open port.
    ReplyResult continueWithSet(bool lteIdentity);
    // The ledger's check of the device in hand; false when refused (the
    // status says whose number or module it is).
    bool claimInLedger(bool lteIdentity);
    ReplyResult handleIdentity(const AtReply &reply, bool lte);
    void showMqttConfig(const AtReply &reply);
    void confirmMqttConfig();
    // After a confirmed set with verify on: the read as its follow-up.
    ReplyResult readBack();
    // The read-back's reply: the confirmation when it holds the values sent.
    void checkReadBack(const AtReply &reply);
    // False when the record file could not be written; wroteLine: a line
    // was written (a record box was ticked).
    bool writeProductionRecord(bool *wroteLine = nullptr);
    // Database mode, before a set: the row of the number in the client-id
    // field, from the file now under the database's name, into m_row. False
    // when it cannot be set: the status says why. reloaded: the row came
    // from a file new under the name.
    bool takeMqttRow(bool *reloaded);
    // Why a lookup gave no row, and why a row found cannot be set (a value
    // it needs is empty, or would corrupt the command), as the status line
    // says it; empty when it can.
    QString lookupProblem(const MqttDatabase::Lookup &found) const;
    QString rowProblem(const MqttDatabase::Lookup &found) const;
    QString databaseProblem(MqttDatabase::Error error, const QString &fileName) const;
    // No row for the number: the fields the database fills show no other
    // device's profile; the number stays for the operator to see.
    void dropShownRow();
    void fillFromRow(const QStringList &row);
    void status(StatusTexts::Colour colour, const QString &text);
    void status(StatusTexts::Colour colour, const char *text);

    MqttDatabase m_database;
    MqttProfile m_profile;
    // 0: profile typed by hand; 1: database mode, until a file that is no
    // profile database is chosen.
    quint8 wmode_mode = 0;
    bool m_lteRecord = false;
    bool m_wifiRecord = false;
    int setCount = 0;
    // The device in hand, for its production record.
    QString recDeviceName;
    QString recImeiOrMac;
    QString recIccid;
    QString recImsi;
    // The record's time, taken when the identity was read: the ledger's row
    // and the record line carry the same.
    QDateTime recTime;
    LedgerStation *m_ledger = nullptr;
    // The module identity was damaged once in this set and asked for again.
    bool m_identityAskedAgain = false;
    bool m_verifyAfterWrite = false;
    // The set in flight: whether it verifies, the ten values its command
    // carried, and whether its read-back is the command in flight.
    bool m_verifying = false;
    QStringList m_sentValues;
    bool m_readingBack = false;
    // Database mode: the row of the set in flight, taken when it started.
    QStringList m_row;
};
