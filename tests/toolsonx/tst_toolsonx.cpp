// The built tools on a real X server without a GPU: their windows draw no
// OpenGL, so no OpenGL driver may be loaded for them, unless the operator asks
// for Qt's GLX integration through the environment.
#include "toolonx.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int WindowShownMs = 30000;
const char OperatorGlIntegration[] = "xcb_glx";

// "name=path" of every tool built.
QStringList toolPrograms()
{
    return QStringLiteral(TOOL_PROGRAMS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}
} // namespace

class TestToolsOnX : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openGlDriverLoadedOnlyOnRequest_data();
    void openGlDriverLoadedOnlyOnRequest();

private:
    ToolOnX::XServer m_server;
};

void TestToolsOnX::initTestCase()
{
    QVERIFY(!toolPrograms().isEmpty());
    QString error;
    if (!m_server.start(&error))
        QSKIP(qPrintable(QStringLiteral("no X server to run the tools on: ") + error));
    qInfo("%s on %s", qPrintable(m_server.name()), qPrintable(m_server.display()));
}

void TestToolsOnX::openGlDriverLoadedOnlyOnRequest_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("glIntegration");
    QTest::addColumn<bool>("driverExpected");
    for (const QString &tool : toolPrograms()) {
        const QString name = tool.section(QLatin1Char('='), 0, 0);
        const QString program = tool.section(QLatin1Char('='), 1);
        QTest::addRow("%s", qPrintable(name)) << program << QString() << false;
        QTest::addRow("%s, operator sets %s", qPrintable(name), OperatorGlIntegration)
            << program << QString::fromLatin1(OperatorGlIntegration) << true;
    }
}

void TestToolsOnX::openGlDriverLoadedOnlyOnRequest()
{
    QFETCH(QString, program);
    QFETCH(QString, glIntegration);
    QFETCH(bool, driverExpected);
    if (driverExpected && !m_server.hasExtension("GLX"))
        QSKIP("the X server has no GLX: Qt's GLX integration cannot load a driver here");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (driverExpected)
        QSKIP("Qt 6 loads the GLX integration's driver only when a window draws with OpenGL, "
              "never at start-up");
#endif

    QTemporaryDir workingDirectory;
    QVERIFY(workingDirectory.isValid());
    QProcess tool;
    ToolOnX::startTool(tool, program, m_server, workingDirectory.path(), glIntegration);
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.showsWindowOf(tool.processId()), WindowShownMs);

    // Qt loads the driver while the application starts, before any window
    // exists; the rows where the operator asks for it show that a check
    // taken once the window is shown would see it.
    const QStringList driver = ToolOnX::openGlDriverFiles(tool.processId());
    ToolOnX::stopTool(tool);
    if (driverExpected)
        QVERIFY(!driver.isEmpty());
    else
        QVERIFY2(driver.isEmpty(), qPrintable(driver.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestToolsOnX)
#include "tst_toolsonx.moc"
