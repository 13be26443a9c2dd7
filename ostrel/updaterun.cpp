/*
 * Runs one job (a query, a firmware image or an audio image) on several speakers at once, one
 * MPThread worker each, and reports through a ProgressBoard. start opens each port and passes each
 * worker three requests: block size, device kind, then the job. Worker signals fill the Speaker
 * record with values, progress, failure reason and transfer result. A speaker ends through
 * finishSpeaker, which closes its port and stops its worker; when the running count reaches zero
 * the summary is printed and finished carries the exit code. interrupt ends every running speaker
 * at once.
 */
#include "updaterun.h"

#include "mpthread.h"
#include "progressboard.h"
#include "xmodemsender.h"

#include <QTimer>

namespace {

// The device kind control codes: low four bits 0 for WiFi, else 4G.
constexpr quint8 KindWifi = 0xF0;
constexpr quint8 Kind4g = MPThread::DeviceKindFirst;

// Reply values keep the device's CR LF; the output shows them without.
QString shown(const QString &value)
{
    // Trailing CR and LF are stripped in any order, so "ABC\r\n" shows as "ABC"; an empty value
    // shows as "-".
    QString v = value;
    while (v.endsWith(QLatin1Char('\n')) || v.endsWith(QLatin1Char('\r')))
        v.chop(1);
    return v.isEmpty() ? QStringLiteral("-") : v;
}

QString jobName(quint8 type)
{
    // Every type other than a query or an audio update is named a firmware image.
    switch (type) {
    case DeviceCommands::QueryOnly:
        return QStringLiteral("device query");
    case DeviceCommands::AudioUpdate:
        return QStringLiteral("audio image");
    default:
        return QStringLiteral("firmware image");
    }
}

} // namespace

UpdateRun::UpdateRun(const Options &options, const QList<Target> &targets, ProgressBoard *board,
                     QObject *parent)
    : QObject(parent), m_options(options), m_board(board), m_refresh(new QTimer(this))
{
    for (const Target &target : targets) {
        // Each Speaker sits in its own allocation, so the pointer that connectWorker's lambdas
        // capture stays valid for the run.
        auto speaker = std::make_unique<Speaker>();
        speaker->target = target;
        m_speakers.push_back(std::move(speaker));
    }
    // Started only on an in-place board, where it redraws changed rows every RefreshMs.
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { m_board->show(); });
}

UpdateRun::~UpdateRun()
{
    // Stops every worker; speakers still running are recorded as stopped transfers.
    abort();
}

void UpdateRun::start()
{
    m_started = true;
    for (auto &owned : m_speakers) {
        Speaker &speaker = *owned;
        // The row comes before the open, so a port that cannot be opened still gets a FAILED row.
        speaker.row = m_board->addRow(rowText(speaker));
        speaker.worker = new MPThread(this);
        connectWorker(speaker);
        if (!speaker.worker->open_serial_port(speaker.target.portName, QString())) {
            // OpenFailed is never counted in m_running; finishSpeaker returns before decrementing
            // for it.
            finishSpeaker(speaker, Outcome::OpenFailed);
            continue;
        }
        // Counted only after a successful open, matching the single decrement in finishSpeaker.
        ++m_running;
        MPThread *worker = speaker.worker;
        // The block-size and device-kind requests carry empty parameters and go in before the
        // worker starts; the job follows start().
        worker->__start_flash(flash_parameter(), m_options.smallBlocks ? MPThread::SmallBlocks
                                                                       : MPThread::LargeBlocks);
        worker->__start_flash(flash_parameter(), speaker.target.lte ? Kind4g : KindWifi);
        flash_parameter job;
        (m_options.jobType == DeviceCommands::AudioUpdate ? job.fs_path : job.fw_path) =
            m_options.imagePath;
        worker->start();
        worker->__start_flash(job, m_options.jobType);
    }
    m_board->show();
    if (m_board->inPlace())
        m_refresh->start();
    // With every open failed no worker will end the run, so it ends here; the zero-delay timer
    // emits finished only after start has returned.
    if (m_running == 0) {
        printSummary();
        QTimer::singleShot(0, this, [this] { emit finished(exitCode()); });
    }
}

