/*
 * Classifies a scanned device number against a batch prefix, testing in a fixed order.
 */
#include "prefixcheck.h"

PrefixCheck checkPrefix(const QString &deviceNumber, const QString &prefix)
{
    if (prefix.isEmpty())
        return PrefixCheck::NoPrefix;
    // Equal length is TooShort: "AB" against prefix "AB" leaves nothing after it.
    if (deviceNumber.size() <= prefix.size())
        return PrefixCheck::TooShort;
    if (!deviceNumber.startsWith(prefix, Qt::CaseSensitive))
        return PrefixCheck::Mismatch;
    return PrefixCheck::Match;
}
