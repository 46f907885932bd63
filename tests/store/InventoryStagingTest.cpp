// Inventory ingest sessions: resume and completion, reusable cursors, staging with its
// counters, change-page deletions and the source-key rule.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InventoryFixture.h"

namespace vandrel {
namespace {

using test::Listed;
using test::listed;
using test::listedFiles;
using test::row;
using test::Rows;

// Drives the staging side of the inventory store through its public operations and then checks the
// SQLite tables directly with SQL. A session is opened for a fingerprint, pages are staged under a
// source key together with a cursor, and a commit ends the session, after which its cursors may
// serve a later one. Staged rows, the cursor row and the counters on the session row have to
// change together, so the tests often check two or three of them after one call. Triggers that
// raise an abort force failures partway through a call to show that it leaves nothing behind.
class InventoryStagingTest : public test::InventoryTest {
protected:
    // Reads the running counter kept on the session row, while stagedCount counts the actual rows.
    // Keeping both lets a test notice when a copy, delete or reset changes the rows but not the
    // counter.
    std::int64_t insertedFilesColumn(const std::string& session) {
        return std::stoll(*value("SELECT inserted_files FROM inventory_ingest_sessions WHERE id='" + session + "';"));
    }
    std::int64_t stagedCount(const std::string& session) {
        return std::stoll(
            *value("SELECT count(*) FROM inventory_staging_files WHERE session_id='" + session + "';"));
    }
};

// An open session is found again by its fingerprint, so beginning twice gives the same id. The id
// has the length of a hyphenated UUID and must contain no uppercase hex digit.
TEST_F(InventoryStagingTest, SessionsResumeUntilCompletedAndAreKeptPerFingerprint) {
    const std::string a = store_->beginInventorySession("scan-v1:A");
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(store_->beginInventorySession("scan-v1:A"), a);
    const std::string b = store_->beginInventorySession("scan-v1:B");
    EXPECT_NE(b, a);
    // Committing ends only session a: fingerprint A then gets a new session, while B, still open,
    // keeps returning b.
    commit(a);
    const std::string next = store_->beginInventorySession("scan-v1:A");
    EXPECT_NE(next, a);
    EXPECT_EQ(store_->beginInventorySession("scan-v1:B"), b);

    // Three sessions exist by now: a, b and next. A limit of 0 still returns one of them, so the
    // limit has a floor of one, and 500 returns all three.
    EXPECT_EQ(store_->loadInventorySessions(0).size(), 1u);
    EXPECT_EQ(store_->loadInventorySessions(500).size(), 3u);
    // An unknown session id gives zeroed counters, not an exception.
    EXPECT_EQ(store_->loadInventorySessionCounters("no-such-session"), InventorySessionCounters{});
}

TEST_F(InventoryStagingTest, ReusableCursorsLookBackAtLeastOneDayAndOnlyAtFinishedSourcesWithRows) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    // Three sources, of which two each miss one condition for reuse: folder|open has a cursor but
    // is not finished, and folder|nocursor is finished but has no cursor. Only folder|done meets
    // both, so it alone appears in the reusable map after the commit.
    store_->stageInventoryPage(s, "folder|done", listedFiles({{.id = "id:1", .project = "P", .name = "a.mov",
                                                               .source = "folder|done"}}),
                               "c-done", true);
    store_->stageInventoryPage(s, "folder|open", listedFiles({{.id = "id:2", .project = "P", .name = "b.mov",
                                                               .source = "folder|open"}}),
                               "c-open", false);
    store_->stageInventoryPage(s, "folder|nocursor", listedFiles({{.id = "id:3", .project = "P", .name = "c.mov",
                                                                   .source = "folder|nocursor"}}),
                               std::nullopt, true);
    commit(s);
    const auto reusable = store_->loadReusableInventoryCursors("scan-v1:A", 14);
    ASSERT_TRUE(reusable);
    EXPECT_EQ(reusable->sessionID, s);
    EXPECT_EQ(reusable->cursors, (std::map<std::string, std::string>{{"folder|done", "c-done"}}));
    // A fingerprint without any session gives no result at all, which differs from a result whose
    // cursor map is empty.
    EXPECT_FALSE(store_->loadReusableInventoryCursors("scan-v1:other", 14));