void UpdateRun::connectWorker(Speaker &speaker)
{
    MPThread *worker = speaker.worker;
    Speaker *s = &speaker;
    connect(worker, &MPThread::deviceValueRead, this,
            [s](DeviceValue value, const QString &text) { s->values[int(value)] = text; });
    connect(worker, &MPThread::mac_done, this, [this, s](bool ok) { onQueryDone(*s, ok); });
    connect(worker, &MPThread::burn_done, this, [this, s](bool ok) { onJobDone(*s, ok); });
    connect(worker, &MPThread::ui_set_progress_max, this, [this, s](int maximum) {
        s->progressMax = maximum;
        m_board->setRow(s->row, rowText(*s));
    });
    connect(worker, &MPThread::ui_set_progress, this,
            [this, s](int value) { onProgress(*s, value); });
    // The window's status lines are its own (Chinese); the summary words
    // each failure from what the worker says went wrong.
    connect(worker, &MPThread::jobFailed, this, [this, s](DeviceCommands::JobFailure failure) {
        // A failure reported after the speaker has ended changes nothing.
        if (s->outcome != Outcome::Running)
            return;
        s->failureKnown = true;
        s->failure = failure;
        // The port of a lost line is closed by the worker (the run closes it
        // only after the job's end, which comes later); a speaker that a
        // rule found at the start and no longer finds has been unplugged.
        const bool found = !s->target.rule.isEmpty();
        // The port counts as gone when the worker has closed it, or when a rule found the speaker,
        // m_attached is set and it no longer sees the port.
        s->portGone =
            !s->worker->portOpen() || (found && m_attached && !m_attached(s->target.portName));
    });
    connect(worker, &MPThread::transferEnded, this,
            [s](int result) { s->transferResult = result; });
    connect(worker, &MPThread::ui_debug, this, [this, s](const QString &line) {
        // Worker debug lines appear only with verbose, printed above the rows.
        if (m_options.verbose)
            m_board->print(s->target.portName + QStringLiteral(": ") + line);
    });
}

void UpdateRun::onQueryDone(Speaker &speaker, bool succeeded)
{
    if (speaker.outcome != Outcome::Running)
        return;
    if (!succeeded) {
        finishSpeaker(speaker, Outcome::QueryFailed);
        return;
    }
    // From here the row shows update progress, and a query job counts as a success.
    speaker.queried = true;
    // Failed attempts before the one that answered are no reason.
    speaker.failureKnown = false;
    printIdentity(speaker);
    m_board->setRow(speaker.row, rowText(speaker));
}

void UpdateRun::onJobDone(Speaker &speaker, bool succeeded)
{
    if (speaker.outcome != Outcome::Running)
        return;
    // A query job ends with burn_done(false) after a successful query.
    if (m_options.jobType == DeviceCommands::QueryOnly)
        finishSpeaker(speaker, speaker.queried ? Outcome::Succeeded : Outcome::QueryFailed);
    else
        finishSpeaker(speaker, succeeded ? Outcome::Succeeded : Outcome::UpdateFailed);
}

void UpdateRun::onProgress(Speaker &speaker, int value)
{
    speaker.progress = value;
    if (speaker.progressMax <= 0)
        return;
    // Progress 30000 of 120000 gives 25; qint64 keeps value × 100 from overflowing, and the result
    // is capped at 100.
    const int percent = int(qMin<qint64>(100, qint64(value) * 100 / speaker.progressMax));
    // Plain output: a line every few percent, not one per block.
    const int step = m_board->inPlace() ? 1 : PlainStepPercent;
    // The row is updated only when the percent enters a new step; in place the step is 1, so 24 to
    // 25 already redraws.
    if (percent / step == speaker.shownPercent / step)
        return;
    speaker.shownPercent = percent;
    m_board->setRow(speaker.row, rowText(speaker));
    // A plain board writes only when shown; in place the refresh timer does that.
    if (!m_board->inPlace())
        m_board->show();
}

void UpdateRun::finishSpeaker(Speaker &speaker, Outcome outcome)
{
    speaker.outcome = outcome;
    if (speaker.worker) {
        // Closing the port lets what is still on its way out go first.
        if (outcome != Outcome::OpenFailed)
            speaker.worker->close_serial_port();
        speaker.worker->stop();
    }
    m_board->setRow(speaker.row, rowText(speaker));
    m_board->show();
    // An open failure was never counted, so it must not decrement the running count.
    if (outcome == Outcome::OpenFailed)
        return;
    // Only the last speaker to end prints the summary and emits finished.
    if (--m_running > 0)
        return;
    m_refresh->stop();
    printSummary();
    emit finished(exitCode());
}

void UpdateRun::abort()
{
    for (auto &owned : m_speakers) {
        Speaker &speaker = *owned;
        if (speaker.worker)
            speaker.worker->stop();
        // Marked speakers are no longer Running, so the handlers ignore later worker signals; the
        // summary words them as "stopped".
        if (speaker.outcome == Outcome::Running && m_started) {
            speaker.outcome = Outcome::UpdateFailed;
            speaker.failureKnown = true;
            speaker.failure = DeviceCommands::JobFailure::TransferFailed;
            speaker.transferResult = Xmodem::Stopped;
        }
    }
    m_running = 0;
}

