// Batch mode speed: an Aliyun credential file of 100,000 devices into the
// profile database, in-process through the library and as the fenwright
// program would be run by a script, beside the sqlite3 shell's ".import" of
// the very rows it produced (as a CSV file, into a table of the same
// columns). Process wall times include start-up; the "net" figure of the
// shell takes off a run that imports an empty file.
//
//   bench_fenbatch [devices] [runs]
#include "batchexport.h"
#include "benchtools.h"
#include "credentialcsv.h"
#include "mqttschemes.h"
#include "mqtttable.h"
#include "schemecatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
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
const char ShellDatabase[] = "sqlite3-import.db";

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

double programRun(const QString &csv)
{
    QProcess program;
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(FENWRIGHT_EXECUTABLE),
                  {QStringLiteral("--scheme"), QStringLiteral("aliyun"), QStringLiteral("--csv"),
                   csv, QStringLiteral("--db"), QLatin1String(ProgramDatabase)});
    if (!program.waitForFinished(-1) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0)
        return -1;
    return msSince(timer);
}

double shellRun(const QString &csv)
{
    return BenchTools::sqliteShellImport(QLatin1String(ShellDatabase),
                                         MqttTable::createStatement().toLatin1(), csv, "MQTT");
}

void print(const char *what, double ms, int rows, const char *note)
{
    std::printf("%-26s %8.1f ms %10.0f rows/s  %s\n", what, ms, rows / ms * 1e3, note);
}

} // namespace

int main(int argc, char **argv)
{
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

    std::vector<double> libraryMs, derivingMs, programMs, shellMs, shellBaseMs;
    for (int run = 0; run < runs; ++run) {
        const double library = libraryRun(csv);
        const double deriving = derivingRun(csv);
        const double program = programRun(csv);
        const double shell = shellRun(QLatin1String(RowsCsv));
        const double base = shellRun(QLatin1String(EmptyCsv));
        if (library < 0 || deriving < 0 || program < 0 || shell < 0 || base < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        libraryMs.push_back(library);
        derivingMs.push_back(deriving);
        programMs.push_back(program);
        shellMs.push_back(shell);
        shellBaseMs.push_back(base);
    }
    // The same rows in all three databases, or the comparison means nothing.
    shellRun(QLatin1String(RowsCsv));
    if (tableRows(QLatin1String(ProgramDatabase)) != rows ||
        tableRows(QLatin1String(ShellDatabase)) != rows) {
        std::fprintf(stderr, "the databases differ\n");
        return 1;
    }

    const double library = BenchTools::median(libraryMs);
    const double program = BenchTools::median(programMs);
    const double shell = BenchTools::median(shellMs);
    const double shellNet = shell - BenchTools::median(shellBaseMs);
    print("fenwright batch, library", library, devices, "(in-process: read, sign, insert, commit)");
    print("  of which deriving rows", BenchTools::median(derivingMs), devices,
          "(read, cut, sign; no database)");
    print("fenwright program", program, devices, "(process wall time)");
    print("sqlite3 .import", shell, devices, "(process wall time)");
    print("sqlite3 .import, net", shellNet, devices, "(less start-up, CREATE and an empty import)");
    // Speed relative to the shell, as bench_credstore prints it: above 1.0
    // is faster than sqlite3's .import of the same rows.
    std::printf("fenwright vs sqlite3 .import of the rows: program %.2fx (wall), library %.2fx "
                "(net)\n",
                shell / program, shellNet / library);
    std::printf("targets: program under %.0f ms: %s; per row at least as fast as sqlite3 "
                ".import: %s\n",
                TargetMs, program < TargetMs ? "yes" : "NO",
                program <= shell && library <= shellNet ? "yes" : "NO");
    return 0;
}
