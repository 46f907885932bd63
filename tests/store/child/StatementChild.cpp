// A writer in another process: runs SQL statements on a database through its own
// connection and exits 0, or prints the error and exits 1. The stores of a test reading the
// same database then see another process's commit, as they see a runner's.
//
// Arguments: --database PATH --sql TEXT.
#include <cstdio>
#include <string>

#include <sqlite3.h>

int main(int argc, char** argv) {
    std::string database;
    std::string sql;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--database") database = argv[i + 1];
        else if (name == "--sql") sql = argv[i + 1];
    }
    if (database.empty() || sql.empty()) {
        std::fprintf(stderr, "usage: --database PATH --sql TEXT\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) std::fprintf(stderr, "exec: %s\n", error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
