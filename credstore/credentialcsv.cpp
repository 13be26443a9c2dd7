/*
 * Describes each credential profile's line layout and classifies the lines of a credential file by
 * their position, for text cells (QStringList) and for byte views (ByteCells) through the same
 * templates. classifyLine picks the header check, the cell-count check or the MQ common-row check
 * from the line index. Header checks compare only the cells listed in the HeaderName tables, and a
 * line too short for them fails. storedValues reorders a Row's cells into table column order.
 * commonRow and missingCommonCells handle the MQ file's second line.
 */
#include "credentialcsv.h"

#include <QLatin1String>

#include <cstring>

namespace CredentialCsv {

namespace {

// A cell position paired with the exact text a header must hold there.
struct HeaderName
{
    int cell;
    const char *name;
};

// The provider files differ in which header cells are checked: the Aliyun
// and Tencent files only by the two names that tell their layouts apart.
const HeaderName AliyunHeader[] = {
    {AliyunCell::DeviceSecret, "DeviceSecret"},
    {AliyunCell::ProductKey, "ProductKey"},
};
const HeaderName TencentHeader[] = {
    {TencentCell::DevicePsk, "DevicePSK"},
    {TencentCell::ProductId, "ProductID"},
};
// All six MQTT cells are checked by name, unlike the two-name Aliyun and Tencent checks.
const HeaderName MqttHeader[] = {
    {MqttCell::DeviceNumber, "QRCode"}, {MqttCell::Host, "server"},
    {MqttCell::Port, "port"},           {MqttCell::UserName, "username"},
    {MqttCell::Password, "password"},   {MqttCell::Topic, "topic"},
};
// The header names the columns of the common row below it; "GroudId" is
// what the provider's files say.
const HeaderName MqHeader[] = {
    {MqCommonCell::InstanceId, "ID"},
    {MqCommonCell::Topic, "Topic"},
    {MqCommonCell::GroupId, "GroudId"},
    {MqCommonCell::AccessKeyId, "AccessKey ID"},
    {MqCommonCell::AccessKeySecret, "AccessKey Secret"},
};

// Cells per device line of each profile; MqCommonCells is only a minimum, since the MQ common row
// may hold more cells.
constexpr int AliyunCells = 4;
constexpr int TencentCells = 4;
constexpr int MqttCells = 6;
constexpr int MqCells = 5;
constexpr int MqCommonCells = 5;

// An out-of-range cell gives false, so a short header fails instead of being read past its end.
bool cellIs(const QStringList &cells, int cell, const char *name)
{
    return cell < cells.size() && cells.at(cell) == QLatin1String(name);
}

// Byte cells are not NUL-terminated, so the length must match as well as the bytes: a cell "ports"
// against "port" fails on size.
bool cellIs(const ByteCells &cells, int cell, const char *name)
{
    if (cell >= cells.size())
        return false;
    const ByteCell &c = cells.at(cell);
    return size_t(c.size) == std::strlen(name) && std::memcmp(c.data, name, size_t(c.size)) == 0;
}

// Every listed name must match; the first mismatch ends the check.
template <int N, typename Cells> bool namesMatch(const HeaderName (&names)[N], const Cells &cells)
{
    for (const HeaderName &h : names) {
        if (!cellIs(cells, h.cell, h.name))
            return false;
    }
    return true;
}

template <typename Cells> bool matchHeader(CredentialProfile profile, const Cells &cells)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return namesMatch(AliyunHeader, cells);
    case CredentialProfile::TencentIot:
        return namesMatch(TencentHeader, cells);
    // Both MQTT profiles share one header.
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return namesMatch(MqttHeader, cells);
    case CredentialProfile::AliyunMq:
        return namesMatch(MqHeader, cells);
    }
    // Reached only for a value outside the enum.
    return false;
}

template <typename Cells>
LineKind classify(CredentialProfile profile, int lineIndex, const Cells &cells)
{
    const int count = int(cells.size());
    switch (profile) {
    case CredentialProfile::AliyunIot:
    case CredentialProfile::TencentIot:
        // The cell count comes first: a right header with an extra cell is
        // an invalid file, not a wrong header.
        if (count != cellsPerLine(profile))
            return LineKind::ValidityFailure;
        // The names are checked only after the count passes: a 4-cell first line with wrong names
        // is HeaderFailure, a 5-cell one ValidityFailure.
        if (lineIndex == 0)
            return matchHeader(profile, cells) ? LineKind::Header : LineKind::HeaderFailure;
        return LineKind::Row;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        // For MQTT the header is checked before any count, so a first line with extra cells still
        // passes as a header if its first six names match; rows need exactly six cells.
        if (lineIndex == 0)
            return matchHeader(profile, cells) ? LineKind::Header : LineKind::HeaderFailure;
        return count == MqttCells ? LineKind::Row : LineKind::ValidityFailure;
    case CredentialProfile::AliyunMq:
        if (lineIndex == 0)
            return matchHeader(profile, cells) ? LineKind::Header : LineKind::HeaderFailure;
        // A short common row would leave the devices without a group id.
        if (lineIndex == 1)
            return count >= MqCommonCells ? LineKind::CommonRow : LineKind::CommonRowShort;
        // Device lines after the common row need exactly five cells, though only the first two are
        // stored.
        return count == MqCells ? LineKind::Row : LineKind::ValidityFailure;
    }
    return LineKind::ValidityFailure;
}

} // namespace

// A plain split: "a,,b" gives three cells with an empty one in the middle.
QStringList splitLine(const QString &line)
{
    return line.split(QLatin1Char(Separator));
}

