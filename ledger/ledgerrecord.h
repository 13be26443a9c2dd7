#pragma once

#include "productionrecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// One produced speaker as the ledger holds it: the device number, the
// module's identity (IMEI of a 4G module, MAC of a WiFi module) and where
// and when it was made.
struct LedgerRecord
{
    enum class Module
    {
        Imei,
        Mac
    };

    QString deviceNumber;
    Module module = Module::Imei;
    QString moduleId;
    QString iccid;
    QString imsi;
    QString tool;
    QString station;
    // The station's local time, to the second, as its record file has it.
    QDateTime producedAt;
    // How many lines of its file with the same station, number, module and
    // second come before it: a speaker set twice within a second has two
    // lines, and two rows.
    int occurrence = 0;

    // The record's identity in the ledger: the same record line sent twice
    // (after an outage, or imported again) is stored once.
    QString key() const;
    static QString moduleName(Module module);

    // The records of one production record file, in its order, with their
    // occurrences counted.
    static QVector<LedgerRecord> fromFile(const QVector<ProductionRecord::Entry> &entries,
                                          ProductionRecord::Kind kind, const QString &station,
                                          const QString &tool);
};

// Who already holds a number or a module, as the ledger says.
struct LedgerHolder
{
    QString deviceNumber;
    QString moduleId;
    QString station;
    QDateTime producedAt;
};
