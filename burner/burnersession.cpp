#include "burnersession.h"

#include "atchannel.h"
#include "atcommand.h"
#include "portdiscovery.h"
#include "portplatform.h"
#include "prefixcheck.h"
#include "productionrecord.h"

#include <QDebug>

namespace {
const char SettingLine[] = "[%1]设置设备编号:%2";
const char WrittenLine[] = "[%1]设备编号写入成功！";
const char ReadLine[] = "[%1]读取设备编号:%2";
const char PlayingLine[] = "[%1]开始播报声音！";
const char InfoFailedLine[] = "[%1]读取设备信息失败！";
const char RecordedLine[] = "[%1]生产信息已记录！";
const char LengthErrorLine[] = "输入设备名称错误";
const char MismatchLine[] = "匹配名称错误！";
const char MatchLine[] = "匹配";
const char OpenFailedLine[] = "[%1]串口打开失败";
const char NoResponseLine[] = "[%1]设备无响应！";
} // namespace

BurnerSession::BurnerSession(const BurnerVariant &variant, PortPlatform *platform, QObject *parent)
    : QObject(parent), m_variant(variant), m_channel(new AtChannel(variant.channel, this))
{
    if (!platform)
        platform = PortPlatform::createSystem(this);
    m_discovery = new PortDiscovery(variant.discovery, platform, this);
    m_discovery->setPortOpener([this](const QString &name) { return m_channel->open_usb_uart(name); });
    m_discovery->setPortCloser([this] { m_channel->close_usb_uart(); });
    m_channel->setReplyHandler([this] { return at_recv_proc(); });
    // A tool that opens the port the operator chose says so when it cannot;
    // otherwise failures stay in the debug output.
    if (variant.logsOpenFailure) {
        connect(m_channel, &AtChannel::openFailed, this,
                [this] { log(OperatorLog::Colour::Error, OpenFailedLine); });
    }
}

bool BurnerSession::passesPrefix(const QString &deviceNumber, const QString &prefix)
{
    switch (checkPrefix(deviceNumber, prefix)) {
    case PrefixCheck::NoPrefix:
        return true;
    case PrefixCheck::TooShort:
        log(OperatorLog::Colour::Error, LengthErrorLine);
        return false;
    case PrefixCheck::Mismatch:
        log(OperatorLog::Colour::Error, MismatchLine);
        return false;
    case PrefixCheck::Match:
        log(OperatorLog::Colour::Plain, MatchLine);
        return true;
    }
    return false;
}

void BurnerSession::log(OperatorLog::Colour colour, const char *format, const QStringList &values)
{
    emit logLine(colour, QString::fromUtf8(format), values);
}

void BurnerSession::sendSet(const QString &deviceNumber, const QString &recordFileField)
{
    m_deviceNumber = deviceNumber;
    m_recordFileField = recordFileField;
    if (m_variant.readsModuleIdentity && m_discovery->lteDevice()) {
        m_channel->send(ReadInfo, InfoCommand, ReplyMs);
        return;
    }
    m_channel->send(WriteNumber, buildAtCommand(QString::fromLatin1(WriteCommand), {deviceNumber}),
                    ReplyMs);
    log(OperatorLog::Colour::Plain, SettingLine, {deviceNumber});
}

void BurnerSession::sendRead()
{
    m_channel->send(ReadNumber, ReadCommand, ReplyMs);
}

void BurnerSession::sendPlayAll()
{
    m_channel->send(PlayAll, PlayAllCommand, ReplyMs);
}

void BurnerSession::sendReset()
{
    qDebug() << "type:" << int(Reset);
    m_channel->send(Reset, ResetCommand, ReplyMs);
}

AtChannel::ReplyResult BurnerSession::at_recv_proc()
{
    using Result = AtChannel::ReplyResult;
    const quint8 pending = m_channel->pendingType();
    // The reset's reply is never read, whatever the device answers.
    if (pending == Reset) {
        qDebug() << "CCCC";
        return Result::TransactionOver;
    }
    const AtReply reply = m_channel->takeReply();
    // Silence: the transaction ends without a line.
    if (reply.isEmpty())
        return Result::TransactionOver;
    if (!reply.hasOk()) {
        log(OperatorLog::Colour::Error, NoResponseLine);
        return Result::TransactionOver;
    }

    switch (pending) {
    case WriteNumber:
        ++m_burnCount;
        emit countChanged(m_burnCount);
        log(OperatorLog::Colour::Success, WrittenLine);
        return Result::TransactionOver;
    case ReadNumber:
        log(OperatorLog::Colour::Success, ReadLine, {reply.payload()});
        return Result::TransactionOver;
    case PlayAll:
        log(OperatorLog::Colour::Success, PlayingLine);
        return Result::TransactionOver;
    case ReadInfo:
        return handleInfo(reply);
    default:
        return Result::TransactionOver;
    }
}

AtChannel::ReplyResult BurnerSession::handleInfo(const AtReply &reply)
{
    const QStringList fields = reply.fields();
    qDebug() << "recv:" << reply.text();
    qDebug() << "list len:" << fields.size();
    m_imei = AtReply::field(fields, 1);
    m_iccid = AtReply::field(fields, 2);
    m_imsi = AtReply::field(fields, 3).split(QStringLiteral("\r\n\r\n")).first();
    qDebug().nospace() << "IMEI:" << m_imei << ",ICCID:" << m_iccid << ",IMSI:" << m_imsi;
    if (m_imei.isEmpty() || m_iccid.isEmpty() || m_imsi.isEmpty()) {
        log(OperatorLog::Colour::Error, InfoFailedLine);
        return AtChannel::ReplyResult::TransactionOver;
    }

    m_channel->setPendingType(WriteNumber);
    qDebug() << "GET INFO OK";
    if (m_variant.keepsRecord)
        writeRecord();
    m_channel->send(WriteNumber, buildAtCommand(QString::fromLatin1(WriteCommand), {m_deviceNumber}),
                    ReplyMs);
    log(OperatorLog::Colour::Plain, SettingLine, {m_deviceNumber});
    return AtChannel::ReplyResult::FollowUpSent;
}

void BurnerSession::writeRecord()
{
    qDebug() << "file_name length:" << m_recordFileField.size();
    if (m_recordFileField.isEmpty()) {
        m_recordFileField = ProductionRecord::defaultBaseName();
        emit recordFileDefaulted(m_recordFileField);
    }
    const QString path = ProductionRecord::fileNameFromField(m_recordFileField);
    QString error;
    if (!ProductionRecord::append(path, ProductionRecord::Kind::Lte,
                                  {m_deviceNumber, m_imei, m_iccid, m_imsi}, QDateTime::currentDateTime(),
                                  &error)) {
        // No confirmation line; the device number is still written.
        qDebug() << "production record not written:" << path << error;
        return;
    }
    log(OperatorLog::Colour::Success, RecordedLine);
}
