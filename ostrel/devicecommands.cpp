#include "devicecommands.h"

#include "atreply.h"
#include "flashparameter.h"
#include "moduleidentity.h"
#include "xmodemchannel.h"
#include "xmodemsender.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <iterator>

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.device.debug=true".
Q_LOGGING_CATEGORY(lcDevice, "ostrel.device", QtInfoMsg)

const QLatin1String PayloadMarker("+ok=");
const QLatin1String UpdateAccepted("+ok\r\n\r\n");
const QLatin1String LineEnd("\r\n");

const QString ReadingInfo = QStringLiteral("设备信息读取中");
const QString TransferError = QStringLiteral("传输错误");
const QString DownloadSucceeded = QStringLiteral("下载成功");
const QString SpeakerRefused = QStringLiteral("设备拒绝接收");

// The command that turns the speaker's Xmodem receiver on for one kind of
// image, the image file it sends and the status line while it goes.
struct UpdateCommand : AtCommandRow
{
    QString flash_parameter::*path;
    const char *status;
};
const UpdateCommand AudioImageRow = {{DeviceCommands::AudioImageUpdate, "AT+XUPDATE\r\n",
                                      DeviceCommands::UpdateReplyWaitMs, ReplyForm::Status},
                                     &flash_parameter::fs_path,
                                     "音频文件下载中"};
const UpdateCommand FirmwareImageRow = {{DeviceCommands::FirmwareImageUpdate, "AT+FOTA\r\n",
                                         DeviceCommands::UpdateReplyWaitMs, ReplyForm::Status},
                                        &flash_parameter::fw_path,
                                        "设备固件下载中"};

// The "AT+INFO" fields the updater shows, in the reply's order.
struct InfoField
{
    DeviceValue value;
    QString ModuleIdentity::*field;
};
const InfoField InfoFields[] = {
    {DeviceValue::DeviceNumber, &ModuleIdentity::deviceNumber},
    {DeviceValue::Imei, &ModuleIdentity::imeiOrMac},
    {DeviceValue::Iccid, &ModuleIdentity::iccid},
};

// AtReply keeps one character per byte; these are the same bytes as UTF-8.
// Cut at ASCII markers, a part decodes as it would within the whole text.
QString fromWire(const QString &latin1)
{
    return QString::fromUtf8(latin1.toLatin1());
}

bool isGoodReply(const AtCommandRow &command, const AtReply &reply)
{
    switch (command.reply) {
    case ReplyForm::Payload:
        return reply.text().contains(PayloadMarker);
    case ReplyForm::Status:
        return reply.hasOk();
    case ReplyForm::Unread:
        break;
    }
    return false;
}

// Writes a query command and collects its reply, which may come in several
// bursts. False when nothing at all came back.
bool exchange(XmodemChannel &line, const DeviceCommands::DeviceQuery &query, AtReply &reply)
{
    using namespace DeviceCommands;
    line.serial_write(QByteArray(query.bytes));
    if (!line.wait_for_reply(query.replyMs))
        return false;
    for (int i = 0; i < MoreReplyBursts; ++i) {
        if (!line.wait_for_reply(MoreReplyWaitMs))
            break;
    }
    if (query.settleMs > 0)
        line.wait_for_reply(query.settleMs);
    reply = AtReply(line.read_all());
    return true;
}

void reportModuleInfo(const AtReply &reply, DeviceReports &reports)
{
    qCDebug(lcDevice) << "list:" << fromWire(reply.payload()).size();
    // Nothing is trimmed, so a line end stays with the last field. Only the
    // fields the reply holds are reported.
    const ModuleIdentity identity =
        ModuleIdentity::fromInfoReply(reply, ModuleIdentity::InfoCut::None);
    const int present = reply.fields(QStringLiteral(","), false).size();
    for (int i = 0; i < present && i < int(std::size(InfoFields)); ++i)
        reports.reportDeviceValue(InfoFields[i].value, fromWire(identity.*InfoFields[i].field));
}

