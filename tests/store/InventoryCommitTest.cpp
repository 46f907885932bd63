// The inventory commit: project records and summaries, exclusion of what left the cloud,
// verification kept while rev and hash hold, the cross-project duplicate rule, completion
// with its purge, the exact-content rebind against the committed listing, and the promise
// that a failed commit changes nothing.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InventoryFixture.h"

namespace vandrel {
namespace {

using test::kHashA;
using test::kHashB;
using test::Listed;
using test::listedFiles;
using test::row;
using test::Rows;

// The stored reason is a fixed text followed by the display path of the original. The same string
// is expected in the file's exclusion reason and in the job's snapshot reason.
constexpr const char* kDuplicateOfA = "Потенциальный дубликат · совпадает по содержимому с /Съёмки/A/a.mov";

class InventoryCommitTest : public test::InventoryTest {};

TEST_F(InventoryCommitTest, ProjectsSummariesSourcesAndUnlistedFiles) {
    const std::string s1 = store_->beginInventorySession("scan-v1:A");
    // The two pages belong to different source keys, and each is marked complete by the last
    // argument. Project "apple" gets files from both, so its summary has to merge the sources.
    store_->stageInventoryPage(s1, "folder|S",
                               listedFiles({{.id = "id:1", .project = "Banana", .name = "a.mov", .size = 10},
                                            {.id = "id:2", .project = "apple", .name = "b.mov", .size = 20},
                                            {.id = "id:3", .project = "apple", .name = "c.txt", .size = 5,
                                             .included = false}}),
                               "c", true);
    store_->stageInventoryPage(s1, "folder|T",
                               listedFiles({{.id = "id:4", .project = "apple", .name = "d.mov", .size = 40,
                                             .source = "folder|T"}}),
                               "c", true);
    // The summaries are read from the staged pages, before anything is committed. "apple" comes
    // before "Banana", so their order ignores case; byte order would put the capital B first.
    const auto summaries = store_->loadInventoryProjectSummaries(s1);
    ASSERT_EQ(summaries.size(), 2u);
    // The totals leave out the excluded c.txt: b.mov and d.mov give 2 files and 20 + 40 = 60
    // bytes.
    EXPECT_EQ(summaries[0], (InventoryCloudSummary{"apple", "apple", std::nullopt,
                                                   {"Label folder|S", "Label folder|T"}, 2, 60}));
    EXPECT_EQ(summaries[1].projectID, "Banana");

    auto rows1 = test::inventoryRows(*store_, s1);
    // Index 0 is "apple", as in the summaries, which the date in the committed rows below
    // confirms.
    rows1[0].eventDate = fromCivilUtc({2024, 5, 17, 0, 0, 0});
    test::commitInventory(*store_, s1, rows1);
    // SQL sorts by bytes here, so "Banana" now stands before "apple", the reverse of the
    // summaries.
    EXPECT_EQ(rows("SELECT id,event_date,title,mapping_status,media_profile_id FROM projects ORDER BY id;"),
              (Rows{row({"Banana", "NULL", "Banana", "Не скачано", "video-raw-only"}),
                    row({"apple", "2024-05-17T00:00:00Z", "apple", "Не скачано", "video-raw-only"})}));
    EXPECT_EQ(*value("SELECT details_json FROM audit_log WHERE event_type='inventory_summary' AND entity_id='apple';"),
              R"({"cloudFiles":2,"cloudBytes":60,"localFiles":0,"localBytes":0,"sources":["Label folder|S","Label folder|T"]})");
    EXPECT_EQ(*value("SELECT value_json FROM app_settings WHERE key='inventory_overlap_dedupe';"),
              R"({"files":0,"bytes":0})");
    // The old creation time makes it visible whether the next commit keeps a project's created_at
    // or writes a new one. The planted setting is a marker that a commit has to remove.
    db_->exec("UPDATE projects SET created_at='2001-01-01 00:00:00';"
              "INSERT INTO app_settings(key,value_json,updated_at) VALUES('inventory_configuration_stale','{}','x');");

    // Next inventory: id:2 and source T are gone; apple has no date any more.
    const std::string s2 = inventory({{.id = "id:1", .project = "Banana", .name = "a.mov", .size = 10},
                                      {.id = "id:3", .project = "apple", .name = "c.txt", .size = 5, .included = false}});
    // A commit updates existing projects in place: created_at survives, while the event date is
    // overwritten even when the new value is absent.
    EXPECT_EQ(rows("SELECT id,event_date,created_at FROM projects ORDER BY id;"),
              (Rows{row({"Banana", "NULL", "2001-01-01 00:00:00"}), row({"apple", "NULL", "2001-01-01 00:00:00"})}));
    // A source that is no longer listed keeps its row and is flagged as missing. The source id
    // holds the project in lower case, "banana", while project_id keeps "Banana".
    EXPECT_EQ(rows("SELECT id,project_id,root_kind,canonical_path,display_path,missing FROM sources ORDER BY id;"),
              (Rows{row({"folder|S|project|apple", "apple", "Label folder|S", "/Съёмки", "/Съёмки", "0"}),
                    row({"folder|S|project|banana", "Banana", "Label folder|S", "/Съёмки", "/Съёмки", "0"}),
                    row({"folder|T|project|apple", "apple", "Label folder|T", "/Съёмки", "/Съёмки", "1"})}));
    // Files that left the listing are excluded, not deleted. id:3 is still listed, so it keeps its
    // own exclusion reason instead of the one for unlisted files.
    EXPECT_EQ(rows("SELECT id,included,COALESCE(exclusion_reason,'-') FROM files ORDER BY id;"),
              (Rows{row({"id:1", "1", "-"}), row({"id:2", "0", "Source not found in latest complete scan"}),
                    row({"id:3", "0", "Не медиафайл"}), row({"id:4", "0", "Source not found in latest complete scan"})}));
    EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='inventory_configuration_stale';"), std::nullopt);
    // Staging rows remain for this session and the ones still in progress only.
    const std::string open = store_->beginInventorySession("scan-v1:other");
    // The final false leaves this source incomplete and the session is not committed, so it is
    // still in progress when the next inventory cleans up.
    store_->stageInventoryPage(open, "folder|S", listedFiles({{.id = "id:9", .project = "Z", .name = "z.mov"}}), "c",
                               false);
    const std::string s3 = inventory({{.id = "id:1", .project = "Banana", .name = "a.mov", .size = 10}});
    // The test does not rely on the order in which session ids sort, so min and max put the two
    // expected ids in the order of the query.
    EXPECT_EQ(rows("SELECT DISTINCT session_id FROM inventory_staging_files ORDER BY 1;"),
              (Rows{{std::min(open, s3)}, {std::max(open, s3)}}));
    EXPECT_EQ(*value("SELECT count(*) FROM inventory_staging_files WHERE session_id='" + s2 + "';"), "0");
}

TEST_F(InventoryCommitTest, VerificationIsKeptWhileRevAndHashHold) {
    struct Case {
        const char* name;
        const char* stagedRev;
        std::string stagedHash;
        const char* state;
        const char* verifiedRev;
    };
    // Each case differs from the verified state, r1 with kHashA, in at most one value, so a lost
    // verification can be traced to the rev or to the hash alone.
    const std::vector<Case> cases = {
        {"same rev and hash", "r1", kHashA, "verified", "r1"},
        {"new rev", "r2", kHashA, "discovered", "NULL"},
        {"new content", "r1", kHashB, "discovered", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the row lets each case start from a newly inserted file, without a state left
        // by the case before it.
        db_->exec("DELETE FROM files;");
        inventory({{.id = "id:1", .project = "P", .name = "a.mov", .hash = kHashA}});
        db_->exec("UPDATE files SET verification_state='verified',verified_rev='r1',verified_at='2026-01-01 00:00:00',"
                  "local_hash='" + kHashA + "',local_status='already_present_verified';");
        inventory({{.id = "id:1", .project = "P", .name = "a.mov", .hash = c.stagedHash, .rev = c.stagedRev}});
        // The comparison needs a std::string on one side; two const char pointers would compare
        // addresses and not the text.
        const bool kept = std::string(c.state) == "verified";
        // The verification is kept or dropped as a whole: with the state go the verified rev, its
        // time and the local status, which returns to "needs_download".
        EXPECT_EQ(rows("SELECT verification_state,verified_rev,verified_at,local_status FROM files;"),
                  (Rows{row({c.state, c.verifiedRev, kept ? "2026-01-01 00:00:00" : "NULL",
                             kept ? "already_present_verified" : "needs_download"})}));
    }
}

// Listed files that nothing changed are left as they are; any other listed file is
// rewritten, and one whose state is not a kept verification returns to "discovered".
TEST_F(InventoryCommitTest, ListingAgainResetsStatesThatAreNotAKeptVerification) {
    const std::vector<Listed> listing = {{.id = "id:1", .project = "P", .name = "a.mov"},
                                         {.id = "id:2", .project = "P", .name = "b.mov"},
                                         {.id = "id:3", .project = "P", .name = "c.mov"}};
    inventory(listing);
    // id:1 gets a failed state, and id:2 a verification for r0, which is not the rev it is listed
    // with. id:3 stays untouched as the control.
    db_->exec("UPDATE files SET verification_state='failed_needs_attention' WHERE id='id:1';"
              "UPDATE files SET verification_state='verified',verified_rev='r0',verified_at='x' WHERE id='id:2';");
    inventory(listing);
    // Listing id:2 again also clears its verified rev and time, so no half of the outdated
    // verification stays behind.
    EXPECT_EQ(rows("SELECT id,included,verification_state,verified_rev,verified_at FROM files ORDER BY id;"),
              (Rows{row({"id:1", "1", "discovered", "NULL", "NULL"}), row({"id:2", "1", "discovered", "NULL", "NULL"}),
                    row({"id:3", "1", "discovered", "NULL", "NULL"})}));
}

TEST_F(InventoryCommitTest, ContentSharedBetweenProjectsIsHeldForReview) {
    // Six files in five projects share one hash; n1 and n2 share just a name and are given no
    // hash, so neither may be held.
    const std::vector<Listed> listing = {{.id = "id:a", .project = "A", .name = "a.mov", .hash = kHashA},
                                         {.id = "id:a2", .project = "A", .name = "a2.mov", .hash = kHashA},
                                         {.id = "id:b", .project = "B", .name = "b.mov", .hash = kHashA},
                                         {.id = "id:c", .project = "C", .name = "c.mov", .hash = kHashA},
                                         {.id = "id:d", .project = "D", .name = "d.mov", .hash = kHashA},
                                         {.id = "id:e", .project = "E", .name = "e.mov", .hash = kHashA},
                                         {.id = "id:n1", .project = "N", .name = "n.mov"},
                                         {.id = "id:n2", .project = "O", .name = "n.mov"}};
    // The first commit creates the file rows that the job, the override and the verification below
    // refer to; the rule is judged in the second one.
    inventory(listing);
    // id:d is the job's current file and id:e waits behind it in the same job, which decides
    // whether the job's snapshot follows a hold.
    test::seedJob(*db_, {.id = "j", .projectID = "D", .state = "downloading", .currentFileID = "id:d"});
    test::seedJobFile(*db_, "j", "id:d", 1, 1);
    test::seedJobFile(*db_, "j", "id:e", 1, 2);
    // The override includes id:b. id:c becomes verified and loses the duplicate path the first
    // commit may have set, so a path seen later would come from the second commit.
    db_->exec("INSERT INTO file_queue_overrides(file_id,included,reason,actor,created_at,updated_at) "
              "VALUES('id:b',1,'keep','manager','x','x');"
              "UPDATE files SET verification_state='verified',verified_rev='r1',local_hash='" + kHashA +
              "',local_status='already_present_verified',duplicate_of_path=NULL WHERE id='id:c';");
    inventory(listing);
    // a and a2 share a project; b has the operator's inclusion; c is verified; d is the
    // running file of its job; e is held and its job snapshot follows.
    const std::string held = "0|" + std::string(kDuplicateOfA) + "|duplicate_review|/Съёмки/A/a.mov";
    // The four joined values are inclusion, reason, local status and path of the original. id:b
    // stays included and downloadable but still names the original, so the override lifts the hold
    // and not the finding.
    EXPECT_EQ(rows("SELECT id,included||'|'||COALESCE(exclusion_reason,'-')||'|'||local_status||'|'||"
                   "COALESCE(duplicate_of_path,'-') FROM files ORDER BY id;"),
              (Rows{row({"id:a", "1|-|needs_download|-"}), row({"id:a2", "1|-|needs_download|-"}),
                    row({"id:b", "1|-|needs_download|/Съёмки/A/a.mov"}), row({"id:c", "1|-|already_present_verified|-"}),
                    row({"id:d", held.c_str()}), row({"id:e", held.c_str()}), row({"id:n1", "1|-|needs_download|-"}),
                    row({"id:n2", "1|-|needs_download|-"})}));
    // The file row of id:d is held while its job snapshot stays included, so a running transfer is
    // not pulled out of its job. For id:e the snapshot takes over both the exclusion and its
    // reason.
    EXPECT_EQ(rows("SELECT file_id,included,COALESCE(snapshot_reason,'-') FROM job_files ORDER BY file_id;"),
              (Rows{row({"id:d", "1", "-"}), row({"id:e", "0", kDuplicateOfA})}));
}

// The original left the cloud: the copy in another project is no duplicate of a path that
// no longer exists, and a hold from an earlier inventory does not outlive its reason.
TEST_F(InventoryCommitTest, DuplicatesAreJudgedOnlyAgainstListedOrVerifiedFiles) {
    inventory({{.id = "id:a", .project = "A", .name = "a.mov", .hash = kHashA},
               {.id = "id:b", .project = "B", .name = "b.mov", .hash = kHashA}});
    // The hold has to exist first, otherwise its removal below would prove nothing.
    ASSERT_EQ(*value("SELECT local_status FROM files WHERE id='id:b';"), "duplicate_review");
    inventory({{.id = "id:b", .project = "B", .name = "b.mov", .hash = kHashA}});
    // id:a keeps its row but is excluded, so it no longer serves as an original. id:b is included
    // again and its duplicate path is cleared.
    EXPECT_EQ(rows("SELECT id,included,local_status,COALESCE(duplicate_of_path,'-') FROM files ORDER BY id;"),
              (Rows{row({"id:a", "0", "needs_download", "-"}), row({"id:b", "1", "needs_download", "-"})}));
    // A verified original still counts.
    inventory({{.id = "id:a", .project = "A", .name = "a.mov", .hash = kHashA},
               {.id = "id:b", .project = "B", .name = "b.mov", .hash = kHashA}});
    db_->exec("UPDATE files SET verification_state='verified',verified_rev='r1',local_hash='" + kHashA +
              "' WHERE id='id:a';");
    // id:a is missing from this listing as it was before, but now it is verified, so id:b is held
    // again.
    inventory({{.id = "id:b", .project = "B", .name = "b.mov", .hash = kHashA}});
    EXPECT_EQ(*value("SELECT local_status FROM files WHERE id='id:b';"), "duplicate_review");
}

// The rule against a model of it, over a generated listing where contents repeat within and
// across projects, sizes split equal hashes, and copies are excluded, unlisted or verified.
TEST_F(InventoryCommitTest, DuplicateHoldsMatchTheRuleOverAGeneratedListing) {
    // Holds what the rule needs for one file. "counts" means the file may act as an original: it
    // is verified, or it is listed again and included.
    struct Model {
        std::string id, project, display, canonical, hash;
        std::int64_t size = 0;
        bool counts = false, verified = false;
    };
    // A fixed seed and a plain modulo give the same listing on each run and with each standard
    // library; the results of the standard distributions may differ between libraries.
    std::mt19937 random(20261213);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<Listed> first;
    for (int i = 0; i < 240; ++i) {
        // Values 0 to 5 become the letters a to f and 6 becomes an empty hash, so equal contents
        // are frequent among 240 files in 5 projects.
        const int h = pick(7);
        // Numbers in the names fall while the ids rise, from f1000 for id:0 to f761 for id:239, so
        // the order of ids cannot stand in for the order of paths. Sizes of 100 and 200 split
        // files with equal hashes.
        first.push_back({.id = "id:" + std::to_string(i), .project = "P" + std::to_string(pick(5)),
                         .name = "f" + std::to_string(1000 - i) + ".mov", .size = pick(3) == 0 ? 200 : 100,
                         .hash = h == 6 ? std::string() : std::string(64, static_cast<char>('a' + h)),
                         .included = pick(6) != 0});
    }
    inventory(first);
    // Every fifth file verified; every seventh no longer listed.
    std::vector<Listed> second;
    std::vector<Model> model;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Listed& l = first[i];
        // The two patterns overlap on purpose in their effect: file 10 is verified (10 % 5 = 0)
        // and unlisted (10 % 7 = 3), so it still counts as an original.
        const bool verified = i % 5 == 0;
        const bool listedAgain = i % 7 != 3;
        // The file's own rev and hash are copied, so the verification holds in the next commit.
        // Resetting the local status removes a hold left by the first one.
        if (verified)
            db_->exec("UPDATE files SET verification_state='verified',verified_rev=rev,local_hash=content_hash,"
                      "local_status='needs_download' WHERE id='" + l.id + "';");
        if (listedAgain) second.push_back(l);
        const std::string display = "/Съёмки/" + l.project + "/" + l.name;
        model.push_back({l.id, l.project, display, unicode::lowercased(display), l.hash, l.size,
                         verified || (listedAgain && l.included), verified});
    }
    inventory(second);

    Rows expected;
    for (const Model& c : model) {
        std::optional<std::string> earliest;
        // Files that are verified, do not count or have no hash are not held, so an empty hash
        // does not match another empty hash.
        if (c.counts && !c.verified && !c.hash.empty()) {
            for (const Model& e : model) {
                // An original has to count, match in hash and size, belong to another project and
                // have a smaller lower-case path. The last condition keeps two copies from holding
                // each other.
                if (!e.counts || e.hash != c.hash || e.size != c.size || e.project == c.project ||
                    e.canonical >= c.canonical)
                    continue;
                // Eligibility compares the lower-case path, but among eligible originals the
                // smallest display path is the one reported.
                if (!earliest || e.display < *earliest) earliest = e.display;
            }
        }
        expected.push_back(row({c.id.c_str(), earliest ? earliest->c_str() : "-",
                                earliest ? "duplicate_review" : "not held"}));
    }
    // The query sorts ids as text, where "id:10" comes before "id:2", so the model's rows have to
    // be sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows("SELECT id,COALESCE(duplicate_of_path,'-'),CASE WHEN local_status='duplicate_review' "
                   "THEN local_status ELSE 'not held' END FROM files ORDER BY id;"),
              expected);
    // Guards against an empty success: if the generator produced no duplicates, the comparison
    // above would pass without testing the rule.
    EXPECT_NE(std::count_if(expected.begin(), expected.end(), [](const auto& r) { return r.back() != "not held"; }),
              0);
}