int cellsPerLine(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return AliyunCells;
    case CredentialProfile::TencentIot:
        return TencentCells;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return MqttCells;
    case CredentialProfile::AliyunMq:
        return MqCells;
    }
    // Zero only for a value outside the enum.
    return 0;
}

int keyCell(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return AliyunCell::DeviceNumber;
    case CredentialProfile::TencentIot:
        return TencentCell::DeviceNumber;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return MqttCell::DeviceNumber;
    case CredentialProfile::AliyunMq:
        // Breaks out so that the MQ case shares the final return.
        break;
    }
    return MqCell::DeviceNumber;
}

bool headerMatches(CredentialProfile profile, const QStringList &cells)
{
    return matchHeader(profile, cells);
}

LineKind classifyLine(CredentialProfile profile, int lineIndex, const QStringList &cells)
{
    return classify(profile, lineIndex, cells);
}

// value() gives empty strings for cells a short line lacks. The MQTT server is composed as
// "port,host": host h and port 1883 give "1883,h".
QStringList storedValues(CredentialProfile profile, const QStringList &cells)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        // Column order swaps the file's last two cells: ProductKey (cell 3) is stored before
        // DeviceSecret (cell 2).
        return {cells.value(AliyunCell::DeviceNumber), cells.value(AliyunCell::DeviceName),
                cells.value(AliyunCell::ProductKey), cells.value(AliyunCell::DeviceSecret)};
    case CredentialProfile::TencentIot:
        // The device number is stored last, as it stands in the file.
        return {cells.value(TencentCell::DeviceName), cells.value(TencentCell::DevicePsk),
                cells.value(TencentCell::ProductId), cells.value(TencentCell::DeviceNumber)};
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return {cells.value(MqttCell::DeviceNumber),
                cells.value(MqttCell::Port) + QLatin1Char(',') + cells.value(MqttCell::Host),
                cells.value(MqttCell::UserName), cells.value(MqttCell::Password),
                cells.value(MqttCell::Topic)};
    case CredentialProfile::AliyunMq:
        return {cells.value(MqCell::Sn), cells.value(MqCell::DeviceNumber)};
    }
    return {};
}

MqCommonRow commonRow(const QStringList &cells)
{
    MqCommonRow row;
    row.instanceId = cells.value(MqCommonCell::InstanceId);
    row.topic = cells.value(MqCommonCell::Topic);
    row.groupId = cells.value(MqCommonCell::GroupId);
    row.accessKeyId = cells.value(MqCommonCell::AccessKeyId);
    row.accessKeySecret = cells.value(MqCommonCell::AccessKeySecret);
    return row;
}

// With a cell count of 3, GroupId (cell 2) is present and "AccessKey ID" and "AccessKey Secret"
// are returned.
QStringList missingCommonCells(int cellCount)
{
    QStringList missing;
    for (const HeaderName &h : MqHeader) {
        if (h.cell >= cellCount)
            missing << QLatin1String(h.name);
    }
    return missing;
}

// One final cell is always appended, so a size of 0 gives one empty cell and "a," two, as the
// QString split does.
void splitLine(const char *line, int size, ByteCells *cells)
{
    cells->clear();
    const char *start = line;
    const char *end = line + size;
    for (;;) {
        const void *comma = std::memchr(start, Separator, size_t(end - start));
        if (!comma)
            break;
        const char *at = static_cast<const char *>(comma);
        cells->append({start, int(at - start)});
        start = at + 1;
    }
    cells->append({start, int(end - start)});
}

bool headerMatches(CredentialProfile profile, const ByteCells &cells)
{
    return matchHeader(profile, cells);
}

LineKind classifyLine(CredentialProfile profile, int lineIndex, const ByteCells &cells)
{
    return classify(profile, lineIndex, cells);
}

int storedValues(CredentialProfile profile, const ByteCells &cells, ByteCell *values,
                 QByteArray *scratch)
{
    // Cells the line lacks become empty views, as value() gives empty strings in the text version.
    const auto cell = [&](int i) { return i < cells.size() ? cells.at(i) : ByteCell{"", 0}; };
    switch (profile) {
    case CredentialProfile::AliyunIot:
        values[0] = cell(AliyunCell::DeviceNumber);
        values[1] = cell(AliyunCell::DeviceName);
        values[2] = cell(AliyunCell::ProductKey);
        values[3] = cell(AliyunCell::DeviceSecret);
        return 4;
    case CredentialProfile::TencentIot:
        values[0] = cell(TencentCell::DeviceName);
        values[1] = cell(TencentCell::DevicePsk);
        values[2] = cell(TencentCell::ProductId);
        values[3] = cell(TencentCell::DeviceNumber);
        return 4;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt: {
        const ByteCell port = cell(MqttCell::Port);
        const ByteCell host = cell(MqttCell::Host);
        // scratch is rewritten, so a view from an earlier call with the same scratch no longer
        // holds.
        scratch->clear();
        scratch->append(port.data, port.size).append(',').append(host.data, host.size);
        values[0] = cell(MqttCell::DeviceNumber);
        // This view points into scratch and is valid only while scratch stays unchanged.
        values[1] = {scratch->constData(), int(scratch->size())};
        values[2] = cell(MqttCell::UserName);
        values[3] = cell(MqttCell::Password);
        values[4] = cell(MqttCell::Topic);
        return 5;
    }
    case CredentialProfile::AliyunMq:
        values[0] = cell(MqCell::Sn);
        values[1] = cell(MqCell::DeviceNumber);
        return 2;
    }
    return 0;
}

} // namespace CredentialCsv
