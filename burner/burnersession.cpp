/*
 * Runs a speaker's AT commands over the shared transaction base: each public action opens a port
 * with begin() and sends one command row, and onReply decides per reply whether the transaction
 * ends or a follow-up goes out. A set may first read the module identity (IMEI, ICCID and IMSI, or
 * the WiFi MAC), ask once more if it is damaged, claim it in the ledger and append the production
 * record, and only then send the number. The number, file field and retry flag are fixed by set()
 * and read by the reply handlers. Outcomes leave only through the logLine, countChanged and
 * recordFileDefaulted signals.
 */
#include "burnersession.h"

#include "atcommand.h"
#include "ledgerstation.h"
#include "ledgertexts.h"
#include "moduleidentity.h"
#include "portdiscovery.h"
#include "prefixcheck.h"
#include "productionrecord.h"

#include <QLoggingCategory>

namespace {
// Set to the info level, so the qCDebug lines below stay hidden unless the category is enabled.
Q_LOGGING_CATEGORY(lcBurner, "speaker.burner", QtInfoMsg)

const char SettingLine[] = "[%1]设置设备编号:%2";
const char WrittenLine[] = "[%1]设备编号写入成功！";
const char ReadLine[] = "[%1]读取设备编号:%2";
const char PlayingLine[] = "[%1]开始播报声音！";
const char InfoFailedLine[] = "[%1]读取设备信息失败！";
const char MacFailedLine[] = "[%1]读取设备MAC失败！";
const char IdentityInvalidLine[] = "[%1]设备信息有误（%2：%3），未写入！请重试。";
const char RecordedLine[] = "[%1]生产信息已记录！";
const char LengthErrorLine[] = "输入设备名称错误";
const char MismatchLine[] = "匹配名称错误！";
const char MatchLine[] = "匹配";
const char OpenFailedLine[] = "[%1]串口打开失败";
const char NoResponseLine[] = "[%1]设备无响应！";
const char NoAnswerLine[] = "[%1]设备无应答！请检查串口和设备连接。";
// What to do after a refused number: the next scan is tried again.
const char RescanLine[] = "请核对设备编号，或更正匹配字母后重新扫码";
const char RescanFixedLine[] = "请核对设备编号后重新扫码（本批匹配字母：%2）";
} // namespace

// Returns a static default row for a code missing from Commands, such as Idle, so every caller
// gets a valid reference.
const AtCommandRow &BurnerSession::row(Pending code)
{
    static const AtCommandRow none;
    const AtCommandRow *r = AtCommandTable::find(Commands, code);
    return r ? *r : none;
}

BurnerSession::BurnerSession(const BurnerVariant &variant, PortPlatform *platform, QObject *parent)
    : DeviceSession(variant.channel, variant.discovery, platform, parent), m_variant(variant)
{
    // Discovery reporting more than one speaker becomes an error line naming their ports.
    connect(discovery(), &PortDiscovery::severalSpeakers, this, [this](const QStringList &ports) {
        log(OperatorLog::Colour::Error, SeveralSpeakersLine, {portNames(ports)});
    });
    // A tool that opens the port the operator chose says so when it cannot;
    // otherwise failures stay in the debug output.
    if (variant.logsOpenFailure) {
        connect(channel(), &AtChannel::openFailed, this,
                [this] { log(OperatorLog::Colour::Error, OpenFailedLine); });
    }
}

void BurnerSession::setLedger(LedgerStation *ledger)
{
    m_ledger = ledger;
    if (!ledger)
        return;
    // Ledger texts come with a QString format already, so they are emitted directly rather than
    // through log().
    auto say = [this](OperatorLog::Colour colour, const LedgerTexts::Line &line) {
        emit logLine(colour, line.format, line.values);
    };
    // Said once per change: the label beside the log keeps showing it.
    connect(ledger, &LedgerStation::stateChanged, this,
            [say, wasOffline = false](LedgerStation::State state) mutable {
                if (state == LedgerStation::State::Offline) {
                    wasOffline = true;
                    say(OperatorLog::Colour::Plain, LedgerTexts::wentOffline());
                } else if (state == LedgerStation::State::Online && wasOffline) {
                    wasOffline = false;
                    say(OperatorLog::Colour::Success, LedgerTexts::backOnline());
                }
            });
    connect(ledger, &LedgerStation::recordsSent, this, [say](int count) {
        say(OperatorLog::Colour::Success, LedgerTexts::recordsSent(count));
    });
    connect(ledger, &LedgerStation::duplicateFound, this,
            [say](const LedgerRecord &record, const LedgerStation::Verdict &verdict) {
                say(OperatorLog::Colour::Error, LedgerTexts::duplicateFound(record, verdict));
            });
}

