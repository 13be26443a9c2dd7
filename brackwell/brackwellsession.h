#pragma once

#include "atcommandrow.h"
#include "atreply.h"
#include "cloudprofile.h"
#include "devicesession.h"
#include "operatorlog.h"
#include "profilecommand.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class PortPlatform;

// The device side of the cloud-profile configurator, without widgets: the
// AT channel, port discovery, the profile writes and reads, the device-wide
// commands, their replies and the count of confirmed writes. The window
// hands in the current tab's field values and shows what the signals report.
class BrackwellSession : public DeviceSession
{
    Q_OBJECT

public:
    // pendingType codes besides the profiles' write and read codes (1 to 12).
    enum Pending : quint8
    {
        Idle = 0,
        PlayAll = 14,
        Reset = 15,
    };

    // The device-wide commands; the profiles' own come from their rows.
    static const AtCommandRow PlayAllRow;
    static const AtCommandRow ResetRow;
    // Every command the tool sends: each profile's write and read, then the
    // device-wide ones. No two share a code.
    static QVector<AtCommandRow> commands();

    // platform: the system's port enumeration; nullptr creates it.
    explicit BrackwellSession(PortPlatform *platform = nullptr, QObject *parent = nullptr);

    // Confirmed writes in this run, all profiles together.
    quint32 writeCount() const { return m_writeCount; }

    // In batch mode the values come from a credential lookup made before the
    // Set; a profile that checks its key field in single mode only then
    // writes without that check.
    bool batchMode() const { return m_batchMode; }
    void setBatchMode(bool on) { m_batchMode = on; }

    // Verify after write: a confirmed write is read back on the same open
    // port and counts, green, only when the speaker holds every value sent.
    // Read when a Set starts. Off: the wire and the lines are those of a
    // plain write.
    bool verifyAfterWrite() const { return m_verifyAfterWrite; }
    void setVerifyAfterWrite(bool on) { m_verifyAfterWrite = on; }

    // A batch Set of a profile with a credential table first looks the
    // device up: fills values from its row, or returns false (not found),
    // and the Set then writes nothing. Runs on the open port, so its lines
    // follow the log's clearing.
    using Lookup = std::function<bool(const CloudProfile &profile, ProfileValues *values)>;
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }

    // The actions: find and open the speaker's port, send, start the reply
    // window. False, with nothing sent and no code set, when a command is
    // still in flight or no port could be opened.
    bool set(const CloudProfile &profile, const ProfileValues &values);
    bool read(const CloudProfile &profile);
    bool resetAll();
    bool playAll();

signals:
    void logLine(OperatorLog::Colour colour, const QString &format, const QStringList &values);
    void writeCountChanged(quint32 count);

protected:
    // The reply handler (at_recv_proc), run when the reply is complete.
    ReplyResult onReply(const AtCommandRow &row, const AtReply &reply) override;

private:
    // On the open port: in batch mode looks the values up first; unless the
    // lookup finds nothing, the key field is missing or a value is unsafe,
    // logs and writes the command in the profile's order. Whatever happens,
    // the write's reply window runs, and ends in the write-failure line when
    // nothing was written. Returns whether the command was written.
    bool sendProfile(const CloudProfile &profile, const ProfileValues &given);
    void confirmWrite(const CloudProfile &profile, const AtReply &reply);
    // After a confirmed write with verify on: the read command as the
    // write's follow-up. False when it could not be written.
    bool readBack(const CloudProfile &profile);
    // The read-back's reply: green and counted only when it holds the values
    // sent; otherwise the red line that says why, then the write's failure.
    void checkReadBack(const CloudProfile &profile, const AtReply &reply);
    void countWrite();
    void showReadBack(const CloudProfile &profile, const AtReply &reply);
    // The green or red line of a device-wide command, as its reply answers it.
    void replyLine(const AtCommandRow &row, const AtReply &reply, const char *success,
                   const char *failure);
    void log(const ProfileLogLine &line);

    quint32 m_writeCount = 0;
    bool m_batchMode = false;
    bool m_verifyAfterWrite = false;
    Lookup m_lookup;
    // The Set in flight: whether it verifies, the values its command carried
    // (none when nothing was written), and whether its read-back is the
    // command in flight.
    bool m_verifying = false;
    bool m_written = false;
    ProfileValues m_sent;
    bool m_readingBack = false;
};
