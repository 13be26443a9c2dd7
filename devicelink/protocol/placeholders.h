#pragma once

#include <QString>
#include <QStringList>

// Fills "%1", "%2", ... of a format in one pass, so that a value which itself
// holds "%2" is never substituted again (chained QString::arg() would do that).
// Placeholders without a value are left as they stand.
QString fillPlaceholders(const QString &format, const QStringList &values);
