#pragma once
// StoreTransaction (SQLiteStore::Tx): what a transaction body of the store receives.
#include <cstdint>
#include <string_view>

#include "store/Statement.h"

struct sqlite3;

namespace vandrel {

class StoreCore;

// Handed to a transaction body; valid only while the body runs. Its calls run on the
// store's connection inside the open transaction (the store's lock is held).
class StoreTransaction {
public:
    void execute(std::string_view sql);
    std::int64_t queryInt(std::string_view sql);
    Statement prepare(std::string_view sql);
    // The connection, for the store's shared statement helpers (store/StoreOperationHelpers.h).
    sqlite3* connection();
    StoreCore& store() noexcept { return store_; }

private:
    friend class StoreCore;

    explicit StoreTransaction(StoreCore& store) : store_(store) {}
    StoreCore& store_;
};

}  // namespace vandrel
