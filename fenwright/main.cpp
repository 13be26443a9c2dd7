#include "commandline.h"
#include "fenwrightwindow.h"
#include "mqttschemes.h"
#include "toolwindow.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
const char Version[] = "1.0.5";

#ifdef Q_OS_WIN
// Whether the caller gave this process a usable standard handle (a file or
// pipe it redirected to, or a console).
bool hasStandardHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Fenwright is a window program on Windows, so that no console opens beside
// its window; such a program starts without a console. Started with
// arguments from a command prompt or a script, it writes to where the caller
// redirected its output, else to the console of the process that started it.
void useCallerConsole()
{
    const bool outGiven = hasStandardHandle(STD_OUTPUT_HANDLE);
    const bool errGiven = hasStandardHandle(STD_ERROR_HANDLE);
    if ((outGiven && errGiven) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!outGiven && !std::freopen("CONOUT$", "w", stdout))
        return;
    if (!errGiven)
        std::freopen("CONOUT$", "w", stderr);
}
#endif
} // namespace

int main(int argc, char **argv)
{
    // Arguments mean a script is calling: no window, so no display needed.
    if (argc > 1) {
#ifdef Q_OS_WIN
        useCallerConsole();
#endif
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("fenwright"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
        // The schemes' diagnostics include secrets; keep standard error for
        // our own messages.
        QLoggingCategory::setFilterRules(
            QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
        QTextStream out(stdout);
        QTextStream err(stderr);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Qt 6's streams write UTF-8 already.
        out.setCodec("UTF-8");
        err.setCodec("UTF-8");
#endif
        return CommandLine().run(QCoreApplication::arguments(), out, err);
    }
    return ToolWindow::run<Brackwell>(argc, argv);
}
