/*
 * Helpers shared by the benchmarks. A seeded generator writes the same credential file on every
 * call, and the sqlite3 shell runs as a child process to give a reference import time. waitUntil
 * drives the Qt event loop until a condition holds, and ToolSandbox points the tool at temporary
 * directories. median, percentile and printTimes turn lists of milliseconds into the printed
 * lines.
 */
#include "benchtools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace BenchTools {

namespace {
constexpr quint32 Seed = 20240611;
}

QString deviceNumber(int i)
{
    // Zero-padded to nine digits: 42 gives SPK000000042.
    return QStringLiteral("SPK%1").arg(i, 9, 10, QLatin1Char('0'));
}

bool writeAliyunCredentials(const QString &path, int devices, bool headerOnly)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&f);
    out << "QRCode,DeviceName,DeviceSecret,ProductKey\n";
    if (!headerOnly) {
        QRandomGenerator random(Seed);
        for (int i = 0; i < devices; ++i) {
            // The seeded generator gives the same secrets on every call; two 64-bit values, each
            // in 16 zero-padded hex digits, make the 32-character secret.
            const QString secret = QStringLiteral("%1%2")
                                       .arg(random.generate64(), 16, 16, QLatin1Char('0'))
                                       .arg(random.generate64(), 16, 16, QLatin1Char('0'));
            // The device name is dn and the index in 18 zero-padded digits: device 7 gives
            // dn000000000000000007.
            out << deviceNumber(i) << ",dn" << QStringLiteral("%1").arg(i, 18, 10, QLatin1Char('0'))
                << ',' << secret << ",a1SpeakerPK\n";
        }
    }
    out.flush();
    return f.error() == QFileDevice::NoError;
}

double sqliteShellImport(const QString &database, const QByteArray &createStatement,
                         const QString &csv, const QByteArray &table)
{
    // The old database is deleted so that CREATE and the import start on an empty file each run.
    QFile::remove(database);
    const QByteArray script =
        createStatement + ";\n.mode csv\n.import " + QFile::encodeName(csv) + ' ' + table + '\n';
    QProcess shell;
    QElapsedTimer timer;
    // The timer starts before the process does, so its start-up and exit are part of the figure.
    timer.start();
    shell.start(QStringLiteral("sqlite3"), {database});
    if (!shell.waitForStarted())
        return -1;
    shell.write(script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        return -1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray err = shell.readAllStandardError();
    // Anything on standard error fails the run even when the exit code is 0.
    if (!err.isEmpty()) {
        std::fprintf(stderr, "sqlite3: %s\n", err.constData());
        return -1;
    }
    return ms;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the loop at the deadline when nothing else does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Also delivers the deleteLater requests posted meanwhile, so released objects are deleted
        // between passes as well.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

ToolSandbox::ToolSandbox()
{
    if (qEnvironmentVariableIsEmpty("SPEAKER_VPORT_DIR"))
        qputenv("SPEAKER_VPORT_DIR", m_registry.path().toLocal8Bit());
    QDir::setCurrent(m_work.path());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0)
        return 0;
    // An even count averages the middle pair: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printTimes(const char *what, const std::vector<double> &ms, const char *counted)
{
    if (ms.empty()) {
        std::printf("%-44s failed\n", what);
        return;
    }
    // The name is left-aligned in 44 columns so the figures of successive lines line up.
    std::printf("%-44s median %6.1f ms, max %6.1f ms", what, median(ms),
                *std::max_element(ms.begin(), ms.end()));
    if (counted)
        std::printf(" over %zu %s", ms.size(), counted);
    std::printf("\n");
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    // The index is p times the count, truncated and capped at the last element: with 1000 values p
    // = 0.9 picks index 900, and with 5 values it picks index 4, the largest.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace BenchTools
