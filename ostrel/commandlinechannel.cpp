/*
 * Prints the operator's log lines to standard output unless quiet, and the transfer's percentage
 * to standard error, redrawing one line with a carriage return.
 */
#include "commandlinechannel.h"

CommandLineChannel::CommandLineChannel(qint64 progressTotal, bool showProgress)
    : m_progressTotal(progressTotal), m_showProgress(showProgress)
{
}

void CommandLineChannel::logForOperator(const QString &line)
{
    if (m_quiet)
        return;
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void CommandLineChannel::reportProgress(int acknowledged)
{
    if (!m_showProgress)
        return;
    // Progress counts whole blocks, so the last one overshoots the length.
    const qint64 done = qMin<qint64>(acknowledged, m_progressTotal);
    // A zero total counts as done; for example, 512 of 1000 bytes gives 51, since the division
    // truncates.
    const int percent = m_progressTotal > 0 ? int(done * 100 / m_progressTotal) : 100;
    // Redrawn only when the percentage changes.
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    std::fprintf(stderr, "\r%3d%%  %lld / %lld bytes", percent, static_cast<long long>(done),
                 static_cast<long long>(m_progressTotal));
    if (percent == 100)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}
