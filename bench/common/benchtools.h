#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

// What the benchmarks share: the same synthetic credential file, the sqlite3
// shell as the yardstick, and the statistics they print.
namespace BenchTools {

// The device number of device i: "SPK" and nine digits.
QString deviceNumber(int i);

// An Aliyun IoT credential file as the provider hands it out: the header,
// then a 12-character device number, a 20-character device name, a
// 32-character secret and an 11-character product key per line. The same
// seed gives the same file.
bool writeAliyunCredentials(const QString &path, int devices, bool headerOnly = false);

// One run of the sqlite3 shell on a fresh database file: createStatement,
// then ".import" of csv in CSV mode into table (every line a row, in one
// transaction). Milliseconds of process wall time, or -1 on any failure.
double sqliteShellImport(const QString &database, const QByteArray &createStatement,
                         const QString &csv, const QByteArray &table);

// Runs the event loop until done() holds or timeoutMs have passed; false on
// the time-out. Unlike QTest::qWaitFor, which sleeps 10 ms between passes and
// so holds back every event by up to that much, it sleeps only while no event
// is waiting: a measured cycle runs at the speed it would in the tool.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

// What a benchmark that runs a tool in-process needs around it, for as long
// as it lives: a simulated-port registry of its own (unless
// SPEAKER_VPORT_DIR names one), so that no other simulated speaker on the
// machine is seen, and a fresh working directory for the tool's files.
class ToolSandbox
{
public:
    ToolSandbox();
    QString workPath() const { return m_work.path(); }
    QString filePath(const QString &name) const { return m_work.filePath(name); }

private:
    QTemporaryDir m_registry;
    QTemporaryDir m_work;
};

double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// One line of times: "what  median …, max …", then " over N <counted>"
// when counted is given; "failed" for no times at all.
void printTimes(const char *what, const std::vector<double> &ms, const char *counted = nullptr);

} // namespace BenchTools
