#pragma once
// What the kill tests share: the child process (support/ChildProcess.h), killed with
// SIGKILL at the moment the test chooses, and the soundness check of the database the
// child wrote. Header-only; integrityCheck needs SQLite in the test binary.
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "support/ChildProcess.h"

namespace vandrel::test {

// PRAGMA integrity_check of a database file, read-only: "ok" when it is sound.
inline std::string integrityCheck(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return result;
}

}  // namespace vandrel::test
