#include "brackwellsession.h"

#include "atchannelsettings.h"
#include "discoverypolicy.h"
#include "portdiscovery.h"
#include "portplatform.h"

#include <QDebug>

namespace {
const char ResetCommand[] = "AT+RELD\r\n";
const char PlayAllCommand[] = "AT+PLAYALL\r\n";

const char ResetDoneLine[] = "[%1]设备重置成功！";
const char ResetFailedLine[] = "[%1]设备重置失败，请重试！";
const char PlayingLine[] = "[%1]开始播放全部声音！";
const char PlayFailedLine[] = "[%1]播放全部声音失败！";
} // namespace

BrackwellSession::BrackwellSession(PortPlatform *platform, QObject *parent)
    : QObject(parent), m_channel(new AtChannel(AtChannelSettings::brackwell(), this))
{
    if (!platform)
        platform = PortPlatform::createSystem(this);
    m_discovery = new PortDiscovery(DiscoveryPolicy::brackwell(), platform, this);
    m_discovery->setPortOpener(
        [this](const QString &name) { return m_channel->open_usb_uart(name); });
    m_discovery->setPortCloser([this] { m_channel->close_usb_uart(); });
    m_channel->setReplyHandler([this] { return at_recv_proc(); });
}

bool BrackwellSession::prepareCommand()
{
    // One command at a time: a second one would mix its reply with the first.
    if (m_channel->inTransaction())
        return false;
    return m_discovery->connectDevice();
}

bool BrackwellSession::set(const CloudProfile &profile, const ProfileValues &values)
{
    qDebug() << "select:" << profile.tab;
    if (!prepareCommand())
        return false;
    sendProfile(profile, values);
    // Also when nothing was written: the reply window then ends in the
    // profile's write-failure line.
    m_channel->startReplyTimer(ReplyMs);
    return true;
}

bool BrackwellSession::read(const CloudProfile &profile)
{
    if (!prepareCommand())
        return false;
    requestProfile(profile);
    m_channel->startReplyTimer(ReplyMs);
    return true;
}

bool BrackwellSession::resetAll()
{
    if (!prepareCommand())
        return false;
    return m_channel->send(Reset, ResetCommand, ReplyMs);
}

bool BrackwellSession::playAll()
{
    if (!prepareCommand())
        return false;
    return m_channel->send(PlayAll, PlayAllCommand, ReplyMs);
}

bool BrackwellSession::sendProfile(const CloudProfile &profile, const ProfileValues &given)
{
    // The code goes first, so a Set that writes nothing still ends in the
    // write-failure line when its reply window closes.
    m_channel->setPendingType(profile.writeCode);
    ProfileValues values = given;
    // Without a lookup a batch Set has nothing to send: never the typed
    // values in place of the device's own.
    if (m_batchMode && profile.batch.lookup && (!m_lookup || !m_lookup(profile, &values)))
        return false;
    if (ProfileCommand::keyMissing(profile, values, m_batchMode))
        return false;
    if (const CloudProfile::Field *unsafe = ProfileCommand::unsafeField(profile, values)) {
        log(ProfileCommand::unsafeLine(*unsafe));
        return false;
    }

    const QByteArray command = ProfileCommand::writeCommand(profile, values);
    bool written = true;
    for (CloudProfile::Step step : profile.steps) {
        switch (step) {
        case CloudProfile::Step::Log:
            for (const ProfileLogLine &line : ProfileCommand::setLines(profile, values))
                log(line);
            break;
        case CloudProfile::Step::Write:
            written = m_channel->write(command) && written;
            break;
        case CloudProfile::Step::Debug:
            qDebug().noquote() << profile.debugPrefix << command;
            break;
        }
    }
    return written;
}

void BrackwellSession::requestProfile(const CloudProfile &profile)
{
    m_channel->setPendingType(profile.readCode);
    m_channel->write(ProfileCommand::readCommand(profile));
}

AtChannel::ReplyResult BrackwellSession::at_recv_proc()
{
    const quint8 pending = m_channel->pendingType();
    if (pending == Reset) {
        // A reset whose port has gone (unplugged) is not judged.
        if (m_channel->portOpen()) {
            const AtReply reply = m_channel->takeReply();
            qDebug() << "recv:" << reply.text();
            replyLine(reply, ResetDoneLine, ResetFailedLine);
        }
        return AtChannel::ReplyResult::TransactionOver;
    }
    if (pending == PlayAll) {
        replyLine(m_channel->takeReply(), PlayingLine, PlayFailedLine);
        return AtChannel::ReplyResult::TransactionOver;
    }
    const CloudProfile *profile = CloudProfile::byCode(pending);
    if (!profile)
        return AtChannel::ReplyResult::TransactionOver;
    const AtReply reply = m_channel->takeReply();
    if (pending == profile->writeCode)
        confirmWrite(*profile, reply);
    else
        showReadBack(*profile, reply);
    return AtChannel::ReplyResult::TransactionOver;
}

void BrackwellSession::confirmWrite(const CloudProfile &profile, const AtReply &reply)
{
    if (ProfileCommand::writeConfirmed(reply)) {
        ++m_writeCount;
        emit writeCountChanged(m_writeCount);
    }
    log(ProfileCommand::writeReplyLine(profile, reply));
}

void BrackwellSession::showReadBack(const CloudProfile &profile, const AtReply &reply)
{
    if (reply.hasOk()) {
        qDebug() << "recv:" << reply.text();
        qDebug() << "list len:" << ProfileCommand::readBackFields(reply).size();
    }
    for (const ProfileLogLine &line : ProfileCommand::readBackLines(profile, reply))
        log(line);
}

void BrackwellSession::replyLine(const AtReply &reply, const char *success, const char *failure)
{
    if (reply.hasOk())
        log({OperatorLog::Colour::Success, QString::fromUtf8(success), {}});
    else
        log({OperatorLog::Colour::Error, QString::fromUtf8(failure), {}});
}

void BrackwellSession::log(const ProfileLogLine &line)
{
    emit logLine(line.colour, line.format, line.values);
}
