#pragma once
// What the kill tests share: the child process (support/ChildProcess.h), killed with
// SIGKILL at the moment the test chooses, and the soundness check of the database the
// child wrote. Header-only; integrityCheck needs SQLite in the test binary.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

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

// Waits for the child to end for as long as its work moves on: the wait gives up (nullopt)
// only once `progress` has kept one value for `stall`. A child that makes progress is waited
// for however slow a loaded machine makes it; one that is stuck is reported.
inline std::optional<int> waitWhileProgressing(ChildProcess& child, const std::function<std::int64_t()>& progress,
                                               std::chrono::seconds stall) {
    std::int64_t last = progress();
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        if (const auto status = child.wait(std::chrono::milliseconds(200))) return status;
        const std::int64_t now = progress();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= stall) {
            return std::nullopt;
        }
    }
}

}  // namespace vandrel::test
