/*
 * Implements the shared tool-window helpers: the title with build date, the counter's look and its
 * digit display, and the environment setting that turns off the GL integration on X.
 */
#include "toolwindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QLCDNumber>

namespace ToolWindow {

namespace {
const char CounterFontFamily[] = "Agency FB";
constexpr int CounterPointSize = 20;
const char CounterStyleSheet[] = "border-color: rgb(85, 255, 0);";
// Read by Qt's X platform plugin when it starts.
const char GlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";
const char NoGlIntegration[] = "none";
} // namespace

void skipOpenGlIntegration()
{
    // An existing value, even an empty one, is left alone.
    if (!qEnvironmentVariableIsSet(GlIntegrationVariable))
        qputenv(GlIntegrationVariable, NoGlIntegration);
}

QString title(const QString &titleLiteral, const char *buildDate)
{
    return titleLiteral + QCoreApplication::translate("ToolWindow", buildDate);
}

void setupCounter(QLCDNumber *counter)
{
    counter->setFont(QFont(QString::fromLatin1(CounterFontFamily), CounterPointSize));
    counter->setStyleSheet(QString::fromLatin1(CounterStyleSheet));
    showCount(counter, 0);
}

void showCount(QLCDNumber *counter, qint64 count)
{
    const QString digits = QString::number(count);
    // The digit count only grows: a 7-digit count widens a 5-digit display to 7, and later shorter
    // counts keep 7.
    if (counter->digitCount() < digits.size())
        counter->setDigitCount(digits.size());
    counter->display(digits);
}

} // namespace ToolWindow
