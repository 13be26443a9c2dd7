/*
 * Implements the command-line front end. The constructor registers the fixed options plus one
 * value option per entry of FieldOptions. run() parses the arguments and answers --help and
 * --version. It then sends a run with --scheme to runScheme() for one device, or, when both --csv
 * and --db are given, to runBatch(). Both paths go through chosenScheme(), which gathers the field
 * options given and refuses an unknown scheme or an option the scheme does not take. Argument
 * problems pass through usageError() and yield ExitUsage; only a failed batch export yields
 * ExitBatchFailed.
 */
#include "commandline.h"

#include "batchexport.h"
#include "batchlayout.h"
#include "mqttschemes.h"
#include "mqtttable.h"
#include "mqtttablefile.h"
#include "schemecatalog.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

namespace {

const char ProgramName[] = "fenwright";
// Reported by --version through the application version that runProgram() sets.
const char Version[] = "1.0.5";

// One value option of the command line: its name without "--" and its help text.
struct FieldOption
{
    const char *name;
    const char *description;
};

// Every field any scheme takes, in the order --help lists them.
const FieldOption FieldOptions[] = {
    {"product-key", "Aliyun product key (aliyun, payment, bank)."},
    {"device-name", "Device name (aliyun, payment, bank, tencent)."},
    {"device-secret", "Device secret (aliyun, payment, bank); Base64 PSK (tencent)."},
    {"domain", "Broker host replacing the regional one (aliyun, optional)."},
    {"product-id", "Tencent product id (tencent)."},
    {"server", "Broker as \"1883,host\" (selfhosted, huawei)."},
    {"topic", "Topic (selfhosted: also the client id; mq)."},
    {"username", "MQTT user name (selfhosted, optional)."},
    {"password", "MQTT password (selfhosted, optional)."},
    {"instance-id", "MQ for IoT instance id (mq)."},
    {"client-id", "MQ for IoT client id (mq)."},
    {"access-key-id", "AccessKey ID (mq)."},
    {"access-key-secret", "AccessKey Secret (mq)."},
    {"device-id", "Huawei device id (huawei)."},
    {"secret", "Huawei device secret (huawei)."},
};

// Builds the help text's description, including one line per scheme that lists its options, with
// optional ones in brackets.
QString schemeSummary()
{
    QString text = QStringLiteral(
        "Derives the MQTT connection parameters of one device and prints them as nine\n"
        "lines (Server, UserName, Password, ClientID, SubTopic, PubTopic, Keepalive,\n"
        "Cleansession, Protocoltype). Without arguments the window opens.\n\nSchemes:\n");
    for (const SchemeCatalog::Scheme &scheme : SchemeCatalog::schemes()) {
        // Pads names to 11 characters so the option lists line up; leftJustified() does not cut,
        // so a longer name pushes its list to the right instead.
        text += QStringLiteral("  ") + scheme.name.leftJustified(11);
        QStringList options;
        for (const SchemeCatalog::Field &field : scheme.fields) {
            const QString option = QStringLiteral("--") + field.name;
            options << (field.required ? option : QLatin1Char('[') + option + QLatin1Char(']'));
        }
        text += options.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    // Each arg() call fills the lowest-numbered markers still left, so the calls must keep the
    // order %1 to %7. The two-argument calls fill two markers at once.
    text += QStringLiteral(
                "\nBatch mode: --scheme NAME --csv FILE --db OUT.db derives the parameters of\n"
                "every device of a credential file and writes OUT.db, an SQLite file whose\n"
                "table MQTT the unified configurator reads in its database mode, columns:\n"
                "  %1\n"
                "(device number first; the last column repeats it for production records).\n"
                "The first line of FILE is its header:\n"
                "  aliyun, payment, bank  device number,DeviceName,DeviceSecret,ProductKey\n"
                "  tencent                DeviceName,DevicePSK,ProductID,device number\n"
                "  the others             %2 and the scheme's option names without \"--\", in\n"
                "                         any order, e.g. %2,server,port,topic,username,password;\n"
                "                         a cell cannot hold a comma, so a server column holds\n"
                "                         the host and a port column its port\n"
                "  selfhosted also        QRCode,server,port,username,password,topic, the\n"
                "                         configurator's self-hosted MQTT file: these six\n"
                "                         columns in this order\n"
                "Options that FILE has no column for apply to every device (e.g. --domain).\n"
                "FILE is UTF-8 text; lines are cut at every comma, without quoting. A bad\n"
                "line (wrong number of cells, a needed value empty, a line break, a NUL byte\n"
                "or \"<+>\" in a value, a port not from %4, a device number seen\n"
                "before, bytes that are not UTF-8, more than %5 bytes) is reported with\n"
                "its number and nothing is written: OUT.db is replaced only when every line\n"
                "was good, and keeps its permissions. While a run writes, the files\n"
                "OUT.db%6 and OUT.db%7XXXXXX lie beside it; a run\n"
                "that was killed leaves them, and the next run removes them. A second run\n"
                "into the same OUT.db meanwhile is refused. Files of %3 devices or more\n"
                "show their progress on standard error.\n"
                "Exit status: 0 done, 1 wrong arguments, 2 FILE refused or OUT.db not written.\n")
                .arg(MqttTable::columnNames().join(QLatin1Char(',')),
                     QLatin1String(BatchLayout::DeviceNumberColumn))
                .arg(BatchExport::ProgressInterval)
                .arg(QLatin1String(MqttTable::PortRange))
                .arg(BatchExport::MaxLineBytes)
                .arg(QLatin1String(MqttTableFile::LockSuffix),
                     QLatin1String(MqttTableFile::TemporaryInfix));
    return text;
}

} // namespace

// The options are built in the initializer list; the --scheme help lists every name the catalogue
// knows.
CommandLine::CommandLine()
    : m_schemeOption(QStringLiteral("scheme"),
                     QStringLiteral("Scheme: %1.")
                         .arg(SchemeCatalog::schemeNames().join(QStringLiteral(", "))),
                     QStringLiteral("name")),
      m_helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                   QStringLiteral("Shows this help.")),
      m_versionOption(QStringLiteral("version"), QStringLiteral("Shows the version.")),
      m_csvOption(QStringLiteral("csv"),
                  QStringLiteral("Batch mode: credential file of many devices (needs --db)."),
                  QStringLiteral("file")),
      m_databaseOption(QStringLiteral("db"),
                       QStringLiteral("Batch mode: SQLite file to write (needs --csv)."),
                       QStringLiteral("file"))
{
    m_parser.setApplicationDescription(schemeSummary());
    m_parser.addOption(m_helpOption);
    m_parser.addOption(m_versionOption);
    m_parser.addOption(m_schemeOption);
    m_parser.addOption(m_csvOption);
    m_parser.addOption(m_databaseOption);
    // Each field option takes a value. Its name is kept in m_fieldOptions so that chosenScheme()
    // can look the options up by name.
    for (const FieldOption &field : FieldOptions) {
        const QString name = QString::fromLatin1(field.name);
        m_parser.addOption(QCommandLineOption(name, QString::fromLatin1(field.description),
                                              QStringLiteral("value")));
        m_fieldOptions << name;
    }
}