// NoPrefix and Match pass and fix the prefix. TooShort and Mismatch log their error and fall
// through to the rescan hint. Nothing here clears m_prefixFixed, so it stays fixed for the
// session's life.
bool BurnerSession::passesPrefix(const QString &deviceNumber, const QString &prefix)
{
    switch (checkPrefix(deviceNumber, prefix)) {
    case PrefixCheck::NoPrefix:
        m_prefixFixed = true;
        return true;
    case PrefixCheck::TooShort:
        log(OperatorLog::Colour::Error, LengthErrorLine);
        break;
    case PrefixCheck::Mismatch:
        log(OperatorLog::Colour::Error, MismatchLine);
        break;
    case PrefixCheck::Match:
        log(OperatorLog::Colour::Plain, MatchLine);
        m_prefixFixed = true;
        return true;
    }
    // A wrong label, or a prefix typed wrong before the batch started.
    if (m_prefixFixed)
        log(OperatorLog::Colour::Plain, RescanFixedLine, {prefix});
    else
        log(OperatorLog::Colour::Plain, RescanLine);
    return false;
}

// The format literals are UTF-8 byte arrays, so they are decoded before being sent.
void BurnerSession::log(OperatorLog::Colour colour, const char *format, const QStringList &values)
{
    emit logLine(colour, QString::fromUtf8(format), values);
}

// If begin() refuses, nothing is stored. The number and field are kept before sending because the
// reply handlers read them later. The retry flag is cleared, so each set gets one repeated
// identity query.
bool BurnerSession::set(const QString &deviceNumber, const QString &recordFileField,
                        const QString &portName)
{
    if (!begin(portName))
        return false;
    m_deviceNumber = deviceNumber;
    m_recordFileField = recordFileField;
    m_identityAskedAgain = false;
    // The first command is chosen in this order. A 4G module seen by a variant that reads
    // identities gets ReadInfo. Otherwise the WiFi-MAC variant with an active ledger gets ReadMac.
    // Everything else writes the number at once.
    if (m_variant.readsModuleIdentity && discovery()->lteDevice())
        send(row(ReadInfo));
    else if (checksWithLedger() &&
             m_variant.ledgerIdentity == BurnerVariant::LedgerIdentity::WifiMac)
        send(row(ReadMac));
    else
        sendNumber();
    // True only means a command went out; its outcome arrives in onReply.
    return true;
}

// Used both at the start of a set and as the follow-up from writeChecked. buildAtCommand puts the
// number into the row's bytes.
void BurnerSession::sendNumber()
{
    const AtCommandRow &write = row(WriteNumber);
    send(write, buildAtCommand(QString::fromLatin1(write.bytes), {m_deviceNumber}));
    log(OperatorLog::Colour::Plain, SettingLine, {m_deviceNumber});
}

bool BurnerSession::read(const QString &portName)
{
    if (!begin(portName))
        return false;
    send(row(ReadNumber));
    return true;
}

bool BurnerSession::playAll(const QString &portName)
{
    if (!begin(portName))
        return false;
    send(row(PlayAll));
    return true;
}

bool BurnerSession::reset(const QString &portName)
{
    if (!begin(portName))
        return false;
    qCDebug(lcBurner) << "type:" << int(Reset);
    send(row(Reset));
    return true;
}

