// speaker-ledger: the line's production ledger from a console. Creates or
// upgrades its schema, loads the stations' production record files into it,
// lists the device numbers and modules that were given out twice, and
// exports a day's production.
#include "ledger.h"
#include "ledgerconnection.h"
#include "productionrecord.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTime>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char ProgramName[] = "speaker-ledger";
const char Version[] = "1.0";
// Connect time-out for every command, passed to LedgerConnection::open by connectAndCheck.
const int ConnectMs = 10000;

// The process exit codes listed in the help text. Unreachable also covers a statement the server
// refused.
enum Exit
{
    Done = 0,
    UsageError = 1,
    Unreachable = 2,
    SchemaMissing = 3,
    FileUnreadable = 4,
    DuplicatesFound = 5,
    Refused = 6,
};

const char Description[] =
    "The line's production ledger on its PostgreSQL server: one row per speaker produced, "
    "shared by every station.\n"
    "\n"
    "Commands:\n"
    "  init                          create the ledger's tables, or upgrade them\n"
    "  import --station NAME FILE... load production record files as the tools write them\n"
    "                                (4G or WiFi, with or without their header); records\n"
    "                                already in the ledger are skipped, duplicates reported\n"
    "  duplicates                    list every device number held by more than one module\n"
    "                                and every module holding more than one number\n"
    "  export --day YYYY-MM-DD       write that day's production as CSV (UTF-8)\n"
    "  renumber --module ID --number NUMBER\n"
    "                                give a module (IMEI, or MAC with colons) another device\n"
    "                                number on purpose, when its label was wrong: its earlier\n"
    "                                number is released and the change recorded\n"
    "\n"
    "CONNINFO is a PostgreSQL connection string, \"host=ledger.lan dbname=line user=station\" or "
    "\"postgresql://station@ledger.lan/line\"; PostgreSQL's PGHOST, PGPASSWORD, PGSSLMODE and "
    "other variables and its password file apply. Keep the password out of the command line "
    "(other users can read it there while the program starts): use the password file or "
    "PGPASSWORD.\n"
    "\n"
    "Exit codes:\n"
    "  0  done (for duplicates and import: no duplicate found)\n"
    "  1  bad options or command\n"
    "  2  the server cannot be reached or refused a statement\n"
    "  3  the ledger has no tables yet (run init), or newer ones than this program knows\n"
    "  4  a file to import cannot be read or is not a production record file\n"
    "  5  duplicates found (listed on standard output)\n"
    "  6  renumber refused: the new number belongs to another module, or the module is not "
    "in the ledger";

// Each write is flushed at once, so standard output and standard error appear in the order they
// were written.
void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(int code, const QString &message)
{
    // Messages go to standard error prefixed with the program name, and the given code is returned
    // for main to exit with.
    write(stderr, QLatin1String(ProgramName) + QLatin1String(": ") + message + QLatin1Char('\n'));
    return code;
}

int usageError(const QString &message)
{
    // For example, an unknown command prints two lines, the reason and then "Try speaker-ledger
    // --help.", and exits with 1.
    return fail(UsageError, message + QLatin1String("\nTry ") + QLatin1String(ProgramName) +
                                QLatin1String(" --help."));
}

QString helpText(const QCommandLineParser &parser)
{
    // Qt's help begins with the program as it was started, which may be a full path; it is
    // replaced by the plain program name.
    QString help = parser.helpText();
    const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (help.startsWith(started))
        help.replace(0, started.size(), QStringLiteral("Usage: ") + QLatin1String(ProgramName));
    return help;
}

QString timeText(const QDateTime &t)
{
    // Seconds precision, matching how producedAt is kept.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString holderText(const LedgerHolder &h)
{
    return QStringLiteral("station %1, %2").arg(h.station, timeText(h.producedAt));
}

// A password given with --db is overwritten in the process's arguments as
// soon as the program has its own copy, so a process listing no longer
// shows it.
void hidePasswords(int argc, char *argv[])
{
    // Both spellings are handled: "--db VALUE" as two arguments and "--db=VALUE" as one.
    for (int i = 1; i < argc; ++i) {
        char *value = nullptr;
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc)
            value = argv[i + 1];
        else if (std::strncmp(argv[i], "--db=", 5) == 0)
            value = argv[i] + 5;
        if (!value)
            continue;
        const QString conninfo = QString::fromLocal8Bit(value);
        const QString shown = LedgerConnection::redacted(conninfo);
        // Only a string whose redacted form shows "=***", meaning it has a password, is touched;
        // strings that do not parse, or have no password, stay as given.
        if (shown.isEmpty() || !shown.contains(QLatin1String("=***")))
            continue;
        // Overwritten in place with the same number of 'x' bytes. main copied the arguments before
        // calling this, so the parser still sees the real string.
        std::memset(value, 'x', std::strlen(value));
    }
}

