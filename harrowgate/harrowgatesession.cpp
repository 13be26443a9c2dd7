/*
 * Drives one speaker over the AT channel: each public command opens the port through openPort and
 * sends one row, and onReply routes every answer to its handler. A set runs in up to three steps.
 * With a record box ticked it first asks for the module identity, then claims the device in the
 * ledger. It then writes the MQTT configuration and, when verifying, reads it back. Per-set state
 * carries the steps across replies and is reset in set: the database row in m_row, the values
 * sent, the rec fields and the read-back and ask-again flags. A confirmed set is counted, written
 * to the production record and reported to the ledger as finished.
 */
#include "harrowgatesession.h"

#include "atchannelsettings.h"
#include "discoverypolicy.h"
#include "ledgerstation.h"
#include "ledgertexts.h"
#include "mqttreadback.h"
#include "mqttsetcommand.h"
#include "productionrecord.h"
#include "replydispatch.h"
#include "speakerlog.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
// With QtInfoMsg as the threshold, this category's debug lines stay off unless logging rules turn
// them on.
Q_LOGGING_CATEGORY(lcHarrowgate, "speaker.harrowgate", QtInfoMsg)
} // namespace

using Result = DeviceSession::ReplyResult;
using Colour = StatusTexts::Colour;
using ReplyDispatch::row;

HarrowgateSession::HarrowgateSession(PortPlatform *platform, QObject *parent)
    : DeviceSession(AtChannelSettings::harrowgate(), DiscoveryPolicy::harrowgate(), platform,
                    parent)
{
}

void HarrowgateSession::status(Colour colour, const QString &text)
{
    emit statusChanged(text, colour);
}

// The text is read as UTF-8, so constant texts outside ASCII show as written.
void HarrowgateSession::status(Colour colour, const char *text)
{
    status(colour, QString::fromUtf8(text));
}

bool HarrowgateSession::enterDatabaseMode(const QString &fileName)
{
    // Cancelled: whatever was loaded stays (nothing at first, and then every
    // scan says so).
    if (fileName.isEmpty()) {
        wmode_mode = 1;
        return true;
    }
    // A failed open sets wmode_mode to 0 and shows the reason taken from the database's own error.
    if (!openMqttDatabase(fileName)) {
        wmode_mode = 0;
        status(Colour::Error, databaseProblem(m_database.error(), fileName));
        return false;
    }
    wmode_mode = 1;
    status(Colour::Success,
           StatusTexts::databaseLoaded(QFileInfo(fileName).fileName(), m_database.profileCount()));
    return true;
}

bool HarrowgateSession::openMqttDatabase(const QString &fileName)
{
    return m_database.open(fileName);
}

// Looks the scanned client id up and, when it is found, fills every field from the row, the client
// id included. A reload is shown first, so the error or the new profile still follows it. Outside
// database mode, a failed lookup leaves the form as it is.
bool HarrowgateSession::lookupMqttRecord()
{
    const MqttDatabase::Lookup found = m_database.find(m_profile.clientId);
    if (found.reloaded)
        status(Colour::Plain, StatusTexts::DatabaseReloaded);
    if (found.outcome != MqttDatabase::Outcome::Found) {
        if (databaseMode())
            dropShownRow();
        status(Colour::Error, lookupProblem(found));
        return false;
    }
    fillFromRow(found.row);
    emit profileChanged(m_profile);
    return true;
}

// Unlike lookupMqttRecord, this also checks the row's values and keeps the row in m_row without
// touching the form. The reload flag goes back to set, which shows it only after openPort has
// blanked the status.
bool HarrowgateSession::takeMqttRow(bool *reloaded)
{
    const MqttDatabase::Lookup found = m_database.find(m_profile.clientId);
    *reloaded = found.reloaded;
    const QString problem =
        found.outcome == MqttDatabase::Outcome::Found ? rowProblem(found) : lookupProblem(found);
    if (problem.isEmpty()) {
        m_row = found.row;
        return true;
    }
    qCDebug(lcHarrowgate) << "not set:" << problem;
    if (found.reloaded)
        status(Colour::Plain, StatusTexts::DatabaseReloaded);
    dropShownRow();
    status(Colour::Error, problem);
    return false;
}