// Reset is checked first because its reply form is Unread. An empty reply there must not be logged
// as silence.
DeviceSession::ReplyResult BurnerSession::onReply(const AtCommandRow &command, const AtReply &reply)
{
    // The reset's reply is never read, whatever the device answers.
    if (command.code == Reset) {
        qCDebug(lcBurner) << "CCCC";
        return ReplyResult::TransactionOver;
    }
    // Silence: on a port that is no speaker, or a speaker gone quiet.
    if (reply.isEmpty()) {
        log(OperatorLog::Colour::Error, NoAnswerLine);
        return ReplyResult::TransactionOver;
    }
    // Only the command's own answer counts: a late "+ok=" payload of the
    // command before is no confirmation of a write, a bare "+ok" no read.
    if (!reply.answers(command.reply)) {
        log(OperatorLog::Colour::Error, NoResponseLine);
        return ReplyResult::TransactionOver;
    }

    switch (command.code) {
    case WriteNumber:
        // The count rises only on the write's own confirmation, never on the send.
        ++m_burnCount;
        emit countChanged(m_burnCount);
        log(OperatorLog::Colour::Success, WrittenLine);
        return ReplyResult::TransactionOver;
    case ReadNumber:
        log(OperatorLog::Colour::Success, ReadLine, {reply.payload()});
        return ReplyResult::TransactionOver;
    case PlayAll:
        log(OperatorLog::Colour::Success, PlayingLine);
        return ReplyResult::TransactionOver;
    case ReadInfo:
        // These two may return FollowUpSent, which keeps the transaction open for the repeated
        // query or the number write.
        return handleInfo(reply);
    case ReadMac:
        return handleMac(reply);
    default:
        return ReplyResult::TransactionOver;
    }
}

DeviceSession::ReplyResult BurnerSession::handleInfo(const AtReply &reply)
{
    qCDebug(lcBurner) << "recv:" << reply.text();
    qCDebug(lcBurner) << "list len:" << reply.fields().size();
    // The identity fields are stored before being validated, so imei(), iccid() and imsi() show
    // the last reply even when it was refused.
    const ModuleIdentity id =
        ModuleIdentity::fromInfoReply(reply, ModuleIdentity::InfoCut::ReplyEnd);
    m_imei = id.imeiOrMac;
    m_iccid = id.iccid;
    m_imsi = id.imsi;
    qCDebug(lcBurner).nospace() << "IMEI:" << m_imei << ",ICCID:" << m_iccid << ",IMSI:" << m_imsi;
    // Any one empty field refuses the set. Nothing is recorded and no number is written.
    if (m_imei.isEmpty() || m_iccid.isEmpty() || m_imsi.isEmpty()) {
        log(OperatorLog::Colour::Error, InfoFailedLine);
        return ReplyResult::TransactionOver;
    }
    ReplyResult flawed;
    if (damaged(id, id.lteFlaw(), ReadInfo, &flawed))
        return flawed;

    qCDebug(lcBurner) << "GET INFO OK";
    return writeChecked(LedgerRecord::Module::Imei);
}

DeviceSession::ReplyResult BurnerSession::handleMac(const AtReply &reply)
{
    // The MAC is stored before the completeness check, like the 4G identity.
    const ModuleIdentity id = ModuleIdentity::fromMacReply(reply);
    m_mac = id.imeiOrMac;
    qCDebug(lcBurner) << "MAC:" << m_mac;
    if (!id.wifiComplete()) {
        log(OperatorLog::Colour::Error, MacFailedLine);
        return ReplyResult::TransactionOver;
    }
    ReplyResult flawed;
    if (damaged(id, id.wifiFlaw(), ReadMac, &flawed))
        return flawed;
    return writeChecked(LedgerRecord::Module::Mac);
}

// No flaw returns false and leaves result untouched. The first flaw in a set resends the query.
// The second logs the flaw's name and value and ends the set. For example, a flawed ReadInfo reply
// is asked again; if the second reply is good, handleInfo goes on to writeChecked.
bool BurnerSession::damaged(const ModuleIdentity &id, ModuleIdentity::Flaw flaw, Pending query,
                            ReplyResult *result)
{
    if (flaw == ModuleIdentity::Flaw::None)
        return false;
    // A value the module cannot hold was damaged on the line: ask once
    // more, then refuse; the record and the number wait for a good one.
    if (!m_identityAskedAgain) {
        m_identityAskedAgain = true;
        qCDebug(lcBurner) << "identity damaged, asking again:" << ModuleIdentity::flawName(flaw);
        send(row(query));
        *result = ReplyResult::FollowUpSent;
        return true;
    }
    log(OperatorLog::Colour::Error, IdentityInvalidLine,
        {ModuleIdentity::flawName(flaw), id.flawValue(flaw)});
    *result = ReplyResult::TransactionOver;
    return true;
}

