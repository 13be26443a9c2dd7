// Import and lookup speed of the credential store: an Aliyun credential file
// of 100,000 devices imported into "IotDataBase.db", next to the sqlite3
// shell's ".import" of the same file into the same table, then lookups of
// random device numbers in the imported table.
//
//   bench_credstore [devices] [runs] [lookups]
#include "benchtools.h"
#include "credentialstore.h"
#include "credentialtables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Defaults for the three optional arguments, in the order devices, runs, lookups.
constexpr int DefaultDevices = 100000;
constexpr int DefaultRuns = 5;
constexpr int DefaultLookups = 1000;
// Same value as the seed the credential file is written with; the lookups below draw from Seed +
// 1, a sequence of their own.
constexpr quint32 Seed = 20240611;
const char CsvName[] = "aliyun.csv";
// sqliteShellImport deletes this file before each run, so every shell import starts from an empty
// database.
const char ShellDatabase[] = "sqlite3-import.db";

double shellImport(const QString &csv)
{
    // The store's own CREATE statement for the Aliyun IoT profile, so the shell fills a table of
    // the same shape named Aliyun.
    return BenchTools::sqliteShellImport(
        QLatin1String(ShellDatabase),
        CredentialTables::createStatement(CredentialProfile::AliyunIot).toLatin1(), csv, "Aliyun");
}

// The part of an import that is not database work: reading the file's lines
// as bytes as the store does, cutting and classifying every line and
// ordering its values.
double readOnlyMs(const QString &csv)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 values = 0;
    CredentialCsv::ByteCells cells;
    CredentialCsv::ByteCell stored[CredentialCsv::MaxStoredValues];
    QByteArray scratch;
    QByteArray line;
    // n counts lines from 0, header included, and goes to classifyLine along with the cells.
    for (int n = 0; !file.atEnd(); ++n) {
        line = file.readLine();
        // Drops a trailing LF or CRLF; a last line without a newline stays whole.
        if (line.endsWith('\n'))
            line.chop(line.endsWith("\r\n") ? 2 : 1);
        CredentialCsv::splitLine(line.constData(), line.size(), &cells);
        const CredentialCsv::LineKind kind =
            CredentialCsv::classifyLine(CredentialProfile::AliyunIot, n, cells);
        if (kind == CredentialCsv::LineKind::Header)
            continue;
        // Any line that is neither header nor row ends the measurement with -1.
        if (kind != CredentialCsv::LineKind::Row)
            return -1;
        values +=
            CredentialCsv::storedValues(CredentialProfile::AliyunIot, cells, stored, &scratch);
    }
    // A file that yields no stored values, such as one holding only a header, also gives -1.
    return values > 0 ? timer.nsecsElapsed() / 1e6 : -1;
}