QString HarrowgateSession::rowProblem(const MqttDatabase::Lookup &found) const
{
    // Checked before the speaker hears anything: a row that cannot be set
    // is never worth an identity query.
    MqttProfile rowProfile = m_profile;
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        // A row shorter than expected yields empty values here, so it is reported as a missing
        // field rather than read out of range.
        rowProfile.setValue(MqttProfile::Field(i),
                            found.row.value(MqttDatabase::FirstProfileColumn + i));
    }
    const MqttProfile::Field missing = MqttSetCommand::missingField(rowProfile);
    // missingField gives FieldCount when nothing is missing; otherwise the field's index picks its
    // column header, e.g. field 2 names column FirstProfileColumn + 2.
    if (missing != MqttProfile::FieldCount) {
        return StatusTexts::databaseValueEmpty(
            found.columns.value(MqttDatabase::FirstProfileColumn + missing));
    }
    return MqttSetCommand::problem(rowProfile);
}

QString HarrowgateSession::lookupProblem(const MqttDatabase::Lookup &found) const
{
    // For Found this gives an empty text, which the callers read as no problem.
    switch (found.outcome) {
    case MqttDatabase::Outcome::Found:
        break;
    case MqttDatabase::Outcome::NotFound:
        return StatusTexts::notInDatabase(m_profile.clientId);
    case MqttDatabase::Outcome::Refused:
        return found.refusal == MqttRowValues::Refusal::NoValue
                   ? StatusTexts::databaseValueMissing(found.column)
                   : StatusTexts::databaseValueNotText(found.column);
    case MqttDatabase::Outcome::Unavailable:
        return databaseProblem(found.error, m_database.fileName());
    }
    return QString();
}

QString HarrowgateSession::databaseProblem(MqttDatabase::Error error, const QString &fileName) const
{
    const QString name = QFileInfo(fileName).fileName();
    // None and Unreadable both end at the general unreadable text.
    switch (error) {
    case MqttDatabase::Error::None:
        break;
    case MqttDatabase::Error::NotLoaded:
        return QString::fromUtf8(StatusTexts::DatabaseNotLoaded);
    case MqttDatabase::Error::NoFile:
        return StatusTexts::databaseFileMissing(name);
    case MqttDatabase::Error::NotDatabase:
        return StatusTexts::notADatabase(name);
    case MqttDatabase::Error::NoTable:
        return StatusTexts::databaseWithoutTable(name);
    case MqttDatabase::Error::WrongColumns:
        return StatusTexts::databaseWrongColumns(name, MqttDatabase::RowColumns);
    case MqttDatabase::Error::Busy:
        return QString::fromUtf8(StatusTexts::DatabaseBusy);
    case MqttDatabase::Error::Unreadable:
        break;
    }
    return StatusTexts::databaseUnreadable(name);
}

void HarrowgateSession::dropShownRow()
{
    // The client id stays, so the id just scanned remains shown beside the error.
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        if (MqttProfile::Field(i) != MqttProfile::ClientId)
            m_profile.setValue(MqttProfile::Field(i), QString());
    }
    emit profileChanged(m_profile);
}

// Overwrites every field, the client id too, with the row's values.
void HarrowgateSession::fillFromRow(const QStringList &row)
{
    for (int i = 0; i < MqttProfile::FieldCount; ++i)
        m_profile.setValue(MqttProfile::Field(i), row.value(MqttDatabase::FirstProfileColumn + i));
}

bool HarrowgateSession::openPort(const QString &portName)
{
    // A command is in flight: refused without a word.
    if (busy())
        return false;
    if (!begin(portName)) {
        status(Colour::Error, StatusTexts::OpenFailed);
        return false;
    }
    // A flag left over from a read-back that never ended would otherwise take the next ReadProfile
    // reply as a verification.
    m_readingBack = false;
    // Blanks the status, so anything shown before this call is lost.
    status(Colour::Plain, QString());
    return true;
}

