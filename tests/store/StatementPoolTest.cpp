// The pool of prepared statements under the store: a text run again takes the statement
// it left, reset and unbound; statements out at once stay apart; a SELECT left part way
// gives its read up; an attached pool serves the connection's statements; the pool keeps at most its capacity; a clear finalizes what it keeps
// and what is still out.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "store/StatementPool.h"
#include "store/StoreError.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

class StatementPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open((dir_.path() / "pool.sqlite3").c_str(), &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_, "PRAGMA journal_mode=WAL;CREATE TABLE t(v);INSERT INTO t VALUES(1),(2),(3);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        pool_.reset();
        sqlite3_close_v2(db_);
    }
    int openStatements() const {
        int count = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) ++count;
        return count;
    }

    test::TempDir dir_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementPool> pool_ = std::make_unique<StatementPool>(2);
};

TEST_F(StatementPoolTest, ATextRunAgainTakesItsStatementResetAndUnbound) {
    const char* sql = "SELECT ?1, count(*) FROM t;";
    sqlite3_stmt* first = nullptr;
    {
        Statement statement = pool_->take(db_, sql);
        first = statement.handle();
        statement.bindText(1, "bound");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.text(0), "bound");
    }
    EXPECT_EQ(pool_->idleCount(), 1u);
    Statement again = pool_->take(db_, sql);
    EXPECT_EQ(again.handle(), first);
    EXPECT_EQ(pool_->idleCount(), 0u);
    ASSERT_TRUE(again.step());
    EXPECT_TRUE(again.isNull(0));
    EXPECT_EQ(again.int64(1), 3);
    // Another text is another statement; a text that does not prepare throws as before.
    EXPECT_NE(pool_->take(db_, "SELECT 1;").handle(), first);
    EXPECT_THROW(pool_->take(db_, "SELECT FROM nowhere;"), StoreError);
}

TEST_F(StatementPoolTest, AnAttachedPoolServesStatementsMadeFromTheConnection) {
    sqlite3_stmt* first = nullptr;
    { first = Statement(db_, "SELECT 7;").handle(); }
    EXPECT_EQ(pool_->idleCount(), 0u);  // not attached: finalized
    StatementPool::attach(db_, pool_.get());
    { first = Statement(db_, "SELECT 7;").handle(); }
    EXPECT_EQ(pool_->idleCount(), 1u);
    EXPECT_EQ(Statement(db_, "SELECT 7;").handle(), first);
    StatementPool::detach(db_);
    EXPECT_EQ(StatementPool::attachedTo(db_), nullptr);
}

TEST_F(StatementPoolTest, StatementsOutAtOnceStayApartAndAPartReadIsGivenUp) {
    const char* sql = "SELECT v FROM t ORDER BY v;";
    {
        Statement outer = pool_->take(db_, sql);
        ASSERT_TRUE(outer.step());
        Statement inner = pool_->take(db_, sql);
        EXPECT_NE(inner.handle(), outer.handle());
        int rows = 0;
        while (inner.step()) ++rows;
        EXPECT_EQ(rows, 3);
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.int64(0), 2);  // the outer read went on where it was
    }
    // Both were kept, neither holds a read: a checkpoint can run to the end of the log.
    EXPECT_EQ(pool_->idleCount(), 2u);
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
        EXPECT_EQ(sqlite3_stmt_busy(s), 0);
    int logFrames = -1, checkpointed = -1;
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed),
              SQLITE_OK);
}

TEST_F(StatementPoolTest, KeepsAtMostItsCapacityAndClearFinalizesEverything) {
    {
        Statement a = pool_->take(db_, "SELECT 1;");
        Statement b = pool_->take(db_, "SELECT 2;");
        Statement c = pool_->take(db_, "SELECT 3;");
    }
    EXPECT_EQ(pool_->idleCount(), 2u);
    EXPECT_EQ(openStatements(), 2);
    Statement out = pool_->take(db_, "SELECT 1;");
    pool_->clear();
    EXPECT_EQ(pool_->idleCount(), 0u);
    EXPECT_EQ(openStatements(), 1);
    { Statement ended = std::move(out); }
    EXPECT_EQ(pool_->idleCount(), 0u);  // out across the clear: finalized, not kept
    EXPECT_EQ(openStatements(), 0);
}

}  // namespace
}  // namespace vandrel
