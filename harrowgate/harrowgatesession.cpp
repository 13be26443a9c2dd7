#include "harrowgatesession.h"

#include "atchannelsettings.h"
#include "mqttreadback.h"
#include "mqttsetcommand.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "productionrecord.h"
#include "replydispatch.h"

#include <QDateTime>
#include <QDebug>

using Result = AtChannel::ReplyResult;
using Colour = StatusTexts::Colour;

HarrowgateSession::HarrowgateSession(PortPlatform *platform, QObject *parent)
    : QObject(parent), m_channel(new AtChannel(AtChannelSettings::harrowgate(), this))
{
    if (!platform)
        platform = PortPlatform::createSystem(this);
    m_discovery = new PortDiscovery(DiscoveryPolicy::harrowgate(), platform, this);
    m_channel->setReplyHandler([this] { return ReadTimeoutMyCom(); });
    connect(m_channel, &AtChannel::transactionEnded, this, [this] { emit busyChanged(false); });
}

void HarrowgateSession::status(Colour colour, const QString &text)
{
    emit statusChanged(text, colour);
}

void HarrowgateSession::status(Colour colour, const char *text)
{
    status(colour, QString::fromUtf8(text));
}

void HarrowgateSession::enterDatabaseMode(const QString &fileName)
{
    openMqttDatabase(fileName);
    wmode_mode = 1;
}

void HarrowgateSession::openMqttDatabase(const QString &fileName)
{
    m_database.open(fileName);
}

bool HarrowgateSession::lookupMqttRecord()
{
    QStringList row;
    if (!m_database.lookup(m_profile.clientId, &row))
        return false;
    fillFromRow(row);
    emit profileChanged(m_profile);
    return true;
}

void HarrowgateSession::fillFromRow(const QStringList &row)
{
    for (int i = 0; i < MqttProfile::FieldCount; ++i)
        m_profile.setValue(MqttProfile::Field(i), row.value(MqttDatabase::FirstProfileColumn + i));
}

bool HarrowgateSession::openPort(const QString &portName)
{
    // A command is in flight: its reply must not meet another command's.
    if (busy())
        return false;
    if (!m_channel->open_usb_uart(portName)) {
        status(Colour::Error, StatusTexts::OpenFailed);
        return false;
    }
    emit busyChanged(true);
    status(Colour::Plain, QString());
    return true;
}

void HarrowgateSession::sendFixed(quint8 code)
{
    m_channel->send(code, ReplyDispatch::command(code), ReplyDispatch::replyMs(code));
}

void HarrowgateSession::requestMqttConfig()
{
    sendFixed(ReplyDispatch::ReadProfile);
}

void HarrowgateSession::requestModuleInfo()
{
    sendFixed(ReplyDispatch::ModuleInfo);
}

void HarrowgateSession::requestWifiMac()
{
    sendFixed(ReplyDispatch::WifiMac);
}

bool HarrowgateSession::set(const QString &portName)
{
    if (!openPort(portName))
        return false;
    if (m_lteRecord) {
        requestModuleInfo();
    } else if (m_wifiRecord) {
        requestWifiMac();
    } else if (sendMqttConfig() == SetStart::Refused) {
        m_channel->endTransaction();
    } else {
        m_channel->startReplyTimer(ReplyDispatch::replyMs(ReplyDispatch::SetProfile));
    }
    return true;
}

bool HarrowgateSession::read(const QString &portName)
{
    if (!openPort(portName))
        return false;
    requestMqttConfig();
    return true;
}

bool HarrowgateSession::reset(const QString &portName)
{
    if (!openPort(portName))
        return false;
    sendFixed(ReplyDispatch::Reset);
    return true;
}

bool HarrowgateSession::playAll(const QString &portName)
{
    if (!openPort(portName))
        return false;
    sendFixed(ReplyDispatch::PlayAll);
    return true;
}

HarrowgateSession::SetStart HarrowgateSession::sendMqttConfig(const QStringList *found)
{
    // Set first: whatever happens below, the reply timer ends this as a set.
    m_channel->setPendingType(ReplyDispatch::SetProfile);
    qDebug() << "wmode_mode:" << int(wmode_mode);

    if (databaseMode()) {
        m_profile.server.clear();
        m_profile.password.clear();
        QStringList row;
        if (found)
            row = *found;
        else if (!m_database.lookup(m_profile.clientId, &row)) {
            emit profileChanged(m_profile);
            return SetStart::NotWritten;
        }
        fillFromRow(row);
        emit profileChanged(m_profile);
    }
    if (m_profile.server.isEmpty() || m_profile.clientId.isEmpty())
        return SetStart::NotWritten;

    const QString problem = MqttSetCommand::problem(m_profile);
    if (!problem.isEmpty()) {
        qDebug() << "refused:" << problem;
        status(Colour::Error, problem);
        return SetStart::Refused;
    }

    if (m_profile.encrypted)
        qDebug() << "加密";
    qDebug() << "__mqttpassword:" << m_profile.password;
    const QStringList values = MqttSetCommand::values(m_profile);
    const QString check = MqttSetCommand::checkString(values);
    qDebug() << "check string:" << check;
    qDebug() << "ba leng:" << check.toLatin1().size();
    qDebug() << "crc16:" << MqttSetCommand::checkCode(values);
    const QByteArray command = MqttSetCommand::build(m_profile);
    qDebug() << "AT:" << command;
    m_channel->write(command);

    if (databaseMode()) {
        // Ready for the next scan.
        m_profile.clientId.clear();
        emit profileChanged(m_profile);
    }
    return SetStart::Written;
}

