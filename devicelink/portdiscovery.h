#pragma once

#include "devicechange.h"
#include "portrules.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class PortPlatform;

// Finds a tool's speaker port and follows plug and unplug events. Each tool
// picks its row: how it looks for the speaker at start-up, before each
// command and on a device change. Widget-free: the window opens and closes
// the port through the callbacks it sets, and shows presence and port lists
// from the signals.
class PortDiscovery : public QObject
{
    Q_OBJECT

public:
    enum class Tool
    {
        Brackwell,  // USB identity scan
        Dunmere,    // interface scan, else USB identity scan
        Pellory,    // every port, picked by the operator
        Harrowgate, // interface scan port list, filtered fallback
        Ostrel,     // interface scan port list, filled once
    };

    // Opens the named port for a command (the AT channel's open_usb_uart);
    // returns whether it is open.
    using PortOpener = std::function<bool(const QString &portName)>;
    // Closes the port when one is open; harmless when none is.
    using PortCloser = std::function<void()>;

    // Follows platform's device changes for the tools that handle them.
    PortDiscovery(Tool tool, PortPlatform *platform, QObject *parent = nullptr);

    Tool tool() const { return m_tool; }
    void setPortOpener(PortOpener opener) { m_opener = std::move(opener); }
    void setPortCloser(PortCloser closer) { m_closer = std::move(closer); }

    bool devicePresent() const { return m_devicePresent; }
    // A 4G module was seen (Dunmere); never cleared.
    bool lteDevice() const { return m_lteDevice; }
    QStringList portList() const { return m_portList; }

    // The tool's start-up step: presence check or port list.
    void start();

    // Brackwell: USB identity presence. Dunmere: interface scan presence (a
    // match means a 4G module), else USB identity presence. Emits
    // presenceChecked once. Other tools: false, nothing emitted.
    bool detectPresence();

    // Before each command (Brackwell, Dunmere): closes an open port, then
    // finds and opens the speaker's port. Returns whether a port is open.
    // Other tools open the port chosen in their combo box instead: false.
    bool connectDevice();

    // Harrowgate: rebuilds the list from the interface scan (R1, R3), or
    // when that finds nothing, from every port with USB ids except the 4G
    // module's other interfaces. Ostrel: scans (R1, R2, R3) only while the
    // list is empty, so the list is filled once. Pellory: every port.
    // Returns whether the interface scan matched anything.
    bool refreshPortList();

    // The scan forms, for tools that combine them differently.
    bool interfaceScanPresence();
    bool interfaceScanOpen();
    bool interfaceScanList(const QList<PortRules::PathRule> &rules, QStringList *ports);
    bool identityPresence();
    bool identityOpen();
    QStringList allPortNames();

public slots:
    void handleDeviceChange(const DeviceChange &change);

signals:
    // true: a speaker is there; clear the key fields and enable the action
    // buttons. false: none; disable the action buttons.
    void presenceChecked(bool present);
    // The port combo box's new contents and selection (-1: none).
    void portListChanged(const QStringList &ports, int currentIndex);

private:
    // Runs the interface scan; act gets each matched port name in
    // enumeration order. False when the enumeration failed.
    bool scanInterfaces(const QList<PortRules::PathRule> &rules,
                        const std::function<void(const QString &)> &act);
    static QStringList fallbackNames(const QList<PortIdentity> &ports);
    void setPresent(bool present);
    void closePort();
    bool openPort(const QString &portName);
    void logEventType(const DeviceChange &change) const;

    Tool m_tool;
    PortPlatform *m_platform;
    PortOpener m_opener;
    PortCloser m_closer;
    bool m_devicePresent = false;
    bool m_lteDevice = false;
    QStringList m_portList;
};
