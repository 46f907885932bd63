#pragma once
// Per-statement time of every SQLite connection opened after install(): an automatic
// extension puts a profile trace on each new connection, and the times are summed by the
// statement's text (its parameters unexpanded). Header-only; for the benchmarks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace vandrel::benchsupport {

class StatementProfile {
public:
    struct Entry {
        std::int64_t runs = 0;
        std::int64_t nanoseconds = 0;
    };

    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }
    static void clear() {
        std::lock_guard lock(mutex());
        entries().clear();
    }
    // The statements by total time, longest first.
    static std::vector<std::pair<std::string, Entry>> sorted() {
        std::lock_guard lock(mutex());
        std::vector<std::pair<std::string, Entry>> list(entries().begin(), entries().end());
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.second.nanoseconds > b.second.nanoseconds; });
        return list;
    }

private:
    static std::mutex& mutex() {
        static std::mutex value;
        return value;
    }
    static std::map<std::string, Entry>& entries() {
        static std::map<std::string, Entry> value;
        return value;
    }
    static int onTrace(unsigned type, void*, void* statement, void* detail) {
        if (type != SQLITE_TRACE_PROFILE) return 0;
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::lock_guard lock(mutex());
        Entry& entry = entries()[text ? text : "?"];
        ++entry.runs;
        entry.nanoseconds += static_cast<std::int64_t>(*static_cast<sqlite3_uint64*>(detail));
        return 0;
    }
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &onTrace, nullptr);
        return SQLITE_OK;
    }
};

}  // namespace vandrel::benchsupport
