#pragma once

#include "atcommandrow.h"
#include "devicevalue.h"
#include "speakercommands.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

class AtReply;
struct flash_parameter;
class XmodemChannel;

namespace DeviceCommands {
enum class JobFailure : quint8;
}

// What the device queries and updates report besides the channel's log
// lines and progress: the status line, the speaker's values and the
// progress maximum. The updater's worker turns them into its signals.
class DeviceReports
{
public:
    virtual ~DeviceReports() = default;
    // ok: a normal message (green); false: a failure (red).
    virtual void reportStatus(const QString &text, bool ok) = 0;
    virtual void reportDeviceValue(DeviceValue value, const QString &text) = 0;
    virtual void reportProgressMax(int maximum) = 0;
    // The Xmodem sender's result (Xmodem::Result), once a transfer ends.
    virtual void reportTransferResult(int result) { Q_UNUSED(result) }
    // Why a query attempt or an update failed.
    virtual void reportFailure(DeviceCommands::JobFailure failure) { Q_UNUSED(failure) }
};

// The AT exchanges of an updater job: the device query that checks that the
// right kind of speaker answers, and the update command followed by the
// Xmodem transfer of the chosen image. All block the calling thread.
namespace DeviceCommands {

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

// Only the updater asks for the versions.
inline constexpr char ReadFirmwareVersion[] = "AT+LVER\r\n";
inline constexpr char ReadAudioVersion[] = "AT+SVER\r\n";

// The codes of the updater's commands, one per command.
enum CommandCode : quint8
{
    MacQuery = 1,
    FirmwareVersionQuery,
    AudioVersionQuery,
    DeviceNumberQuery,
    ModuleInfoQuery,
    AudioImageUpdate,
    FirmwareImageUpdate,
};

// How a good reply to a query command becomes device values.
enum class ValueSource : quint8
{
    ReplyValue, // replyValue() is the row's value
    ModuleInfo, // the "AT+INFO" fields: device number, IMEI and ICCID
};

// One command of a device query: the command row (its first reply wait,
// and a "+ok=" payload as the good reply), the traces and what it fills.
struct DeviceQuery : AtCommandRow
{
    // One more wait once the reply's bursts are in, for a reply that is slow
    // to finish; 0 for none.
    int settleMs;
    const char *replyTrace;
    ValueSource source;
    // ValueSource::ReplyValue: the value it fills; DeviceValue::Count for a
    // reply that fills several.
    DeviceValue value;
    // The trace of the value; nullptr: the value is not traced.
    const char *valueTrace;
};

inline constexpr DeviceQuery FirmwareVersionRow = {
    {FirmwareVersionQuery, ReadFirmwareVersion, FirstReplyWaitMs, ReplyForm::Payload},
    0,
    "version:",
    ValueSource::ReplyValue,
    DeviceValue::FirmwareVersion,
    "Get version ok:"};

// The queries in the order the speaker receives them. A WiFi speaker
// answers one command per value.
inline constexpr DeviceQuery WifiQuery[] = {
    {{MacQuery, SpeakerCommands::WifiMac, FirstReplyWaitMs, ReplyForm::Payload},
     0,
     "mac:",
     ValueSource::ReplyValue,
     DeviceValue::Mac,
     "Get mac ok:"},
    FirmwareVersionRow,
    {{AudioVersionQuery, ReadAudioVersion, FirstReplyWaitMs, ReplyForm::Payload},
     0,
     "sound version:",
     ValueSource::ReplyValue,
     DeviceValue::AudioVersion,
     "Get sound version ok:"},
    {{DeviceNumberQuery, SpeakerCommands::ReadDeviceNumber, FirstReplyWaitMs, ReplyForm::Payload},
     0,
     "dev sn:",
     ValueSource::ReplyValue,
     DeviceValue::DeviceNumber,
     nullptr},
};

// A 4G speaker gives its identity in one line; the 4G module is slow to
// finish it.
inline constexpr DeviceQuery LteQuery[] = {
    {{ModuleInfoQuery, SpeakerCommands::ModuleInfo, FirstReplyWaitMs, ReplyForm::Payload},
     InfoExtraWaitMs,
     "INFO:",
     ValueSource::ModuleInfo,
     DeviceValue::Count,
     nullptr},
    FirmwareVersionRow,
};

// What reading an image file gave.
enum class ImageRead : quint8
{
    Read,
    NotSelected, // no path
    NotFound,    // does not open, or reads short
    Empty,       // reads 0 bytes: there is nothing to send
    NotRegular,  // a FIFO, a device, a directory: opening it may block for ever
    TooLarge,    // more than MaxImageBytes
};

// The largest image: it is held in memory as one byte array and counted by
// the sender's signed 32-bit length, with room to spare for the array's own
// header. Anything near it is far beyond what a speaker stores anyway.
constexpr qint64 MaxImageBytes = 0x7FF00000;

// The image path of a job: fs_path for the audio update, fw_path otherwise.
QString imagePath(const flash_parameter &job, quint8 type);
// What the file at path is, from its directory entry alone: never opens it,
// so a FIFO cannot block the caller. Read when it can be read; size gets
// its length when known.
ImageRead checkImage(const QString &path, qint64 *size = nullptr);
// Reads the whole image file into image, after checkImage().
ImageRead readImage(const QString &path, QByteArray &image);

// Why a job failed, for an owner that words failures itself (the command
// line); the window shows the status lines instead.
enum class JobFailure : quint8
{
    QuerySilent,       // a query command got no answer at all
    QueryWithoutValue, // the speaker answers, but no reply carried "+ok="
    ImageNotSelected,
    ImageNotFound,
    ImageEmpty,
    ImageNotRegular,
    ImageTooLarge,
    UpdateSilent,      // no answer to the update command
    UpdateNotAccepted, // an answer without "+ok" and the blank line
    TransferFailed,    // the sender's result (reportTransferResult) says how
};

// What the operator is told about an image that is not sent, one row per
// kind of problem, for the worker and the window alike.
struct ImageProblem
{
    ImageRead read;
    JobFailure failure;
    const char *log;    // the operator's log line; "%1": the file's size
    const char *status; // the status line (red), UTF-8; nullptr for none
    // Seen from the directory entry, so the window refuses the image with
    // these messages before it opens the port. The others the worker
    // reports after the device query, as it always has.
    bool beforePort;
};
inline constexpr ImageProblem ImageProblems[] = {
    {ImageRead::NotSelected, JobFailure::ImageNotSelected, "firmware img not selected.", nullptr,
     false},
    {ImageRead::NotFound, JobFailure::ImageNotFound, "firmware not found!", "未发现软件", false},
    // Sent, it would be one block of padding that the speaker acknowledges
    // and takes as its new image.
    {ImageRead::Empty, JobFailure::ImageEmpty, "firmware img is empty (0 bytes), not sent.",
     "软件文件为空", true},
    {ImageRead::NotRegular, JobFailure::ImageNotRegular,
     "firmware img is not a regular file, not sent.", "软件不是普通文件", true},
    {ImageRead::TooLarge, JobFailure::ImageTooLarge,
     "firmware img is too large (%1 bytes), not sent.", "软件文件过大", true},
};
// The row of a problem; nullptr for ImageRead::Read.
const ImageProblem *imageProblem(ImageRead read);
// The row's log line with the file's size filled in.
QString imageProblemLog(const ImageProblem &problem, qint64 size);

// The reply's text (bytes up to the first NUL) decoded as UTF-8: the
// updater shows what the speaker sends as UTF-8, where AtReply keeps one
// character per byte.
QString replyText(const AtReply &reply);
// The text after the first "+ok=" up to the first CR LF of the whole text;
// to the end when there is no CR LF or the first one comes before "+ok=".
// Decoded as replyText().
QString replyValue(const AtReply &reply);

// What the speaker's reply to the update command says.
struct UpdateAcceptance
{
    // "+ok" and the blank line: the receiver is ready. Not any "+ok".
    bool accepted = false;
    // An accepted reply that already holds the receiver's first "C".
    bool cAlreadySeen = false;
};
// Looked for in the reply's bytes up to the first NUL, case-sensitive.
UpdateAcceptance updateAcceptance(const AtReply &reply);

// The values the query of a 4G (lte) or a WiFi speaker fills, in
// DeviceValue's order.
QList<DeviceValue> valuesRead(bool lte);

// 0 when at least one reply carried "+ok=", -1 otherwise or when a command
// got no answer at all.
int query_wifi_device(XmodemChannel &line, DeviceReports &reports);
int query_4g_device(XmodemChannel &line, DeviceReports &reports);

// Job type 1: the audio image (fs_path) after "AT+XUPDATE"; any other: the
// firmware image (fw_path) after "AT+FOTA". 0 on success, -1 on failure.
// Success needs the receiver's ACK of the end of the transfer; an image
// that reads 0 bytes is refused before the update command is written.
int flash_image(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
                quint8 type);
// flash_image, then the final status on success.
int run_update(XmodemChannel &line, DeviceReports &reports, const flash_parameter &job,
               quint8 type);

} // namespace DeviceCommands

Q_DECLARE_METATYPE(DeviceCommands::JobFailure)
