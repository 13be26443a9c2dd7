#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// What a bad serial line does to the bytes crossing it in one direction:
// some are changed, some lost, and stray bytes appear between them. The
// choices come from a generator seeded once, so the same seed and the same
// stream of bytes give the same damage every time.
class LineFaults
{
public:
    struct Rates
    {
        double corrupt = 0; // fraction of bytes replaced by a different value
        double drop = 0;    // fraction of bytes lost
        double noise = 0;   // chance, after each byte, of a random byte inserted
        bool any() const { return corrupt > 0 || drop > 0 || noise > 0; }
    };

    explicit LineFaults(quint32 seed = 1) : m_random(seed) {}

    // Rates outside 0..1 are clamped.
    void setRates(const Rates &rates);
    Rates rates() const { return m_rates; }
    // Restarts the choices from this seed.
    void reseed(quint32 seed) { m_random.seed(seed); }

    // The bytes as they arrive at the other end.
    QByteArray apply(const QByteArray &bytes);

    // Counts since construction, for reports.
    qint64 corrupted() const { return m_corrupted; }
    qint64 dropped() const { return m_dropped; }
    qint64 inserted() const { return m_inserted; }

private:
    bool chance(double rate);

    Rates m_rates;
    QRandomGenerator m_random;
    qint64 m_corrupted = 0;
    qint64 m_dropped = 0;
    qint64 m_inserted = 0;
};