int rowCount(const QString &file)
{
    int count = -1;
    {
        // The enclosing scope ends this handle before removeDatabase drops the connection named
        // count; count stays -1 if the file does not open or the query yields no row.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT count(*) FROM Aliyun"), db);
            if (q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A non-numeric argument reads as 0 and fails the check below, exiting with 2.
    const int devices = args.size() > 1 ? args.at(1).toInt() : DefaultDevices;
    const int runs = args.size() > 2 ? args.at(2).toInt() : DefaultRuns;
    const int lookups = args.size() > 3 ? args.at(3).toInt() : DefaultLookups;
    if (devices < 1 || runs < 1 || lookups < 1) {
        std::fprintf(stderr, "usage: bench_credstore [devices] [runs] [lookups]\n");
        return 2;
    }

    // The per-row debug lines would be timed along with the work.
    QLoggingCategory::setFilterRules(QStringLiteral("credstore.debug=false"));

    QTemporaryDir dir;
    // The CSV files and the shell's database are written here by relative name.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    const QString csv = QLatin1String(CsvName);
    const QString emptyCsv = QStringLiteral("header.csv");
    if (!BenchTools::writeAliyunCredentials(csv, devices) ||
        !BenchTools::writeAliyunCredentials(emptyCsv, 0, true))
        return 1;
    const int rows = devices; // the header is not a device
    // The shell's ".import" into an existing table takes the header as a row.
    const int shellRows = devices + 1;
    std::printf("file: %d devices, %lld bytes; %d runs each, medians shown\n", devices,
                QFile(csv).size(), runs);

    CredentialStore store;
    std::vector<double> storeMs, readMs, shellMs, shellBaseMs;
    // Every run re-imports the same file into the store; the count checked after the loop is that
    // of the last import.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const CredentialImport result =
            store.importCredentialCsv(CredentialProfile::AliyunIot, csv);
        storeMs.push_back(timer.nsecsElapsed() / 1e6);
        if (result.outcome != ImportOutcome::Imported) {
            std::fprintf(stderr, "store import failed\n");
            return 1;
        }

        const double read = readOnlyMs(csv);
        // Each run times the shell twice, on the full file and on the header-only file; the second
        // is the fixed cost netted out below.
        const double shell = shellImport(csv);
        const double base = shellImport(emptyCsv);
        if (read < 0 || shell < 0 || base < 0) {
            std::fprintf(stderr, "reading the file or running sqlite3 failed\n");
            return 1;
        }
        readMs.push_back(read);
        shellMs.push_back(shell);
        shellBaseMs.push_back(base);
    }
    // The shell's last run was the header-only one.
    shellImport(csv);
    // Both tables must hold the expected counts: 100,000 devices give 100,000 store rows and
    // 100,001 shell rows.
    if (rowCount(QLatin1String(CredentialTables::DatabaseFileName)) != rows ||
        rowCount(QLatin1String(ShellDatabase)) != shellRows) {
        std::fprintf(stderr, "row counts differ from %d\n", rows);
        return 1;
    }

    const double ours = BenchTools::median(storeMs);
    const double shell = BenchTools::median(shellMs);
    // Medians are taken separately and then subtracted: 900 ms full and 40 ms header-only give 860
    // ms net.
    const double shellNet = BenchTools::median(shellMs) - BenchTools::median(shellBaseMs);
    // Rows per second from milliseconds: 100,000 rows in 250 ms gives 400,000 rows/s.
    std::printf("import  store              %8.1f ms  %10.0f rows/s\n", ours, rows / ours * 1e3);
    std::printf(
        "        of which reading  %8.1f ms  (file read, cut and classified, no database)\n",
        BenchTools::median(readMs));
    std::printf("import  sqlite3 .import    %8.1f ms  %10.0f rows/s  (process wall time)\n", shell,
                rows / shell * 1e3);
    std::printf("import  sqlite3 .import    %8.1f ms  %10.0f rows/s  (less %0.1f ms for start-up,"
                " CREATE and a header-only import)\n",
                shellNet, rows / shellNet * 1e3, BenchTools::median(shellBaseMs));
    // Above 1 means the store imported faster than the shell.
    std::printf("import  store vs sqlite3   %8.2fx wall, %0.2fx net\n", shell / ours,
                shellNet / ours);

    QRandomGenerator random(Seed + 1);
    std::vector<double> lookupMs;
    lookupMs.reserve(size_t(lookups));
    QStringList row;
    for (int i = 0; i < lookups; ++i) {
        // bounded(devices) draws 0 to devices - 1, so every number exists in the file.
        const QString number = BenchTools::deviceNumber(int(random.bounded(devices)));
        QElapsedTimer timer;
        timer.start();
        // Only the lookup call is timed; the row list is reused across lookups.
        const bool found = store.lookupCredentials(CredentialProfile::AliyunIot, number, &row);
        lookupMs.push_back(timer.nsecsElapsed() / 1e6);
        // A lookup counts only if it succeeds and the row's first value is the number asked for;
        // an empty row gives an empty value and fails.
        if (!found || row.value(0) != number) {
            std::fprintf(stderr, "lookup of %s failed\n", qPrintable(number));
            return 1;
        }
    }
    // The 90th percentile is the value at index 0.9 times the count: index 900 of 1000 sorted
    // times.
    std::printf(
        "lookup  %d random numbers   median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
        lookups, BenchTools::median(lookupMs), BenchTools::percentile(lookupMs, 0.9),
        *std::max_element(lookupMs.begin(), lookupMs.end()));
    return 0;
}
