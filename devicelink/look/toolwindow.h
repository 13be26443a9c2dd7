#pragma once

#include <QApplication>
#include <QString>

class QLCDNumber;

// What every tool window shares: title with build date, the counter, and the
// "Fusion" start-up.
namespace ToolWindow {

inline constexpr char Style[] = "Fusion";

// The title literal (ending in a blank) followed by the build date as the
// compiler gives it ("Dec 31 2024"); the date goes through translation.
// The default argument expands in the including tool, so each tool shows the
// date it was built.
QString title(const QString &titleLiteral, const char *buildDate = __DATE__);

// "Agency FB" 20 pt, green border, decimal display starting at 0.
void setupCounter(QLCDNumber *counter);
void showCount(QLCDNumber *counter, qint64 count);

// The tools' windows draw no OpenGL, yet on X Qt loads its GLX integration
// and with it the whole OpenGL driver; without a GPU that is Mesa's software
// renderer and LLVM, over half of a tool's resident memory. Turns the
// integration off unless the operator has chosen one in the environment.
// Call before the application object exists.
void skipOpenGlIntegration();

// main() of every device tool but the updater: application, "Fusion",
// the one window shown, event loop.
template <class Window> int run(int &argc, char **argv)
{
    skipOpenGlIntegration();
    QApplication app(argc, argv);
    QApplication::setStyle(QString::fromLatin1(Style));
    Window window;
    window.show();
    return app.exec();
}

} // namespace ToolWindow
