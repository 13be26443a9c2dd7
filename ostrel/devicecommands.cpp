#include "devicecommands.h"

#include "flashparameter.h"
#include "xmodemchannel.h"
#include "xmodemsender.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.device.debug=true".
Q_LOGGING_CATEGORY(lcDevice, "ostrel.device", QtInfoMsg)

const QByteArray MacCommand = "AT+WSMAC\r\n";
const QByteArray VersionCommand = "AT+LVER\r\n";
const QByteArray SoundVersionCommand = "AT+SVER\r\n";
const QByteArray DeviceNumberCommand = "AT+DEVSN\r\n";
const QByteArray InfoCommand = "AT+INFO\r\n";
const QByteArray FirmwareUpdateCommand = "AT+FOTA\r\n";
const QByteArray AudioUpdateCommand = "AT+XUPDATE\r\n";

const QString ValueMarker = QStringLiteral("+ok=");
const QString UpdateAccepted = QStringLiteral("+ok\r\n\r\n");
const QString LineEnd = QStringLiteral("\r\n");

const QString ReadingInfo = QStringLiteral("设备信息读取中");
const QString SoftwareNotFound = QStringLiteral("未发现软件");
const QString AudioDownloading = QStringLiteral("音频文件下载中");
const QString FirmwareDownloading = QStringLiteral("设备固件下载中");
const QString TransferError = QStringLiteral("传输错误");
const QString DownloadSucceeded = QStringLiteral("下载成功");

// Writes a query command and collects its reply, which may come in several
// bursts. False when nothing at all came back.
bool exchange(XmodemChannel &line, const QByteArray &command, QString &text)
{
    using namespace DeviceCommands;
    line.serial_write(command);
    if (!line.wait_for_reply(FirstReplyWaitMs))
        return false;
    for (int i = 0; i < MoreReplyBursts; ++i) {
        if (!line.wait_for_reply(MoreReplyWaitMs))
            break;
    }
    // The 4G module is slow to finish its long information line.
    if (command == InfoCommand)
        line.wait_for_reply(InfoExtraWaitMs);
    text = replyText(line.read_all());
    return true;
}

} // namespace

namespace DeviceCommands {

QString replyText(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString replyValue(const QString &text)
{
    const int marker = text.indexOf(ValueMarker);
    if (marker < 0)
        return QString();
    const int start = marker + ValueMarker.size();
    const int end = text.indexOf(LineEnd);
    if (end < start)
        return text.mid(start);
    return text.mid(start, end - start);
}

int query_wifi_device(XmodemChannel &line, DeviceReports &reports)
{
    struct Query
    {
        QByteArray command;
        const char *replyTrace;
        const char *valueTrace; // nullptr: the value is not traced
        Slot slot;
    };
    static const Query queries[] = {
        {MacCommand, "mac:", "Get mac ok:", MacOrImei},
        {VersionCommand, "version:", "Get version ok:", DeviceVersion},
        {SoundVersionCommand, "sound version:", "Get sound version ok:", AudioVersionOrIccid},
        {DeviceNumberCommand, "dev sn:", nullptr, DeviceNumber},
    };

    line.discard_input();
    reports.reportStatus(ReadingInfo, true);
    bool anyValue = false;
    for (const Query &query : queries) {
        QString text;
        if (!exchange(line, query.command, text))
            return -1;
        qCDebug(lcDevice) << query.replyTrace << text;
        if (!text.contains(ValueMarker))
            continue;
        const QString value = replyValue(text);
        reports.reportDeviceValue(value, query.slot);
        if (query.valueTrace)
            qCDebug(lcDevice) << query.valueTrace << value;
        anyValue = true;
    }
    return anyValue ? 0 : -1;
}

int query_4g_device(XmodemChannel &line, DeviceReports &reports)
{
    line.discard_input();
    reports.reportStatus(ReadingInfo, true);
    bool anyValue = false;

    QString text;
    if (!exchange(line, InfoCommand, text))
        return -1;
    qCDebug(lcDevice) << "INFO:" << text;
    if (text.contains(ValueMarker)) {
        const QString info = text.split(ValueMarker).at(1);
        qCDebug(lcDevice) << "list:" << info.size();
        // Device number, IMEI, ICCID, then fields nobody shows; nothing is
        // trimmed, so a line end stays with the last field.
        static const Slot fieldSlots[] = {DeviceNumber, MacOrImei, AudioVersionOrIccid};
        const QStringList fields = info.split(QLatin1Char(','));
        for (int i = 0; i < 3 && i < fields.size(); ++i)
            reports.reportDeviceValue(fields.at(i), fieldSlots[i]);
        anyValue = true;
    }

    if (!exchange(line, VersionCommand, text))
        return -1;
    qCDebug(lcDevice) << "version:" << text;
    if (text.contains(ValueMarker)) {
        const QString value = replyValue(text);
        reports.reportDeviceValue(value, DeviceVersion);
        qCDebug(lcDevice) << "Get version ok:" << value;
        anyValue = true;
    }
    return anyValue ? 0 : -1;
}

int flash_image(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
                quint8 type)
{
    const bool audio = type == AudioUpdate;
    // The addresses and sizes travel with the job, but no command carries
    // them: the speaker knows where its images go.
    const QString path = audio ? job.fs_path : job.fw_path;
    if (path.isEmpty()) {
        line.logForOperator(QStringLiteral("firmware img not selected."));
        return -1;
    }
    qCDebug(lcDevice) << "open:" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reports.reportStatus(SoftwareNotFound, false);
        line.logForOperator(QStringLiteral("firmware not found!"));
        return -1;
    }
    const QByteArray image = file.readAll();
    // A read that stops short (an I/O error, a file too big to hold) would
    // send a truncated image and report success.
    const bool complete = image.size() == file.size();
    file.close();
    if (!complete) {
        reports.reportStatus(SoftwareNotFound, false);
        line.logForOperator(QStringLiteral("firmware not found!"));
        return -1;
    }
    line.logForOperator(QStringLiteral("firmware file read OK!"));

    if (audio) {
        line.serial_write(AudioUpdateCommand);
        reports.reportStatus(AudioDownloading, true);
    } else {
        line.serial_write(FirmwareUpdateCommand);
        reports.reportStatus(FirmwareDownloading, true);
    }
    if (!line.wait_for_reply(UpdateReplyWaitMs))
        return -1;
    const QString reply = replyText(line.read_all());
    qCDebug(lcDevice) << "read:" << reply;
    if (!reply.contains(UpdateAccepted))
        return -1;
    // Some firmware sends its first "C" together with the acceptance.
    const bool cAlreadySeen = reply.contains(QLatin1Char('C'));

    line.logForOperator(QStringLiteral("Start xmodem session"));
    reports.reportProgressMax(image.size());
    line.discard_input();
    qCDebug(lcDevice) << "xmodem transmit starting";
    const int result = xmodem_send(line, image.constData(), image.size(), cAlreadySeen);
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
