/*
 * Runs SQL on a SQLite connection through a statement handle that one object holds until it is
 * finalized or given back to a pool. Construction takes a pooled handle or prepares a new one;
 * values are then bound, rows stepped through and columns read from the current row. Failures of
 * prepare, bind and step become StoreError exceptions, while the column readers check no result
 * code. Binding new values after a step calls for reset first.
 */
#include "store/Statement.h"

#include <utility>

#include <sqlite3.h>

#include "store/SqlText.h"
#include "store/StatementPool.h"
#include "store/StoreError.h"

namespace vandrel {

namespace {

// Prefers the connection's message, which is more specific than the general text for the code. It
// describes the latest failed call, so it has to be read before the connection is used again.
std::string messageOf(sqlite3* db, int rc) {
    if (db) {
        const char* message = sqlite3_errmsg(db);
        if (message && *message) return message;
    }
    return sqlite3_errstr(rc);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) {
    // A null connection skips the pool lookup and reaches the unpooled constructor, which throws.
    // Either assignment first releases this object's own handle, still null from the member
    // defaults, and finalizing null does nothing.
    if (StatementPool* pool = db ? StatementPool::attachedTo(db) : nullptr)
        *this = pool->take(db, sql);
    else
        *this = Statement(db, sql, Unpooled{});
}

Statement::Statement(sqlite3* db, std::string_view sql, Unpooled) : db_(db) {
    if (!db_) throw StoreError::execute(std::string(kNoConnectionMessage));
    // The length is passed along, so the text needs no terminating NUL. Empty or comment-only text
    // prepares without error and leaves stmt_ null.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = messageOf(db_, rc);
        // The destructor does not run for a constructor that throws, so the handle is dealt with
        // here, after the message was copied.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw StoreError::execute(std::move(message));
    }
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (pool_)
        pool_->give(poolIdle_, poolEpoch_, std::exchange(stmt_, nullptr));
    else
        sqlite3_finalize(std::exchange(stmt_, nullptr));
}

// Clearing the source's pool_ and stmt_ leaves its destructor a null handle to finalize, so the
// statement is given back or finalized once. The epoch is only copied, as it is used only together
// with a pool.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      pool_(std::exchange(other.pool_, nullptr)),
      poolIdle_(std::exchange(other.poolIdle_, nullptr)),
      poolEpoch_(other.poolEpoch_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-assignment would release the very handle it is about to keep.
    if (this != &other) {
        release();
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        pool_ = std::exchange(other.pool_, nullptr);
        poolIdle_ = std::exchange(other.poolIdle_, nullptr);
        poolEpoch_ = other.poolEpoch_;
    }
    return *this;
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throw StoreError::execute(messageOf(db_, rc));
}

Statement& Statement::bindText(int index, std::string_view value) {
    // A non-null pointer even for the empty text, so it binds '' and not NULL.
    static constexpr char kEmpty[] = "";
    const char* data = value.empty() ? kEmpty : value.data();
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's storage may end
    // before the first step.
    check(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindText(int index, const std::optional<std::string>& value) {
    return value ? bindText(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bindInt(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bindInt(int index, const std::optional<std::int64_t>& value) {
    return value ? bindInt(index, *value) : bindNull(index);
}

Statement& Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bindDouble(int index, const std::optional<double>& value) {
    return value ? bindDouble(index, *value) : bindNull(index);
}

Statement& Statement::bindBool(int index, bool value) { return bindInt(index, value ? 1 : 0); }

Statement& Statement::bindBlob(int index, const Bytes& value) {
    if (value.empty()) {
        // Empty bytes may have a null data pointer, which SQLite would bind as NULL; a zeroblob of
        // length 0 stays a blob, X''.
        check(sqlite3_bind_zeroblob(stmt_, index, 0));
    } else {
        check(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
    }
    return *this;
}

Statement& Statement::bindBlob(int index, const std::optional<Bytes>& value) {
    return value ? bindBlob(index, *value) : bindNull(index);
}

int Statement::parameterIndex(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    if (!stmt_) return false;  // the text held no statement
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError::execute(messageOf(db_, rc));
}

std::int64_t Statement::run() {
    while (step()) {
    }
    // The count belongs to the connection's latest completed INSERT, UPDATE or DELETE, so after
    // another kind of statement it still reflects the earlier write.
    return sqlite3_changes64(db_);
}

void Statement::reset() {
    if (!stmt_) return;
    // The result is ignored because it repeats the failure of the last step, which step() has
    // already thrown. Resetting keeps the bindings, hence the separate clearing; parameters not
    // bound again are then NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(stmt_, column);
    if (!data) return {};
    // Asked after the text, since fetching that may convert the value to UTF-8 and change its
    // length. The explicit size also keeps NUL characters inside the text.
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optionalText(int column) const {
    // The type is tested before the value is read, as a conversion by a reader leaves the reported
    // type undefined.
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::optionalInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

int Statement::integer(int column) const { return sqlite3_column_int(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::optional<double> Statement::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

bool Statement::flag(int column) const { return int64(column) != 0; }

Bytes Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come out
    // empty here; optionalBlob tells them apart by the column type.
    return dataFromBlob(data, size);
}

std::optional<Bytes> Statement::optionalBlob(int column) const {
    if (isNull(column)) return std::nullopt;
    return blob(column);
}

}  // namespace vandrel
