/*
 * Substitutes numbered placeholders in a single left-to-right scan. Values go straight to the
 * output, so their contents are never scanned again.
 */
#include "placeholders.h"

QString fillPlaceholders(const QString &format, const QStringList &values)
{
    QString out;
    out.reserve(format.size() + 16 * values.size());
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < n && format.at(i + 1).isDigit()) {
            int j = i + 1;
            int index = 0;
            // At most two digits, as QString::arg() reads them.
            while (j < n && j < i + 3 && format.at(j).isDigit()) {
                index = index * 10 + format.at(j).digitValue();
                ++j;
            }
            // Example with two values: "%1%3" yields the first value followed by "%3" as text.
            // "%0", and "%12" with fewer than twelve values, stay as they stand.
            if (index >= 1 && index <= values.size()) {
                out += values.at(index - 1);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}
