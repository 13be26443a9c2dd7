#pragma once

#include <QString>

// PostgreSQL's client library, loaded when a ledger is first used rather
// than linked: a station without a ledger never loads it (nor the TLS and
// Kerberos libraries it pulls in), and a Windows station needs only
// libpq.dll beside the program. The declarations are the stable C
// interface of libpq 10 and later.
struct pg_conn;
struct pg_result;

namespace Pq {

using Conn = pg_conn;
using Result = pg_result;

// libpq's enums, by value.
enum ConnStatus
{
    ConnectionOk = 0,
    ConnectionBad = 1
};
enum PollingStatus
{
    PollingFailed = 0,
    PollingReading = 1,
    PollingWriting = 2,
    PollingOk = 3
};
enum ExecStatus
{
    EmptyQuery = 0,
    CommandOk = 1,
    TuplesOk = 2
};
constexpr int DiagSqlState = 'C';
constexpr int DiagMessagePrimary = 'M';

struct ConninfoOption
{
    char *keyword;
    char *envvar;
    char *compiled;
    char *val;
    char *label;
    char *dispchar;
    int dispsize;
};

using NoticeProcessor = void (*)(void *arg, const char *message);

// The functions used, resolved from the library.
struct Api
{
    Conn *(*connectStart)(const char *conninfo);
    int (*connectPoll)(Conn *conn);
    int (*status)(const Conn *conn);
    char *(*errorMessage)(const Conn *conn);
    int (*socket)(const Conn *conn);
    void (*finish)(Conn *conn);
    int (*setnonblocking)(Conn *conn, int arg);
    int (*sendQueryParams)(Conn *conn, const char *command, int nParams,
                           const unsigned int *paramTypes, const char *const *paramValues,
                           const int *paramLengths, const int *paramFormats, int resultFormat);
    int (*sendQuery)(Conn *conn, const char *command);
    int (*consumeInput)(Conn *conn);
    int (*isBusy)(Conn *conn);
    int (*flush)(Conn *conn);
    Result *(*getResult)(Conn *conn);
    int (*resultStatus)(const Result *res);
    char *(*resultErrorMessage)(const Result *res);
    char *(*resultErrorField)(const Result *res, int fieldcode);
    int (*ntuples)(const Result *res);
    int (*nfields)(const Result *res);
    char *(*getvalue)(const Result *res, int row, int column);
    int (*getisnull)(const Result *res, int row, int column);
    char *(*cmdTuples)(Result *res);
    void (*clear)(Result *res);
    ConninfoOption *(*conninfoParse)(const char *conninfo, char **errmsg);
    void (*conninfoFree)(ConninfoOption *options);
    void (*freemem)(void *ptr);
    NoticeProcessor (*setNoticeProcessor)(Conn *conn, NoticeProcessor proc, void *arg);
    int (*libVersion)();
};

// The loaded library's functions, or nullptr (with the reason in error)
// when it cannot be found or lacks one of them. Loaded once per process.
const Api *api(QString *error = nullptr);

} // namespace Pq
