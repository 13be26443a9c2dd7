// Another program writing a SQLite file: holds the file's exclusive lock
// from "locked" on its standard output until its standard input closes.
// Usage: harrowgate_databaselocker <database>
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <database>\n", argv[0]);
        return 2;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    // EXCLUSIVE takes the lock a writer holds while it commits: readers of
    // a rollback-journal file get SQLITE_BUSY until it is released.
    char *message = nullptr;
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s: %s\n", argv[1], message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}
