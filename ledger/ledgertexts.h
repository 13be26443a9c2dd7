#pragma once

#include "ledgerrecord.h"
#include "ledgerstation.h"

#include <QString>
#include <QStringList>

// What the device tools tell the operator about the production ledger. Each
// line is a format ("%1" the time, "%2"... the values) with its values, for
// the log pane's composer; the state texts are for the ledger's label.
namespace LedgerTexts {

struct Line
{
    QString format;
    QStringList values;
};

// A speaker refused before its number was written: whose the number or the
// module already is.
Line refusal(const LedgerRecord &record, const LedgerStation::Verdict &verdict);
// The same as one line of text, the time filled in (for a status label).
QString refusalText(const LedgerRecord &record, const LedgerStation::Verdict &verdict);
// A line sent after an outage conflicts with another station's.
Line duplicateFound(const LedgerRecord &record, const LedgerStation::Verdict &verdict);
// Lines sent after an outage.
Line recordsSent(int count);
// The ledger became unreachable / reachable again.
Line wentOffline();
Line backOnline();

// The label's text for a state; empty when there is no ledger.
QString stateText(LedgerStation::State state, const QString &station);

} // namespace LedgerTexts
