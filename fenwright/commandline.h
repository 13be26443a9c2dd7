#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include "schemecatalog.h"

class QTextStream;

// Fenwright for scripts: "--scheme NAME" and the scheme's field options give
// one device's nine lines on standard output; with "--csv FILE --db OUT.db"
// every device of a credential file goes into a profile database instead.
// Problems go to standard error with a non-zero exit code. Needs no window
// and no display. Links Qt Core only: the console program fenwright-cli is
// this and nothing more.
class CommandLine
{
public:
    static constexpr int ExitOk = 0;
    static constexpr int ExitUsage = 1;
    // The credential file was refused or the database could not be written.
    static constexpr int ExitBatchFailed = 2;

    CommandLine();

    // A whole run with arguments, as both programs make it: the core
    // application, the schemes' secret diagnostics kept off standard error,
    // UTF-8 on standard output and error, then run().
    static int runProgram(int &argc, char **argv);

    // arguments as QCoreApplication::arguments() gives them, program first.
    int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

private:
    int runScheme(QTextStream &out, QTextStream &err);
    int runBatch(QTextStream &err);
    // The scheme of --scheme with the field options given; nullptr after a
    // usage error has been reported.
    const SchemeCatalog::Scheme *chosenScheme(QTextStream &err, SchemeCatalog::Fields *fields);
    int usageError(QTextStream &err, const QString &message) const;

    QCommandLineParser m_parser;
    QCommandLineOption m_schemeOption;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QCommandLineOption m_csvOption;
    QCommandLineOption m_databaseOption;
    QStringList m_fieldOptions;
};
