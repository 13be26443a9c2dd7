// Batch mode speed and memory: an Aliyun credential file of 100,000 devices
// into the profile database, in-process through the library and as a script
// would run it, with the console program fenwright-cli and with the window
// program fenwright given the same arguments, beside the sqlite3 shell's
// ".import" of the very rows it produced (as a CSV file, into a table of the
// same columns). Process wall times include start-up; the "net" figure of
// the shell takes off a run that imports an empty file. Peak memory is each
// process's maximum resident set size.
//
//   bench_fenbatch [devices] [runs]
#include "batchexport.h"
#include "benchtools.h"
#include "childlauncher.h"
#include "credentialcsv.h"
#include "mqttschemes.h"
#include "mqtttable.h"
#include "schemecatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultDevices = 100000;
constexpr int DefaultRuns = 5;
constexpr quint32 Seed = 20240611;
constexpr double TargetMs = 5000;
const char CredentialFile[] = "aliyun.csv";
const char RowsCsv[] = "rows.csv";
const char EmptyCsv[] = "empty.csv";
const char LibraryDatabase[] = "library.db";
const char ProgramDatabase[] = "program.db";
const char WindowProgramDatabase[] = "window-program.db";
const char ShellDatabase[] = "sqlite3-import.db";
const char ShellScript[] = "import.sql";
const char ShellProgram[] = "sqlite3";
// What fenwright-cli is held to against the shell's .import.
constexpr double MemoryGoal = 2.0; // at most this many times its peak
constexpr double SpeedGoal = 1.5;  // at least this many times its speed

// All rows of a database's MQTT table, in insertion order.
QVector<QStringList> tableRows(const QString &path)
{
    QVector<QStringList> rows;
    const QString connection = QStringLiteral("bench-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT * FROM MQTT ORDER BY rowid"), db);
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// The rows as the shell's CSV mode reads them: fields with a comma or a
// quote quoted, quotes doubled.
bool writeRows(const QString &path, const QVector<QStringList> &rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&f);
    for (const QStringList &row : rows) {
        QStringList cells;
        for (QString cell : row) {
            if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')))
                cell = QLatin1Char('"') + cell.replace(QLatin1String("\""), QLatin1String("\"\"")) +
                       QLatin1Char('"');
            cells << cell;
        }
        out << cells.join(QLatin1Char(',')) << '\n';
    }
    return f.error() == QFileDevice::NoError;
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double libraryRun(const QString &csv)
{
    const SchemeCatalog::Scheme *scheme = SchemeCatalog::find(QStringLiteral("aliyun"));
    QString messages;
    QTextStream err(&messages);
    QElapsedTimer timer;
    timer.start();
    BatchExport batch(*scheme, {});
    if (!batch.run(csv, QLatin1String(LibraryDatabase), err))
        return -1;
    return msSince(timer);
}

// The part of a run that is not database work: reading the file, cutting
// its lines and deriving every device's row.
double derivingRun(const QString &csv)
{
    const SchemeCatalog::Scheme *scheme = SchemeCatalog::find(QStringLiteral("aliyun"));
    QElapsedTimer timer;
    timer.start();
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QTextStream in(&file);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    in.setCodec("UTF-8"); // Qt 6 reads UTF-8 already
#endif
    QString line;
    in.readLineInto(&line); // the header
    qint64 characters = 0;
    while (in.readLineInto(&line)) {
        const QStringList cells = CredentialCsv::splitLine(line);
        SchemeCatalog::Fields fields;
        fields.insert(QStringLiteral("device-name"),
                      cells.value(CredentialCsv::AliyunCell::DeviceName));
        fields.insert(QStringLiteral("device-secret"),
                      cells.value(CredentialCsv::AliyunCell::DeviceSecret));
        fields.insert(QStringLiteral("product-key"),
                      cells.value(CredentialCsv::AliyunCell::ProductKey));
        MqttParameters parameters;
        if (!scheme->generate(fields, &parameters))
            return -1;
        characters +=
            MqttTable::rowValues(cells.value(CredentialCsv::AliyunCell::DeviceNumber), parameters)
                .join(QString())
                .size();
    }
    return characters > 0 ? msSince(timer) : -1;
}

