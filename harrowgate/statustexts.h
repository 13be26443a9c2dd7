#pragma once

#include <QMetaType>
#include <QString>

// The status line of the configurator: every text it shows, and its colour.
namespace StatusTexts {

enum class Colour
{
    Plain,
    Success,
    Error
};

// "color: rgb(0, 255, 0);" and "color: rgb(255, 0, 0);" on the label.
inline constexpr char SuccessStyle[] = "color: rgb(0, 255, 0);";
inline constexpr char ErrorStyle[] = "color: rgb(255, 0, 0);";

inline constexpr char Ready[] = "就绪";
inline constexpr char OpenFailed[] = "串口打开失败";
inline constexpr char CommandError[] = "指令错误";
inline constexpr char NoResponse[] = "无响应";
inline constexpr char SetDone[] = "设置成功";
inline constexpr char ReadDone[] = "读取成功";
inline constexpr char LteInfoFailed[] = "4G读取信息失败";
inline constexpr char WifiInfoFailed[] = "WIFI读取信息失败";
inline constexpr char PlayStarted[] = "开始播放";
inline constexpr char ResetDone[] = "重置成功";
// The speaker took the profile, but its production record is not on disk.
inline constexpr char SetDoneRecordLost[] = "设置成功，生产记录保存失败";
// Another profile database was put under the chosen name; it is read now.
inline constexpr char DatabaseReloaded[] = "数据库已更新，重新载入";
// Database mode without a database: the file dialog was cancelled.
inline constexpr char DatabaseNotLoaded[] = "未加载数据库";
// Another program is writing the profile database; the scan can be repeated.
inline constexpr char DatabaseBusy[] = "数据库正忙，请稍后重试";

// A confirmed set whose read-back did not come (verify after write).
inline constexpr char ReadBackMissing[] = "回读校验失败：设备没有返回参数";

// A confirmed set whose read-back holds another value in this field.
QString readBackDifferent(const QString &fieldLabel);
// A field whose value would corrupt the set command ("<+>" or a line break).
QString invalidCharacters(const QString &fieldLabel);
// A field with a character the line cannot carry (outside printable ASCII).
QString uncarriedCharacters(const QString &fieldLabel);
// A server text without the comma between port and host.
QString serverWithoutComma(const QString &fieldLabel);
// A profile database column whose value is not text (a number, a BLOB), or
// has no value (NULL): the row is not used.
QString databaseValueNotText(const QString &columnName);
QString databaseValueMissing(const QString &columnName);
// A profile database column holding an empty text where the set needs a
// value (the server, the client id).
QString databaseValueEmpty(const QString &columnName);
// The profile database was opened and checked: its name and its rows.
QString databaseLoaded(const QString &fileName, qint64 profiles);
// A scanned number without a row in the profile database.
QString notInDatabase(const QString &deviceNumber);
// Why a file cannot serve as the profile database.
QString databaseFileMissing(const QString &fileName);
QString notADatabase(const QString &fileName);
QString databaseWithoutTable(const QString &fileName);
QString databaseWrongColumns(const QString &fileName, int columns);
QString databaseUnreadable(const QString &fileName);
// A module identity value that cannot be right, after asking twice.
QString identityInvalid(const QString &name, const QString &value);

} // namespace StatusTexts

Q_DECLARE_METATYPE(StatusTexts::Colour)
