/*
 * Runs the device side of the profile configurator, where each action (Set, read, reset, play-all)
 * first calls begin() to open the speaker's port, sends one AtCommandRow, and lets onReply judge
 * the complete reply by the row's code. A Set goes through sendProfile, which may fill values by
 * the lookup and refuses missing keys or unsafe values. Its reply goes to confirmWrite or, with
 * verify on, to readBack and then checkReadBack, which compare against m_sent. m_verifying,
 * m_written, m_sent and m_readingBack carry the Set in flight from set() to its last reply.
 */
#include "brackwellsession.h"

#include "atchannelsettings.h"
#include "discoverypolicy.h"
#include "portdiscovery.h"
#include "speakercommands.h"

#include "speakerlog.h"

namespace {
// With QtInfoMsg as the default threshold, the qCDebug lines of this category stay silent unless
// debug output is enabled for it.
Q_LOGGING_CATEGORY(lcBrackwell, "speaker.brackwell", QtInfoMsg)

const char ResetDoneLine[] = "[%1]设备重置成功！";
const char ResetFailedLine[] = "[%1]设备重置失败，请重试！";
const char PlayingLine[] = "[%1]开始播放全部声音！";
const char PlayFailedLine[] = "[%1]播放全部声音失败！";
} // namespace

// Both device-wide rows wait CloudProfile::ReplyMs for a status reply; their codes 14 and 15 lie
// outside the profiles' codes, so onReply can tell them apart before any profile lookup.
const AtCommandRow BrackwellSession::PlayAllRow = {PlayAll, SpeakerCommands::PlayAll,
                                                   CloudProfile::ReplyMs, ReplyForm::Status};
const AtCommandRow BrackwellSession::ResetRow = {Reset, SpeakerCommands::Reset,
                                                 CloudProfile::ReplyMs, ReplyForm::Status};

QVector<AtCommandRow> BrackwellSession::commands()
{
    QVector<AtCommandRow> rows;
    // Each profile contributes its write row and then its read row, before the two device-wide
    // rows.
    for (const CloudProfile &profile : CloudProfile::all())
        rows << profile.writeRow() << profile.readRow();
    rows << PlayAllRow << ResetRow;
    return rows;
}

BrackwellSession::BrackwellSession(PortPlatform *platform, QObject *parent)
    : DeviceSession(AtChannelSettings::brackwell(), DiscoveryPolicy::brackwell(), platform, parent)
{
    // When discovery finds more than one candidate port, the operator gets a single red line
    // naming all of them.
    connect(discovery(), &PortDiscovery::severalSpeakers, this, [this](const QStringList &ports) {
        log({OperatorLog::Colour::Error,
             QString::fromUtf8(SeveralSpeakersLine),
             {portNames(ports)}});
    });
}

bool BrackwellSession::set(const CloudProfile &profile, const ProfileValues &values)
{
    qCDebug(lcBrackwell) << "select:" << profile.tab;
    if (!begin())
        return false;
    // Copied when the Set starts, so toggling verify while its replies are pending does not change
    // how they are judged.
    m_verifying = m_verifyAfterWrite;
    m_readingBack = false;
    // Cleared first, so a Set that writes nothing leaves no earlier values behind for a read-back
    // to compare.
    m_sent.clear();
    m_written = sendProfile(profile, values);
    // True even when nothing was written, because the empty send still opens a reply window that
    // ends in the failure line.
    return true;
}

bool BrackwellSession::read(const CloudProfile &profile)
{
    if (!begin())
        return false;
    // A plain read is shown to the operator, never checked against an earlier Set's values.
    m_readingBack = false;
    send(profile.readRow(), ProfileCommand::readCommand(profile));
    return true;
}

bool BrackwellSession::resetAll()
{
    if (!begin())
        return false;
    send(ResetRow);
    return true;
}

bool BrackwellSession::playAll()
{
    if (!begin())
        return false;
    send(PlayAllRow);
    return true;
}

