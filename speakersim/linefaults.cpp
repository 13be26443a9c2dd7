/*
 * Damages a byte stream for one direction of the simulated line, with every choice drawn from the
 * seeded generator. Each input byte is tested for a drop first, then, only if it survives, for
 * corruption, and then for an inserted noise byte after it. So drop 0.5 with corrupt 0.5 corrupts
 * about a quarter of the input.
 */
#include "linefaults.h"

#include <QtGlobal>

namespace {

double clampRate(double rate)
{
    // NaN compares false both ways and ends up 0: no fault.
    return rate > 0 ? qMin(rate, 1.0) : 0.0;
}

} // namespace

void LineFaults::setRates(const Rates &rates)
{
    m_rates.corrupt = clampRate(rates.corrupt);
    m_rates.drop = clampRate(rates.drop);
    m_rates.noise = clampRate(rates.noise);
}

bool LineFaults::chance(double rate)
{
    return rate > 0 && m_random.generateDouble() < rate;
}

QByteArray LineFaults::apply(const QByteArray &bytes)
{
    // With all rates zero the input comes back as it is and no numbers are drawn, so the
    // generator's sequence is left untouched.
    if (!m_rates.any())
        return bytes;
    QByteArray out;
    // Leaves room for about one inserted byte in eight.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char byte : bytes) {
        if (chance(m_rates.drop)) {
            ++m_dropped;
        } else if (chance(m_rates.corrupt)) {
            // XOR with 1..255: the value always changes.
            out += char(quint8(byte) ^ quint8(1 + m_random.bounded(255)));
            ++m_corrupted;
        } else {
            out += byte;
        }
        if (chance(m_rates.noise)) {
            out += char(m_random.bounded(256));
            ++m_inserted;
        }
    }
    return out;
}
