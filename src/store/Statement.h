#pragma once
// One prepared statement on a connection: prepare, bind, step, read columns, finalize.
// Values always reach SQL through the bind functions; the SQL text stays constant.
//
// Reading follows one rule: NULL in a required column reads as the empty text, 0 or empty
// bytes; the optional readers give nullopt for NULL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Codec.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vandrel {

class StatementPool;

class Statement {
public:
    // Prepares the first statement of `sql`; throws StoreError::execute with SQLite's message.
    // On a connection with a StatementPool attached, one kept from an earlier run of the
    // same text may be handed out instead (reset, nothing bound).
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1. Each returns *this so binds can be chained.
    Statement& bindText(int index, std::string_view value);
    Statement& bindText(int index, const std::string& value) { return bindText(index, std::string_view(value)); }
    Statement& bindText(int index, const char* value) { return bindText(index, std::string_view(value)); }
    Statement& bindText(int index, const std::optional<std::string>& value);  // nullopt binds NULL
    Statement& bindInt(int index, std::int64_t value);
    Statement& bindInt(int index, const std::optional<std::int64_t>& value);
    Statement& bindDouble(int index, double value);
    Statement& bindDouble(int index, const std::optional<double>& value);
    Statement& bindBool(int index, bool value);  // 0 or 1
    Statement& bindBlob(int index, const Bytes& value);
    Statement& bindBlob(int index, const std::optional<Bytes>& value);
    Statement& bindNull(int index);
    // The number of the named parameter (":old"), 0 when the statement has none of that name.
    int parameterIndex(const char* name) const;

    // Steps once: true when a row is ready, false at the end of the rows. Any other result
    // (busy, locked, I/O error, corruption, constraint) throws StoreError::execute with
    // SQLite's message, so a failure never reads as "no rows".
    bool step();
    // Steps to the end (for statements that write) and returns the rows changed.
    std::int64_t run();
    // Makes the statement ready to run again and clears its bindings.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;

    std::string text(int column) const;  // NULL -> ""
    std::optional<std::string> optionalText(int column) const;
    std::int64_t int64(int column) const;  // NULL -> 0
    std::optional<std::int64_t> optionalInt64(int column) const;
    int integer(int column) const;  // NULL -> 0
    double real(int column) const;  // NULL -> 0.0
    std::optional<double> optionalReal(int column) const;
    bool flag(int column) const;  // non-zero integer; NULL -> false
    Bytes blob(int column) const;  // NULL -> empty
    std::optional<Bytes> optionalBlob(int column) const;

    sqlite3_stmt* handle() const noexcept { return stmt_; }

private:
    friend class StatementPool;
    struct Unpooled {};
    Statement(sqlite3* db, std::string_view sql, Unpooled);
    Statement(sqlite3* db, sqlite3_stmt* stmt, StatementPool* pool, std::vector<sqlite3_stmt*>* poolIdle,
              std::uint64_t poolEpoch) noexcept
        : db_(db), stmt_(stmt), pool_(pool), poolIdle_(poolIdle), poolEpoch_(poolEpoch) {}
    void check(int rc) const;
    // Finalizes the statement, or hands it back to the pool it came from.
    void release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    StatementPool* pool_ = nullptr;
    std::vector<sqlite3_stmt*>* poolIdle_ = nullptr;  // its text's idle list in the pool
    std::uint64_t poolEpoch_ = 0;
};

}  // namespace vandrel
