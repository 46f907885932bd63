#include "store/StatementPool.h"

#include <utility>

#include <sqlite3.h>

namespace vandrel {

namespace {

struct Attachments {
    std::mutex mutex;
    std::unordered_map<sqlite3*, StatementPool*> pools;
};

Attachments& attachments() {
    static Attachments* shared = new Attachments;  // outlives every store
    return *shared;
}

}  // namespace

void StatementPool::attach(sqlite3* db, StatementPool* pool) {
    if (!db) return;
    std::lock_guard lock(attachments().mutex);
    attachments().pools[db] = pool;
}

void StatementPool::detach(sqlite3* db) noexcept {
    std::lock_guard lock(attachments().mutex);
    attachments().pools.erase(db);
}

StatementPool* StatementPool::attachedTo(sqlite3* db) noexcept {
    std::lock_guard lock(attachments().mutex);
    const auto found = attachments().pools.find(db);
    return found == attachments().pools.end() ? nullptr : found->second;
}

StatementPool::~StatementPool() { clear(); }

Statement StatementPool::take(sqlite3* db, std::string_view sql) {
    // SQLite is called outside the lock: statements of a connection this store no longer
    // uses are finalized, and a text not kept yet is prepared, after it is let go.
    Idle* idle = nullptr;
    std::uint64_t epoch = 0;
    sqlite3_stmt* ready = nullptr;
    Idle stale;
    {
        std::lock_guard lock(mutex_);
        auto found = texts_.find(sql);
        if (found == texts_.end() && texts_.size() < kMaxTexts) found = texts_.try_emplace(std::string(sql)).first;
        if (found != texts_.end()) {
            idle = &found->second;
            epoch = epoch_;
            while (!idle->empty() && !ready) {
                sqlite3_stmt* stmt = idle->back();
                idle->pop_back();
                --idleCount_;
                if (sqlite3_db_handle(stmt) == db)
                    ready = stmt;
                else
                    stale.push_back(stmt);
            }
        }
    }
    for (sqlite3_stmt* stmt : stale) sqlite3_finalize(stmt);
    if (ready) return Statement(db, ready, this, idle, epoch);
    Statement fresh(db, sql, Statement::Unpooled{});
    if (idle) {
        // A clear() meanwhile moved the epoch on: give() then finalizes it instead.
        fresh.pool_ = this;
        fresh.poolIdle_ = idle;
        fresh.poolEpoch_ = epoch;
    }
    return fresh;
}

void StatementPool::give(Idle* idle, std::uint64_t epoch, sqlite3_stmt* stmt) noexcept {
    if (!stmt) return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard lock(mutex_);
        // The same epoch: no clear() since the take, so the list is still the pool's.
        if (epoch == epoch_ && idleCount_ < capacity_) {
            idle->push_back(stmt);
            ++idleCount_;
            return;
        }
    }
    sqlite3_finalize(stmt);
}

void StatementPool::clear() noexcept {
    std::unordered_map<std::string, Idle, TextHash, std::equal_to<>> kept;
    {
        std::lock_guard lock(mutex_);
        kept.swap(texts_);
        idleCount_ = 0;
        ++epoch_;
    }
    for (auto& [text, idle] : kept)
        for (sqlite3_stmt* stmt : idle) sqlite3_finalize(stmt);
}

std::size_t StatementPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idleCount_;
}

}  // namespace vandrel
