/*
 * Builds a ledger record's identity and turns a production record file's entries into ledger
 * records. fromFile maps each entry's values to fields by position and calls key() on every record
 * to count lines that repeat the same station, number, module and second. Those lines are told
 * apart by their occurrence, which key() appends only when it is above zero.
 */
#include "ledgerrecord.h"

#include <QCryptographicHash>
#include <QHash>

QString LedgerRecord::moduleName(Module module)
{
    return module == Module::Mac ? QStringLiteral("mac") : QStringLiteral("imei");
}

QString LedgerRecord::key() const
{
    // Length-prefixed so that no value can run into the next.
    QByteArray text;
    const QString parts[] = {station, deviceNumber, moduleId,
                             producedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))};
    for (const QString &part : parts) {
        const QByteArray bytes = part.toUtf8();
        text += QByteArray::number(bytes.size()) + ':' + bytes;
    }
    // Occurrence 0 adds nothing, so the first of several equal lines has the same key as a lone
    // line.
    if (occurrence > 0)
        text += '#' + QByteArray::number(occurrence);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QVector<LedgerRecord> LedgerRecord::fromFile(const QVector<ProductionRecord::Entry> &entries,
                                             ProductionRecord::Kind kind, const QString &station,
                                             const QString &tool)
{
    QVector<LedgerRecord> records;
    records.reserve(entries.size());
    QHash<QString, int> seen;
    // Values are taken by position: 0 is the device number and 1 the module id, then for a
    // non-WiFi file 2 is the ICCID and 3 the IMSI. A missing position reads as an empty string.
    for (const ProductionRecord::Entry &e : entries) {
        LedgerRecord r;
        r.deviceNumber = e.values.value(0);
        r.moduleId = e.values.value(1);
        if (kind == ProductionRecord::Kind::Wifi) {
            r.module = Module::Mac;
        } else {
            r.iccid = e.values.value(2);
            r.imsi = e.values.value(3);
        }
        r.producedAt = e.when;
        r.station = station;
        r.tool = tool;
        // The key is computed while occurrence is still 0, so it is the base key. Three equal
        // lines get occurrences 0, 1 and 2.
        r.occurrence = seen[r.key()]++;
        records.append(r);
    }
    return records;
}