// One process run: wall time and peak memory, or a failed run.
struct ProcessRun
{
    double ms = -1;
    double peakMb = -1;
};

ProcessRun measured(const ChildLauncher::Result &result)
{
    if (result.exitCode != 0) {
        std::fprintf(stderr, "exit code %d: %s\n", result.exitCode,
                     result.standardError.constData());
        return {};
    }
    return {result.ms, result.peakMb};
}

ProcessRun programRun(ChildLauncher &launcher, const char *program, const char *database,
                      const QString &csv)
{
    return measured(
        launcher.run(QString::fromLocal8Bit(program),
                     {QStringLiteral("--scheme"), QStringLiteral("aliyun"), QStringLiteral("--csv"),
                      csv, QStringLiteral("--db"), QLatin1String(database)}));
}

// The shell on a fresh database, its commands on standard input as
// BenchTools::sqliteShellImport gives them; any message on standard error
// is a failure.
ProcessRun shellRun(ChildLauncher &launcher, const QString &csv)
{
    QFile::remove(QLatin1String(ShellDatabase));
    QFile script{QLatin1String(ShellScript)};
    if (!script.open(QIODevice::WriteOnly) ||
        script.write(MqttTable::createStatement().toLatin1() + ";\n.mode csv\n.import " +
                     QFile::encodeName(csv) + " MQTT\n") < 0)
        return {};
    script.close();
    const ChildLauncher::Result result = launcher.run(
        QLatin1String(ShellProgram), {QLatin1String(ShellDatabase)}, QLatin1String(ShellScript));
    if (!result.standardError.isEmpty()) {
        std::fprintf(stderr, "sqlite3: %s\n", result.standardError.constData());
        return {};
    }
    return measured(result);
}

double medianOf(const std::vector<ProcessRun> &runs, double ProcessRun::*figure)
{
    std::vector<double> values;
    for (const ProcessRun &run : runs)
        values.push_back(run.*figure);
    return BenchTools::median(values);
}

void print(const char *what, double ms, int rows, const char *note)
{
    std::printf("%-26s %8.1f ms %10.0f rows/s                %s\n", what, ms, rows / ms * 1e3,
                note);
}

