/*
 * Wraps libpq's functions, reached through the Pq::Api table, so that connecting and running
 * statements wait only up to a time-out: startOpen() and pollOpen() drive the asynchronous
 * connect, open() repeats them until a deadline, and exec() sends one statement and reads all its
 * results, each waiting on the socket through waitSocket(). They share the handle m_conn, the
 * connect state m_pollState and m_ready; close() clears them, and it runs on every connect failure
 * and on each transport failure or time-out in exec(), while a statement the server refuses leaves
 * the connection open. ParsedOptions serves both validation and a password-masked copy of the
 * connection string.
 */
#include "ledgerconnection.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcLedgerSql, "speaker.ledger.sql", QtInfoMsg)

QString trimmedMessage(const char *message)
{
    return QString::fromUtf8(message ? message : "").trimmed();
}

// Server notices ("relation exists, skipping") go to the debug output, not
// to the program's standard error.
void routeNotice(void *, const char *message)
{
    // Installed by pollOpen() once the connection is up, in place of libpq's default printing.
    qCDebug(lcLedgerSql) << trimmedMessage(message);
}

// Owns the option array libpq parses from a connection string and frees it on destruction; options
// stays null with error set when the library cannot be loaded or the string does not parse, and a
// parse message libpq allocated is freed after it is copied.
struct ParsedOptions
{
    const Pq::Api *pq = nullptr;
    Pq::ConninfoOption *options = nullptr;
    QString error;

    explicit ParsedOptions(const QString &conninfo)
    {
        pq = Pq::api(&error);
        if (!pq)
            return;
        char *message = nullptr;
        options = pq->conninfoParse(conninfo.toUtf8().constData(), &message);
        if (!options) {
            error = message ? trimmedMessage(message) : QStringLiteral("out of memory");
            if (message)
                pq->freemem(message);
        }
    }
    ~ParsedOptions()
    {
        if (options)
            pq->conninfoFree(options);
    }
};

