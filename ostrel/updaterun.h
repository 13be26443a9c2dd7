#pragma once

#include "devicecommands.h"
#include "devicevalue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class MPThread;
class ProgressBoard;
class QTimer;

// The command line's run: one updater worker per speaker port, all at the
// same time, each running one job (a device query, or a query and then an
// update) exactly as the window would hand it over. Reports each speaker's
// identity, its progress and a summary on a ProgressBoard, and ends with
// one exit code for all.
class UpdateRun : public QObject
{
    Q_OBJECT

public:
    // Exit codes of the command line. With several speakers failing in
    // different ways, the largest code wins.
    enum ExitCode
    {
        AllSucceeded = 0,
        UsageError = 1,     // bad options
        NoSpeaker = 2,      // none attached, or its port could not be opened
        QueryFailed = 3,    // a speaker did not answer the device query
        TransferFailed = 4, // a speaker's update failed
        Interrupted = 5,    // stopped by Ctrl+C, a termination signal or a closed output
        ImageUnusable = 6,  // the image file cannot be sent; nothing was opened
    };

    struct Target
    {
        QString portName;
        bool lte = false;
        QString rule; // the discovery rule that found it; empty for --port
    };

    struct Options
    {
        quint8 jobType = 0; // the worker's job types: 0 query, 1 audio, 2 firmware
        QString imagePath;
        bool smallBlocks = false; // 256-byte blocks instead of 1024
        bool verbose = false;     // every line of the worker's log
    };

    // Refresh of the progress rows on a terminal.
    static constexpr int RefreshMs = 100;
    // Plain output writes a progress line every this many percent.
    static constexpr int PlainStepPercent = 10;

    UpdateRun(const Options &options, const QList<Target> &targets, ProgressBoard *board,
              QObject *parent = nullptr);
    ~UpdateRun() override;

    // Opens every port and hands each worker its job. finished() follows,
    // also when no port could be opened.
    void start();
    // Where each failed speaker's reason goes as well, once the summary is
    // printed (standard error); none by default.
    void setErrorWriter(std::function<void(const QByteArray &)> writer)
    {
        m_errorWriter = std::move(writer);
    }
    // Whether a port is still among the attached speakers, so that a
    // failure can say that a speaker found at the start has been unplugged.
    void setAttachedCheck(std::function<bool(const QString &portName)> check)
    {
        m_attached = std::move(check);
    }
    bool isFinished() const { return m_running == 0 && m_started; }
    int exitCode() const;

    // Stops every worker (a transfer is cancelled towards its speaker) and
    // closes the ports; what had not finished counts as failed.
    void abort();
    // The same on the operator's request, while the run goes: what had not
    // finished counts as interrupted, the summary is printed and finished()
    // follows with Interrupted.
    void interrupt();

signals:
    void finished(int exitCode);

private:
    enum class Outcome
    {
        Running,
        Succeeded,
        OpenFailed,
        QueryFailed,
        UpdateFailed,
        Interrupted,
    };
    struct Speaker
    {
        Target target;
        MPThread *worker = nullptr;
        int row = -1;
        Outcome outcome = Outcome::Running;
        bool queried = false;
        QString values[DeviceValues::Count];
        int progress = 0;
        int progressMax = 0;
        int shownPercent = -1;
        // Why the worker said the query or the update failed, the last
        // time it did; with transferResult when the transfer failed.
        bool failureKnown = false;
        DeviceCommands::JobFailure failure = DeviceCommands::JobFailure::QuerySilent;
        int transferResult = 0;
        // The port had gone (unplugged) by the time the failure came.
        bool portGone = false;
    };

    void connectWorker(Speaker &speaker);
    void onQueryDone(Speaker &speaker, bool succeeded);
    void onJobDone(Speaker &speaker, bool succeeded);
    void onProgress(Speaker &speaker, int value);
    void finishSpeaker(Speaker &speaker, Outcome outcome);
    void printIdentity(const Speaker &speaker);
    void printSummary();
    // Why the speaker failed, in a few words, without its outcome.
    QString reason(const Speaker &speaker) const;
    QString whatFailed(const Speaker &speaker) const;
    // "device query failed: ...", "update failed: ..." and the like.
    QString failureText(const Speaker &speaker) const;
    QString rowText(const Speaker &speaker) const;
    static int codeOf(Outcome outcome);

    Options m_options;
    ProgressBoard *m_board;
    std::vector<std::unique_ptr<Speaker>> m_speakers;
    QTimer *m_refresh;
    int m_running = 0;
    bool m_started = false;
    std::function<void(const QByteArray &)> m_errorWriter;
    std::function<bool(const QString &)> m_attached;
};
