#include "interruption.h"

#include <QMetaObject>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

// Set before the handler is installed, cleared after it is removed.
Interruption *instance = nullptr;
volatile LONG requests = 0;

// Runs on a thread the console makes for it.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second press: the default handling ends the program.
    if (InterlockedIncrement(&requests) > 1)
        return FALSE;
    QMetaObject::invokeMethod(instance, "takeRequest", Qt::QueuedConnection);
    return TRUE;
}

#else

int signalPipe[2] = {-1, -1};
const int Signals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signo)
{
    // The second signal gets the default handling: the program ends.
    for (const int s : Signals)
        std::signal(s, SIG_DFL);
    const char c = char(signo);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

#endif

} // namespace

Interruption::Interruption(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    instance = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    if (::pipe(signalPipe) != 0)
        return;
    for (const int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        while (::read(signalPipe[0], &c, 1) > 0) {
        }
        takeRequest();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : Signals)
        sigaction(s, &action, nullptr);
#endif
}

Interruption::~Interruption()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    instance = nullptr;
#else
    for (const int s : Signals)
        std::signal(s, SIG_DFL);
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
}

void Interruption::request()
{
    QMetaObject::invokeMethod(this, &Interruption::takeRequest, Qt::QueuedConnection);
}

void Interruption::takeRequest()
{
    // A Ctrl+C after a closed output (or the other way round) asks for
    // nothing new.
    if (m_requested)
        return;
    m_requested = true;
    emit requested();
}
