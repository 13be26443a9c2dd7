/*
 * The constructor forks a helper process that loops in serve. The helper reads length-prefixed,
 * NUL-separated requests from one pipe and forks and execs each program with its own directory,
 * input and error file. It then waits with wait4 and writes exit code, wall time and peak resident
 * size back as a raw Reply on a second pipe. run() builds the request, blocks for the reply, then
 * reads and deletes the error file left in the current directory. Without Q_OS_UNIX, run() uses
 * QProcess and measures no peak.
 */
#include "childlauncher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Where the child's standard error goes, in the directory it runs in, to be
// handed back with its figures.
const char ErrorFile[] = "child-stderr.txt";

#ifdef Q_OS_UNIX
// What the helper sends back for one child.
struct Reply
{
    int exitCode;
    double ms;
    long maxRss;
};

// Loops until exactly size bytes are read, retrying on EINTR; end of file or an error before that
// gives false.
bool readAll(int fd, void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One request: the working directory, the input file, the program and its
// arguments, NUL-separated.
Reply runOne(const std::vector<std::string> &fields)
{
    // All -1 until the child is reaped; fewer than three fields leave nothing to run.
    Reply reply{-1, -1, -1};
    if (fields.size() < 3)
        return reply;
    std::vector<char *> argv;
    // Fields from index 2 on become the argument vector, program name first, closed by the null
    // pointer execvp needs.
    for (size_t i = 2; i < fields.size(); ++i)
        argv.push_back(const_cast<char *>(fields[i].c_str()));
    argv.push_back(nullptr);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return reply;
    if (child == 0) {
        // Exit code 127 marks a child that could not change directory, open its files or exec.
        if (::chdir(fields[0].c_str()) != 0)
            _exit(127);
        const int in = ::open(fields[1].empty() ? "/dev/null" : fields[1].c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        // Opened after chdir, so the error file lands in the request's working directory, where
        // run() reads it back.
        const int err = ::open(ErrorFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            _exit(127);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    // wait4 is retried when a signal interrupts it; its rusage gives the child's peak.
    do
        waited = ::wait4(child, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    reply.ms = nowMs() - start;
    if (waited == child && WIFEXITED(status))
        reply.exitCode = WEXITSTATUS(status);
    reply.maxRss = usage.ru_maxrss;
    return reply;
}

[[noreturn]] void serve(int requests, int replies)
{
    for (;;) {
        uint32_t size = 0;
        if (!readAll(requests, &size, sizeof size))
            _exit(0); // the benchmark has gone
        std::string blob(size, '\0');
        if (!readAll(requests, &blob[0], size))
            _exit(1);
        std::vector<std::string> fields;
        size_t from = 0;
        // Each field ends at a NUL; bytes after the last NUL would be dropped, but run() ends
        // every field with one.
        for (size_t at; (at = blob.find('\0', from)) != std::string::npos; from = at + 1)
            fields.push_back(blob.substr(from, at - from));
        const Reply reply = runOne(fields);
        // The Reply goes back as raw bytes; both ends are the same binary, so its layout matches.
        if (!writeAll(replies, &reply, sizeof reply))
            _exit(1);
    }
}
#endif

} // namespace

ChildLauncher::ChildLauncher()
{
#ifdef Q_OS_UNIX
    int requests[2];
    int replies[2];
    // If either pipe or the fork fails, m_helper stays -1 and run() returns a default Result.
    if (::pipe(requests) != 0)
        return;
    if (::pipe(replies) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        return;
    }
    const pid_t helper = fork();
    if (helper == 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        serve(requests[0], replies[1]);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    if (helper < 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        return;
    }
    ::fcntl(requests[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(replies[0], F_SETFD, FD_CLOEXEC);
    m_helper = helper;
    m_requests = requests[1];
    m_replies = replies[0];
#endif
}

ChildLauncher::~ChildLauncher()
{
#ifdef Q_OS_UNIX
    // With no helper there is nothing to close. Otherwise, closing the request pipe makes the
    // helper's read hit end of file and exit, which lets the waitpid after it return.
    if (m_helper < 0)
        return;
    ::close(m_requests);
    ::close(m_replies);
    ::waitpid(m_helper, nullptr, 0);
#endif
}

ChildLauncher::Result ChildLauncher::run(const QString &program, const QStringList &arguments,
                                         const QString &inputFile)
{
    Result result;
#ifdef Q_OS_UNIX
    if (m_helper < 0)
        return result;
    // Request layout: working directory, the input file made absolute or left empty, the program,
    // then each argument, with every field closed by a NUL.
    QByteArray blob = QFile::encodeName(QDir::currentPath()) + '\0';
    blob += (inputFile.isEmpty() ? QByteArray()
                                 : QFile::encodeName(QFileInfo(inputFile).absoluteFilePath())) +
            '\0';
    blob += QFile::encodeName(program) + '\0';
    for (const QString &argument : arguments)
        blob += argument.toLocal8Bit() + '\0';
    const uint32_t size = uint32_t(blob.size());
    Reply reply{};
    if (!writeAll(m_requests, &size, sizeof size) ||
        !writeAll(m_requests, blob.constData(), size) || !readAll(m_replies, &reply, sizeof reply))
        return result;
    result.exitCode = reply.exitCode;
    result.ms = reply.ms;
#ifdef Q_OS_MACOS
    result.peakMb = double(reply.maxRss) / (1024.0 * 1024.0); // bytes there
#else
    result.peakMb = double(reply.maxRss) / 1024.0; // kilobytes
#endif
#else
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QLatin1String(ErrorFile));
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // Time and exit code are filled only for a normal exit; a crash leaves -1 in both.
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
        result.ms = double(timer.nsecsElapsed()) / 1e6;
    }
#endif
    // On both paths the error file is read from the current directory and then deleted, so the
    // next run starts without it.
    QFile errors{QLatin1String(ErrorFile)};
    if (errors.open(QIODevice::ReadOnly))
        result.standardError = errors.readAll();
    errors.close();
    errors.remove();
    return result;
}
