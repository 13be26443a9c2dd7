// Resident memory of every built tool on an X display without a GPU: each tool
// is started on a private X server (Xvfb), its window shown, left idle, and
// its VmRSS and Pss read from /proc, once as the tool starts itself and once
// with Qt's GLX integration asked for by the operator, which is how every tool
// started before it chose none itself. Goal: under 60 MB resident.
//
//   build/bench/memory/bench_memory [idle seconds, default 3]
#include "toolonx.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr int WindowShownMs = 30000;
constexpr int DefaultIdleSeconds = 3;
constexpr double GoalMb = 60;
const char OperatorGlIntegration[] = "xcb_glx";

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

bool waitForWindow(const ToolOnX::XServer &server, const QProcess &tool)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < WindowShownMs) {
        if (tool.state() != QProcess::Running)
            return false;
        if (server.showsWindowOf(tool.processId()))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : DefaultIdleSeconds;

    ToolOnX::XServer server;
    QString error;
    if (!server.start(&error)) {
        std::printf("bench_memory: skipped: %s\n", qPrintable(error));
        return 0;
    }
    std::printf("Each tool on %s %s (%sx%s, no GPU), window shown, idle %d s\n",
                qPrintable(server.name()), qPrintable(server.display()), ToolOnX::ScreenWidth,
                ToolOnX::ScreenHeight, idleSeconds);
    std::printf("%-12s %-24s %9s %9s %14s  %s\n", "tool", ToolOnX::GlIntegrationVariable,
                "VmRSS MB", "Pss MB", "OpenGL drv MB", "goal < 60 MB resident");

    int failures = 0;
    const QStringList tools =
        QStringLiteral(TOOL_PROGRAMS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : tools) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        const QString program = entry.section(QLatin1Char('='), 1);
        for (const QString &glIntegration :
             {QString(), QString::fromLatin1(OperatorGlIntegration)}) {
            QTemporaryDir workingDirectory;
            QProcess tool;
            ToolOnX::startTool(tool, program, server, workingDirectory.path(), glIntegration);
            const QString setting =
                glIntegration.isEmpty() ? QStringLiteral("(not set)") : glIntegration;
            if (!tool.waitForStarted() || !waitForWindow(server, tool)) {
                std::printf("%-12s %-24s no window within %d s\n", qPrintable(name),
                            qPrintable(setting), WindowShownMs / 1000);
                ToolOnX::stopTool(tool);
                ++failures;
                continue;
            }
            QThread::sleep(unsigned(idleSeconds));
            const ToolOnX::Memory memory = ToolOnX::memoryOf(tool.processId());
            ToolOnX::stopTool(tool);
            const char *verdict = "";
            if (glIntegration.isEmpty())
                verdict = mb(memory.rssKb) < GoalMb ? "met" : "MISSED";
            std::printf("%-12s %-24s %9.1f %9.1f %14.1f  %s\n", qPrintable(name),
                        qPrintable(setting), mb(memory.rssKb), mb(memory.pssKb),
                        mb(memory.openGlRssKb), verdict);
        }
    }
    return failures == 0 ? 0 : 1;
}