void printProcess(const char *what, const std::vector<ProcessRun> &runs, int rows, const char *note)
{
    const double ms = medianOf(runs, &ProcessRun::ms);
    const double peak = medianOf(runs, &ProcessRun::peakMb);
    std::printf("%-26s %8.1f ms ", what, ms);
    if (rows > 0)
        std::printf("%10.0f rows/s", rows / ms * 1e3);
    else
        std::printf("%17s", "");
    std::printf("  peak %6.1f MB  %s\n", peak, note);
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything else, while this process is small.
    ChildLauncher launcher;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int devices = args.size() > 1 ? args.at(1).toInt() : DefaultDevices;
    const int runs = args.size() > 2 ? args.at(2).toInt() : DefaultRuns;
    if (devices < 1 || runs < 1) {
        std::fprintf(stderr, "usage: bench_fenbatch [devices] [runs]\n");
        return 2;
    }
    // As the program does: the schemes' diagnostics would be timed too.
    QLoggingCategory::setFilterRules(
        QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    const QString csv = QLatin1String(CredentialFile);
    if (!BenchTools::writeAliyunCredentials(csv, devices) || libraryRun(csv) < 0) {
        std::fprintf(stderr, "writing the credential file or the first export failed\n");
        return 1;
    }
    const QVector<QStringList> rows = tableRows(QLatin1String(LibraryDatabase));
    if (rows.size() != devices || !writeRows(QLatin1String(RowsCsv), rows) ||
        !writeRows(QLatin1String(EmptyCsv), {})) {
        std::fprintf(stderr, "reading back the export failed\n");
        return 1;
    }
    std::printf("%d devices: credential file %lld bytes, rows as CSV %lld bytes; %d runs each, "
                "medians\n",
                devices, QFile(csv).size(), QFile(QLatin1String(RowsCsv)).size(), runs);

    std::vector<double> libraryMs, derivingMs;
    std::vector<ProcessRun> windowRuns, consoleRuns, shellRuns, shellBaseRuns;
    const auto failed = [](const ProcessRun &run) { return run.ms < 0; };
    for (int run = 0; run < runs; ++run) {
        const double library = libraryRun(csv);
        const double deriving = derivingRun(csv);
        const ProcessRun window =
            programRun(launcher, FENWRIGHT_WINDOW_EXECUTABLE, WindowProgramDatabase, csv);
        const ProcessRun console = programRun(launcher, FENWRIGHT_EXECUTABLE, ProgramDatabase, csv);
        const ProcessRun shell = shellRun(launcher, QLatin1String(RowsCsv));
        const ProcessRun base = shellRun(launcher, QLatin1String(EmptyCsv));
        if (library < 0 || deriving < 0 || failed(window) || failed(console) || failed(shell) ||
            failed(base)) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        libraryMs.push_back(library);
        derivingMs.push_back(deriving);
        windowRuns.push_back(window);
        consoleRuns.push_back(console);
        shellRuns.push_back(shell);
        shellBaseRuns.push_back(base);
    }
    // The same rows in all four databases, or the comparison means nothing.
    if (failed(shellRun(launcher, QLatin1String(RowsCsv))) ||
        tableRows(QLatin1String(ProgramDatabase)) != rows ||
        tableRows(QLatin1String(WindowProgramDatabase)) != rows ||
        tableRows(QLatin1String(ShellDatabase)) != rows) {
        std::fprintf(stderr, "the databases differ\n");
        return 1;
    }

    const double library = BenchTools::median(libraryMs);
    const double program = medianOf(consoleRuns, &ProcessRun::ms);
    const double windowProgram = medianOf(windowRuns, &ProcessRun::ms);
    const double shell = medianOf(shellRuns, &ProcessRun::ms);
    const double shellNet = shell - medianOf(shellBaseRuns, &ProcessRun::ms);
    print("fenwright batch, library", library, devices, "(in-process: read, sign, insert, commit)");
    print("  of which deriving rows", BenchTools::median(derivingMs), devices,
          "(read, cut, sign; no database)");
    printProcess("fenwright, with arguments", windowRuns, devices,
                 "(window program; process wall time)");
    printProcess("fenwright-cli", consoleRuns, devices, "(console program; process wall time)");
    printProcess("sqlite3 .import", shellRuns, devices, "(process wall time)");
    printProcess("sqlite3, empty .import", shellBaseRuns, 0, "(start-up, CREATE)");
    print("sqlite3 .import, net", shellNet, devices, "(less start-up, CREATE and an empty import)");
    // Speed relative to the shell, as bench_credstore prints it: above 1.0
    // is faster than sqlite3's .import of the same rows.
    std::printf("fenwright vs sqlite3 .import of the rows: fenwright-cli %.2fx (wall), fenwright "
                "with arguments %.2fx (wall), library %.2fx (net)\n",
                shell / program, shell / windowProgram, shellNet / library);
    std::printf("targets: fenwright-cli under %.0f ms: %s; per row at least as fast as sqlite3 "
                ".import: %s\n",
                TargetMs, program < TargetMs ? "yes" : "NO",
                program <= shell && library <= shellNet ? "yes" : "NO");
    const double shellPeak = medianOf(shellRuns, &ProcessRun::peakMb);
    const double windowPeak = medianOf(windowRuns, &ProcessRun::peakMb);
    const double consolePeak = medianOf(consoleRuns, &ProcessRun::peakMb);
    if (shellPeak > 0) {
        std::printf("fenwright with arguments peak memory %.1f MB = %.2f × .import's\n", windowPeak,
                    windowPeak / shellPeak);
        std::printf("fenwright-cli peak memory %.1f MB = %.2f × .import's (goal ≤ %.0f×)\n",
                    consolePeak, consolePeak / shellPeak, MemoryGoal);
    } else {
        std::printf("peak memory not measured on this system\n");
    }
    std::printf("fenwright-cli %.2f× .import's speed (goal ≥ %.1f×)\n", shell / program, SpeedGoal);
    return 0;
}