// Values with a space, quote or backslash, and empty ones, are quoted the way connection strings
// expect: backslash and quote escaped with a backslash, then single quotes around. Example: my
// pass becomes 'my pass', o'k becomes 'o\'k', and an empty value ''.
QString quotedValue(const QString &value)
{
    if (!value.isEmpty() && !value.contains(QLatin1Char(' ')) &&
        !value.contains(QLatin1Char('\'')) && !value.contains(QLatin1Char('\\')))
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

LedgerConnection::~LedgerConnection()
{
    close();
}

// Can be called repeatedly: a null handle is skipped, and m_ready is cleared either way.
void LedgerConnection::close()
{
    if (m_conn)
        m_pq->finish(m_conn);
    m_conn = nullptr;
    m_ready = false;
}

int LedgerConnection::socket() const
{
    return isOpen() ? m_pq->socket(m_conn) : -1;
}

// consumeInput() reads whatever the server sent meanwhile, which is how a dropped connection shows
// while no statement runs; a lost connection is closed and its message returned.
bool LedgerConnection::stillOpen(QString *error)
{
    if (!isOpen())
        return false;
    if (!m_pq->consumeInput(m_conn) || m_pq->status(m_conn) != Pq::ConnectionOk) {
        if (error)
            *error = trimmedMessage(m_pq->errorMessage(m_conn));
        close();
        return false;
    }
    return true;
}

// Drops any earlier connection first. The string is parsed before connecting so a malformed one is
// reported as such; connectStart() returns null only when out of memory, and libpq's connect
// protocol starts as if the last poll had asked to write, hence PollingWriting.
bool LedgerConnection::startOpen(const QString &conninfo, QString *error)
{
    close();
    QString reason;
    m_pq = Pq::api(&reason);
    if (!m_pq) {
        if (error)
            *error = reason;
        return false;
    }
    if (!parses(conninfo, &reason)) {
        if (error)
            *error = QStringLiteral("connection string not understood: %1").arg(reason);
        return false;
    }
    m_conn = m_pq->connectStart(conninfo.toUtf8().constData());
    if (!m_conn) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    m_pollState = Pq::PollingWriting;
    return true;
}

// Does not block: each socket wait uses the current moment as its deadline, so it is one look, and
// Pending returns when libpq would have to wait; it is called again until Open or Failed. Once
// open, the connection is switched to non-blocking mode, which exec() relies on, and server
// notices go to routeNotice.
LedgerConnection::Progress LedgerConnection::pollOpen(QString *error)
{
    if (!m_conn) {
        if (error)
            *error = QStringLiteral("not connecting");
        return Progress::Failed;
    }
    if (m_ready)
        return Progress::Open;
    for (;;) {
        if (m_pq->status(m_conn) == Pq::ConnectionBad || m_pollState == Pq::PollingFailed) {
            if (error)
                *error = trimmedMessage(m_pq->errorMessage(m_conn));
            close();
            return Progress::Failed;
        }
        if (m_pollState == Pq::PollingOk) {
            m_pq->setnonblocking(m_conn, 1);
            m_pq->setNoticeProcessor(m_conn, routeNotice, nullptr);
            m_ready = true;
            return Progress::Open;
        }
        // Only when the socket is ready may libpq be asked to go on.
        if (!waitSocket(m_pollState == Pq::PollingWriting, QDeadlineTimer::current().deadline()))
            return Progress::Pending;
        m_pollState = m_pq->connectPoll(m_conn);
    }
}

bool LedgerConnection::parses(const QString &conninfo, QString *error)
{
    ParsedOptions parsed(conninfo);
    if (error)
        *error = parsed.error;
    return parsed.options != nullptr;
}

// Rebuilds the string from the parsed options in libpq's order, skipping unset ones; a password,
// and any option libpq marks with '*' in dispchar, shows as ***. Example: host=db password=x gives
// host=db password=***. An unparsable string gives an empty string and the error.
QString LedgerConnection::redacted(const QString &conninfo, QString *error)
{
    ParsedOptions parsed(conninfo);
    if (error)
        *error = parsed.error;
    if (!parsed.options)
        return QString();
    QStringList pairs;
    for (Pq::ConninfoOption *o = parsed.options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        const bool secret = key == QLatin1String("password") ||
                            QByteArray(o->dispchar ? o->dispchar : "").contains('*');
        pairs << key + QLatin1Char('=') +
                     (secret ? QStringLiteral("***") : quotedValue(QString::fromUtf8(o->val)));
    }
    return pairs.join(QLatin1Char(' '));
}

// deadline is an absolute QDeadlineTimer time in ms; each pass waits for what is left of it. On
// POSIX an interrupted poll is retried with the remaining time: interrupted 50 ms into a 200 ms
// wait, it waits about 150 more. True once the socket is ready; false on an error, or when the
// deadline passes with nothing ready.
bool LedgerConnection::waitSocket(bool forWrite, qint64 deadline)
{
    const int fd = m_pq->socket(m_conn);
    if (fd < 0)
        return false;
    for (;;) {
        // A deadline already passed still looks once (a poll that must not
        // wait).
        const qint64 left = qMax<qint64>(0, deadline - QDeadlineTimer::current().deadline());
#ifdef Q_OS_WIN
        WSAPOLLFD p{};
        p.fd = SOCKET(fd);
        p.events = forWrite ? POLLWRNORM : POLLRDNORM;
        const int n = WSAPoll(&p, 1, int(left));
        if (n < 0)
            return false;
#else
        pollfd p{};
        p.fd = fd;
        p.events = forWrite ? POLLOUT : POLLIN;
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
#endif
        if (n > 0)
            return true;
        if (left == 0)
            return false;
    }
}

// pollOpen() returns Pending without waiting, so the waiting happens here, in the direction libpq
// last asked for, up to timeoutMs in all; a time-out closes the half-open connection.
bool LedgerConnection::open(const QString &conninfo, int timeoutMs, QString *error)
{
    if (!startOpen(conninfo, error))
        return false;
    const qint64 deadline = QDeadlineTimer::current().deadline() + timeoutMs;
    for (;;) {
        const Progress p = pollOpen(error);
        if (p == Progress::Open)
            return true;
        if (p == Progress::Failed)
            return false;
        if (!waitSocket(m_pollState == Pq::PollingWriting, deadline)) {
            close();
            if (error)
                *error = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
            return false;
        }
    }
}

// Waits up to timeoutMs in all, sending and reading included. ok false covers both a refused
// statement, which keeps the connection and fills sqlState, and a transport failure or time-out,
// which closes it.
LedgerConnection::Result LedgerConnection::exec(const QString &sql, const QStringList &params,
                                                int timeoutMs)
{
    Result result;
    if (!isOpen()) {
        result.error = QStringLiteral("not connected");
        return result;
    }
    const qint64 deadline = QDeadlineTimer::current().deadline() + timeoutMs;
    QVector<QByteArray> values;
    QVector<const char *> pointers;
    values.reserve(params.size());
    // All parameters are converted before any pointer is taken, each pointer then aiming into the
    // byte array kept in values for the call; a null QString becomes a null pointer, which libpq
    // sends as SQL NULL.
    for (const QString &p : params)
        values.append(p.isNull() ? QByteArray() : p.toUtf8());
    for (int i = 0; i < params.size(); ++i)
        pointers.append(params.at(i).isNull() ? nullptr : values.at(i).constData());

    // Closes the connection because after a send failure or a time-out the statement may still be
    // running or its results unread, which the next call would otherwise take for its own.
    auto fail = [&](const QString &why) {
        result.ok = false;
        result.error = why;
        close();
        return result;
    };

    // Without parameters the simple protocol, which also runs a script of
    // several statements (the schema's).
    const QByteArray text = sql.toUtf8();
    // Parameter types are left to the server, and all values and results are text (format 0).
    const int sent =
        params.isEmpty()
            ? m_pq->sendQuery(m_conn, text.constData())
            : m_pq->sendQueryParams(m_conn, text.constData(), int(params.size()), nullptr,
                                    pointers.constData(), nullptr, nullptr, 0);
    if (!sent)
        return fail(trimmedMessage(m_pq->errorMessage(m_conn)));
    // Non-blocking: push the statement out, then read until the results end.
    for (;;) {
        // flush() returns 0 when everything is sent, 1 when part is still queued and the socket
        // must become writable, -1 on failure.
        const int f = m_pq->flush(m_conn);
        if (f == 0)
            break;
        if (f < 0 || !waitSocket(true, deadline))
            return fail(f < 0 ? trimmedMessage(m_pq->errorMessage(m_conn))
                              : QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    }
    bool failed = false;
    for (;;) {
        // isBusy() means getResult() would block; consumeInput() reads what the socket has, and a
        // null getResult() marks the end of the statement's results.
        while (m_pq->isBusy(m_conn)) {
            if (!waitSocket(false, deadline))
                return fail(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
            if (!m_pq->consumeInput(m_conn))
                return fail(trimmedMessage(m_pq->errorMessage(m_conn)));
        }
        Pq::Result *res = m_pq->getResult(m_conn);
        if (!res)
            break;
        // A script gives one result per statement: the first failure is
        // the answer, else the rows of the last statement that has some.
        const int status = m_pq->resultStatus(res);
        const bool good =
            status == Pq::CommandOk || status == Pq::TuplesOk || status == Pq::EmptyQuery;
        if (!good && !failed) {
            failed = true;
            result.sqlState = QString::fromLatin1(m_pq->resultErrorField(res, Pq::DiagSqlState));
            result.error = trimmedMessage(m_pq->resultErrorMessage(res));
        }
        if (good && status == Pq::TuplesOk) {
            // Cleared so that of several row-returning statements only the last one's rows remain;
            // nulls keeps one flag per value so a NULL can be told from an empty string.
            result.rows.clear();
            result.nulls.clear();
            const int rows = m_pq->ntuples(res);
            const int columns = m_pq->nfields(res);
            for (int r = 0; r < rows; ++r) {
                QStringList row;
                QVector<bool> nulls;
                for (int c = 0; c < columns; ++c) {
                    const bool isNull = m_pq->getisnull(res, r, c);
                    nulls.append(isNull);
                    row << (isNull ? QString() : QString::fromUtf8(m_pq->getvalue(res, r, c)));
                }
                result.rows.append(row);
                result.nulls.append(nulls);
            }
        }
        m_pq->clear(res);
    }
    result.ok = !failed;
    // A server that ended the session, for example while the statement ran, is a transport failure
    // even if a result came: the connection is closed and no sqlState reported.
    if (m_pq->status(m_conn) != Pq::ConnectionOk) {
        const QString why =
            result.error.isEmpty() ? trimmedMessage(m_pq->errorMessage(m_conn)) : result.error;
        result.sqlState.clear();
        return fail(why);
    }
    if (!result.ok)
        qCDebug(lcLedgerSql) << "refused:" << result.sqlState << result.error;
    return result;
}
