// The run command of the README, started as an operator starts it on a
// machine without a display: the window must be inside the VNC screen with
// its title bar, the X server must let in only the user who ran the command,
// and a build directory of another checkout must be refused with a
// sentence, not a raw CMake error.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int StartMs = 120000;
constexpr int StopMs = 30000;
constexpr int ScreenWidth = 1400;
constexpr int ScreenHeight = 1120;

// The environment of an operator's shell without a display.
QProcessEnvironment operatorEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY",
                             "SPEAKER_VPORT_DIR", "WORK_DIR"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(BUILD_TREE));
    return env;
}

// xwininfo as a client of the display, with the given authority file.
bool xwininfo(const QString &display, const QString &authority, const QStringList &args,
              QByteArray *out)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XAUTHORITY"), authority);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XWININFO), args);
    if (!p.waitForFinished(10000))
        return false;
    *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

class TestRunCommand : public QObject
{
    Q_OBJECT

private slots:
    void windowInsideTheScreenForItsUserOnly_data();
    void windowInsideTheScreenForItsUserOnly();
    void buildTreeOfAnotherCheckoutRefused();
};

void TestRunCommand::windowInsideTheScreenForItsUserOnly_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("title"); // the start of the window title
    // QT_LOGGING_RULES of the operator's shell; the terminal stays quiet
    // unless debug lines are asked for.
    QTest::addColumn<QString>("loggingRules");
    QTest::newRow("brackwell") << QStringLiteral("brackwell") << QStringLiteral("Brackwell V")
                               << QString();
    QTest::newRow("harrowgate") << QStringLiteral("harrowgate") << QStringLiteral("Harrowgate")
                                << QString();
    QTest::newRow("ostrel") << QStringLiteral("ostrel") << QStringLiteral("Ostrel") << QString();
    QTest::newRow("dunmere") << QStringLiteral("dunmere") << QStringLiteral("Dunmere V")
                             << QString();
    QTest::newRow("dunmere, debug lines asked for")
        << QStringLiteral("dunmere") << QStringLiteral("Dunmere V")
        << QStringLiteral("speaker.*.debug=true");
}

void TestRunCommand::windowInsideTheScreenForItsUserOnly()
{
    QFETCH(QString, tool);
    QFETCH(QString, title);
    QFETCH(QString, loggingRules);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess run;
    // Stopped as the operator stops it, whatever the outcome: killed, the
    // script could not stop the servers and the speaker it started.
    const auto stop = qScopeGuard([&run] {
        if (run.state() == QProcess::NotRunning)
            return;
        run.terminate();
        if (!run.waitForFinished(StopMs))
            run.kill();
    });
    QProcessEnvironment env = operatorEnvironment(home.path());
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!loggingRules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(RUN_SCRIPT), {tool});
    QVERIFY2(run.waitForStarted(), qPrintable(run.errorString()));
    QByteArray output;
    const auto readOutput = [&] {
        output += run.readAllStandardOutput();
        return output.contains("Stop: ");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(readOutput() || run.state() == QProcess::NotRunning,
                              output.constData(), StartMs);
    // Standard error is read here only on failure: what the tool writes
    // there is checked below.
    if (run.state() != QProcess::Running)
        QFAIL((output + run.readAllStandardError()).constData());

    const QRegularExpressionMatch display =
        QRegularExpression(QStringLiteral("\\(display (:\\d+)\\)"))
            .match(QString::fromUtf8(output));
    const QRegularExpressionMatch authority =
        QRegularExpression(QStringLiteral("X authority (\\S+) ")).match(QString::fromUtf8(output));
    QVERIFY2(display.hasMatch() && authority.hasMatch(), output.constData());
    const QString screen = display.captured(1);
    const QString cookie = authority.captured(1);
    QVERIFY(QFile::exists(cookie));
    QCOMPARE(QFile::permissions(cookie) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // The tool's window, once the window manager has framed it:
    // "  0x400006 "Brackwell V1.12 …": (…)  1322x1052+1+20  +29+0" is the
    // client at +1+20 in its frame and at +29+0 on the screen.
    const QRegularExpression client(
        QStringLiteral("\"%1[^\\n]*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"
                       "\\s+\\+(-?\\d+)\\+(-?\\d+)")
            .arg(QRegularExpression::escape(title)));
    QRegularExpressionMatch window;
    const auto framed = [&] {
        QByteArray tree;
        if (!xwininfo(screen, cookie, {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree))
            return false;
        window = client.match(QString::fromUtf8(tree));
        return window.hasMatch() && window.captured(4).toInt() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(framed(), StartMs);
    const int width = window.captured(1).toInt();
    const int height = window.captured(2).toInt();
    const int frameX = window.captured(5).toInt() - window.captured(3).toInt();
    const int frameY = window.captured(6).toInt() - window.captured(4).toInt();
    const QByteArray where = window.captured(0).toUtf8();
    QVERIFY2(frameX >= 0 && frameY >= 0, where.constData());
    QVERIFY2(window.captured(5).toInt() + width <= ScreenWidth, where.constData());
    QVERIFY2(window.captured(6).toInt() + height <= ScreenHeight, where.constData());

    // The run's notes and the build go to standard output; what the
    // programs it started wrote to the terminal, to standard error: nothing,
    // unless debug lines were asked for.
    // The tool writes its start-up lines before its window exists: they are
    // in the pipe by now; take what is there without waiting for more.
    run.setReadChannel(QProcess::StandardError);
    while (run.waitForReadyRead(0)) {
    }
    const QByteArray toolLines = run.readAllStandardError().trimmed();
    if (loggingRules.isEmpty())
        QVERIFY2(toolLines.isEmpty(), toolLines.constData());
    else
        QVERIFY(!toolLines.isEmpty());

    // Another user's client has no cookie: it is not let in.
    QByteArray ignored;
    QVERIFY(!xwininfo(screen, QStringLiteral("/dev/null"), {QStringLiteral("-root")}, &ignored));

    run.terminate();
    QVERIFY(run.waitForFinished(StopMs));
    QVERIFY(!QFile::exists(cookie));
}

void TestRunCommand::buildTreeOfAnotherCheckoutRefused()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A tree configured from a checkout elsewhere.
    const QString tree = home.filePath(QStringLiteral("other-build"));
    QVERIFY(QDir().mkpath(tree));
    QFile cache(tree + QStringLiteral("/CMakeCache.txt"));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.write("CMAKE_HOME_DIRECTORY:INTERNAL=" +
                home.filePath(QStringLiteral("other-checkout")).toUtf8() + "\n");
    cache.close();

    QProcess run;
    QProcessEnvironment env = operatorEnvironment(home.path());
    env.insert(QStringLiteral("BUILD_DIR"), tree);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(RUN_SCRIPT), {QStringLiteral("dunmere")});
    QVERIFY(run.waitForFinished(StartMs));
    const QByteArray err = run.readAllStandardError();
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(err.contains("was configured from another checkout"), err.constData());
    QVERIFY2(err.contains("remove " + tree.toUtf8()), err.constData());
    QVERIFY2(!err.contains("CMake Error"), err.constData());
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "tst_runcommand.moc"
