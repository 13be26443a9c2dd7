#pragma once

#include "devicecommands.h"
#include "flashparameter.h"
#include "serialprimitives.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

// The updater's worker: runs one job at a time (a device query, then for
// update jobs the update command and the Xmodem transfer) on a thread of its
// own, so the window stays responsive during a transfer of minutes. The
// window hands jobs over through a one-job mailbox polled every 20 ms and
// opens and closes the port; the worker reports through its signals.
//
// The port itself lives in the I/O thread of SerialPrimitives; this thread
// only waits for and takes what arrives there.
class MPThread : public QThread, private SerialPrimitives, private DeviceReports
{
    Q_OBJECT

public:
    // __start_flash type bytes that are not job types.
    enum ControlCode : quint8
    {
        LargeBlocks = 3,        // 1024-byte blocks under STX
        SmallBlocks = 4,        // 256-byte blocks under SOH
        DeviceKindFirst = 0x81, // 0x81 ... 0xFF: device kind := type & 0x0F
    };
    static constexpr int PollMs = 20;
    static constexpr int QueryAttempts = 5;

    explicit MPThread(QObject *parent = nullptr);

    // The transfer's waits (the speaker's by default); set while no job runs.
    using XmodemChannel::setXmodemTimeouts;
    // Stops the worker (see stop()).
    ~MPThread() override;

    // Ends the worker thread in order: a query ends at once, a transfer is
    // cancelled with CAN to the receiver, and the port is closed. The
    // worker runs no job afterwards. From the thread that owns the worker.
    void stop();

    // Settings as the control codes left them.
    quint8 blockSizeSelectorSetting() const { return blockSizeSelector(); }
    quint8 deviceKind() const { return m_deviceKind.load(); }
    bool jobPending() const { return m_pending.load() != 0; }
    bool portOpen() const { return isPortOpen(); }

signals:
    void ui_set_progress(int value);
    void ui_set_progress_max(int maximum);
    void ui_debug(const QString &line);
    void burn_done(bool succeeded);
    void burn_show(bool enabled);
    void mac_done(bool succeeded);
    void ui_set_mac_text(const QString &mac_string, quint8 type);
    void ui_set_status_text(const QString &str, bool fail);
    // The same values as ui_set_mac_text, named: what the command line
    // shows in its columns.
    void deviceValueRead(DeviceValue value, const QString &text);
    // The Xmodem sender's result (Xmodem::Result) when a transfer ends: what
    // the command line words its failures by.
    void transferEnded(int result);
    // Why a query attempt or the update failed: the command line words its
    // failures by it (the window shows the status lines).
    void jobFailed(DeviceCommands::JobFailure failure);

public slots:
    // A job (type 0 query, 1 audio update, 2 firmware update) or a control
    // code (3, 4: block size; 0x81 ... 0xFF: device kind; others: nothing).
    // Always 0.
    int __start_flash(const flash_parameter &parameter, quint8 type);
    void close_serial_port();
    bool open_serial_port(const QString &name, const QString &mode);
    // Takes what the port has received and wakes the waiting worker.
    void com_read_data();

protected:
    void run() override;

private:
    // XmodemChannel
    void logForOperator(const QString &line) override;
    void reportProgress(int acknowledged) override;
    // DeviceReports
    void reportStatus(const QString &text, bool ok) override;
    void reportDeviceValue(DeviceValue value, const QString &text) override;
    void reportProgressMax(int maximum) override;
    void reportTransferResult(int result) override;
    void reportFailure(DeviceCommands::JobFailure failure) override;

    bool queryDevice();
    void runJob();
    void finishJob();
    bool stopping() const { return isInterruptionRequested(); }

    std::atomic<quint8> m_deviceKind{0};
    // The job record and type are written by the window's thread and read
    // by the worker: under this lock.
    QMutex m_jobMutex;
    flash_parameter m_job;
    quint8 m_jobType = 0;
    std::atomic<quint8> m_pending{0};
};
