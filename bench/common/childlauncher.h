#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a benchmark's subject programs as child processes and measures each
// one alone: wall time and peak resident set size (wait4's ru_maxrss). The
// children are forked by a small helper process that the launcher starts
// before the benchmark grows: Linux counts the pages a forked child
// inherits into its peak (they are recorded when it execs), so a child
// forked from a benchmark holding 100,000 rows would report them as its own.
// Without fork (Windows) the children run through QProcess and no peak is
// measured.
class ChildLauncher
{
public:
    struct Result
    {
        int exitCode = -1; // -1: not started, or ended by a signal
        double ms = -1;
        double peakMb = -1; // -1: not measured
        QByteArray standardError;
    };

    // Construct first thing in main(), while the process is small and has
    // one thread.
    ChildLauncher();
    ~ChildLauncher();
    ChildLauncher(const ChildLauncher &) = delete;
    ChildLauncher &operator=(const ChildLauncher &) = delete;

    // program (looked up in PATH like a shell does) with arguments, in the
    // current directory, standard input from inputFile (nothing when
    // empty), standard output discarded.
    Result run(const QString &program, const QStringList &arguments,
               const QString &inputFile = QString());

private:
    int m_helper = -1; // its process id
    int m_requests = -1;
    int m_replies = -1;
};
