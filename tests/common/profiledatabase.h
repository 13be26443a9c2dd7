#pragma once

// A profile database as the configurator loads it, written by the real
// fenwright program in batch mode from a self-hosted credential file. The
// target that includes this defines FENWRIGHT_EXECUTABLE (the program's path)
// and depends on the fenwright target.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#ifndef FENWRIGHT_EXECUTABLE
#error "FENWRIGHT_EXECUTABLE must name the fenwright program"
#endif

namespace ProfileDatabase {

// The header of a self-hosted credential file; rows follow it as
// "number,server,port,topic,username,password\r\n" (the topic is also the
// client id the speaker is given).
inline constexpr char CsvHeader[] = "QRcode,server,port,topic,username,password\r\n";

// Writes the header and rows as a credential file beside database (same base
// name, ".csv") and runs fenwright on it to make database. fenwright's batch
// mode must run without a display, so it gets a platform that does not
// exist. False, with the reason in error, when the file cannot be written,
// fenwright fails or leaves no database.
inline bool write(const QString &database, const QByteArray &rows, QString *error = nullptr,
                  int timeoutMs = 600000)
{
    const QFileInfo info(database);
    const QString csvPath = info.dir().filePath(info.completeBaseName() + QLatin1String(".csv"));
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly) || csv.write(CsvHeader) < 0 ||
        csv.write(rows) != rows.size() || !csv.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(csvPath, csv.errorString()));
    csv.close();
    QProcess fenwright;
    fenwright.setWorkingDirectory(info.absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    fenwright.setProcessEnvironment(env);
    fenwright.start(QStringLiteral(FENWRIGHT_EXECUTABLE),
                    {QStringLiteral("--scheme"), QStringLiteral("selfhosted"),
                     QStringLiteral("--csv"), csvPath, QStringLiteral("--db"),
                     info.absoluteFilePath()});
    if (!fenwright.waitForFinished(timeoutMs)) {
        fenwright.kill();
        fenwright.waitForFinished();
        return fail(QStringLiteral("fenwright did not finish"));
    }
    if (fenwright.exitStatus() != QProcess::NormalExit || fenwright.exitCode() != 0)
        return fail(QStringLiteral("fenwright failed: %1")
                        .arg(QString::fromLocal8Bit(fenwright.readAllStandardError())));
    if (!QFile::exists(database))
        return fail(QStringLiteral("fenwright wrote no database"));
    return true;
}

} // namespace ProfileDatabase