    struct Case {
        const char* startedAgo;
        std::int64_t days;
        bool found;
    };
    // The pairs with 0 days show the one-day minimum: a session started 12 hours ago is found, one
    // started 36 hours ago is not. The same 36 hours are found again once the window is 2 days.
    for (const Case& c : {Case{"-15 days", 14, false}, Case{"-13 days", 14, true}, Case{"-12 hours", 0, true},
                          Case{"-36 hours", 0, false}, Case{"-36 hours", 2, true}}) {
        // The update has no WHERE clause because s is the only session here. Each case sets the
        // start time afresh from now, so the shifts do not add up.
        db_->exec(std::string("UPDATE inventory_ingest_sessions SET started_at=datetime('now','") + c.startedAgo +
                  "');");
        EXPECT_EQ(store_->loadReusableInventoryCursors("scan-v1:A", c.days).has_value(), c.found)
            << c.startedAgo << " with " << c.days << " days";
    }
}

TEST_F(InventoryStagingTest, PagesAreDeDuplicatedFirstStagingWinsAndOverlapsAreCounted) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    // The same file twice in one page: its later occurrence is staged, the page counts 3.
    auto counters = store_->stageInventoryPage(
        s, "folder|A",
        listedFiles({{.id = "id:1", .project = "P", .name = "a.mov", .size = 10, .source = "folder|A"},
                     {.id = "id:2", .project = "P", .name = "b.mov", .size = 20, .source = "folder|A"},
                     {.id = "id:1", .project = "P", .name = "a2.mov", .size = 11, .source = "folder|A"}}),
        std::nullopt, false);
    // The counters read as inserted rows, overlaps, overlap bytes, pages, and the largest page as
    // listed. A repeat inside one page is not an overlap: three listed files give 2 inserted and 0
    // overlaps.
    EXPECT_EQ(counters, (InventorySessionCounters{2, 0, 0, 1, 3}));
    // Joining on the session alone gives one line per file only because a single source has a
    // cursor row so far. That row exists with a NULL cursor, although the page brought none.
    EXPECT_EQ(rows("SELECT identity_key,display_path,size,cursor FROM inventory_staging_files s "
                   "JOIN inventory_cursors c USING(session_id) ORDER BY identity_key;"),
              (Rows{row({"id:1", "/Съёмки/P/a2.mov", "11", "NULL"}), row({"id:2", "/Съёмки/P/b.mov", "20", "NULL"})}));
    // Another source lists id:2 again: the first row stays, overlap counts its staged size.
    counters = store_->stageInventoryPage(
        s, "folder|B",
        listedFiles({{.id = "id:2", .project = "Q", .name = "b.mov", .size = 999, .source = "folder|B"},
                     {.id = "id:3", .project = "Q", .name = "c.mov", .size = 30, .source = "folder|B"}}),
        "cur-B", false);
    // Only id:3 is new, so inserted goes from 2 to 3. The overlap adds 20, the size staged first,
    // not the 999 listed now. The last value stays 3 because this page had two files, fewer than
    // the largest page.
    EXPECT_EQ(counters, (InventorySessionCounters{3, 1, 20, 2, 3}));
    EXPECT_EQ(*value("SELECT project_id FROM inventory_staging_files WHERE identity_key='id:2';"), "P");
    // An empty last page still writes its cursor and counts as a page.
    counters = store_->stageInventoryPage(s, "folder|B", {}, "cur-B2", true);
    EXPECT_EQ(counters, (InventorySessionCounters{3, 1, 20, 3, 3}));
    // Three states must stay distinct: a finished source with its latest cursor, a started source
    // whose cursor is empty, and a source never staged, which has no state at all.
    EXPECT_EQ(store_->loadInventoryCursor(s, "folder|B"), (InventoryCursorState{"cur-B2", true}));
    EXPECT_EQ(store_->loadInventoryCursor(s, "folder|A"), (InventoryCursorState{std::nullopt, false}));
    EXPECT_FALSE(store_->loadInventoryCursor(s, "folder|C"));
}

TEST_F(InventoryStagingTest, StagedValuesFollowTheEntry) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    // Without an id and a lowercase path, the row must be built from the display path alone. The
    // doubled and trailing slashes show which columns are cleaned up and which are not.
    DiscoveredCloudFile noID = listed({.project = "P", .name = "Clip.MOV"});
    noID.entry.pathLower.reset();
    noID.entry.pathDisplay = "//Съёмки//P/Clip.MOV/";
    noID.entry.rev.reset();
    noID.entry.size.reset();
    DiscoveredCloudFile other = listed({.id = "id:x", .project = "P", .name = "notes.txt", .included = false});
    store_->stageInventoryPage(s, "folder|S", {noID, other}, std::nullopt, true);
    // The identity key and dropbox_id fall back to the lowercased path with its slashes tidied,
    // while canonical_path is lowercased but keeps them. A missing rev becomes an empty string and
    // a missing size 0. The excluded file is staged as well, with its reason.
    EXPECT_EQ(rows("SELECT identity_key,dropbox_id,canonical_path,display_path,rev,content_hash,size,media_track,"
                   "included,exclusion_reason,project_title,event_date FROM inventory_staging_files ORDER BY 1;"),
              (Rows{row({"/съёмки/p/clip.mov", "/съёмки/p/clip.mov", "//съёмки//p/clip.mov/", "//Съёмки//P/Clip.MOV/",
                         "", "", "0", "video", "1", "NULL", "P", "NULL"}),
                    row({"id:x", "id:x", "/съёмки/p/notes.txt", "/Съёмки/P/notes.txt", "r1", "", "100", "NULL", "0",
                         "Не медиафайл", "P", "NULL"})}));
}

