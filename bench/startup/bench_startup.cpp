// Start-up of every tool window: from exec to the window mapped on a private
// X server (Xvfb, no GPU, Qt's OpenGL integration off), against a program
// that shows an empty window of the same size. Each tool runs with a
// simulated-speaker registry that holds no speaker and a home and working
// directory of its own, so it finds nothing and touches no real file. The
// tool and the empty window alternate, after one unmeasured run of each.
// Goal: every tool within 1.3 times the empty window.
//
//   build/bench/startup/bench_startup [runs, default 10] [build directory]
//
// A build directory other than this one (another checkout's) times its tools
// against this empty window.
#include "toolonx.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultRuns = 10;
constexpr int WindowShownMs = 30000;
constexpr double GoalRatio = 1.3;
const char GlIntegrationOff[] = "none";

// A run of one program: its own home, working directory and empty registry.
struct Sandbox
{
    QTemporaryDir root;
    QString registry() const { return root.filePath(QStringLiteral("vports")); }
};

QProcessEnvironment environment(const ToolOnX::XServer &server, const Sandbox &sandbox)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QLatin1String(ToolOnX::GlIntegrationVariable), QLatin1String(GlIntegrationOff));
    env.insert(QStringLiteral("SPEAKER_VPORT_DIR"), sandbox.registry());
    env.insert(QStringLiteral("HOME"), sandbox.root.path());
    // Private to the user, as Qt wants it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox.root.path());
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(QLatin1String(variable));
    return env;
}

// Milliseconds from exec to the program's window mapped, -1 when it showed
// none. size gets the window's size.
double timeToMap(ToolOnX::XServer &server, const QString &program, const QStringList &arguments,
                 QSize *size = nullptr)
{
    Sandbox sandbox;
    if (!sandbox.root.isValid() || !QDir().mkpath(sandbox.registry()))
        return -1;
    QProcess process;
    process.setProcessEnvironment(environment(server, sandbox));
    process.setWorkingDirectory(sandbox.root.path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double ms = -1;
    if (process.waitForStarted() &&
        server.waitForMapOf(process.processId(), WindowShownMs, size,
                            [&process] { return process.state() == QProcess::Running; }))
        ms = double(timer.nsecsElapsed()) / 1e6;
    ToolOnX::stopTool(process);
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;
    const QString buildDirectory = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    ToolOnX::XServer server;
    QString error;
    if (!server.start(&error)) {
        std::printf("bench_startup: skipped: %s\n", qPrintable(error));
        return 0;
    }
    server.watchMaps();
    std::printf("Exec to window mapped on %s %s (no GPU, %s=%s), median of %d runs, "
                "alternating with an empty window of the same size\n",
                qPrintable(server.name()), qPrintable(server.display()),
                ToolOnX::GlIntegrationVariable, GlIntegrationOff, runs);
    std::printf("%-12s %11s %10s %9s %7s\n", "tool", "window", "tool ms", "empty ms", "ratio");

    bool allMet = true;
    int failures = 0;
    const QStringList tools =
        QStringLiteral(TOOL_PROGRAMS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : tools) {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        QString program = entry.section(QLatin1Char('='), 1);
        if (!buildDirectory.isEmpty() && program.startsWith(QLatin1String(BENCH_BINARY_DIR)))
            program = buildDirectory + program.mid(int(std::strlen(BENCH_BINARY_DIR)));

        // The unmeasured first runs: the window's size, and files in the
        // page cache for both programs.
        QSize size;
        if (timeToMap(server, program, {}, &size) < 0 || size.isEmpty()) {
            std::printf("%-12s no window within %d s\n", qPrintable(name), WindowShownMs / 1000);
            ++failures;
            continue;
        }
        const QStringList emptyArguments{QString::number(size.width()),
                                         QString::number(size.height())};
        timeToMap(server, QStringLiteral(EMPTY_WINDOW_PROGRAM), emptyArguments);

        std::vector<double> toolMs;
        std::vector<double> emptyMs;
        for (int i = 0; i < runs; ++i) {
            const double t = timeToMap(server, program, {});
            const double e =
                timeToMap(server, QStringLiteral(EMPTY_WINDOW_PROGRAM), emptyArguments);
            if (t >= 0)
                toolMs.push_back(t);
            if (e >= 0)
                emptyMs.push_back(e);
        }
        if (toolMs.empty() || emptyMs.empty()) {
            std::printf("%-12s failed\n", qPrintable(name));
            ++failures;
            continue;
        }
        const double ratio = median(toolMs) / median(emptyMs);
        allMet = allMet && ratio <= GoalRatio;
        std::printf("%-12s %5dx%-5d %10.1f %9.1f %6.2fx\n", qPrintable(name), size.width(),
                    size.height(), median(toolMs), median(emptyMs), ratio);
    }
    // What showing any text of the tools' language costs on its own: the
    // empty window of the biggest tool with one label in it.
    {
        const QStringList sized{QStringLiteral("1322"), QStringLiteral("1052")};
        const QStringList withText = sized + QStringList{QStringLiteral("text")};
        timeToMap(server, QStringLiteral(EMPTY_WINDOW_PROGRAM), withText);
        std::vector<double> textMs;
        std::vector<double> emptyMs;
        for (int i = 0; i < runs; ++i) {
            const double t = timeToMap(server, QStringLiteral(EMPTY_WINDOW_PROGRAM), withText);
            const double e = timeToMap(server, QStringLiteral(EMPTY_WINDOW_PROGRAM), sized);
            if (t >= 0)
                textMs.push_back(t);
            if (e >= 0)
                emptyMs.push_back(e);
        }
        if (!textMs.empty() && !emptyMs.empty()) {
            std::printf("%-12s %5dx%-5d %10.1f %9.1f %6.2fx  (the empty window with one label)\n",
                        "one label", 1322, 1052, median(textMs), median(emptyMs),
                        median(textMs) / median(emptyMs));
        }
    }
    std::printf("goal: every tool <= %.1fx the empty window: %s\n", GoalRatio,
                failures == 0 && allMet ? "met" : "MISSED");
    return failures == 0 ? 0 : 1;
}
