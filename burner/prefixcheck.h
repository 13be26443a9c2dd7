#pragma once

#include <QString>

// The batch prefix check of a scanned device number: a number must be
// longer than the prefix and start with it (case-sensitive).
enum class PrefixCheck
{
    NoPrefix,
    TooShort,
    Mismatch,
    Match
};

PrefixCheck checkPrefix(const QString &deviceNumber, const QString &prefix);