void UpdateRun::interrupt()
{
    // Nothing to do before start or once every speaker has ended, so the summary is never printed
    // twice.
    if (!m_started || m_running == 0)
        return;
    for (auto &owned : m_speakers) {
        Speaker &speaker = *owned;
        if (speaker.outcome != Outcome::Running)
            continue;
        // Cancels a transfer towards the speaker and releases the port.
        if (speaker.worker)
            speaker.worker->stop();
        speaker.outcome = Outcome::Interrupted;
        m_board->setRow(speaker.row, rowText(speaker));
    }
    // The summary and finished come from here, not through finishSpeaker.
    m_running = 0;
    m_refresh->stop();
    m_board->show();
    printSummary();
    emit finished(exitCode());
}

void UpdateRun::printIdentity(const Speaker &speaker)
{
    const QString *v = speaker.values;
    QString line = speaker.target.portName + QStringLiteral(": ");
    line += speaker.target.lte ? QStringLiteral("4G speaker") : QStringLiteral("WiFi speaker");
    // The rule is named only for speakers that a rule found.
    if (!speaker.target.rule.isEmpty())
        line += QStringLiteral(" (%1)").arg(speaker.target.rule);
    // The values the speaker's kind of query reads, a column each.
    const QList<DeviceValue> columns = DeviceCommands::valuesRead(speaker.target.lte);
    for (DeviceValue value : columns) {
        line += QStringLiteral(", %1 %2").arg(QLatin1String(DeviceValues::row(value).label),
                                              shown(v[int(value)]));
    }
    m_board->print(line);
}

QString UpdateRun::rowText(const Speaker &speaker) const
{
    const QString port = speaker.target.portName + QStringLiteral(": ");
    switch (speaker.outcome) {
    case Outcome::Succeeded:
        return port + QStringLiteral("done");
    case Outcome::OpenFailed:
    case Outcome::QueryFailed:
    case Outcome::UpdateFailed:
        return port + QStringLiteral("FAILED");
    case Outcome::Interrupted:
        return port + QStringLiteral("INTERRUPTED");
    case Outcome::Running:
        break;
    }
    // A running row shows its phase: querying until the query succeeds, starting until the size is
    // known, then the percentage.
    if (!speaker.queried)
        return port + QStringLiteral("querying the device");
    if (speaker.progressMax <= 0)
        return port + QStringLiteral("starting the update");
    // Progress 60000 of 240000 reads "firmware image 25% (60000 of 240000 bytes)"; the cap keeps
    // it at or below 100%.
    const qint64 sent = qMin<qint64>(speaker.progress, speaker.progressMax);
    return port + QStringLiteral("%1 %2% (%3 of %4 bytes)")
                      .arg(jobName(m_options.jobType))
                      .arg(sent * 100 / speaker.progressMax)
                      .arg(sent)
                      .arg(speaker.progressMax);
}

void UpdateRun::printSummary()
{
    int succeeded = 0;
    // Settled first, so the summary goes below the final rows instead of being erased by a redraw.
    m_board->settle();
    m_board->print(QStringLiteral("Summary (%1):").arg(jobName(m_options.jobType)));
    for (const auto &owned : m_speakers) {
        const Speaker &speaker = *owned;
        QString line = QStringLiteral("  ") + speaker.target.portName + QStringLiteral(": ");
        switch (speaker.outcome) {
        case Outcome::Succeeded:
            ++succeeded;
            line += QStringLiteral("ok");
            // Bytes are reported only when a size was announced; a query job shows plain "ok".
            if (speaker.progressMax > 0)
                line += QStringLiteral(", %1 bytes sent").arg(speaker.progressMax);
            break;
        case Outcome::OpenFailed:
        case Outcome::QueryFailed:
        case Outcome::UpdateFailed:
            line += QStringLiteral("failed, ") + failureText(speaker);
            break;
        case Outcome::Interrupted:
            line += QStringLiteral("interrupted");
            if (speaker.progressMax > 0)
                line += QStringLiteral(" after %1 of %2 bytes")
                            .arg(qMin(speaker.progress, speaker.progressMax))
                            .arg(speaker.progressMax);
            break;
        case Outcome::Running:
            line += QStringLiteral("unfinished");
            break;
        }
        m_board->print(line);
    }
    m_board->print(
        QStringLiteral("%1 of %2 speakers succeeded.").arg(succeeded).arg(int(m_speakers.size())));
    // Error lines are written only when an error writer is set.
    if (!m_errorWriter)
        return;
    // After the summary, so that nothing is written between the rows that a
    // terminal redraws in place.
    for (const auto &owned : m_speakers) {
        const Speaker &speaker = *owned;
        // Succeeded, interrupted and unfinished speakers get no error line.
        if (speaker.outcome == Outcome::OpenFailed || speaker.outcome == Outcome::QueryFailed ||
            speaker.outcome == Outcome::UpdateFailed)
            m_errorWriter(QStringLiteral("ostrel-cli: %1: %2\n")
                              .arg(speaker.target.portName, failureText(speaker))
                              .toUtf8());
    }
}

