#include "commandline.h"
#include "fenwrightwindow.h"
#include "toolwindow.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// This binary links the window's libraries, which a run with arguments
// loads for nothing, and on Windows it is a window program that a command
// prompt does not wait for; scripts are better served by the console program.
const char ConsoleProgramNote[] =
    "fenwright: the command line has its own console program: fenwright-cli (same options)\n";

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
        std::fputs(ConsoleProgramNote, stderr);
        return CommandLine::runProgram(argc, argv);
    }
    return ToolWindow::run<Brackwell>(argc, argv);
}
