#pragma once

#include "ledgerstation.h"

class QLabel;

// The ledger's state where the operator sees it all the time: a label
// hidden while there is no ledger, green while online, yellow while the
// station works alone, with the number of duplicates a catch-up found.
namespace LedgerStateLabel {

void follow(QLabel *label, LedgerStation *station);

} // namespace LedgerStateLabel
