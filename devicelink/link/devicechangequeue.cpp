/*
 * Gathers device changes into bursts. post() keeps one merged change and restarts a single-shot
 * timer. When the timer fires, deliver() emits that change from the event loop. A merge keeps the
 * higher-ranked change, or the later one on a tie.
 */
#include "devicechangequeue.h"

#include <algorithm>

namespace {

// Rank of a change in a burst: arrivals over removals over the rest.
int weight(const DeviceChange &change)
{
    switch (change.event) {
    case DeviceChange::Arrival:
        return 2;
    case DeviceChange::RemoveComplete:
        return 1;
    default:
        return 0;
    }
}

// Read by queues when they are made; only setTestTimings() changes them.
int quietPeriodMs = DeviceChangeQueue::QuietMs;
int maxDelayPeriodMs = DeviceChangeQueue::MaxDelayMs;

} // namespace

// The timings are copied here, so setTestTimings() affects only queues made after it is called.
DeviceChangeQueue::DeviceChangeQueue(QObject *parent)
    : QObject(parent), m_quietMs(quietPeriodMs), m_maxDelayMs(maxDelayPeriodMs)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &DeviceChangeQueue::deliver);
}

void DeviceChangeQueue::setTestTimings(int quietMs, int maxDelayMs)
{
    quietPeriodMs = quietMs;
    maxDelayPeriodMs = maxDelayMs;
}

DeviceChange DeviceChangeQueue::merged(const DeviceChange &burst, const DeviceChange &next)
{
    return weight(next) >= weight(burst) ? next : burst;
}

void DeviceChangeQueue::post(const DeviceChange &change)
{
    if (!m_pending) {
        m_pending = true;
        m_change = change;
        m_burst.start();
    } else {
        m_change = merged(m_change, change);
    }
    // With the defaults of 250 and 1000 ms, a change 900 ms into a burst leaves 100 ms, so the
    // timer waits 100 ms instead of 250. Past 1000 ms it waits 0 and fires on the next event-loop
    // pass.
    const qint64 left = m_maxDelayMs - m_burst.elapsed();
    m_quiet.start(int(std::max<qint64>(0, std::min<qint64>(m_quietMs, left))));
}

void DeviceChangeQueue::deliver()
{
    if (!m_pending)
        return;
    m_pending = false;
    const DeviceChange change = m_change;
    // Reset to a default change, so nothing from this burst is carried into the next one.
    m_change = DeviceChange();
    emit changed(change);
}
