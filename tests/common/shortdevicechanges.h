#pragma once

// A simulated speaker plugs in and out with one device change each, so the
// test programs that drive simulated plugs settle the changes in a few
// milliseconds instead of waiting out the tools' real settling every time.
#include "devicechangequeue.h"

namespace ShortDeviceChanges {

inline constexpr int QuietMs = 20;
inline constexpr int MaxDelayMs = 100;

// For every device-change queue made afterwards (call from initTestCase).
inline void apply()
{
    DeviceChangeQueue::setTestTimings(QuietMs, MaxDelayMs);
}

} // namespace ShortDeviceChanges