void reportValues(const DeviceCommands::DeviceQuery &query, const AtReply &reply,
                  DeviceReports &reports)
{
    switch (query.source) {
    case DeviceCommands::ValueSource::ReplyValue: {
        const QString value = DeviceCommands::replyValue(reply);
        reports.reportDeviceValue(query.value, value);
        if (query.valueTrace)
            qCDebug(lcDevice) << query.valueTrace << value;
        break;
    }
    case DeviceCommands::ValueSource::ModuleInfo:
        reportModuleInfo(reply, reports);
        break;
    }
}

// Runs the query's commands in order. 0 when at least one good reply came
// back; -1 when none did, or at once when a command got no answer.
int runQuery(XmodemChannel &line, DeviceReports &reports,
             const DeviceCommands::DeviceQuery *queries, int count)
{
    line.discard_input();
    reports.reportStatus(ReadingInfo, true);
    bool anyValue = false;
    for (int i = 0; i < count; ++i) {
        const DeviceCommands::DeviceQuery &query = queries[i];
        AtReply reply;
        if (!exchange(line, query, reply)) {
            reports.reportFailure(DeviceCommands::JobFailure::QuerySilent);
            return -1;
        }
        qCDebug(lcDevice) << query.replyTrace << DeviceCommands::replyText(reply);
        // A reply without a value leaves its field as it was.
        if (!isGoodReply(query, reply))
            continue;
        reportValues(query, reply, reports);
        anyValue = true;
    }
    if (!anyValue)
        reports.reportFailure(DeviceCommands::JobFailure::QueryWithoutValue);
    return anyValue ? 0 : -1;
}

template <std::size_t N>
int runQuery(XmodemChannel &line, DeviceReports &reports,
             const DeviceCommands::DeviceQuery (&queries)[N])
{
    return runQuery(line, reports, queries, N);
}

template <std::size_t N>
void addValuesRead(QList<DeviceValue> &values, const DeviceCommands::DeviceQuery (&queries)[N])
{
    for (const DeviceCommands::DeviceQuery &query : queries) {
        if (query.source == DeviceCommands::ValueSource::ModuleInfo) {
            for (const InfoField &info : InfoFields)
                values << info.value;
        } else {
            values << query.value;
        }
    }
}

} // namespace

