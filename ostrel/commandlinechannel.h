#pragma once

#include "serialprimitives.h"

#include <cstdio>

// The serial primitives for the xmodem-send command: the operator's lines go
// to standard output, progress to standard error.
class CommandLineChannel : public SerialPrimitives
{
public:
    // progressTotal: the image length, for the percentage; showProgress:
    // false leaves standard error alone (not a terminal, or --quiet).
    CommandLineChannel(qint64 progressTotal, bool showProgress);

    // --quiet: the operator's lines are not printed either.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    void logForOperator(const QString &line) override;
    void reportProgress(int acknowledged) override;

private:
    qint64 m_progressTotal;
    bool m_showProgress;
    int m_lastPercent = -1;
    bool m_quiet = false;
};