int CommandLine::runProgram(int &argc, char **argv)
{
    // QCoreApplication keeps a reference to argc, which is why runProgram() takes it by reference;
    // arguments() reads from this application.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(ProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
    // The schemes' diagnostics include secrets; keep standard error for
    // our own messages.
    QLoggingCategory::setFilterRules(
        QStringLiteral("%1.debug=false").arg(QLatin1String(MqttSchemes::DiagnosticsCategory)));
    QTextStream out(stdout);
    QTextStream err(stderr);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's streams write UTF-8 already.
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
#endif
    // A fresh CommandLine handles the run, with the application's arguments, program name first.
    return CommandLine().run(QCoreApplication::arguments(), out, err);
}

int CommandLine::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // parse() returns false on unknown options or missing values instead of exiting as process()
    // would, so the error goes through usageError() and the exit code stays ExitUsage.
    if (!m_parser.parse(arguments))
        return usageError(err, m_parser.errorText());
    // Help and version are checked before anything else, so "--help --csv x" prints the help
    // without complaining about a missing --db.
    if (m_parser.isSet(m_helpOption)) {
        out << m_parser.helpText();
        return ExitOk;
    }
    if (m_parser.isSet(m_versionOption)) {
        out << ProgramName << ' ' << QCoreApplication::applicationVersion() << '\n';
        return ExitOk;
    }
    // No positional argument is ever taken; only the first one is named in the message.
    if (!m_parser.positionalArguments().isEmpty()) {
        return usageError(err, QStringLiteral("unexpected argument \"%1\"")
                                   .arg(m_parser.positionalArguments().constFirst()));
    }
    const bool batch = m_parser.isSet(m_csvOption) || m_parser.isSet(m_databaseOption);
    // Either batch option alone switches to batch mode, and then both are needed.
    if (batch && !(m_parser.isSet(m_csvOption) && m_parser.isSet(m_databaseOption)))
        return usageError(err, QStringLiteral("--csv and --db go together"));
    if (m_parser.isSet(m_schemeOption))
        return batch ? runBatch(err) : runScheme(out, err);
    // Reached only when --scheme is absent, whether or not the batch options were given.
    return usageError(err, QStringLiteral("missing required option --scheme"));
}