bool HarrowgateSession::set(const QString &portName)
{
    // A command is in flight: refused without a word, the database unread.
    if (busy())
        return false;
    // Database mode: the row first; without one nothing is opened or sent.
    m_row.clear();
    bool reloaded = false;
    if (databaseMode() && !takeMqttRow(&reloaded))
        return false;
    if (!openPort(portName))
        return false;
    // Shown here and not in takeMqttRow, because openPort has just blanked the status.
    if (reloaded)
        status(Colour::Plain, StatusTexts::DatabaseReloaded);
    // Per-set state: one retry of a damaged identity, no time yet, and the verify choice fixed for
    // the whole set.
    m_identityAskedAgain = false;
    recTime = QDateTime();
    m_verifying = m_verifyAfterWrite;
    m_sentValues.clear();
    // The LTE box wins over the Wi-Fi box. With either one, the configuration is sent later by
    // continueWithSet once the identity has come back.
    if (m_lteRecord)
        send(row(ReplyDispatch::ModuleInfo));
    else if (m_wifiRecord)
        send(row(ReplyDispatch::WifiMac));
    else if (sendMqttConfig(m_row.isEmpty() ? nullptr : &m_row) == SetStart::Refused)
        end();
    return true;
}

bool HarrowgateSession::read(const QString &portName)
{
    if (!openPort(portName))
        return false;
    // m_readingBack is false after openPort, so this reply is shown by showMqttConfig rather than
    // checked as a read-back.
    send(row(ReplyDispatch::ReadProfile));
    return true;
}

bool HarrowgateSession::reset(const QString &portName)
{
    if (!openPort(portName))
        return false;
    send(row(ReplyDispatch::Reset));
    return true;
}

bool HarrowgateSession::playAll(const QString &portName)
{
    if (!openPort(portName))
        return false;
    send(row(ReplyDispatch::PlayAll));
    return true;
}

HarrowgateSession::SetStart HarrowgateSession::sendMqttConfig(const QStringList *databaseRow)
{
    qCDebug(lcHarrowgate) << "wmode_mode:" << int(wmode_mode);
    // Nothing to send: the set's reply window ends it as "no response".
    const auto notWritten = [this] {
        send(row(ReplyDispatch::SetProfile), QByteArray());
        return SetStart::NotWritten;
    };

    if (databaseRow) {
        // With a row, the form shows the row's values before they are checked and sent.
        fillFromRow(*databaseRow);
        emit profileChanged(m_profile);
    }
    if (MqttSetCommand::missingField(m_profile) != MqttProfile::FieldCount)
        return notWritten();

    const QString problem = MqttSetCommand::problem(m_profile);
    if (!problem.isEmpty()) {
        qCDebug(lcHarrowgate) << "refused:" << problem;
        status(Colour::Error, problem);
        return SetStart::Refused;
    }

    if (m_profile.encrypted)
        qCDebug(lcHarrowgate) << "加密";
    qCDebug(lcSecrets) << "__mqttpassword:" << m_profile.password;
    // The values give both the check code and the command; they are kept in m_sentValues so that
    // checkReadBack can compare against them.
    const QStringList values = MqttSetCommand::values(m_profile);
    const QString check = MqttSetCommand::checkString(values);
    qCDebug(lcSecrets) << "check string:" << check;
    qCDebug(lcHarrowgate) << "ba leng:" << check.toLatin1().size();
    qCDebug(lcHarrowgate) << "crc16:" << MqttSetCommand::checkCode(values);
    const QByteArray command = MqttSetCommand::build(m_profile);
    qCDebug(lcSecrets) << "AT:" << command;
    // Kept for the read-back: in database mode the client id is cleared
    // below, ready for the next scan.
    m_sentValues = values;
    send(row(ReplyDispatch::SetProfile), command);

    // The command was already built, so clearing the client id does not change what was sent.
    if (databaseRow) {
        // Ready for the next scan.
        m_profile.clientId.clear();
        emit profileChanged(m_profile);
    }
    return SetStart::Written;
}

