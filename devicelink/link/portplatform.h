#pragma once

#include "devicechange.h"
#include "portcandidate.h"
#include "portidentity.h"

#include <QList>
#include <QObject>
#include <QtGlobal>

#include <functional>

class DeviceChangeQueue;

// What port discovery asks of the operating system: the interfaces of the
// COM-port class, the serial ports the serial library knows, and
// device-change broadcasts. One backend per system; tests stand in their own.
class PortPlatform : public QObject
{
    Q_OBJECT

public:
    explicit PortPlatform(QObject *parent = nullptr);

    // The present COM-port interfaces in enumeration order. False when the
    // enumeration could not be started at all; an enumeration that breaks
    // off part way returns what it had.
    virtual bool interfaceCandidates(QList<PortCandidate> *candidates) = 0;

    // The available serial ports in the serial library's order.
    virtual QList<PortIdentity> identities() = 0;

    // The available ports that carry USB ids (vendor or product not 0), in
    // the same order: all that the USB identity rules and the filtered port
    // list ever look at. This one filters identities(); a backend may find
    // them without listing every port of the system.
    virtual QList<PortIdentity> identitiesWithIds();

    // Whether every plug and unplug reaches deviceChanged, so that what a
    // scan found stays true until the next change. False here: a backend
    // that knows its change source says so.
    virtual bool reportsChanges() const { return false; }

    // How many changes the backend has received so far, counted as each
    // comes in, before the burst it belongs to is delivered: a scan's
    // result holds while this stays the same.
    quint64 changesReceived() const { return m_changesReceived; }

    // Whether a port found earlier may still be there (its device node, where
    // the system has one). True here: opening it is the test.
    virtual bool mayStillExist(const QString &portName) const;

    // The window whose device-change broadcasts this platform follows,
    // handed in by the tool's main window: its native id, asked for when a
    // broadcast comes (0 while the window has none).
    void setMainWindow(std::function<quintptr()> windowId) { m_mainWindow = std::move(windowId); }
    bool hasMainWindow() const { return bool(m_mainWindow); }
    // Whether a native window is the main window, whose copy of a broadcast
    // is the one to take. False while there is no main window.
    bool isMainWindow(quintptr window) const;

    // The backend of the system this is built for (Windows: SetupAPI and the
    // main window's messages; Linux: udev plus the simulated-port registry).
    static PortPlatform *createSystem(QObject *parent = nullptr);

signals:
    // One change per burst of changes, delivered from the event loop, never
    // from inside the code that received the change (DeviceChangeQueue).
    void deviceChanged(const DeviceChange &change);

protected:
    // ports without those that have no USB ids.
    static QList<PortIdentity> withIds(QList<PortIdentity> ports);

    // A backend reports each change here as it comes.
    void reportChange(const DeviceChange &change);

private:
    DeviceChangeQueue *m_changes;
    quint64 m_changesReceived = 0;
    std::function<quintptr()> m_mainWindow;
};
