#pragma once

#include "credentialprofile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

// The layout of the credential CSV files the cloud providers hand out: how a
// line is cut into cells, how many cells each profile's lines hold, which
// header names are checked and where each value sits in a line. No database
// and no window here, so that other tools can read the same files.
namespace CredentialCsv {

inline constexpr char Separator = ',';

// The longest line (in bytes, without its line end) a credential file may
// hold. A provider's line is a few hundred bytes; a longer one is a wrong or
// damaged file, refused with its line number rather than read whole.
// Fenwright refuses at the same length.
inline constexpr int MaxLineBytes = 1024 * 1024;

// Cell positions (from 0) in a device line of each profile.
namespace AliyunCell {
enum : int
{
    DeviceNumber,
    DeviceName,
    DeviceSecret,
    ProductKey
};
}
namespace TencentCell {
enum : int
{
    DeviceName,
    DevicePsk,
    ProductId,
    DeviceNumber
};
}
// The server is given as host and port in two cells; it is stored and sent
// as "port,host".
namespace MqttCell {
enum : int
{
    DeviceNumber,
    Host,
    Port,
    UserName,
    Password,
    Topic
};
}
// Device lines of the Aliyun MQ for IoT file; the three cells after the
// device number must be present but carry nothing.
namespace MqCell {
enum : int
{
    Sn,
    DeviceNumber
};
}
// The second line of an Aliyun MQ for IoT file: what every device of the
// file shares.
namespace MqCommonCell {
enum : int
{
    InstanceId,
    Topic,
    GroupId,
    AccessKeyId,
    AccessKeySecret
};
}

// The shared parameters of an Aliyun MQ for IoT file (its second line).
struct MqCommonRow
{
    QString instanceId;
    QString topic;
    QString groupId;
    QString accessKeyId;
    QString accessKeySecret;
};

// What a line of a credential file is, given its place in the file.
enum class LineKind
{
    Row,             // a device line: store it
    Header,          // the header line, its check passed: never a device, not stored
    CommonRow,       // the Aliyun MQ for IoT common row
    CommonRowShort,  // the Aliyun MQ for IoT common row lacks cells; see missingCommonCells()
    HeaderFailure,   // the header names are not right
    ValidityFailure, // a line with the wrong number of cells
};

// Cuts a line (without its line end) at every separator. No quoting, no
// trimming; empty cells count, so "" is one empty cell and "a," two cells.
QStringList splitLine(const QString &line);

// Cells of a device line.
int cellsPerLine(CredentialProfile profile);
// The cell (from 0) of a device line that holds the device number; the
// header's cell there names the key column.
int keyCell(CredentialProfile profile);

// The header check of the profile. Cells the check needs but the line lacks
// make it fail; the line is never read past its end.
bool headerMatches(CredentialProfile profile, const QStringList &cells);

// lineIndex counts from 0 (the header line).
LineKind classifyLine(CredentialProfile profile, int lineIndex, const QStringList &cells);

// The values of a Row line in the order of its table's columns.
QStringList storedValues(CredentialProfile profile, const QStringList &cells);

// The common row from the cells of an Aliyun MQ for IoT file's second line;
// cells it lacks come out empty.
MqCommonRow commonRow(const QStringList &cells);

// The header names of the common row's cells that a line of cellCount cells
// lacks, in file order; empty when it has them all.
QStringList missingCommonCells(int cellCount);

// The same rules over a line held as UTF-8 bytes, for importers that write
// the bytes as they stand: a cell is a view into the line and valid as long
// as the line is.
struct ByteCell
{
    const char *data;
    int size;
};
using ByteCells = QVarLengthArray<ByteCell, 8>;

// The largest number of values a profile's row stores.
inline constexpr int MaxStoredValues = 5;

void splitLine(const char *line, int size, ByteCells *cells);
bool headerMatches(CredentialProfile profile, const ByteCells &cells);
LineKind classifyLine(CredentialProfile profile, int lineIndex, const ByteCells &cells);
// The values of a Row line in column order, into values (MaxStoredValues
// long); returns their count. The self-hosted server ("port,host") is
// composed in *scratch, which the returned view then points into.
int storedValues(CredentialProfile profile, const ByteCells &cells, ByteCell *values,
                 QByteArray *scratch);

} // namespace CredentialCsv