namespace DeviceCommands {

QString imagePath(const flash_parameter &job, quint8 type)
{
    return job.*(type == AudioUpdate ? AudioImageRow : FirmwareImageRow).path;
}

ImageRead checkImage(const QString &path, qint64 *size)
{
    if (size)
        *size = 0;
    if (path.isEmpty())
        return ImageRead::NotSelected;
    const QFileInfo info(path);
    if (!info.exists())
        return ImageRead::NotFound;
    // A FIFO would block open() until something writes into it, which may
    // be never; a directory or a device is no image either.
    if (!info.isFile())
        return ImageRead::NotRegular;
    if (size)
        *size = info.size();
    if (info.size() > MaxImageBytes)
        return ImageRead::TooLarge;
    if (info.size() == 0)
        return ImageRead::Empty;
    return ImageRead::Read;
}

ImageRead readImage(const QString &path, QByteArray &image)
{
    image.clear();
    const ImageRead checked = checkImage(path);
    if (checked != ImageRead::Read)
        return checked;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ImageRead::NotFound;
    image = file.readAll();
    // A read that stops short (an I/O error, a file that changed under us)
    // would send a truncated image and report success.
    const bool complete = image.size() == file.size();
    file.close();
    if (image.isEmpty())
        return ImageRead::Empty;
    if (!complete) {
        image.clear();
        return ImageRead::NotFound;
    }
    return ImageRead::Read;
}

const ImageProblem *imageProblem(ImageRead read)
{
    for (const ImageProblem &problem : ImageProblems) {
        if (problem.read == read)
            return &problem;
    }
    return nullptr;
}

QString imageProblemLog(const ImageProblem &problem, qint64 size)
{
    const QString line = QString::fromLatin1(problem.log);
    return line.contains(QLatin1String("%1")) ? line.arg(size) : line;
}

UpdateAcceptance updateAcceptance(const AtReply &reply)
{
    // The markers are ASCII: found in the bytes, they are found whatever
    // else the reply holds, valid UTF-8 or not.
    UpdateAcceptance acceptance;
    acceptance.accepted = reply.text().contains(UpdateAccepted);
    // Some firmware sends its first "C" together with the acceptance.
    acceptance.cAlreadySeen = acceptance.accepted && reply.text().contains(QLatin1Char('C'));
    return acceptance;
}

QString replyText(const AtReply &reply)
{
    return fromWire(reply.text());
}

QString replyValue(const AtReply &reply)
{
    const QString &text = reply.text();
    const int marker = text.indexOf(PayloadMarker);
    if (marker < 0)
        return QString();
    const int start = marker + PayloadMarker.size();
    const int end = text.indexOf(LineEnd);
    if (end < start)
        return fromWire(text.mid(start));
    return fromWire(text.mid(start, end - start));
}

QList<DeviceValue> valuesRead(bool lte)
{
    QList<DeviceValue> read;
    if (lte)
        addValuesRead(read, LteQuery);
    else
        addValuesRead(read, WifiQuery);
    QList<DeviceValue> ordered;
    for (const DeviceValueRow &row : DeviceValues::Rows) {
        if (read.contains(row.value))
            ordered << row.value;
    }
    return ordered;
}

int query_wifi_device(XmodemChannel &line, DeviceReports &reports)
{
    return runQuery(line, reports, WifiQuery);
}

int query_4g_device(XmodemChannel &line, DeviceReports &reports)
{
    return runQuery(line, reports, LteQuery);
}

int flash_image(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
                quint8 type)
{
    const UpdateCommand &update = type == AudioUpdate ? AudioImageRow : FirmwareImageRow;
    // The addresses and sizes travel with the job, but no command carries
    // them: the speaker knows where its images go.
    const QString path = job.*update.path;
    if (!path.isEmpty())
        qCDebug(lcDevice) << "open:" << path;
    QByteArray image;
    const ImageRead read = readImage(path, image);
    if (const ImageProblem *problem = imageProblem(read)) {
        reports.reportFailure(problem->failure);
        if (problem->status)
            reports.reportStatus(QString::fromUtf8(problem->status), false);
        line.logForOperator(imageProblemLog(*problem, QFileInfo(path).size()));
        return -1;
    }
    line.logForOperator(QStringLiteral("firmware file read OK!"));

    line.serial_write(QByteArray(update.bytes));
    reports.reportStatus(QString::fromUtf8(update.status), true);
    if (!line.wait_for_reply(update.replyMs)) {
        reports.reportFailure(JobFailure::UpdateSilent);
        return -1;
    }
    const AtReply reply(line.read_all());
    qCDebug(lcDevice) << "read:" << replyText(reply);
    const UpdateAcceptance acceptance = updateAcceptance(reply);
    if (!acceptance.accepted) {
        reports.reportFailure(JobFailure::UpdateNotAccepted);
        return -1;
    }
    const bool cAlreadySeen = acceptance.cAlreadySeen;

    line.logForOperator(QStringLiteral("Start xmodem session"));
    reports.reportProgressMax(image.size());
    line.discard_input();
    qCDebug(lcDevice) << "xmodem transmit starting";
    const int result = xmodem_send(line, image.constData(), image.size(), cAlreadySeen);
    reports.reportTransferResult(result);
    if (result != Xmodem::Ok)
        reports.reportFailure(JobFailure::TransferFailed);
    if (result == Xmodem::Refused) {
        line.logForOperator(QStringLiteral("speaker refused the image (CAN): nothing stored"));
        reports.reportStatus(SpeakerRefused, false);
        return -1;
    }
    if (result < 0) {
        line.logForOperator(QStringLiteral("xmodem transmit error:%1").arg(result));
        reports.reportStatus(TransferError, false);
        return -1;
    }
    line.logForOperator(QStringLiteral("xmodem transfer OK"));
    qCDebug(lcDevice) << "xmodem transmit end";
    return 0;
}

int run_update(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job, quint8 type)
{
    if (flash_image(line, reports, job, type) != 0) {
        qCDebug(lcDevice) << "firmware update fail";
        return -1;
    }
    reports.reportStatus(DownloadSucceeded, true);
    return 0;
}

} // namespace DeviceCommands