QString csvCell(const QString &value)
{
    // A value needing no quotes is returned unchanged; otherwise it is quoted and its quotes
    // doubled, so a,"b" becomes "a,""b""".
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Returns Done or the exit code of the first failure. The schema check is skipped for init, which
// creates or upgrades the tables itself.
int connectAndCheck(LedgerConnection &db, Ledger &ledger, const QString &conninfo, bool needSchema)
{
    QString error;
    if (!db.open(conninfo, ConnectMs, &error))
        return fail(Unreachable, QStringLiteral("cannot reach the ledger (%1): %2")
                                     .arg(LedgerConnection::redacted(conninfo), error));
    if (!needSchema)
        return Done;
    const int version = ledger.schemaVersion(&error);
    // A negative version means the query failed, exit 2; 0 means no tables, exit 3.
    if (version < 0)
        return fail(Unreachable, error);
    if (version == 0)
        return fail(SchemaMissing, QStringLiteral("the ledger has no tables yet: run \"%1 init\"")
                                       .arg(QLatin1String(ProgramName)));
    // Both a newer and an older schema give exit 3, with the message telling which program to run
    // or update.
    if (version > Ledger::SchemaVersion)
        return fail(SchemaMissing,
                    QStringLiteral("the ledger's schema is version %1, newer than this program's "
                                   "%2: update the program")
                        .arg(version)
                        .arg(Ledger::SchemaVersion));
    if (version < Ledger::SchemaVersion)
        return fail(SchemaMissing, QStringLiteral("the ledger's schema is version %1: run \"%2 "
                                                  "init\" to upgrade it")
                                       .arg(version)
                                       .arg(QLatin1String(ProgramName)));
    return Done;
}

int importFiles(Ledger &ledger, const QString &station, const QStringList &files)
{
    // Every file is read before anything is stored: a wrong file name
    // stores nothing.
    struct Loaded
    {
        QString path;
        ProductionRecord::Kind kind;
        QVector<ProductionRecord::Entry> entries;
    };
    QVector<Loaded> loaded;
    for (const QString &path : files) {
        // The kind given here is only a starting value; read() fills in the file's real kind.
        Loaded l{path, ProductionRecord::Kind::Lte, {}};
        QString error;
        if (!ProductionRecord::read(path, &l.entries, &l.kind, &error))
            return fail(FileUnreadable, QStringLiteral("%1: %2").arg(path, error));
        loaded.append(l);
    }
    int duplicates = 0;
    for (const Loaded &l : loaded) {
        int added = 0, known = 0, repeated = 0, dups = 0;
        // fromFile yields one record per entry in the same order, so index i also picks the
        // entry's line number for messages.
        const QVector<LedgerRecord> records =
            LedgerRecord::fromFile(l.entries, l.kind, station, QStringLiteral("import"));
        for (int i = 0; i < records.size(); ++i) {
            const LedgerRecord &r = records.at(i);
            const ProductionRecord::Entry &e = l.entries.at(i);
            const Ledger::Claim c = ledger.store(r);
            // Repeated and AlreadyRecorded lines are counted but not reported; only the two
            // duplicate outcomes print a line.
            switch (c.outcome) {
            case Ledger::Outcome::Claimed:
                ++added;
                break;
            case Ledger::Outcome::Repeated:
                ++repeated;
                break;
            case Ledger::Outcome::AlreadyRecorded:
                ++known;
                break;
            case Ledger::Outcome::NumberTaken:
            case Ledger::Outcome::ModuleNumbered:
                ++dups;
                // Prints, for example, "day.txt:12: number 1001 already held by module 8612
                // (station S2, …)", or for a module "… module 8612 already numbered 1001 (…)".
                write(stdout,
                      QStringLiteral("%1:%2: %3 %4 already %5 (%6)\n")
                          .arg(l.path)
                          .arg(e.lineNumber)
                          .arg(c.outcome == Ledger::Outcome::NumberTaken ? QStringLiteral("number")
                                                                         : QStringLiteral("module"),
                               c.outcome == Ledger::Outcome::NumberTaken ? r.deviceNumber
                                                                         : r.moduleId,
                               c.outcome == Ledger::Outcome::NumberTaken
                                   ? QStringLiteral("held by module %1").arg(c.holder.moduleId)
                                   : QStringLiteral("numbered %1").arg(c.holder.deviceNumber),
                               holderText(c.holder)));
                break;
            case Ledger::Outcome::Failed:
                // The first failed statement stops the import. Records stored before it stay
                // stored, and the summary of the current file is not printed.
                return fail(Unreachable,
                            QStringLiteral("%1:%2: %3").arg(l.path).arg(e.lineNumber).arg(c.error));
            }
        }
        duplicates += dups;
        write(stdout, QStringLiteral("%1: %2 records: %3 new, %4 repeated, %5 already in the "
                                     "ledger, %6 duplicates\n")
                          .arg(l.path)
                          .arg(l.entries.size())
                          .arg(added)
                          .arg(repeated)
                          .arg(known)
                          .arg(dups));
    }
    // Exit 5 when any file had a duplicate, after all files are processed and summarised.
    return duplicates ? DuplicatesFound : Done;
}

int listDuplicates(Ledger &ledger)
{
    QString error;
    bool ok = false;
    const QVector<Ledger::Conflict> conflicts = ledger.duplicates(&error, &ok);
    if (!ok)
        return fail(Unreachable, error);
    for (const Ledger::Conflict &c : conflicts) {
        QStringList holders;
        for (const LedgerHolder &h : c.holders) {
            // A number conflict lists the modules holding it; a module conflict lists the numbers
            // it holds.
            holders << (c.kind == Ledger::Conflict::Kind::Number
                            ? QStringLiteral("module %1 at %2 %3")
                                  .arg(h.moduleId, h.station, timeText(h.producedAt))
                            : QStringLiteral("number %1 at %2 %3")
                                  .arg(h.deviceNumber, h.station, timeText(h.producedAt)));
        }
        write(stdout, QStringLiteral("%1 %2: %3\n")
                          .arg(c.kind == Ledger::Conflict::Kind::Number ? QStringLiteral("number")
                                                                        : QStringLiteral("module"),
                               c.value, holders.join(QStringLiteral("; "))));
    }
    // Exit 5 when anything was listed, so a script can test the result without reading the output.
    return conflicts.isEmpty() ? Done : DuplicatesFound;
}

int exportDay(Ledger &ledger, const QDate &day)
{
    QString error;
    bool ok = false;
    const QVector<Ledger::DayRow> rows = ledger.day(day, &error, &ok);
    if (!ok)
        return fail(Unreachable, error);
    // The header's nine columns match the nine cells built for each row.
    QString out = QStringLiteral(
        "device_number,module_kind,module_id,iccid,imsi,tool,station,produced_at,outcome\n");
    for (const Ledger::DayRow &d : rows) {
        const LedgerRecord &r = d.record;
        const QStringList cells = {r.deviceNumber, LedgerRecord::moduleName(r.module),
                                   r.moduleId,     r.iccid,
                                   r.imsi,         r.tool,
                                   r.station,      timeText(r.producedAt),
                                   d.outcome};
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << csvCell(cell);
        out += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    // The whole CSV is built in memory and written at once, so a failed query writes no partial
    // file.
    write(stdout, out);
    return Done;
}

int renumber(Ledger &ledger, const QString &moduleId, const QString &number, const QString &station)
{
    // A WiFi module's MAC has colons; an IMEI is digits.
    const LedgerRecord::Module module = moduleId.contains(QLatin1Char(':'))
                                            ? LedgerRecord::Module::Mac
                                            : LedgerRecord::Module::Imei;
    QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped so the change is stamped to the second, like the record files.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const Ledger::Renumbering r = ledger.renumber(module, moduleId, number, station, now);
    switch (r.outcome) {
    case Ledger::Renumbering::Done:
        write(stdout, QStringLiteral("module %1: number %2 (%3) replaced by %4\n")
                          .arg(moduleId, r.holder.deviceNumber, holderText(r.holder), number));
        return Done;
    case Ledger::Renumbering::Unchanged:
        write(stdout, QStringLiteral("module %1 already has number %2\n").arg(moduleId, number));
        return Done;
    case Ledger::Renumbering::NumberTaken:
        return fail(Refused, QStringLiteral("number %1 belongs to module %2 (%3): not changed")
                                 .arg(number, r.holder.moduleId, holderText(r.holder)));
    case Ledger::Renumbering::UnknownModule:
        return fail(Refused, QStringLiteral("module %1 is not in the ledger").arg(moduleId));
    // Failed falls out of the switch into exit 2 with the ledger's error.
    case Ledger::Renumbering::Failed:
        break;
    }
    return fail(Unreachable, r.error);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    // Arguments are copied before hidePasswords blanks them in argv, so the parser below still
    // gets the real connection string.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    hidePasswords(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption dbOption(
        QStringLiteral("db"),
        QStringLiteral("The ledger's connection string. Default: the environment variable "
                       "SPEAKER_LEDGER."),
        QStringLiteral("CONNINFO"));
    const QCommandLineOption stationOption(
        QStringLiteral("station"),
        QStringLiteral("import: the station the files come from. Default: SPEAKER_STATION, "
                       "else the host name."),
        QStringLiteral("NAME"));
    const QCommandLineOption dayOption(QStringLiteral("day"),
                                       QStringLiteral("export: the day, as 2025-03-05."),
                                       QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption moduleOption(
        QStringLiteral("module"),
        QStringLiteral("renumber: the module's IMEI, or its WiFi MAC (with colons)."),
        QStringLiteral("ID"));
    const QCommandLineOption numberOption(QStringLiteral("number"),
                                          QStringLiteral("renumber: the module's new number."),
                                          QStringLiteral("NUMBER"));
    parser.addOptions({dbOption, stationOption, dayOption, moduleOption, numberOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init, import, duplicates, export or renumber."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("import: the files."),
                                 QStringLiteral("[FILE...]"));
    // Parses the saved copy, not the already blanked argv.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        write(stdout, helpText(parser));
        return Done;
    }
    if (parser.isSet(versionOption)) {
        write(stdout,
              QStringLiteral("%1 %2\n").arg(QLatin1String(ProgramName), QLatin1String(Version)));
        return Done;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args.first();
    const QStringList files = args.mid(1);
    const QStringList commands = {QStringLiteral("init"), QStringLiteral("import"),
                                  QStringLiteral("duplicates"), QStringLiteral("export"),
                                  QStringLiteral("renumber")};
    if (!commands.contains(command))
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
    // Only import takes positional file names; for any other command extra words are a usage
    // error.
    if (command != QLatin1String("import") && !files.isEmpty())
        return usageError(QStringLiteral("%1 takes no file names").arg(command));
    if (command == QLatin1String("import") && files.isEmpty())
        return usageError(QStringLiteral("import needs at least one file"));
    QDate day;
    if (command == QLatin1String("export")) {
        // Parsed with Qt::ISODate, so only YYYY-MM-DD is accepted; a missing or invalid day is
        // exit 1.
        day = QDate::fromString(parser.value(dayOption), Qt::ISODate);
        if (!parser.isSet(dayOption) || !day.isValid())
            return usageError(QStringLiteral("export needs --day YYYY-MM-DD"));
    }

    const QString moduleId = parser.value(moduleOption).trimmed();
    const QString newNumber = parser.value(numberOption).trimmed();
    if (command == QLatin1String("renumber") && (moduleId.isEmpty() || newNumber.isEmpty()))
        return usageError(QStringLiteral("renumber needs --module ID and --number NUMBER"));

    // --db wins over SPEAKER_LEDGER; an empty or blank result is a usage error.
    const QString conninfo = parser.isSet(dbOption)
                                 ? parser.value(dbOption)
                                 : QString::fromLocal8Bit(qgetenv("SPEAKER_LEDGER"));
    if (conninfo.trimmed().isEmpty())
        return usageError(QStringLiteral("no ledger given: use --db or set SPEAKER_LEDGER"));
    QString parseError;
    // A string libpq cannot parse is a usage error, exit 1, before any connection is tried.
    if (!LedgerConnection::parses(conninfo, &parseError))
        return usageError(
            QStringLiteral("the connection string is not understood: %1").arg(parseError));

    // Station order: --station, then SPEAKER_STATION, then the host name.
    QString station = parser.value(stationOption);
    if (station.isEmpty())
        station = QString::fromLocal8Bit(qgetenv("SPEAKER_STATION"));
    if (station.isEmpty())
        station = QSysInfo::machineHostName();

    LedgerConnection db;
    Ledger ledger(&db);
    // init connects without the schema check; every other command needs the schema at this
    // program's version.
    const int connected = connectAndCheck(db, ledger, conninfo, command != QLatin1String("init"));
    if (connected != Done)
        return connected;

    if (command == QLatin1String("init")) {
        QString error;
        if (!ledger.init(&error))
            return fail(error.contains(QLatin1String("newer")) ? SchemaMissing : Unreachable,
                        error);
        write(stdout, QStringLiteral("ledger schema version %1\n").arg(Ledger::SchemaVersion));
        return Done;
    }
    if (command == QLatin1String("import"))
        return importFiles(ledger, station, files);
    if (command == QLatin1String("duplicates"))
        return listDuplicates(ledger);
    if (command == QLatin1String("renumber"))
        return renumber(ledger, moduleId, newNumber, station);
    // The command list was checked above, so the only command left here is export.
    return exportDay(ledger, day);
}
