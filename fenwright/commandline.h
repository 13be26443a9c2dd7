#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class QTextStream;

// Fenwright for scripts: "--scheme NAME" and the scheme's field options give
// one device's nine lines on standard output; problems go to standard error
// with a non-zero exit code. Needs no window and no display.
class CommandLine
{
public:
    static constexpr int ExitOk = 0;
    static constexpr int ExitUsage = 1;

    CommandLine();

    // arguments as QCoreApplication::arguments() gives them, program first.
    int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

private:
    int runScheme(QTextStream &out, QTextStream &err);
    int usageError(QTextStream &err, const QString &message) const;

    QCommandLineParser m_parser;
    QCommandLineOption m_schemeOption;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
    QStringList m_fieldOptions;
};