QString UpdateRun::failureText(const Speaker &speaker) const
{
    switch (speaker.outcome) {
    case Outcome::OpenFailed:
        return QStringLiteral("cannot open the port");
    case Outcome::QueryFailed:
        return QStringLiteral("device query failed: ") + reason(speaker);
    case Outcome::UpdateFailed:
        // The speaker said no: nothing of the image is on it.
        if (speaker.failureKnown && speaker.failure == DeviceCommands::JobFailure::TransferFailed &&
            speaker.transferResult == Xmodem::Refused)
            return QStringLiteral("the speaker refused the image (CAN), nothing stored");
        return QStringLiteral("update failed: ") + reason(speaker);
    case Outcome::Succeeded:
    case Outcome::Interrupted:
    case Outcome::Running:
        break;
    }
    // An outcome that is not a failure has no text.
    return QString();
}

QString UpdateRun::reason(const Speaker &speaker) const
{
    QString text = whatFailed(speaker);
    // The unplug hint needs a known failure.
    if (speaker.failureKnown && speaker.portGone)
        text += QStringLiteral("; its port has gone (unplugged?)");
    return text;
}

QString UpdateRun::whatFailed(const Speaker &speaker) const
{
    using DeviceCommands::JobFailure;
    const QString command = m_options.jobType == DeviceCommands::AudioUpdate
                                ? QStringLiteral("AT+XUPDATE")
                                : QStringLiteral("AT+FOTA");
    // There is no reason when no jobFailed came after the last successful query, which clears the
    // flag.
    if (!speaker.failureKnown)
        return QStringLiteral("no reason given");
    switch (speaker.failure) {
    case JobFailure::QuerySilent:
        return QStringLiteral("the speaker does not answer");
    case JobFailure::QueryWithoutValue:
        return QStringLiteral("the speaker answers without any value (another kind of speaker? "
                              "see --kind)");
    case JobFailure::ImageNotSelected:
        return QStringLiteral("no image file given");
    case JobFailure::ImageNotFound:
        return QStringLiteral("the image file cannot be read");
    case JobFailure::ImageEmpty:
        return QStringLiteral("the image file is empty (0 bytes)");
    case JobFailure::ImageNotRegular:
        return QStringLiteral("the image path is not a regular file");
    case JobFailure::ImageTooLarge:
        return QStringLiteral("the image file is too large");
    case JobFailure::UpdateSilent:
        return QStringLiteral("the speaker did not answer %1 (within %2 ms)")
            .arg(command)
            .arg(DeviceCommands::UpdateReplyWaitMs);
    case JobFailure::UpdateNotAccepted:
        return QStringLiteral("the speaker did not accept %1 (no \"+ok\" and blank line in its "
                              "reply)")
            .arg(command);
    case JobFailure::TransferFailed:
        break;
    }
    // A transfer failure is worded from the Xmodem result; other results are shown by their
    // number.
    switch (speaker.transferResult) {
    case Xmodem::NoSync:
        return QStringLiteral("the speaker did not start receiving (neither \"C\" nor NAK)");
    case Xmodem::NotAcknowledged:
        return QStringLiteral("the speaker stopped answering during the transfer (a block was not "
                              "acknowledged after %1 attempts)")
            .arg(Xmodem::BlockAttempts);
    case Xmodem::EotNotAcknowledged:
        return QStringLiteral("the speaker did not confirm the end of the transfer");
    case Xmodem::Refused:
        return QStringLiteral("the speaker refused the image (CAN)");
    case Xmodem::Stopped:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("transfer error %1").arg(speaker.transferResult);
    }
}

int UpdateRun::codeOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Succeeded:
        // exitCode keeps the largest of these codes over all speakers, so their values decide what
        // a mixed run returns.
        return AllSucceeded;
    case Outcome::OpenFailed:
        return NoSpeaker;
    case Outcome::QueryFailed:
        return QueryFailed;
    case Outcome::Interrupted:
        return Interrupted;
    case Outcome::UpdateFailed:
    // A speaker still running at the end counts as a failed transfer.
    case Outcome::Running:
        break;
    }
    return TransferFailed;
}

int UpdateRun::exitCode() const
{
    // A run without targets found no speaker.
    if (m_speakers.empty())
        return NoSpeaker;
    // A run with one speaker done and one whose query failed returns qMax(AllSucceeded,
    // QueryFailed).
    int code = AllSucceeded;
    for (const auto &owned : m_speakers)
        code = qMax(code, codeOf(owned->outcome));
    return code;
}
