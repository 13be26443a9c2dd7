#pragma once

// A throwaway PostgreSQL server for a test program: its own cluster in a
// temporary directory, reached through a Unix socket there, stopped and
// removed when the object goes. Started by scripts/ledger-server.sh.
#include "ledgerconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#ifndef LEDGER_SERVER_SCRIPT
#error "LEDGER_SERVER_SCRIPT must name scripts/ledger-server.sh"
#endif

class TestLedgerServer
{
public:
    ~TestLedgerServer() { stop(); }

    // Creates and starts the cluster; false with the script's output in
    // error.
    bool start(QString *error)
    {
        // The script hands the directory to an unprivileged owner when run
        // as root, so it lives under /tmp rather than in the build tree.
        static int servers = 0;
        m_dir = QDir::tempPath() + QStringLiteral("/ledger-test-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(++servers);
        QDir(m_dir).removeRecursively();
        QString out;
        if (!run(QStringLiteral("start"), &out, error))
            return false;
        m_conninfo = out.trimmed();
        return true;
    }
    void stop()
    {
        if (!m_dir.isEmpty())
            run(QStringLiteral("stop"));
        m_dir.clear();
    }
    // Stops the server at once, as a power cut would; restart() brings it back.
    bool kill() { return run(QStringLiteral("kill")); }
    bool restart() { return run(QStringLiteral("restart")); }

    // The connection string of the server's first database.
    QString conninfo() const { return m_conninfo; }
    // The connection string of a database of that name (created by the
    // caller).
    QString conninfo(const QString &database) const
    {
        QString c = m_conninfo;
        c.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + database);
        return c;
    }
    // Creates a new database of that name on the server; its connection
    // string, or an empty string (with the reason in error) on failure.
    QString createDatabase(const QString &database, QString *error = nullptr) const
    {
        LedgerConnection admin;
        if (!admin.open(m_conninfo, 10000, error))
            return QString();
        const LedgerConnection::Result r =
            admin.exec(QStringLiteral("CREATE DATABASE ") + database);
        if (!r.ok) {
            if (error)
                *error = r.error;
            return QString();
        }
        return conninfo(database);
    }
    QString directory() const { return m_dir; }

private:
    bool run(const QString &action, QString *out = nullptr, QString *error = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral(LEDGER_SERVER_SCRIPT), action, m_dir});
        const bool finished = p.waitForFinished(120000);
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok && error)
            *error = QStringLiteral("ledger-server.sh %1 failed (%2): %3")
                         .arg(action)
                         .arg(p.exitCode())
                         .arg(err);
        return ok;
    }

    QString m_dir;
    QString m_conninfo;
};
