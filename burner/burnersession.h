#pragma once

#include "atchannel.h"
#include "atreply.h"
#include "burnervariant.h"
#include "operatorlog.h"

#include <QObject>
#include <QString>
#include <QStringList>

class PortDiscovery;
class PortPlatform;

// The device side of a serial-number burner, without widgets: the AT
// channel, port discovery, the commands and their replies, the count and
// (Dunmere) the production record. The window calls the send functions once
// the port is open and shows what the signals report.
class BurnerSession : public QObject
{
    Q_OBJECT

public:
    // The burners' commands, each with the pendingType code of its reply
    // (handled in at_recv_proc). Line endings are part of the command.
    enum Pending : quint8 {
        Idle = 0,
        WriteNumber = 1,
        ReadNumber = 2,
        PlayAll = 3,
        Reset = 4,
        ReadInfo = 30,
    };
    static constexpr char WriteCommand[] = "AT+DEVSN=%1\r\n"; // WriteNumber
    static constexpr char ReadCommand[] = "AT+DEVSN\r\n";     // ReadNumber
    static constexpr char PlayAllCommand[] = "AT+PLAYALL\r\n"; // PlayAll
    static constexpr char ResetCommand[] = "AT+RELD\r\n";     // Reset, reply never read
    static constexpr char InfoCommand[] = "AT+INFO\n";         // ReadInfo, Dunmere

    static constexpr int ReplyMs = 300;

    // platform: the system's port enumeration; nullptr creates it.
    BurnerSession(const BurnerVariant &variant, PortPlatform *platform = nullptr,
                  QObject *parent = nullptr);

    const BurnerVariant &variant() const { return m_variant; }
    AtChannel *channel() const { return m_channel; }
    PortDiscovery *discovery() const { return m_discovery; }

    int burnCount() const { return m_burnCount; }
    QString imei() const { return m_imei; }
    QString iccid() const { return m_iccid; }
    QString imsi() const { return m_imsi; }

    // The batch prefix check of a set, with its log line: false when the
    // number is too short for the prefix or does not start with it.
    bool passesPrefix(const QString &deviceNumber, const QString &prefix);

    // Set, on an open port: "AT+INFO\n" first when a 4G module was seen
    // (Dunmere), else "AT+DEVSN=<number>\r\n". recordFileField is the text
    // of the record file-name field at the time of the set.
    void sendSet(const QString &deviceNumber, const QString &recordFileField);
    void sendRead();
    void sendPlayAll();
    void sendReset();

    // The reply handler, run when the reply is complete: reads it, logs its
    // outcome, and either ends the transaction or sends the follow-up (the
    // number after the module identity).
    AtChannel::ReplyResult at_recv_proc();

signals:
    void logLine(OperatorLog::Colour colour, const QString &format, const QStringList &values);
    void countChanged(int count);
    // The record went to the default file because the file-name field was
    // empty; the field should show this name from now on.
    void recordFileDefaulted(const QString &baseName);

private:
    AtChannel::ReplyResult handleInfo(const AtReply &reply);
    void writeRecord();
    void log(OperatorLog::Colour colour, const char *format, const QStringList &values = {});

    BurnerVariant m_variant;
    AtChannel *m_channel;
    PortDiscovery *m_discovery;
    int m_burnCount = 0;
    QString m_imei;
    QString m_iccid;
    QString m_imsi;
    // The number and file of the set in progress, fixed when it started.
    QString m_deviceNumber;
    QString m_recordFileField;
};
