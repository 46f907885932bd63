#pragma once
// A migrated store on a fresh temporary folder (on this machine's disk, /tmp), removed with
// the object: the benchmarks' throw-away database.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "store/SQLiteStore.h"

namespace vandrel::bench {

struct TempDatabase {
    TempDatabase() {
        char pattern[] = "/tmp/vandrel-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        store = std::make_unique<SQLiteStore>(folder / "vandrel.sqlite3");
        store->migrate();
    }
    ~TempDatabase() {
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    std::filesystem::path folder;
    std::unique_ptr<SQLiteStore> store;
};

}  // namespace vandrel::bench
