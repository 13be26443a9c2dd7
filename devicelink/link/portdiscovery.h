#pragma once

#include "devicechange.h"
#include "discoverypolicy.h"
#include "portrules.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class PortPlatform;

// Finds a tool's speaker port and follows plug and unplug events, as the
// tool's DiscoveryPolicy row says: how it looks for the speaker at start-up,
// before each command and on a device change. Widget-free: the window opens
// and closes the port through the callbacks it sets, and shows presence and
// port lists from the signals.
class PortDiscovery : public QObject
{
    Q_OBJECT

public:
    // Opens the named port for a command (the AT channel's open_usb_uart);
    // returns whether it is open.
    using PortOpener = std::function<bool(const QString &portName)>;
    // Closes the port when one is open; harmless when none is.
    using PortCloser = std::function<void()>;

    // Follows platform's device changes when the policy watches them.
    PortDiscovery(const DiscoveryPolicy &policy, PortPlatform *platform, QObject *parent = nullptr);

    const DiscoveryPolicy &policy() const { return m_policy; }
    void setPortOpener(PortOpener opener) { m_opener = std::move(opener); }
    void setPortCloser(PortCloser closer) { m_closer = std::move(closer); }

    bool devicePresent() const { return m_devicePresent; }
    // A 4G module was seen (Dunmere). Sticky: set by the first 4G module a
    // presence check finds and kept for the life of the window, so a later
    // WiFi speaker is still asked for its module identity first (and, not
    // giving one, gets no number).
    bool lteDevice() const { return m_lteDevice; }
    QStringList portList() const { return m_portList; }

    // The tool's start-up step: presence check or port list.
    void start();

    // The interface scan's presence form (a match means a 4G module) when the
    // policy has it, else the USB identity presence form. Emits
    // presenceChecked once. A tool that works from a port list: false,
    // nothing emitted.
    bool detectPresence();

    // Before each command, for a tool that opens the port itself: closes an
    // open port, then finds and opens the speaker's port. Returns whether a
    // port is open. With more than one speaker attached nothing is opened
    // (severalSpeakers). A tool that opens the port chosen in its list: false.
    // Scans only when a device change came since the last scan, when the
    // last one did not find exactly one speaker, when the platform does not
    // report changes, or when the kept port does not open.
    bool connectDevice();

    // Rebuilds the port list in the policy's form and emits it. Returns
    // whether the interface scan matched anything.
    bool refreshPortList();

    // The scan forms, for tools that combine them differently.
    bool interfaceScanPresence();
    bool interfaceScanOpen();
    // uses: which device-path rules to test (UsbRule::Use flags).
    bool interfaceScanList(int uses, QStringList *ports);
    bool identityPresence();
    bool identityOpen();
    // Every port; firstSpeaker, when given: the index of the first whose USB identity
    // is a speaker's, -1 for none.
    QStringList allPortNames(int *firstSpeaker = nullptr);

public slots:
    void handleDeviceChange(const DeviceChange &change);

signals:
    // true: a speaker is there; clear the key fields and enable the action
    // buttons. false: none; disable the action buttons.
    void presenceChecked(bool present);
    // The port combo box's new contents and selection (-1: none).
    void portListChanged(const QStringList &ports, int currentIndex);
    // A command found more than one speaker attached (their ports) and
    // opened none.
    void severalSpeakers(const QStringList &ports);

private:
    // Runs the interface scan; act gets each matched port name in
    // enumeration order. False when the enumeration failed.
    bool scanInterfaces(int uses, const std::function<void(const QString &)> &act);
    static QStringList fallbackNames(const QList<PortIdentity> &ports);
    // The ports a command could open: by the interface scan's opening rules
    // when the policy has it, and by USB identity; each once.
    QStringList speakerPorts();
    // Every port that matches a USB identity rule, in library order.
    QStringList identityMatches();
    void setPresent(bool present);
    void closePort();
    bool openPort(const QString &portName);
    void logEventType(const DeviceChange &change) const;

    DiscoveryPolicy m_policy;
    PortPlatform *m_platform;
    PortOpener m_opener;
    PortCloser m_closer;
    bool m_devicePresent = false;
    bool m_lteDevice = false;
    QStringList m_portList;
    // What the last scan of connectDevice() found, the platform's change
    // count then, and false once a change was handled since.
    QStringList m_keptPorts;
    quint64 m_keptAtChange = 0;
    bool m_keptCurrent = false;
};
