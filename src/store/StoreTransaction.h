#pragma once
// StoreTransaction (SQLiteStore::Tx): what a transaction body of the store receives.
#include <cstdint>
#include <string_view>

#include "store/Statement.h"

namespace vandrel {

class SQLiteStore;

// Handed to a transaction body; valid only while the body runs. Its calls run on the
// store's connection inside the open transaction (the store's lock is held).
class StoreTransaction {
public:
    void execute(std::string_view sql);
    std::int64_t queryInt(std::string_view sql);
    Statement prepare(std::string_view sql);
    SQLiteStore& store() noexcept { return store_; }

private:
    friend class SQLiteStore;
    explicit StoreTransaction(SQLiteStore& store) : store_(store) {}
    SQLiteStore& store_;
};

}  // namespace vandrel
