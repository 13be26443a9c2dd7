#pragma once

#include "devicechange.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Turns the device-change broadcasts of one plug or unplug into one change,
// delivered from the event loop. Windows sends the broadcast to a window
// procedure and waits for it, so the work a change causes (closing the port,
// the SetupAPI scan, the port enumeration) must not run there; and plugging
// a 4G module sends several broadcasts (one per serial interface, and
// "device nodes changed" around them), which must cause one scan, not one
// each.
class DeviceChangeQueue : public QObject
{
    Q_OBJECT

public:
    // A burst ends when no change has come for QuietMs, and at the latest
    // MaxDelayMs after its first change, so a device that keeps changing
    // still gets scanned.
    static constexpr int QuietMs = 250;
    static constexpr int MaxDelayMs = 1000;

    explicit DeviceChangeQueue(QObject *parent = nullptr);

    // Test setting, never called by a tool: the settling of every queue made
    // afterwards in this process (back to the defaults with QuietMs and
    // MaxDelayMs). A simulated speaker plugs in with one change, so the
    // suite need not wait out the settling that real Windows and udev bursts
    // need, hundreds of times over.
    static void setTestTimings(int quietMs, int maxDelayMs);

    // Takes one change and returns at once; nothing is delivered from here.
    void post(const DeviceChange &change);

    // A burst has been taken and not yet delivered.
    bool isPending() const { return m_pending; }

    // What a burst amounts to, for the tools' handlers: an arrival when any
    // device arrived (a tool that refreshes only on arrivals must see it),
    // else a removal when any device was removed, else the latest change;
    // the latest of that kind, with its port name.
    static DeviceChange merged(const DeviceChange &burst, const DeviceChange &next);

signals:
    // One per burst, from the event loop.
    void changed(const DeviceChange &change);

private:
    void deliver();

    int m_quietMs;
    int m_maxDelayMs;
    QTimer m_quiet;
    QElapsedTimer m_burst;
    DeviceChange m_change;
    bool m_pending = false;
};
