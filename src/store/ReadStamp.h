#pragma once
// What a store's connection would read of the database, told cheaply: two equal stamps of
// one store mean nothing was committed in between, so a figure read at the first is still
// the database's.
#include <cstdint>

namespace vandrel {

struct ReadStamp {
    std::uint64_t connection = 0;  // which opening of the store's connection (a compaction reopens it)
    std::int64_t dataVersion = 0;  // PRAGMA data_version: commits of other connections and processes
    std::int64_t ownChanges = 0;   // sqlite3_total_changes64: rows this connection wrote
    bool operator==(const ReadStamp&) const = default;
};

}  // namespace vandrel