const SchemeCatalog::Scheme *CommandLine::chosenScheme(QTextStream &err,
                                                       SchemeCatalog::Fields *fields)
{
    const QString name = m_parser.value(m_schemeOption);
    const SchemeCatalog::Scheme *scheme = SchemeCatalog::find(name);
    if (!scheme) {
        usageError(err, QStringLiteral("unknown scheme \"%1\" (one of: %2)")
                            .arg(name, SchemeCatalog::schemeNames().join(QStringLiteral(", "))));
        return nullptr;
    }

    // Only options actually set enter fields, so an optional field that was not given stays absent
    // rather than empty.
    for (const QString &option : qAsConst(m_fieldOptions)) {
        if (m_parser.isSet(option))
            fields->insert(option, m_parser.value(option));
    }

    const QStringList foreign = SchemeCatalog::foreignFields(*scheme, *fields);
    // Only the first option the scheme does not take is reported, even when several were given.
    if (!foreign.isEmpty()) {
        usageError(err, QStringLiteral("option --%1 does not apply to scheme %2")
                            .arg(foreign.constFirst(), scheme->name));
        return nullptr;
    }
    return scheme;
}

int CommandLine::runBatch(QTextStream &err)
{
    SchemeCatalog::Fields fields;
    // Missing required fields are not checked in batch mode; the fields given here are passed to
    // the export together with the scheme.
    const SchemeCatalog::Scheme *scheme = chosenScheme(err, &fields);
    if (!scheme)
        return ExitUsage;
    BatchExport batch(*scheme, fields);
    // A false result from the export maps to ExitBatchFailed, kept apart from ExitUsage for
    // argument problems.
    return batch.run(m_parser.value(m_csvOption), m_parser.value(m_databaseOption), err)
               ? ExitOk
               : ExitBatchFailed;
}

int CommandLine::runScheme(QTextStream &out, QTextStream &err)
{
    SchemeCatalog::Fields fields;
    const SchemeCatalog::Scheme *scheme = chosenScheme(err, &fields);
    if (!scheme)
        return ExitUsage;
    // All missing required options are listed in one message, such as "--device-name,
    // --device-secret".
    const QStringList missing = SchemeCatalog::missingFields(*scheme, fields);
    if (!missing.isEmpty()) {
        QStringList options;
        for (const QString &field : missing)
            options << QStringLiteral("--") + field;
        return usageError(err, QStringLiteral("missing required option %1 for scheme %2")
                                   .arg(options.join(QStringLiteral(", ")), scheme->name));
    }
    // One value per line is what scripts parse; a line break inside a value
    // would shift every line after it.
    const QStringList broken = SchemeCatalog::fieldsWithLineBreak(fields);
    if (!broken.isEmpty())
        return usageError(
            err, QStringLiteral("--%1 must not contain a line break").arg(broken.constFirst()));

    MqttParameters parameters;
    // A scheme that yields no parameters is reported as a usage error, with ExitUsage.
    if (!scheme->generate(fields, &parameters))
        return usageError(err,
                          QStringLiteral("scheme %1 produced no parameters").arg(scheme->name));
    for (const QString &line : parameters.lines())
        out << line << '\n';
    return ExitOk;
}

int CommandLine::usageError(QTextStream &err, const QString &message) const
{
    // Writes two lines: the program name with the message, then a pointer to --help. For example:
    // "fenwright: --csv and --db go together".
    err << ProgramName << ": " << message << '\n'
        << "Try \"" << ProgramName << " --help\" for the schemes and their options.\n";
    return ExitUsage;
}
