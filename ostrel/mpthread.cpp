#include "mpthread.h"

#include <QLoggingCategory>
#include <QMutexLocker>

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.worker.debug=true".
Q_LOGGING_CATEGORY(lcWorker, "ostrel.worker", QtInfoMsg)

const QString DownloadFailed = QStringLiteral("下载失败");

} // namespace

MPThread::MPThread(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<flash_parameter>();
    qRegisterMetaType<DeviceValue>();
    qRegisterMetaType<DeviceCommands::JobFailure>();
}

MPThread::~MPThread()
{
    stop();
}

void MPThread::stop()
{
    requestInterruption();
    interruptWaits();
    wait();
    // The worker never closes the port; after the last job nobody else will.
    if (isPortOpen())
        SerialPrimitives::close_serial_port();
}

int MPThread::__start_flash(const flash_parameter &parameter, quint8 type)
{
    if (type <= DeviceCommands::FirmwareUpdate) {
        {
            QMutexLocker lock(&m_jobMutex);
            m_job = parameter;
            m_jobType = type;
        }
        m_pending.store(1);
    } else if (type == LargeBlocks) {
        setBlockSizeSelector(0);
    } else if (type == SmallBlocks) {
        setBlockSizeSelector(1);
    } else if (type >= DeviceKindFirst) {
        m_deviceKind.store(type & 0x0F);
    }
    return 0;
}

void MPThread::close_serial_port()
{
    SerialPrimitives::close_serial_port();
}

bool MPThread::open_serial_port(const QString &name, const QString &mode)
{
    return SerialPrimitives::open_serial_port(name, mode);
}

void MPThread::com_read_data()
{
    wakeReaders();
}

void MPThread::run()
{
    // The pending flag starts cleared with the object and is not cleared
    // again here: start() returns before this runs, and a job handed over
    // in between would be lost.
    qCDebug(lcWorker) << "run";
    while (!stopping()) {
        if (m_pending.load() == 0) {
            msleep(PollMs);
            continue;
        }
        // On the port's thread: the transfer's reads and writes go to the
        // port directly.
        runOnPortThread([this] { runJob(); });
        msleep(PollMs);
    }
}

bool MPThread::queryDevice()
{
    for (int attempt = 0; attempt < QueryAttempts && !stopping(); ++attempt) {
        const int result = m_deviceKind.load() != 0
                               ? DeviceCommands::query_4g_device(*this, *this)
                               : DeviceCommands::query_wifi_device(*this, *this);
        if (result == 0)
            return true;
    }
    return false;
}

void MPThread::runJob()
{
    emit burn_show(false);
    const bool answered = queryDevice();
    // A job cut short by stop() reports nothing: nobody is listening.
    if (stopping())
        return;
    if (!answered) {
        finishJob();
        emit mac_done(false);
        return;
    }
    emit mac_done(true);

    flash_parameter job;
    quint8 type;
    {
        QMutexLocker lock(&m_jobMutex);
        job = m_job;
        type = m_jobType;
    }
    if (type == DeviceCommands::QueryOnly) {
        finishJob();
        emit burn_done(false);
        return;
    }
    const int result = DeviceCommands::run_update(*this, *this, job, type);
    if (stopping())
        return;
    finishJob();
    if (result != 0) {
        emit burn_done(false);
        emit ui_set_status_text(DownloadFailed, false);
    } else {
        emit burn_done(true);
    }
}

void MPThread::finishJob()
{
    // Before the signal that ends the job: the window may hand over the
    // next job as soon as that arrives, and clearing the flag afterwards
    // would lose it.
    m_pending.store(0);
}

void MPThread::logForOperator(const QString &line)
{
    emit ui_debug(line);
}

void MPThread::reportProgress(int acknowledged)
{
    emit ui_set_progress(acknowledged);
}

void MPThread::reportStatus(const QString &text, bool ok)
{
    emit ui_set_status_text(text, ok);
}

void MPThread::reportDeviceValue(DeviceValue value, const QString &text)
{
    emit ui_set_mac_text(text, DeviceValues::row(value).field);
    emit deviceValueRead(value, text);
}

void MPThread::reportProgressMax(int maximum)
{
    emit ui_set_progress_max(maximum);
}

void MPThread::reportTransferResult(int result)
{
    emit transferEnded(result);
}

void MPThread::reportFailure(DeviceCommands::JobFailure failure)
{
    emit jobFailed(failure);
}