bool BurnerSession::checksWithLedger() const
{
    // A ledger that is present but disabled counts as none.
    return m_ledger && m_ledger->enabled();
}

DeviceSession::ReplyResult BurnerSession::writeChecked(LedgerRecord::Module module)
{
    const bool lte = module == LedgerRecord::Module::Imei;
    // The 4G record keeps to the variant's flag. The WiFi record is kept only while a ledger is
    // active, even though pellory() sets keepsRecord false.
    const ProductionRecord::Kind kind =
        lte ? ProductionRecord::Kind::Lte : ProductionRecord::Kind::Wifi;
    // Dunmere keeps its record always; Pellory keeps the WiFi record as the
    // ledger's queue.
    const bool keepsRecord = lte ? m_variant.keepsRecord : checksWithLedger();
    // The record's time, to the second as the file has it: the ledger's row
    // and the line carry the same.
    QDateTime when = QDateTime::currentDateTime();
    // Drops the milliseconds, so 10:15:30.842 becomes 10:15:30.
    when.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
    // The ledger is consulted only for a record that is also kept. A 4G variant without ledger
    // still records, unchecked.
    const bool checked = checksWithLedger() && keepsRecord;
    if (checked) {
        LedgerRecord record;
        record.deviceNumber = m_deviceNumber;
        record.module = module;
        record.moduleId = lte ? m_imei : m_mac;
        record.iccid = lte ? m_iccid : QString();
        record.imsi = lte ? m_imsi : QString();
        record.producedAt = when;
        // recordPath may fill an empty field with the default name here. writeRecord's later call
        // then finds it set and emits nothing again.
        const LedgerStation::Verdict verdict = m_ledger->claim(record, recordPath(kind), kind);
        if (!verdict.accepted()) {
            // Nothing is written: not the record, not the number.
            const LedgerTexts::Line line = LedgerTexts::refusal(record, verdict);
            emit logLine(OperatorLog::Colour::Error, line.format, line.values);
            return ReplyResult::TransactionOver;
        }
    }
    // When no record is kept, writeRecord is skipped through short-circuiting.
    const bool recorded = keepsRecord && writeRecord(kind, when);
    if (checked)
        m_ledger->finish(recorded);
    sendNumber();
    // The number write's reply is still awaited, so the transaction stays open.
    return ReplyResult::FollowUpSent;
}

QString BurnerSession::recordPath(ProductionRecord::Kind kind)
{
    // MAC records always use the one WiFi file; the field is ignored.
    if (kind == ProductionRecord::Kind::Wifi)
        return ProductionRecord::wifiFileName();
    // The default name is kept in m_recordFileField until the next set replaces it with the
    // window's field.
    if (m_recordFileField.isEmpty()) {
        m_recordFileField = ProductionRecord::defaultBaseName();
        emit recordFileDefaulted(m_recordFileField);
    }
    return ProductionRecord::fileNameFromField(m_recordFileField);
}

bool BurnerSession::writeRecord(ProductionRecord::Kind kind, const QDateTime &when)
{
    const bool lte = kind == ProductionRecord::Kind::Lte;
    if (lte)
        qCDebug(lcBurner) << "file_name length:" << m_recordFileField.size();
    const QString path = recordPath(kind);
    // The column order follows the record kind: number, IMEI, ICCID, IMSI, or number, MAC.
    const QStringList values = lte ? QStringList{m_deviceNumber, m_imei, m_iccid, m_imsi}
                                   : QStringList{m_deviceNumber, m_mac};
    QString error;
    // A failed append only logs a warning and returns false. The caller still sends the number.
    if (!ProductionRecord::append(path, kind, values, when, &error)) {
        // No confirmation line; the device number is still written.
        qCWarning(lcBurner) << "production record not written:" << path << error;
        return false;
    }
    log(OperatorLog::Colour::Success, RecordedLine);
    return true;
}
