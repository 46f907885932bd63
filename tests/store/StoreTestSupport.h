#pragma once
// Helpers for the store tests: a database file in a temporary folder, a second raw
// connection for reading rows back, and rows as text for table-driven comparisons.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "store/SQLiteStore.h"
#include "support/TempDir.h"

struct sqlite3;

namespace vandrel::test {

// One cell as text; nullopt for NULL. Integers and reals use SQLite's own text form.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

// A connection of its own on a database file (foreign keys on, like the store's).
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& file);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(std::string_view sql);  // throws StoreError
    Rows rows(std::string_view sql);

private:
    sqlite3* db_ = nullptr;
};

// Every row of `sql` through a fresh connection.
Rows queryRows(const std::filesystem::path& file, std::string_view sql);
// The single value of `sql` (first column of the first row).
Cell queryValue(const std::filesystem::path& file, std::string_view sql);

// Shorthand for expected rows: "NULL" stands for SQL NULL.
Row row(std::initializer_list<const char*> cells);

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path databaseFile() const { return dir_.path() / "vandrel.sqlite3"; }
    // A read-write store on databaseFile(), migrated up to `version`.
    std::unique_ptr<SQLiteStore> openStore(int version = SQLiteStore::kSchemaVersion);

    Rows rows(std::string_view sql) const { return queryRows(databaseFile(), sql); }
    Cell value(std::string_view sql) const { return queryValue(databaseFile(), sql); }

    TempDir dir_;
};

std::string describe(const Rows& rows);

}  // namespace vandrel::test
