#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct flash_parameter;
class XmodemChannel;

// What the device queries and updates report besides the channel's log
// lines and progress: the status line, the speaker's values and the
// progress maximum. The updater's worker turns them into its signals.
class DeviceReports
{
public:
    virtual ~DeviceReports() = default;
    // ok: a normal message (green); false: a failure (red).
    virtual void reportStatus(const QString &text, bool ok) = 0;
    virtual void reportDeviceValue(const QString &value, quint8 slot) = 0;
    virtual void reportProgressMax(int maximum) = 0;
};

// The AT exchanges of an updater job: the device query that checks that the
// right kind of speaker answers, and the update command followed by the
// Xmodem transfer of the chosen image. All block the calling thread.
namespace DeviceCommands {

// Where a device value goes (the window's fields).
enum Slot : quint8
{
    MacOrImei = 0,
    DeviceVersion = 1,
    AudioVersionOrIccid = 2,
    DeviceNumber = 3,
};

// Job types of the worker.
enum JobType : quint8
{
    QueryOnly = 0,
    AudioUpdate = 1,
    FirmwareUpdate = 2,
};

constexpr int FirstReplyWaitMs = 200;
constexpr int MoreReplyWaitMs = 20;
constexpr int MoreReplyBursts = 3;
constexpr int InfoExtraWaitMs = 100;
constexpr int UpdateReplyWaitMs = 100;

// The bytes up to the first NUL (all of them without one), as UTF-8.
QString replyText(const QByteArray &bytes);
// The text after the first "+ok=" up to the first CR LF of the whole text;
// to the end when there is no CR LF or the first one comes before "+ok=".
QString replyValue(const QString &text);

// 0 when at least one reply carried "+ok=", -1 otherwise or when a command
// got no answer at all.
int query_wifi_device(XmodemChannel &line, DeviceReports &reports);
int query_4g_device(XmodemChannel &line, DeviceReports &reports);

// Job type 1: the audio image (fs_path) after "AT+XUPDATE"; any other: the
// firmware image (fw_path) after "AT+FOTA". 0 on success, -1 on failure.
int flash_image(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
                quint8 type);
// flash_image, then the final status on success.
int run_update(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
               quint8 type);

} // namespace DeviceCommands
