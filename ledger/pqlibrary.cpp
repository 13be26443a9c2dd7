/*
 * Loads libpq at its first use and resolves every function the ledger needs into one Api table.
 * api() makes the single attempt under a mutex and hands every caller the same table, or nullptr
 * with the reason kept from that attempt. A failed load is not tried again while the process runs.
 */
#include "pqlibrary.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace Pq {

namespace {

// The outcome of the single attempt, kept for the life of the process.
struct Loaded
{
    Api api{};
    bool ok = false;
    QString error;
};

// Only the first missing name is written into error, so the message names the first absent
// function and not the last.
template <typename F> bool resolve(QLibrary &library, const char *name, F &function, QString &error)
{
    // QLibrary::resolve loads the library if needed and returns nullptr for a name it lacks.
    function = reinterpret_cast<F>(library.resolve(name));
    if (!function && error.isEmpty())
        error = QStringLiteral("%1 lacks %2").arg(library.fileName(), QLatin1String(name));
    return function != nullptr;
}

Loaded load()
{
    Loaded loaded;
#ifdef Q_OS_WIN
    QLibrary library(QStringLiteral("libpq"));
#else
    // With version 5 QLibrary looks for the versioned name (libpq.so.5 on Linux), so a development
    // symlink is not needed.
    QLibrary library(QStringLiteral("pq"), 5);
#endif
    if (!library.load()) {
        loaded.error = QStringLiteral("PostgreSQL client library (libpq) not found: %1")
                           .arg(library.errorString());
        return loaded;
    }
    Api &a = loaded.api;
    QString &e = loaded.error;
    // &= instead of && keeps resolving after a miss, so the table holds every function that was
    // found while ok still ends up false.
    bool ok = resolve(library, "PQconnectStart", a.connectStart, e);
    ok &= resolve(library, "PQconnectPoll", a.connectPoll, e);
    ok &= resolve(library, "PQstatus", a.status, e);
    ok &= resolve(library, "PQerrorMessage", a.errorMessage, e);
    ok &= resolve(library, "PQsocket", a.socket, e);
    ok &= resolve(library, "PQfinish", a.finish, e);
    ok &= resolve(library, "PQsetnonblocking", a.setnonblocking, e);
    ok &= resolve(library, "PQsendQueryParams", a.sendQueryParams, e);
    ok &= resolve(library, "PQsendQuery", a.sendQuery, e);
    ok &= resolve(library, "PQconsumeInput", a.consumeInput, e);
    ok &= resolve(library, "PQisBusy", a.isBusy, e);
    ok &= resolve(library, "PQflush", a.flush, e);
    ok &= resolve(library, "PQgetResult", a.getResult, e);
    ok &= resolve(library, "PQresultStatus", a.resultStatus, e);
    ok &= resolve(library, "PQresultErrorMessage", a.resultErrorMessage, e);
    ok &= resolve(library, "PQresultErrorField", a.resultErrorField, e);
    ok &= resolve(library, "PQntuples", a.ntuples, e);
    ok &= resolve(library, "PQnfields", a.nfields, e);
    ok &= resolve(library, "PQgetvalue", a.getvalue, e);
    ok &= resolve(library, "PQgetisnull", a.getisnull, e);
    ok &= resolve(library, "PQcmdTuples", a.cmdTuples, e);
    ok &= resolve(library, "PQclear", a.clear, e);
    ok &= resolve(library, "PQconninfoParse", a.conninfoParse, e);
    ok &= resolve(library, "PQconninfoFree", a.conninfoFree, e);
    ok &= resolve(library, "PQfreemem", a.freemem, e);
    ok &= resolve(library, "PQsetNoticeProcessor", a.setNoticeProcessor, e);
    ok &= resolve(library, "PQlibVersion", a.libVersion, e);
    // The library stays loaded for the life of the process: connections may
    // outlive any one owner.
    loaded.ok = ok;
    return loaded;
}

} // namespace

const Api *api(QString *error)
{
    // Function-level statics: the mutex makes concurrent first callers wait for one load instead
    // of each loading.
    static QMutex mutex;
    static bool tried = false;
    static Loaded loaded;
    QMutexLocker lock(&mutex);
    if (!tried) {
        // Set before loading, so a load that fails is not repeated on later calls.
        tried = true;
        loaded = load();
    }
    if (!loaded.ok) {
        // error is written only when the caller asked for it.
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    // A pointer into static storage, which stays valid for the process.
    return &loaded.api;
}

} // namespace Pq