// The cloud's page size is not ours: a page of any size is staged, in one transaction.
TEST_F(InventoryStagingTest, PagesOverAThousandFilesAreStagedWhole) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    std::vector<Listed> page;
    // The 2500 files share 2100 ids, so ids 0 to 399 come twice. For example, id:5 is listed at i
    // = 5 and again at i = 2105, and since size equals i, the stored size tells which occurrence
    // won.
    for (int i = 0; i < 2500; ++i) {
        page.push_back({.id = "id:" + std::to_string(i % 2100), .project = "P", .name = std::to_string(i) + ".mov",
                        .size = i});
    }
    const auto counters = store_->stageInventoryPage(s, "folder|S", listedFiles(page), "c1", true);
    EXPECT_EQ(counters, (InventorySessionCounters{2100, 0, 0, 1, 2500}));
    // The later occurrence won, also across the first thousand.
    EXPECT_EQ(*value("SELECT size FROM inventory_staging_files WHERE identity_key='id:5';"), "2105");
    EXPECT_EQ(stagedCount(s), 2100);
}

TEST_F(InventoryStagingTest, AFailedPageLeavesRowsCursorAndCountersAsTheyWere) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    store_->stageInventoryPage(s, "folder|S", listedFiles({{.id = "id:1", .project = "P", .name = "a.mov"}}), "c1",
                               false);
    // Two triggers refuse the cursor c2, one on insert and one on update, so the page fails
    // whichever way the store replaces the existing cursor row.
    db_->exec("CREATE TRIGGER refuse AFTER INSERT ON inventory_cursors WHEN NEW.cursor='c2' "
              "BEGIN SELECT RAISE(ABORT,'refused'); END;"
              "CREATE TRIGGER refuse2 BEFORE UPDATE ON inventory_cursors WHEN NEW.cursor='c2' "
              "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->stageInventoryPage(s, "folder|S",
                                            listedFiles({{.id = "id:2", .project = "P", .name = "b.mov"}}), "c2", true),
                 StoreError);
    // These are the values after the first page. Had the cursor advanced without its rows, a
    // resumed run would continue past files that were never staged.
    EXPECT_EQ(store_->loadInventorySessionCounters(s), (InventorySessionCounters{1, 0, 0, 1, 1}));
    EXPECT_EQ(stagedKeys(s), (Rows{row({"id:1"})}));
    EXPECT_EQ(store_->loadInventoryCursor(s, "folder|S"), (InventoryCursorState{"c1", false}));
}

// Source keys that begin like another, Cyrillic keys and paths with quote, percent and
// underscore select exactly their own rows.
TEST_F(InventoryStagingTest, SourceRowsAreSelectedByExactlyTheirKey) {
    // Each key guards against a different loose match: a shared prefix (x and xy), Cyrillic
    // letters differing only in case, and a quote with the LIKE wildcards percent and underscore.
    const std::vector<std::string> keys = {"folder|x", "folder|xy", "folder|Архив", "folder|архив",
                                           "folder|o'b%_"};
    const std::string s = store_->beginInventorySession("scan-v1:A");
    // Running ids keep all ten files distinct, so no file of one source counts as an overlap with
    // another and each source owns exactly two rows.
    int n = 0;
    for (const std::string& key : keys) {
        store_->stageInventoryPage(s, key, listedFiles({{.id = "id:" + std::to_string(n++), .project = "P",
                                                         .name = "a.mov", .source = key},
                                                        {.id = "id:" + std::to_string(n++), .project = "Q'_%",
                                                         .name = "b.mov", .source = key}}),
                                   "c", true);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string t = store_->beginInventorySession("scan-v1:T" + std::to_string(i));
        EXPECT_EQ(store_->reuseInventorySource(s, t, keys[i]), 2) << keys[i];
        // The return value is the number of rows the source has, not the number newly copied, so a
        // repeat also gives 2. The check on the counter below shows that nothing was added.
        EXPECT_EQ(store_->reuseInventorySource(s, t, keys[i]), 2) << "copying again adds nothing";
        // The fixture builds source_id as the key, then "|project|", then the lowercased project.
        // Cutting at that marker recovers the key, and one distinct value proves that no other
        // source's rows came along.
        EXPECT_EQ(rows("SELECT DISTINCT substr(source_id,1,instr(source_id,'|project|')-1) FROM inventory_staging_files "
                       "WHERE session_id='" + t + "';"),
                  (Rows{{keys[i]}}));
        EXPECT_EQ(insertedFilesColumn(t), 2);
    }
    EXPECT_EQ(store_->reuseInventorySource(s, store_->beginInventorySession("scan-v1:T"), "folder|none"), 0);

    store_->resetInventorySource(s, "folder|x");
    // Ten rows less the two of folder|x. That all the others are still here also shows that reuse
    // copied rows out of this session and did not move them.
    EXPECT_EQ(stagedCount(s), 8);
    EXPECT_EQ(insertedFilesColumn(s), 8);
    EXPECT_FALSE(store_->loadInventoryCursor(s, "folder|x"));
    EXPECT_TRUE(store_->loadInventoryCursor(s, "folder|xy"));
    store_->resetInventorySource(s, "folder|Архив");
    EXPECT_EQ(stagedCount(s), 6);
    EXPECT_TRUE(store_->loadInventoryCursor(s, "folder|архив"));
}