// A listing larger than the files table is written without the table's own indexes, which
// are built again afterwards: the rows come out as a row-by-row commit writes them, the
// indexes as they were (also after a failed commit), and the database stays sound.
TEST_F(InventoryCommitTest, ALargerListingRebuildsTheFileIndexesAsTheyWere) {
    // The stored SQL is compared as well as the name, so an index rebuilt with other columns would
    // show. Indexes that SQLite makes for constraints have no SQL and appear as "-".
    const auto indexes = [&] {
        return rows("SELECT name,COALESCE(sql,'-') FROM sqlite_schema WHERE tbl_name='files' ORDER BY name;");
    };
    const Rows before = indexes();
    ASSERT_GE(before.size(), 4u);
    std::vector<Listed> listing;
    // Files i and i + 6 share hash and size but not the project. For example, 1 and 7 both get 'b'
    // repeated 64 times and size 101, in P1 and P3, so this listing contains duplicates to hold.
    for (int i = 0; i < 120; ++i) {
        listing.push_back({.id = "id:" + std::to_string(1000 + i), .project = "P" + std::to_string(i % 4),
                           .name = "c" + std::to_string(i) + ".mov", .size = 100 + i % 3,
                           .hash = i % 5 == 4 ? std::string() : std::string(64, static_cast<char>('a' + i % 6)),
                           .included = i % 9 != 0});
    }

    // A failure at the end of the commit brings the indexes back with the rollback.
    const std::string s = store_->beginInventorySession("scan-v1:A");
    store_->stageInventoryPage(s, "folder|S", listedFiles(listing), "c", true);
    // A row trigger fires just when a row is deleted, so an older completed session with a cursor
    // is planted to give the purge something to remove.
    db_->exec("INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
              "VALUES('older','scan-v1:B','completed','2001-01-01 00:00:00','2001-01-01 00:00:00');"
              "INSERT INTO inventory_cursors(session_id,source_key,cursor,completed,updated_at) "
              "VALUES('older','folder|X','c',1,'2001-01-01 00:00:00');"
              "CREATE TRIGGER refuse BEFORE DELETE ON inventory_cursors BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(commit(s), StoreError);
    EXPECT_EQ(indexes(), before);
    // The table was empty before the commit, so a single remaining file would show an incomplete
    // rollback.
    EXPECT_EQ(*value("SELECT count(*) FROM files;"), "0");
    db_->exec("DROP TRIGGER refuse;");

    // The failed commit left the session and its staged page in place, so the same session can be
    // committed without staging again.
    commit(s);
    EXPECT_EQ(indexes(), before);
    // This check also compares index entries with table rows, so it would report an index that
    // missed rows during the rebuild.
    EXPECT_EQ(*value("PRAGMA integrity_check;"), "ok");
    // The query plan has to name the content index, which shows that the rebuilt index is used for
    // lookups by hash and size.
    EXPECT_NE(test::describe(rows("EXPLAIN QUERY PLAN SELECT id FROM files WHERE content_hash='x' AND size=1;"))
                  .find("files_content_identity"),
              std::string::npos);
    const Rows written = fileRows();

    // The same listing committed row by row, into a table that holds more rows already.
    const std::filesystem::path otherFile = dir_.path() / "row-by-row.sqlite3";
    test::copyMigratedDatabase(otherFile);
    {
        // The inner scope closes this store before the file is read through a separate connection
        // below.
        SQLiteStore other(otherFile);
        std::vector<Listed> filler;
        // 200 rows are more than the 120 of the listing, so the second inventory is smaller than
        // the table and is written without dropping the indexes.
        for (int i = 0; i < 200; ++i)
            filler.push_back({.id = "id:" + std::to_string(5000 + i), .project = "Z", .name = std::to_string(i)});
        inventoryInto(other, filler);
        inventoryInto(other, listing);
    }
    // Project Z exists in this database alone and is filtered out. The selected columns and their
    // order have to match those of fileRows().
    EXPECT_EQ(test::queryRows(otherFile,
                              "SELECT id,project_id,included,COALESCE(exclusion_reason,'-'),verification_state,"
                              "local_status,COALESCE(duplicate_of_path,'-') FROM files WHERE project_id!='Z' "
                              "ORDER BY id;"),
              written);
    // The last column is the path of the original; at least one has to be set, or the comparison
    // would not cover duplicate holds.
    EXPECT_NE(std::count_if(written.begin(), written.end(), [](const auto& r) { return r.back() != "-"; }), 0);
}

TEST_F(InventoryCommitTest, FailedJobsMoveToTheIdenticalSuccessorInTheCommittedListing) {
    const std::string hash(64, 'c');
    inventory({{.id = "id:old", .project = "P", .name = "Clip.mov", .size = 500, .hash = hash}});
    test::seedJob(*db_, {.id = "j", .projectID = "P", .state = "failed_needs_attention", .currentFileID = "id:old"});
    test::seedJobFile(*db_, "j", "id:old", 1, 1);
    // The file and its job are both put into the failed state that the rebind looks for, with an
    // earlier decision that has to be replaced.
    db_->exec("UPDATE files SET verification_state='failed_needs_attention';"
              "UPDATE jobs SET recovery_decision='rev conflict';"
              // A completed session that the newest-updated rule would pick instead.
              "INSERT INTO inventory_ingest_sessions(id,configuration_fingerprint,state,started_at,updated_at) "
              "VALUES('other','scan-v1:B','completed','2999-01-01 00:00:00','2999-01-01 00:00:00');");
    // The successor has a new id and a name that differs in case alone, while project, size and
    // hash are equal. The old id is gone from the listing.
    inventory({{.id = "id:new", .project = "P", .name = "clip.MOV", .size = 500, .hash = hash}});
    // The job goes back to the queue on its own, and its recovery decision now records why.
    EXPECT_EQ(rows("SELECT state,recovery_decision FROM jobs;"),
              (Rows{row({"queued", "exact_content_remote_successor_reconciled"})}));
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log WHERE event_type='remote_identity_exact_content_rebound';"), "1");
    // The temporary tables a commit works with must not outlive it on the store's connection.
    EXPECT_EQ(value("SELECT name FROM sqlite_temp_master WHERE name LIKE 'inventory%';"), std::nullopt);
}

TEST_F(InventoryCommitTest, AFailedCommitChangesNothingAndTheSessionResumes) {
    // This completed inventory leaves a cursor behind, which the next commit purges; without it
    // the trigger below would have no row to refuse.
    const std::string first = inventory({{.id = "id:1", .project = "P", .name = "a.mov"}});
    const std::string s = store_->beginInventorySession("scan-v1:A");
    store_->stageInventoryPage(s, "folder|S",
                               listedFiles({{.id = "id:2", .project = "Q", .name = "b.mov", .hash = kHashA}}), "c",
                               true);
    // The audit log is compared by row count, and the sessions by selected columns that leave out
    // their timestamps; the other tables are compared in full.
    auto snapshot = [&] {
        return std::vector<Rows>{
            rows("SELECT * FROM projects ORDER BY id;"), rows("SELECT * FROM sources ORDER BY id;"),
            rows("SELECT * FROM files ORDER BY id;"), rows("SELECT * FROM app_settings ORDER BY key;"),
            rows("SELECT id,state,inserted_files,pages_committed FROM inventory_ingest_sessions ORDER BY id;"),
            rows("SELECT * FROM inventory_staging_files ORDER BY session_id,identity_key;"),
            rows("SELECT * FROM inventory_cursors ORDER BY session_id,source_key;"),
            rows("SELECT count(*) FROM audit_log;")};
    };
    const auto before = snapshot();
    // The last write of the commit's own statements: the purge of older cursors.
    db_->exec("CREATE TRIGGER refuse BEFORE DELETE ON inventory_cursors BEGIN SELECT RAISE(ABORT,'refused'); END;");
    EXPECT_THROW(commit(s), StoreError);
    const auto after = snapshot();
    EXPECT_EQ(after, before);
    db_->exec("DROP TRIGGER refuse;");
    // Beginning with the same configuration returns the same id, so the staged page is taken up
    // again instead of being fetched anew.
    EXPECT_EQ(store_->beginInventorySession("scan-v1:A"), s);
    commit(s);
    EXPECT_EQ(*value("SELECT included FROM files WHERE id='id:2';"), "1");
    // The purge refused earlier now goes through, so the retry reached the step at which the first
    // attempt failed.
    EXPECT_EQ(*value("SELECT count(*) FROM inventory_cursors WHERE session_id='" + first + "';"), "0");
}

}  // namespace
}  // namespace vandrel