Result HarrowgateSession::ReadTimeoutMyCom()
{
    const AtReply reply = m_channel->takeReply();
    qDebug() << "at recv:" << reply.text();
    const ReplyDispatch::Verdict verdict = ReplyDispatch::verdict(reply);
    if (verdict != ReplyDispatch::Verdict::Confirmed) {
        if (verdict == ReplyDispatch::Verdict::NoResponse)
            qDebug() << "无响应";
        status(Colour::Error, ReplyDispatch::verdictText(verdict));
        return Result::TransactionOver;
    }

    switch (m_channel->pendingType()) {
    case ReplyDispatch::SetProfile:
        confirmMqttConfig();
        return Result::TransactionOver;
    case ReplyDispatch::ReadProfile:
        showMqttConfig(reply);
        return Result::TransactionOver;
    case ReplyDispatch::ModuleInfo:
        return handleIdentity(reply, true);
    case ReplyDispatch::WifiMac:
        return handleIdentity(reply, false);
    case ReplyDispatch::PlayAll:
        status(Colour::Success, StatusTexts::PlayStarted);
        return Result::TransactionOver;
    case ReplyDispatch::Reset:
        status(Colour::Success, StatusTexts::ResetDone);
        return Result::TransactionOver;
    default:
        return Result::TransactionOver;
    }
}

void HarrowgateSession::showMqttConfig(const AtReply &reply)
{
    qDebug() << "get mqtt:" << reply.text();
    m_profile = MqttReadBack::profile(reply);
    emit profileChanged(m_profile);
    status(Colour::Success, StatusTexts::ReadDone);
}

Result HarrowgateSession::handleIdentity(const AtReply &reply, bool lte)
{
    qDebug() << "recv:" << reply.payload();
    const ModuleIdentity id =
        lte ? ModuleIdentity::fromInfoReply(reply) : ModuleIdentity::fromMacReply(reply);
    recImeiOrMac = id.imeiOrMac;
    recIccid = id.iccid;
    recImsi = id.imsi;
    if (lte ? !id.lteComplete() : !id.wifiComplete()) {
        status(Colour::Error, lte ? StatusTexts::LteInfoFailed : StatusTexts::WifiInfoFailed);
        return Result::TransactionOver;
    }
    return continueWithSet();
}

Result HarrowgateSession::continueWithSet()
{
    QStringList row;
    if (databaseMode()) {
        // Not in the database: the chain ends without a word.
        if (!m_database.lookup(m_profile.clientId, &row))
            return Result::TransactionOver;
        recDeviceName = row.value(MqttDatabase::RecordName);
    } else {
        recDeviceName = m_profile.clientId;
    }
    if (sendMqttConfig(databaseMode() ? &row : nullptr) == SetStart::Refused)
        return Result::TransactionOver;
    m_channel->startReplyTimer(ReplyDispatch::replyMs(ReplyDispatch::SetProfile));
    return Result::FollowUpSent;
}

void HarrowgateSession::confirmMqttConfig()
{
    ++setCount;
    emit countChanged(setCount);
    if (!writeProductionRecord()) {
        // The speaker is configured and counted; the missing line must show.
        status(Colour::Error, StatusTexts::SetDoneRecordLost);
        return;
    }
    status(Colour::Success, StatusTexts::SetDone);
}

bool HarrowgateSession::writeProductionRecord()
{
    // The boxes as they are now, not as they were when the set started.
    QString path;
    ProductionRecord::Kind kind;
    QStringList values;
    if (m_lteRecord) {
        path = ProductionRecord::lteFileName();
        kind = ProductionRecord::Kind::Lte;
        values = QStringList{recDeviceName, recImeiOrMac, recIccid, recImsi};
    } else if (m_wifiRecord) {
        path = ProductionRecord::wifiFileName();
        kind = ProductionRecord::Kind::Wifi;
        values = QStringList{recDeviceName, recImeiOrMac};
    } else {
        return true;
    }
    QString error;
    if (!ProductionRecord::append(path, kind, values, QDateTime::currentDateTime(), &error)) {
        qDebug() << "production record not written:" << path << error;
        return false;
    }
    return true;
}