TEST_F(InventoryStagingTest, DeletedFoldersRemoveOnlyTheSourcesRowsAtOrBelowThem) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    store_->stageInventoryPage(s, "folder|S",
                               listedFiles({{.id = "id:1", .project = "Clients", .name = "A"},
                                            {.id = "id:2", .project = "Clients", .name = "A/x.mov"},
                                            {.id = "id:3", .project = "Clients", .name = "AB/x.mov"},
                                            {.id = "id:4", .project = "Clients", .name = "Ёж'%_/y.mov"},
                                            {.id = "id:5", .project = "Clients", .name = "keep.mov"}}),
                               "c", false);
    store_->stageInventoryPage(s, "folder|T",
                               listedFiles({{.id = "id:6", .project = "Clients", .name = "A/x.mov",
                                             .source = "folder|T"}}),
                               "c", false);
    // The deletion runs inside a transaction the caller opens. The first path matches id:1 exactly
    // and id:2 below it, but not AB, which merely begins alike. The second matches id:4 despite
    // its different case and trailing slash.
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->deleteStagedInventoryEntries(tx, {"/Съёмки/Clients/A", "/съёмки/clients/ЁЖ'%_/"}, s, "folder|S",
                                             {"id:5", "id:6"});
    });
    // The id list removes id:5, which lies under neither path. The row of id:6 is expected gone
    // too, although it was staged under folder|T, so one of six rows remains and the counter
    // follows.
    EXPECT_EQ(stagedKeys(s), (Rows{row({"id:3"})}));
    EXPECT_EQ(insertedFilesColumn(s), 1);
}

// A source reused from a session whose staging a later commit purged would copy nothing
// and list only changes; its cursor must not be offered, and the purge drops it.
TEST_F(InventoryStagingTest, CursorsOfPurgedSessionsAreNotReused) {
    const std::string a1 = inventory({{.id = "id:1", .project = "P", .name = "a.mov"}}, "scan-v1:A");
    // Committing an inventory of another fingerprint is enough to purge the first session's
    // cursors.
    inventory({{.id = "id:1", .project = "P", .name = "a.mov"}}, "scan-v1:B");
    EXPECT_EQ(*value("SELECT count(*) FROM inventory_cursors WHERE session_id='" + a1 + "';"), "0");
    const auto reusable = store_->loadReusableInventoryCursors("scan-v1:A", 14);
    EXPECT_TRUE(!reusable || reusable->cursors.empty());

    // Purged by other means (start-up maintenance): the cursor without rows is left out.
    const std::string a2 = inventory({{.id = "id:1", .project = "P", .name = "a.mov"}}, "scan-v1:A");
    // Only the rows are deleted here and the cursor row stays. The session is therefore still
    // found, but with an empty map, because a cursor is offered only while its source has staged
    // rows.
    db_->exec("DELETE FROM inventory_staging_files WHERE session_id='" + a2 + "';");
    const auto again = store_->loadReusableInventoryCursors("scan-v1:A", 14);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->cursors.empty());
}

TEST_F(InventoryStagingTest, ResetDropsRowsAndCursorTogether) {
    const std::string s = store_->beginInventorySession("scan-v1:A");
    store_->stageInventoryPage(s, "folder|S", listedFiles({{.id = "id:1", .project = "P", .name = "a.mov"}}), "c", true);
    // Refusing the cursor delete makes the reset fail partway, so the rows and the counter must
    // come back. If the rows alone were lost, the source would still be marked finished and a
    // resumed run would skip it with nothing staged.
    db_->exec("CREATE TRIGGER refuse BEFORE DELETE ON inventory_cursors BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(store_->resetInventorySource(s, "folder|S"), StoreError);
    EXPECT_EQ(stagedKeys(s), (Rows{row({"id:1"})}));
    EXPECT_EQ(insertedFilesColumn(s), 1);
    EXPECT_TRUE(store_->loadInventoryCursor(s, "folder|S"));
}

}  // namespace
}  // namespace vandrel
