// The list models diff by identity: row changes, inserts, removals and moves, never a reset;
// derived roles follow the time of each refresh.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

#include "app_model/RowFaces.h"

namespace vandrel::test {
namespace {

// The id is the identity and `bytes` the content: two jobs with the same id and different bytes
// are one row that changed, not two rows.
QueueSnapshot job(const std::string& id, std::int64_t bytes = 0) {
    QueueSnapshot s;
    s.id = id;
    s.projectName = "P " + id;
    s.bytesCompleted = bytes;
    return s;
}

// Reads the ids through the role names and data(), as a view does, so the checks cover what is
// published and not only the stored records.
std::vector<std::string> ids(const QAbstractListModel& model) {
    std::vector<std::string> out;
    const int idRole = model.roleNames().key("id");
    for (int i = 0; i < model.rowCount(); ++i) out.push_back(model.data(model.index(i), idRole).toString().toStdString());
    return out;
}

TEST(RecordListModel, DiffsByIdentityWithoutReset) {
    // One fixed time serves every step. Derived roles therefore cannot change by themselves, and
    // each counted change comes from the records.
    const SystemTime now = fromSecondsSince1970(1'800'000'000.0);
    const struct {
        const char* what;
        std::vector<QueueSnapshot> next;
        std::vector<std::string> ids;
        // In the order inserted, removed, moved, changed. Insertions and removals count runs and
        // not rows: filling three rows is 1, and emptying six is also 1.
        RecordListModelBase::Counts delta;
    } steps[] = {
        {"first fill, one insertion", {job("a"), job("b"), job("c")}, {"a", "b", "c"}, {1, 0, 0, 0}},
        {"same rows", {job("a"), job("b"), job("c")}, {"a", "b", "c"}, {0, 0, 0, 0}},
        {"one changed", {job("a"), job("b", 5), job("c")}, {"a", "b", "c"}, {0, 0, 0, 1}},
        {"one added, one removed", {job("a"), job("b", 5), job("d")}, {"a", "b", "d"}, {1, 1, 0, 0}},
        {"moved", {job("d"), job("a"), job("b", 5)}, {"d", "a", "b"}, {0, 0, 1, 0}},
        {"duplicate identities keep the first", {job("d"), job("d", 9), job("a"), job("b", 5)}, {"d", "a", "b"},
         {0, 0, 0, 0}},
        {"two runs inserted, one each", {job("x"), job("d"), job("y"), job("z"), job("a"), job("b", 5)},
         {"x", "d", "y", "z", "a", "b"}, {2, 0, 0, 0}},
        {"moved back past a run", {job("x"), job("y"), job("z"), job("a"), job("d"), job("b", 5)},
         {"x", "y", "z", "a", "d", "b"}, {0, 0, 3, 0}},
        {"emptied", {}, {}, {0, 1, 0, 0}},
    };
    RecordListModel<QueueSnapshot> model;
    // Attached, like the reset spy, while the model is empty, so that the first fill is watched as
    // well.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A copy, because the counters keep running across assigns and each step is judged by the
    // difference.
    auto before = model.counts();
    for (const auto& s : steps) {
        model.assign(s.next, now);
        EXPECT_EQ(ids(model), s.ids) << s.what;
        const auto& after = model.counts();
        EXPECT_EQ(after.inserted - before.inserted, s.delta.inserted) << s.what;
        EXPECT_EQ(after.removed - before.removed, s.delta.removed) << s.what;
        EXPECT_EQ(after.moved - before.moved, s.delta.moved) << s.what;
        EXPECT_EQ(after.changed - before.changed, s.delta.changed) << s.what;
        before = after;
    }
    EXPECT_EQ(resets.count(), 0);
}

// A queued row with a recent byte shows the downloading word; a refresh 8 s later changes it
// although the record is the same.
TEST(RecordListModel, ReplacesARowOfTheSameIdentityInPlace) {
    const SystemTime now = fromSecondsSince1970(1'800'000'000.0);
    RecordListModel<QueueSnapshot> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.assign({job("a"), job("b"), job("c")}, now);
    // Created after the fill, so it records only what replaceRow announces.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The return value tells whether the row was accepted, not whether anything changed: the same
    // row again returns true without a signal. Index 1 holds "b", so a row with id "c" is refused
    // there, and index 3 is just past the last of three rows.
    const struct {
        const char* what;
        std::size_t at;
        QueueSnapshot row;
        bool replaced;
        int notices;  // dataChanged signals
    } steps[] = {
        {"a changed row", 1, job("b", 7), true, 1},
        {"the same row again", 1, job("b", 7), true, 0},
        {"another identity", 1, job("c", 7), false, 0},
        {"past the end", 3, job("d"), false, 0},
    };
    for (const auto& s : steps) {
        const int before = int(changed.size());
        EXPECT_EQ(model.replaceRow(s.at, s.row), s.replaced) << s.what;
        EXPECT_EQ(int(changed.size()) - before, s.notices) << s.what;
        EXPECT_EQ(ids(model), (std::vector<std::string>{"a", "b", "c"})) << s.what;
    }
    // An ASSERT, since the next line reads the first recorded signal and must not run on an empty
    // list.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.rows()[1].bytesCompleted, 7);
    // The refused "c" carried 7 bytes; the real "c" row must still have 0, so the refusal did not
    // write to the row with that identity either.
    EXPECT_EQ(model.rows()[2].bytesCompleted, 0);
}

// A caller that knows how its rows moved removes a run and inserts rows; anything out of
// range or empty changes nothing. The model tester checks each notice against the rows.
TEST(RecordListModel, RemovesARunAndInsertsRowsWhereTheCallerSays) {
    const SystemTime now = fromSecondsSince1970(1'800'000'000.0);
    RecordListModel<QueueSnapshot> model;
    // Fatal mode stops the run at the first signal that does not fit the rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.assign({job("a"), job("b"), job("c"), job("d")}, now);
    // The actions are stored as functions and run in the loop, each on the result of the one
    // before. The same removeAt(1, 2) succeeds on four rows and then fails on two, where 1 + 2
    // exceeds the size; it is refused as a whole and "d" stays. Inserting at 3 into three rows
    // appends, while 6 is beyond the end of five.
    const struct {
        const char* what;
        std::function<bool()> act;
        bool done;
        std::vector<std::string> ids;
    } steps[] = {
        {"a run in the middle", [&] { return model.removeAt(1, 2); }, true, {"a", "d"}},
        {"a run past the end", [&] { return model.removeAt(1, 2); }, false, {"a", "d"}},
        {"an empty run", [&] { return model.removeAt(1, 0); }, false, {"a", "d"}},
        {"a row between", [&] { return model.insertAt(1, {job("x")}); }, true, {"a", "x", "d"}},
        {"two rows at the end", [&] { return model.insertAt(3, {job("y"), job("w")}); }, true, {"a", "x", "d", "y", "w"}},
        {"a row past the end", [&] { return model.insertAt(6, {job("z")}); }, false, {"a", "x", "d", "y", "w"}},
        {"no rows", [&] { return model.insertAt(0, {}); }, false, {"a", "x", "d", "y", "w"}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.act(), s.done) << s.what;
        EXPECT_EQ(ids(model), s.ids) << s.what;
    }
    // One run of two rows counts as one removal; the refused calls add nothing.
    EXPECT_EQ(model.counts().removed, 1);
    EXPECT_EQ(model.counts().inserted, 3);  // the first fill and two insertions
    // A later assign diffs against the rows as they now stand.
    model.assign({job("a"), job("x"), job("d"), job("y", 4), job("w")}, now);
    // Only "y" differs, with 4 bytes in place of 0. A total of 1 also shows that none of the
    // earlier insertions or removals was counted as a change.
    EXPECT_EQ(model.counts().changed, 1);
}

// The record never changes here, only the time passed to assign. After 3 s the last byte still
// counts as recent and no signal is sent; after 9 s the role has turned false, so the row must be
// announced although its record is equal.
TEST(RecordListModel, DerivedRolesFollowTheTime) {
    const SystemTime now = fromSecondsSince1970(1'800'000'000.0);
    auto row = job("a");
    row.lastByteAt = now;
    RecordListModel<QueueSnapshot> model;
    // Can be set up before the first fill, because inserted rows are announced by the insertion
    // signals and not by dataChanged.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.assign({row}, now);
    const int role = model.roleNames().key("recentTransferActivity");
    EXPECT_TRUE(model.data(model.index(0), role).toBool());
    model.assign({row}, now + std::chrono::seconds(3));
    EXPECT_EQ(changed.count(), 0);
    model.assign({row}, now + std::chrono::seconds(9));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.data(model.index(0), role).toBool());
    EXPECT_EQ(model.data(model.index(0), model.roleNames().key("projectName")).toString(), QString("P a"));
}

}  // namespace
}  // namespace vandrel::test
