// Ostrel, the firmware and audio updater: one window over the worker.
#include "ostrelwindow.h"
#include "toolwindow.h"

#include <QApplication>
#include <QTranslator>

namespace {
// Looked up in the working directory; a missing file is ignored.
const char TranslatorName[] = "qt_en";
} // namespace

int main(int argc, char *argv[])
{
    ToolWindow::skipOpenGlIntegration();
    QApplication app(argc, argv);
    QTranslator translator;
    if (translator.load(QString::fromLatin1(TranslatorName)))
        QCoreApplication::installTranslator(&translator);
    Dialog dialog;
    dialog.show();
    return app.exec();
}
