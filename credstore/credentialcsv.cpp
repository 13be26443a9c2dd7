#include "credentialcsv.h"

#include <QLatin1String>

namespace CredentialCsv {

namespace {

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

constexpr int AliyunCells = 4;
constexpr int TencentCells = 4;
constexpr int MqttCells = 6;
constexpr int MqCells = 5;
constexpr int MqCommonCells = 5;

template <int N> bool namesMatch(const HeaderName (&names)[N], const QStringList &cells)
{
    for (const HeaderName &h : names) {
        if (h.cell >= cells.size() || cells.at(h.cell) != QLatin1String(h.name))
            return false;
    }
    return true;
}

} // namespace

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
    return 0;
}

bool headerMatches(CredentialProfile profile, const QStringList &cells)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return namesMatch(AliyunHeader, cells);
    case CredentialProfile::TencentIot:
        return namesMatch(TencentHeader, cells);
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return namesMatch(MqttHeader, cells);
    case CredentialProfile::AliyunMq:
        return namesMatch(MqHeader, cells);
    }
    return false;
}

LineKind classifyLine(CredentialProfile profile, int lineIndex, const QStringList &cells)
{
    const int count = cells.size();
    switch (profile) {
    case CredentialProfile::AliyunIot:
    case CredentialProfile::TencentIot:
        // The cell count comes first: a right header with an extra cell is
        // an invalid file, not a wrong header.
        if (count != cellsPerLine(profile))
            return LineKind::ValidityFailure;
        if (lineIndex == 0 && !headerMatches(profile, cells))
            return LineKind::HeaderFailure;
        return LineKind::Row;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        if (lineIndex == 0)
            return headerMatches(profile, cells) ? LineKind::Row : LineKind::HeaderFailure;
        return count == MqttCells ? LineKind::Row : LineKind::ValidityFailure;
    case CredentialProfile::AliyunMq:
        if (lineIndex == 0)
            return headerMatches(profile, cells) ? LineKind::Skipped : LineKind::HeaderFailure;
        // A short common row would leave the devices without a group id.
        if (lineIndex == 1)
            return count >= MqCommonCells ? LineKind::CommonRow : LineKind::HeaderFailure;
        return count == MqCells ? LineKind::Row : LineKind::ValidityFailure;
    }
    return LineKind::ValidityFailure;
}

QStringList storedValues(CredentialProfile profile, const QStringList &cells)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return {cells.value(AliyunCell::DeviceNumber), cells.value(AliyunCell::DeviceName),
                cells.value(AliyunCell::ProductKey), cells.value(AliyunCell::DeviceSecret)};
    case CredentialProfile::TencentIot:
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

} // namespace CredentialCsv
