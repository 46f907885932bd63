#pragma once
// StatementPool: the idle prepared statements of one connection, by their SQL text, so an
// operation that runs a text it has run before takes a ready statement instead of having
// SQLite parse and plan it again (for the store's longer statements that is most of the
// cost of a small write).
//
// take() hands out a Statement as Statement(db, sql) would: reset, nothing bound. When
// that Statement ends it is reset, its bindings cleared (a SELECT left in the middle of its
// rows gives its read up then, as finalizing did) and kept for the next take() of the same
// text; two live statements of one text are two statements. At most `capacity` statements
// are kept and at most kMaxTexts texts are known; beyond either a statement is finalized as
// before. clear() finalizes the kept ones and must run before the connection closes; a
// statement still out then is finalized when it ends instead of being kept. Thread-safe.
//
// A pool attached to its connection also serves Statement(db, sql) on that connection (the
// store's helpers that are given only the connection); detach it before clear() and the
// close.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vandrel {

class StatementPool {
public:
    static constexpr std::size_t kDefaultCapacity = 256;
    static constexpr std::size_t kMaxTexts = 1024;

    explicit StatementPool(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
    ~StatementPool();
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // Throws StoreError::execute with SQLite's message when the text does not prepare.
    Statement take(sqlite3* db, std::string_view sql);
    void clear() noexcept;
    std::size_t idleCount() const;

    static void attach(sqlite3* db, StatementPool* pool);
    static void detach(sqlite3* db) noexcept;
    static StatementPool* attachedTo(sqlite3* db) noexcept;

private:
    friend class Statement;
    using Idle = std::vector<sqlite3_stmt*>;
    // Called by a pooled Statement as it ends, with the idle list of its text.
    void give(Idle* idle, std::uint64_t epoch, sqlite3_stmt* stmt) noexcept;

    // Looks texts up by std::string_view without copying them.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    mutable std::mutex mutex_;
    // Nodes stay put until clear(): Statements point at them.
    std::unordered_map<std::string, Idle, TextHash, std::equal_to<>> texts_;
    std::size_t idleCount_ = 0;
    std::uint64_t epoch_ = 0;  // moved on by clear()
    const std::size_t capacity_;
};

}  // namespace vandrel
