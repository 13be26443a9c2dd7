#pragma once

#include "portplatform.h"

#include <QAbstractNativeEventFilter>

// Port discovery on Windows: the COM-port interface class through SetupAPI,
// the serial library's ports, and the device-change broadcast (message
// 0x0219) that Windows sends every top-level window. Only the main window's
// copy counts (the window handed in with setMainWindow); the hook only reads the message and
// returns, the change reaches the tool from the event loop, a burst as one. Nothing is registered
// for notifications; the broadcast is always reported as not handled.
class WinPortPlatform : public PortPlatform, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit WinPortPlatform(QObject *parent = nullptr);
    ~WinPortPlatform() override;

    bool interfaceCandidates(QList<PortCandidate> *candidates) override;
    QList<PortIdentity> identities() override;
    // Broadcasts reach the tool once it has handed in its main window.
    bool reportsChanges() const override { return hasMainWindow(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    bool m_warnedNoWindow = false;
};
