// The unqueued backlog and the jobs by volume as the queue monitor reads them every few
// seconds: the backlog is kept while the unlisted files' change mark holds, the jobs by volume
// take their verified files from the snapshots' kept figures. After every kind of write each
// reader (read-write and read-only) gives what a fresh store reads, and the jobs by volume what
// one grouped statement over the job files gives.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/JobChanges.h"
#include "store/SQLiteStore.h"
#include "support/ChildProcess.h"

namespace vandrel {
namespace {

using test::Rows;
using test::SeedFile;

// The jobs by volume as one statement: each job's not-started test over its job files.
constexpr const char* kBindingsInOneStatement =
    "SELECT x.volume,x.root,v.display_name,v.sticker_number,count(*),sum(x.not_started),"
    "sum(CASE WHEN x.state='waiting_for_new_disk' THEN 1 ELSE 0 END) FROM ("
    "SELECT COALESCE(j.destination_volume_uuid_snapshot,dp.volume_uuid,d.volume_uuid) AS volume,"
    "COALESCE(j.destination_root_snapshot,dp.destination_path,d.destination_path,'') AS root,j.state AS state,"
    "CASE WHEN j.state IN ('queued','waiting_for_new_disk','insufficient_space') "
    "AND NOT EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=j.id "
    "AND jf.included=1 AND f.verification_state='verified') "
    "AND (SELECT COALESCE(sum(t.durable_bytes),0) FROM job_files jf JOIN transfer_telemetry t "
    "ON t.file_id=jf.file_id WHERE jf.job_id=j.id AND jf.included=1)=0 "
    "AND NOT EXISTS (SELECT 1 FROM job_files jf JOIN chunks c ON c.file_id=jf.file_id WHERE jf.job_id=j.id "
    "AND jf.included=1 AND c.state='queued' AND c.bytes_written>0) THEN 1 ELSE 0 END AS not_started "
    "FROM jobs j LEFT JOIN destination_profiles dp ON dp.id=COALESCE(j.destination_profile_id,j.destination_id) "
    "LEFT JOIN destinations d ON d.id=j.destination_id "
    "WHERE j.media_track='video' AND j.state NOT IN ('verified','skipped_for_now')) x "
    "LEFT JOIN archive_volumes v ON v.volume_uuid=x.volume "
    "WHERE x.volume IS NOT NULL AND x.volume<>'' "
    "GROUP BY x.volume,x.root ORDER BY count(*) DESC,x.volume,x.root;";

// Puts the store's answer in the shape a raw query returns: the column order of
// kBindingsInOneStatement, with counts as decimal text. An absent display name or sticker compares
// equal to a NULL column. The order of the bindings is kept, so the sorting is compared too.
Rows asRows(const std::vector<QueueVolumeBinding>& bindings) {
    Rows rows;
    for (const QueueVolumeBinding& b : bindings) {
        rows.push_back({b.volumeUUID, b.rootPath, b.volumeDisplayName, b.stickerNumber, std::to_string(b.totalJobs),
                        std::to_string(b.notStartedJobs), std::to_string(b.waitingJobs)});
    }
    return rows;
}

struct Figures {
    UnqueuedBacklog video;
    UnqueuedBacklog photo;
    Rows bindings;
    bool operator==(const Figures&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of Figures
// fails, so the report shows the figures in readable form.
void PrintTo(const Figures& f, std::ostream* out) {
    *out << "video backlog " << f.video.projects << "/" << f.video.files << "/" << f.video.bytes << ", photo backlog "
         << f.photo.projects << "/" << f.photo.files << "/" << f.photo.bytes << ", bindings " << test::describe(f.bindings);
}

// One round asks for two backlogs, video and then photo, which is why a round that cannot use the
// kept ones raises the read counter by 2.
Figures figuresOf(SQLiteStore& store) {
    return {store.loadUnqueuedBacklog(MediaTrack::video), store.loadUnqueuedBacklog(MediaTrack::photo),
            asRows(store.loadTrackJobsByVolume(MediaTrack::video))};
}

// Fixture for stores that keep figures between reads. store_ is one of the readers under test,
// while db_ writes to the same file without the store's knowledge and a child process does so from
// outside. A kept figure therefore has to be judged by what the database holds, not by the calls a
// store has seen.
class KeptQueueReadsTest : public test::StoreTest {
protected:
    void SetUp() override {
        store_ = openStore();
        db_ = std::make_unique<test::RawConnection>(databaseFile());
        test::seedDestinationRow(*db_, "destination:video", "VOL-V", "/media/u/VOL-V/RAW");
        test::seedVolume(*db_, "VOL-V", std::string("01"), "Disk V");
        job("job:a", "queued", {{.id = "a1", .size = 10}, {.id = "a2", .size = 20}});
        job("job:b", "queued", {{.id = "b1", .size = 30}});
        job("job:c", "waiting_for_new_disk", {{.id = "c1", .size = 40}});
        // Files no job lists: four of job:a's project, one photo file.
        for (const auto& [id, size] : {std::pair{"v1", 7}, {"v2", 11}, {"w1", 13}, {"w2", 17}})
            test::seedFile(*db_, {.id = id, .projectID = "P-job:a", .displayPath = std::string("/P/") + id, .size = size});
        test::seedFile(*db_, {.id = "up", .projectID = "P-job:b", .displayPath = "/P/up.jpg", .size = 13,
                              .mediaTrack = "photo"});
    }
    // The project ID is the job ID with P- in front, so job:a belongs to P-job:a. The unlisted
    // files seeded in SetUp rely on this to share a job's project.
    void job(const std::string& id, const std::string& state, const std::vector<SeedFile>& files) {
        test::seedQueueJob(*db_, {.id = id, .projectID = "P-" + id, .state = state}, files);
    }
    // Runs the statements in a separate program, so this process can notice the write only through
    // the database file. ASSERT_TRUE returns from this helper alone, and the calling test goes on
    // after a failure.
    void commitInOtherProcess(const std::string& sql) {
        test::ChildProcess child({VANDREL_STATEMENT_CHILD, "--database", databaseFile().string(), "--sql", sql},
                                 dir_.path() / "child.log");
        const std::optional<int> status = child.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the writer did not finish";
    }
    // A file's verification as the runner's write path commits it, with its marks.
    void verifyThroughAnotherConnection(const std::string& fileID) {
        // A raw UPDATE of files goes past the store, so the change has to be marked by hand
        // afterwards. The size change in the test pairs its UPDATE with a mark in the same way.
        db_->exec("UPDATE files SET verification_state='verified' WHERE id='" + fileID + "';");
        store_detail::markJobsOfFileChanged(db_->handle(), fileID);
    }

    std::unique_ptr<SQLiteStore> store_;
    std::unique_ptr<test::RawConnection> db_;
};

TEST_F(KeptQueueReadsTest, BacklogAndJobsByVolumeEqualAFreshReadAfterEveryWrite) {
    // A store opened for a single round has nothing kept, so its figures come from the database as
    // it is now and serve as the yardstick.
    auto fresh = [&] {
        SQLiteStore store(databaseFile(), /*readOnly=*/true);
        return figuresOf(store);
    };
    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    for (SQLiteStore* reader : {store_.get(), &readOnly}) {
        SCOPED_TRACE(reader->isReadOnly() ? "read-only store" : "read-write store");
        // The second pass runs on data the first one changed, so it needs files still untouched:
        // v2, w2 and new2 instead of v1, w1 and new1. The digit is also the durable byte count, so
        // the upsert changes the row in both passes.
        const std::string n = reader->isReadOnly() ? "2" : "1";
        struct Change {
            const char* name;
            std::function<void()> commit;
            // True where a write alters the files that count as unqueued, their sizes or their
            // project's mapping. Job states, telemetry and chunks leave the backlog alone.
            bool backlogReadAgain;  // per track
        };
        const std::vector<Change> changes = {
            {"nothing", [] {}, false},
            {"a download's first durable bytes in another process",
             [&] {
                 commitInOtherProcess(
                     "UPDATE jobs SET state='downloading',current_file_id='a1' WHERE id='job:a';"
                     "INSERT INTO transfer_telemetry(file_id,durable_bytes,updated_at) VALUES('a1'," + n +
                     ",datetime('now')) ON CONFLICT(file_id) DO UPDATE SET durable_bytes=excluded.durable_bytes;");
             },
             false},
            {"the download paused with its bytes", [&] { db_->exec("UPDATE jobs SET state='queued' WHERE id='job:a';"); },
             false},
            {"a queued chunk with bytes written", [&] { test::seedChunk(*db_, "b1", "queued", 5); }, false},
            {"a listed file verified", [&] { verifyThroughAnotherConnection("c1"); }, false},
            {"a file no job lists verified", [&] { verifyThroughAnotherConnection("v" + n); }, true},
            {"a file left out through the store", [&] { store_->setFileQueueInclusion("a2", std::nullopt, false); },
             true},
            {"a file taken back in through the store",
             [&] { store_->setFileQueueInclusion("a2", std::nullopt, true); }, true},
            {"a new job lists a file no job listed",
             [&] {
                 // The new file is listed from the start. It is w1 or w2 that passes from unlisted
                 // to listed and changes the backlog.
                 job("job:new" + n, "queued", {{.id = "new" + n, .size = 5}});
                 test::seedJobFile(*db_, "job:new" + n, "w" + n, 1, 2);
             },
             true},
            {"a project needs mapping again through the store",
             [&] {
                 InventoryRow project;
                 project.id = "P-job:b";
                 project.projectName = "P-job:b";
                 project.status = "Требует сопоставления";
                 store_->upsertProject({project});
             },
             true},
            {"every file's size through another connection",
             [&] { db_->exec(std::string("UPDATE files SET size=size+1;") + store_detail::kMarkEveryJobSql); }, true},
            {"a job moved to another disk", [&] {
                 // Later passes over the same job find it on VOL-X already. Its file list does not
                 // change, so the kept backlog must survive.
                 db_->exec("UPDATE jobs SET destination_volume_uuid_snapshot='VOL-X',destination_root_snapshot='/x' "
                           "WHERE id='job:b';");
             },
             false},
        };
        // Without this round the first change, which does nothing, would be charged with the
        // reader's initial backlog reads.
        figuresOf(*reader);  // kept from here on
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            const std::int64_t before = reader->unqueuedBacklogReadsForTesting();
            change.commit();
            const Figures figures = figuresOf(*reader);
            EXPECT_EQ(figures, fresh());
            // The second yardstick is a plain statement without a store, so a mistake shared by
            // the kept and the fresh store would still be noticed.
            EXPECT_EQ(figures.bindings, db_->rows(kBindingsInOneStatement));
            // 2 means that both tracks were read again, 0 that both came from the kept figures.
            // Equal figures alone would not tell a kept answer from a needless read.
            EXPECT_EQ(reader->unqueuedBacklogReadsForTesting() - before, change.backlogReadAgain ? 2 : 0);
        }
    }
}

}  // namespace
}  // namespace vandrel
