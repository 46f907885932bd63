#pragma once
// Counts the write transactions that every SQLite connection opened from now on commits
// in this process: an automatic extension puts a commit hook on each new connection.
// Tests and benchmarks read it before and after the work they measure. Header-only; needs
// SQLite in the binary.
#include <atomic>
#include <cstdint>

#include <sqlite3.h>

namespace vandrel::test {

class SqliteCommitCounter {
public:
    // Hooks the connections opened after the call; calling it again changes nothing.
    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }
    static std::int64_t commits() { return counter().load(); }

private:
    static std::atomic<std::int64_t>& counter() {
        static std::atomic<std::int64_t> commits{0};
        return commits;
    }
    static int onCommit(void*) {
        counter().fetch_add(1);
        return 0;  // the commit goes ahead
    }
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(db, &onCommit, nullptr);
        return SQLITE_OK;
    }
};

}  // namespace vandrel::test