bool BrackwellSession::sendProfile(const CloudProfile &profile, const ProfileValues &given)
{
    const AtCommandRow row = profile.writeRow();
    ProfileValues values = given;
    // Without a lookup a batch Set has nothing to send: never the typed
    // values in place of the device's own.
    bool sendable =
        !(m_batchMode && profile.batch.lookup && (!m_lookup || !m_lookup(profile, &values)));
    sendable = sendable && !ProfileCommand::keyMissing(profile, values, m_batchMode);
    if (sendable) {
        if (const CloudProfile::Field *unsafe = ProfileCommand::unsafeField(profile, values)) {
            log(ProfileCommand::unsafeLine(*unsafe, values.value(unsafe->name)));
            sendable = false;
        }
    }
    if (!sendable) {
        // Nothing on the wire; the reply window still ends in the profile's
        // write-failure line.
        send(row, QByteArray());
        return false;
    }

    const QByteArray command = ProfileCommand::writeCommand(profile, values);
    // The values after the lookup filled them, which are the ones the command carries and the
    // read-back must match.
    m_sent = values;
    bool written = false;
    // The profile decides the order of logging, writing and debug output; without a Write step,
    // written stays false.
    for (CloudProfile::Step step : profile.steps) {
        switch (step) {
        case CloudProfile::Step::Log:
            for (const ProfileLogLine &line : ProfileCommand::setLines(profile, values))
                log(line);
            break;
        case CloudProfile::Step::Write:
            written = send(row, command);
            break;
        case CloudProfile::Step::Debug:
            qCDebug(lcSecrets).noquote() << profile.debugPrefix << command;
            break;
        }
    }
    return written;
}

DeviceSession::ReplyResult BrackwellSession::onReply(const AtCommandRow &row, const AtReply &reply)
{
    if (row.code == Reset) {
        // A reset whose port has gone (unplugged) is not judged.
        if (channel()->portOpen()) {
            qCDebug(lcSecrets) << "recv:" << reply.text();
            replyLine(row, reply, ResetDoneLine, ResetFailedLine);
        }
        return ReplyResult::TransactionOver;
    }
    if (row.code == PlayAll) {
        replyLine(row, reply, PlayingLine, PlayFailedLine);
        return ReplyResult::TransactionOver;
    }
    const CloudProfile *profile = CloudProfile::byCode(row.code);
    if (!profile)
        return ReplyResult::TransactionOver;
    if (row.code == profile->writeCode) {
        // Verified: the write's own "+ok" only says the speaker took the
        // command, not what it stored; the read-back decides.
        if (m_verifying && m_written && ProfileCommand::writeConfirmed(reply)) {
            if (readBack(*profile))
                return ReplyResult::FollowUpSent;
            // The read command could not be sent, so an empty reply makes the check fail and log
            // the write's failure line.
            checkReadBack(*profile, AtReply());
            return ReplyResult::TransactionOver;
        }
        confirmWrite(*profile, reply);
    } else if (m_readingBack) {
        // Cleared before the check, so a later reply on this profile's read code is shown rather
        // than compared.
        m_readingBack = false;
        checkReadBack(*profile, reply);
    } else {
        showReadBack(*profile, reply);
    }
    return ReplyResult::TransactionOver;
}

void BrackwellSession::confirmWrite(const CloudProfile &profile, const AtReply &reply)
{
    if (ProfileCommand::writeConfirmed(reply))
        countWrite();
    log(ProfileCommand::writeReplyLine(profile, reply));
}

void BrackwellSession::countWrite()
{
    ++m_writeCount;
    emit writeCountChanged(m_writeCount);
}

bool BrackwellSession::readBack(const CloudProfile &profile)
{
    qCDebug(lcBrackwell) << "verify: reading back" << profile.tab;
    m_readingBack = send(profile.readRow(), ProfileCommand::readCommand(profile));
    return m_readingBack;
}

void BrackwellSession::checkReadBack(const CloudProfile &profile, const AtReply &reply)
{
    qCDebug(lcSecrets) << "verify recv:" << reply.text();
    const ProfileCommand::ReadBackCheck check =
        ProfileCommand::checkReadBack(profile, m_sent, reply);
    if (check.outcome == ProfileCommand::ReadBackCheck::Outcome::Same) {
        countWrite();
        log({OperatorLog::Colour::Success, profile.writtenLine, {}});
        return;
    }
    qCDebug(lcBrackwell) << "verify: differs in" << check.field;
    log(ProfileCommand::readBackCheckLine(check));
    log({OperatorLog::Colour::Error, profile.writeFailedLine, {}});
}

void BrackwellSession::showReadBack(const CloudProfile &profile, const AtReply &reply)
{
    if (reply.hasOk()) {
        qCDebug(lcSecrets) << "recv:" << reply.text();
        qCDebug(lcBrackwell) << "list len:" << ProfileCommand::readBackFields(reply).size();
    }
    for (const ProfileLogLine &line : ProfileCommand::readBackLines(profile, reply))
        log(line);
}

void BrackwellSession::replyLine(const AtCommandRow &row, const AtReply &reply, const char *success,
                                 const char *failure)
{
    // The line is green only when the reply answers in the form the row expects.
    if (reply.answers(row.reply))
        log({OperatorLog::Colour::Success, QString::fromUtf8(success), {}});
    else
        log({OperatorLog::Colour::Error, QString::fromUtf8(failure), {}});
}

void BrackwellSession::log(const ProfileLogLine &line)
{
    emit logLine(line.colour, line.format, line.values);
}
