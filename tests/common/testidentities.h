#pragma once

// Module identities for simulated speakers that the tools accept as real:
// an IMEI's last digit is its Luhn check digit.
#include <QString>

namespace TestIdentities {

// A valid 15-digit IMEI ending (before its check digit) in n.
inline QString imei(int n)
{
    const QString body = QStringLiteral("86100%1").arg(n, 9, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < body.size(); ++i) {
        int d = body.at(i).digitValue();
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return body + QString::number((10 - sum % 10) % 10);
}

} // namespace TestIdentities
