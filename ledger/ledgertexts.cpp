/*
 * Builds the operator's texts about the ledger. Each Line pairs a fixed UTF-8 format with the
 * values for %2 onwards, leaving %1 for the time that the log pane's composer adds. refusalText
 * alone fills a format itself, in one left-to-right pass, with the current time as %1. The state
 * texts are finished strings with the station's name already filled in.
 */
#include "ledgertexts.h"

#include <QTime>

namespace LedgerTexts {

namespace {

// Placeholders in refusal's order: %1 the time, %2 the refused device number, then the holder's
// module, station and production time.
const char NumberTaken[] =
    "[%1]设备编号%2已属于另一台设备（模组%3，工位%4，%5），本机未写入！请核对标签。";
// Here %2 is this speaker's module and %3 the device number the module already holds, followed by
// the holder's station and time.
const char ModuleNumbered[] = "[%1]本机模组%2已有设备编号%3（工位%4，%5），未写入！请核对标签。";
// The catch-up texts carry both this record's number and module before the holder's values, so
// they take one value more than the refusals.
const char SyncNumberTaken[] =
    "[%1]补传发现重复：设备编号%2（模组%3）已属于模组%4（工位%5，%6）！请查核这两台设备。";
const char SyncModuleNumbered[] =
    "[%1]补传发现重复：模组%2（设备编号%3）已有设备编号%4（工位%5，%6）！请查核这台设备。";
const char Sent[] = "[%1]已补传%2条生产记录到生产账本。";
const char Offline[] =
    "[%1]生产账本连接不上，继续生产：本工位按自己的生产记录查重，记录暂存本地，恢复后自动补传。";
const char Online[] = "[%1]生产账本已恢复连接。";

// Gives seconds resolution; a QDateTime that is not valid gives an empty string.
QString when(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

Line refusal(const LedgerRecord &record, const LedgerStation::Verdict &verdict)
{
    const LedgerHolder &h = verdict.holder;
    // Every conflict other than NumberTaken takes the module text.
    if (verdict.conflict == LedgerStation::Conflict::NumberTaken)
        return {QString::fromUtf8(NumberTaken),
                {record.deviceNumber, h.moduleId, h.station, when(h.producedAt)}};
    return {QString::fromUtf8(ModuleNumbered),
            {record.moduleId, h.deviceNumber, h.station, when(h.producedAt)}};
}

QString refusalText(const LedgerRecord &record, const LedgerStation::Verdict &verdict)
{
    const Line line = refusal(record, verdict);
    // The time goes first, so it fills %1 and line.values fill %2 onwards.
    const QStringList values =
        QStringList{QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))} + line.values;
    // One pass over the format: a value holding "%3" stays as it is.
    QString text;
    for (int i = 0; i < line.format.size(); ++i) {
        const QChar c = line.format.at(i);
        // digitValue reads a single character, so only %1 to %9 are recognised; a non-digit or the
        // end of the format gives -1.
        const int n = i + 1 < line.format.size() ? line.format.at(i + 1).digitValue() : -1;
        // Example: values ["10:00:00", "A12", ...] turn "[%1]…%2" into "[10:00:00]…A12", while
        // "%0" or a digit beyond values.size() is copied as it stands.
        if (c == QLatin1Char('%') && n >= 1 && n <= values.size()) {
            text += values.at(n - 1);
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

Line duplicateFound(const LedgerRecord &record, const LedgerStation::Verdict &verdict)
{
    const LedgerHolder &h = verdict.holder;
    // Chooses between the two texts as refusal does, with every other conflict taking the module
    // text.
    if (verdict.conflict == LedgerStation::Conflict::NumberTaken)
        return {QString::fromUtf8(SyncNumberTaken),
                {record.deviceNumber, record.moduleId, h.moduleId, h.station, when(h.producedAt)}};
    return {QString::fromUtf8(SyncModuleNumbered),
            {record.moduleId, record.deviceNumber, h.deviceNumber, h.station, when(h.producedAt)}};
}

Line recordsSent(int count)
{
    return {QString::fromUtf8(Sent), {QString::number(count)}};
}

Line wentOffline()
{
    return {QString::fromUtf8(Offline), {}};
}

Line backOnline()
{
    return {QString::fromUtf8(Online), {}};
}

QString stateText(LedgerStation::State state, const QString &station)
{
    switch (state) {
    case LedgerStation::State::Off:
        return QString();
    case LedgerStation::State::Connecting:
        // arg fills the station's name into the single placeholder.
        return QString::fromUtf8("生产账本：连接中（工位%1）").arg(station);
    case LedgerStation::State::Online:
        return QString::fromUtf8("生产账本：在线（工位%1）").arg(station);
    case LedgerStation::State::Offline:
        return QString::fromUtf8("生产账本：离线，本工位查重，记录暂存本地（工位%1）").arg(station);
    }
    // Reached only for a value outside the enum.
    return QString();
}

} // namespace LedgerTexts