Result HarrowgateSession::onReply(const AtCommandRow &command, const AtReply &reply)
{
    qCDebug(lcSecrets) << "at recv:" << reply.text();
    // Checked before the verdict, because the read-back is judged by checkReadBack against the
    // payload form alone.
    if (m_readingBack && command.code == ReplyDispatch::ReadProfile) {
        m_readingBack = false;
        checkReadBack(reply);
        return Result::TransactionOver;
    }
    const ReplyDispatch::Verdict verdict = ReplyDispatch::verdict(reply, command.reply);
    // An identity query answered without its values is a failed read of
    // the identity, said as such below.
    const bool identity =
        command.code == ReplyDispatch::ModuleInfo || command.code == ReplyDispatch::WifiMac;
    const bool answeredWithoutValues =
        verdict == ReplyDispatch::Verdict::NoResponse && reply.hasOk();
    // Every other unconfirmed reply ends the transaction with the verdict's text.
    if (verdict != ReplyDispatch::Verdict::Confirmed && !(identity && answeredWithoutValues)) {
        if (verdict == ReplyDispatch::Verdict::NoResponse)
            qCDebug(lcHarrowgate) << "无响应";
        status(Colour::Error, ReplyDispatch::verdictText(verdict));
        return Result::TransactionOver;
    }

    switch (command.code) {
    case ReplyDispatch::SetProfile:
        // Verified: the set's "+ok" says the check code matched on arrival,
        // not what the speaker stored; the read-back decides.
        if (m_verifying)
            return readBack();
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
    qCDebug(lcSecrets) << "get mqtt:" << reply.text();
    // The whole profile is replaced by what the speaker holds, the client id included.
    m_profile = MqttReadBack::profile(reply);
    emit profileChanged(m_profile);
    status(Colour::Success, StatusTexts::ReadDone);
}

Result HarrowgateSession::handleIdentity(const AtReply &reply, bool lte)
{
    qCDebug(lcHarrowgate) << "recv:" << reply.payload();
    const ModuleIdentity id =
        lte ? ModuleIdentity::fromInfoReply(reply) : ModuleIdentity::fromMacReply(reply);
    // Kept even when incomplete or damaged; a later valid reply overwrites them.
    recImeiOrMac = id.imeiOrMac;
    recIccid = id.iccid;
    recImsi = id.imsi;
    if (lte ? !id.lteComplete() : !id.wifiComplete()) {
        status(Colour::Error, lte ? StatusTexts::LteInfoFailed : StatusTexts::WifiInfoFailed);
        return Result::TransactionOver;
    }
    // A value the module cannot hold was damaged on the line: ask once
    // more, then refuse; nothing wrong goes into a record.
    const ModuleIdentity::Flaw flaw = lte ? id.lteFlaw() : id.wifiFlaw();
    if (flaw != ModuleIdentity::Flaw::None) {
        // m_identityAskedAgain is reset only in set, so each set gets one retry: a first damaged
        // reply sends the query again, and a second one ends the set with the error.
        if (!m_identityAskedAgain) {
            m_identityAskedAgain = true;
            qCDebug(lcHarrowgate) << "identity damaged, asking again:"
                                  << ModuleIdentity::flawName(flaw);
            send(row(lte ? ReplyDispatch::ModuleInfo : ReplyDispatch::WifiMac));
            return Result::FollowUpSent;
        }
        status(Colour::Error,
               StatusTexts::identityInvalid(ModuleIdentity::flawName(flaw), id.flawValue(flaw)));
        return Result::TransactionOver;
    }
    return continueWithSet(lte);
}

void HarrowgateSession::setLedger(LedgerStation *ledger)
{
    m_ledger = ledger;
    if (!ledger)
        return;
    // A set that ends unconfirmed takes its claim back.
    connect(this, &DeviceSession::busyChanged, ledger, [ledger](bool busy) {
        if (!busy)
            ledger->abandon();
    });
}

bool HarrowgateSession::claimInLedger(bool lteIdentity)
{
    // Without a ledger, or with it turned off, the set goes on unchecked.
    if (!m_ledger || !m_ledger->enabled())
        return true;
    LedgerRecord record;
    record.deviceNumber = recDeviceName;
    record.module = lteIdentity ? LedgerRecord::Module::Imei : LedgerRecord::Module::Mac;
    record.moduleId = recImeiOrMac;
    record.iccid = recIccid;
    record.imsi = recImsi;
    record.producedAt = recTime;
    // The claim uses the same file name and kind that writeProductionRecord later uses for this
    // identity.
    const LedgerStation::Verdict verdict = m_ledger->claim(
        record, lteIdentity ? ProductionRecord::lteFileName() : ProductionRecord::wifiFileName(),
        lteIdentity ? ProductionRecord::Kind::Lte : ProductionRecord::Kind::Wifi);
    if (verdict.accepted())
        return true;
    status(Colour::Error, LedgerTexts::refusalText(record, verdict));
    return false;
}

Result HarrowgateSession::continueWithSet(bool lteIdentity)
{
    // A set from the database goes on with the row taken and checked when
    // it started, whatever was loaded since.
    const bool fromRow = !m_row.isEmpty();
    // A set from a row records the row's RecordName column; otherwise it records the client id on
    // the form.
    recDeviceName = fromRow ? m_row.value(MqttDatabase::RecordName) : m_profile.clientId;
    const QDateTime now = QDateTime::currentDateTime();
    // The milliseconds are dropped, e.g. 10:15:30.742 becomes 10:15:30, and this time goes to both
    // the ledger claim and the record line.
    recTime =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // Checked before anything is written to the speaker.
    if (!claimInLedger(lteIdentity))
        return Result::TransactionOver;
    if (sendMqttConfig(fromRow ? &m_row : nullptr) == SetStart::Refused)
        return Result::TransactionOver;
    return Result::FollowUpSent;
}

Result HarrowgateSession::readBack()
{
    qCDebug(lcHarrowgate) << "verify: reading back";
    // send's result says whether the row was sent; only then is the next ReadProfile reply taken
    // as the read-back.
    m_readingBack = send(row(ReplyDispatch::ReadProfile));
    if (m_readingBack)
        return Result::FollowUpSent;
    status(Colour::Error, StatusTexts::ReadBackMissing);
    return Result::TransactionOver;
}

void HarrowgateSession::checkReadBack(const AtReply &reply)
{
    // The form keeps what it shows: the read-back only confirms.
    if (ReplyDispatch::verdict(reply, ReplyForm::Payload) != ReplyDispatch::Verdict::Confirmed) {
        status(Colour::Error, StatusTexts::ReadBackMissing);
        return;
    }
    // firstDifference gives the index of the first sent value that differs, or -1 when all match.
    // fieldOfValue turns that index into the profile field it names.
    const int differs = MqttReadBack::firstDifference(reply, m_sentValues);
    if (differs >= 0) {
        const QString label = MqttProfile::label(MqttReadBack::fieldOfValue(differs));
        qCDebug(lcHarrowgate) << "verify: differs in" << label;
        status(Colour::Error, StatusTexts::readBackDifferent(label));
        return;
    }
    confirmMqttConfig();
}

void HarrowgateSession::confirmMqttConfig()
{
    // Counted before the record is written, so a speaker that was configured is counted even when
    // its line fails.
    ++setCount;
    emit countChanged(setCount);
    bool wroteLine = false;
    const bool recorded = writeProductionRecord(&wroteLine);
    // The ledger learns whether a line was written; with neither box ticked, wroteLine stays
    // false.
    if (m_ledger)
        m_ledger->finish(wroteLine);
    if (!recorded) {
        // The speaker is configured and counted; the missing line must show.
        status(Colour::Error, StatusTexts::SetDoneRecordLost);
        return;
    }
    status(Colour::Success, StatusTexts::SetDone);
}

bool HarrowgateSession::writeProductionRecord(bool *wroteLine)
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
        // Neither box ticked: there is no record to keep, and that counts as success.
        return true;
    }
    QString error;
    // recTime stays invalid when the set began with neither box ticked, since no identity step
    // ran; the current time is used then.
    const QDateTime when = recTime.isValid() ? recTime : QDateTime::currentDateTime();
    if (!ProductionRecord::append(path, kind, values, when, &error)) {
        qCWarning(lcHarrowgate) << "production record not written:" << path << error;
        return false;
    }
    if (wroteLine)
        *wroteLine = true;
    return true;
}
