#include "brackwell.h"
#include "commandline.h"
#include "mqttschemes.h"
#include "toolwindow.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

namespace {
const char Version[] = "1.0.5";
}

int main(int argc, char **argv)
{
    // Arguments mean a script is calling: no window, so no display needed.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("fenwright"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
        // The schemes' diagnostics include secrets; keep standard error for
        // our own messages.
        QLoggingCategory::setFilterRules(
            QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
        QTextStream out(stdout);
        QTextStream err(stderr);
        out.setCodec("UTF-8");
        err.setCodec("UTF-8");
        return CommandLine().run(QCoreApplication::arguments(), out, err);
    }
    return ToolWindow::run<Brackwell>(argc, argv);
}
