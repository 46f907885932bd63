// Forgetting the catalog of replaced archive volumes: the refusals of a single forget, what
// is kept, and the batch's deferrals, skips and events.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/VolumeForgetRefusal.h"
#include "reconcile/LocalArchiveCatalogError.h"

namespace vandrel::test {
namespace {

// Builds a catalog in which old archive disks were replaced by the disk NEW, then asks the core to
// forget the old ones, singly by uuid or as a batch. Whether a disk may go depends on what the
// database still shows elsewhere: cloud matches on another disk for the single forget, present
// files of the same content for the batch. The helpers write those rows directly, and they agree
// on one path layout, /media/u/<uuid>/Video/P/<name>. The tests then compare the returned numbers,
// the remaining rows and the recorded events. These two hashes stand for the contents that NEW
// holds from the start.
const std::string kForgetHashA(64, 'a');
const std::string kForgetHashB(64, 'b');

class VandrelCoreForgetVolumesTest : public VandrelCoreTest {
protected:
    // The base SetUp must run first, as the raw connection opens the database it prepares. NEW
    // gets a.mov and b.mov, so an old disk's file with either hash has a present copy elsewhere.
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db_, "destination:video", "NEW", "/media/u/NEW/Video");
        seedVolume(*db_, "NEW", std::nullopt, "New disk");
        seedArchiveFile(*db_, "NEW", "/media/u/NEW/Video", "P/a.mov", 100, 1.0, kForgetHashA);
        seedArchiveFile(*db_, "NEW", "/media/u/NEW/Video", "P/b.mov", 100, 1.0, kForgetHashB);
    }
    // `uuid` was replaced by NEW; its proof scan is one of its own scans.
    void replaced(const std::string& uuid) {
        seedVolume(*db_, uuid, std::nullopt, uuid);
        // The same scan id serves as the volume's last scan and as the replacement's verified
        // scan. That lets the first test see the two links treated differently: the volume's is
        // cleared, the replacement's scan row stays.
        db_->exec("INSERT INTO local_archive_scans(id,volume_uuid,root_path,state,started_at) VALUES('proof:" + uuid +
                  "','" + uuid + "','/r','completed','x');"
                  "UPDATE archive_volumes SET last_scan_id='proof:" + uuid + "',last_scan_completed_at='x' "
                  "WHERE volume_uuid='" + uuid + "';"
                  "INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
                  "new_root,verified_scan_id,migrated_jobs,blocked_jobs,created_at) VALUES('r:" + uuid + "','video','" +
                  uuid + "','NEW','/o','/n','proof:" + uuid + "',0,0,'x');");
    }
    void indexed(const std::string& uuid, const std::string& name, long long size, std::optional<std::string> hash) {
        seedArchiveFile(*db_, uuid, "/media/u/" + uuid + "/Video", "P/" + name, size, 1.0, hash);
    }
    // A verified cloud file matched on `uuid` at the indexed file `name`.
    void verifiedMatch(const std::string& fileID, const std::string& uuid, const std::string& name) {
        // A second call for the same file adds just another match, which is how a file verified on
        // OLD later becomes confirmed on NEW as well.
        if (value("SELECT count(*) FROM files WHERE id='" + fileID + "';") == "0")
            seedQueueJob(*db_, {.id = "job:" + fileID, .projectID = "P" + fileID},
                         {{.id = fileID, .verificationState = "verified"}});
        // Hash A and size 100 are fixed here, so `name` has to be a file indexed with those
        // values, such as a.mov.
        db_->exec("INSERT INTO local_cloud_matches VALUES('" + fileID + "','" + uuid + "','/media/u/" + uuid +
                  "/Video/P/" + name + "','" + kForgetHashA + "',100,'exact','x');");
    }
    std::vector<std::pair<std::string, std::string>> forgetEvents() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [event, reason] : events())
            if (event.rfind("replaced_volume_", 0) == 0) out.emplace_back(event, reason);
        return out;
    }

    std::unique_ptr<RawConnection> db_;
};

// The obstacles are removed one at a time, so each refusal text belongs to one cause: not
// replaced, then mounted, then sole proof of verified files.
TEST_F(VandrelCoreForgetVolumesTest, OneVolumeIsForgottenOnlyWhenReplacedUnpluggedAndNotTheOnlyProof) {
    replaced("OLD");
    indexed("OLD", "a.mov", 100, kForgetHashA);
    // Has no hash and no cloud match, and does not hold up the single forget; the batch test
    // defers a disk for such a file.
    indexed("OLD", "gone.mov", 30, std::nullopt);
    // Three cloud files share one archive file, so the refusal below says 3: it counts cloud
    // files, not archive rows.
    for (const char* id : {"f1", "f2", "f3"}) verifiedMatch(id, "OLD", "a.mov");
    seedVolume(*db_, "OTHER", std::nullopt);
    auto core = makeCore();

    const auto refusal = [&](const std::string& uuid) -> std::string {
        try {
            core->forgetVolumeCatalog(uuid);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "forgotten";
    };
    EXPECT_EQ(refusal("OTHER"), "Этот диск не был заменён — его каталог нельзя забыть.");
    volumes_.add({"OLD", media_ / "OLD", "", "ext4", false, std::nullopt, {}});
    EXPECT_EQ(refusal("OLD"), "Диск подключён — отключите его, чтобы забыть его каталог.");
    volumes_.unplug("OLD");
    EXPECT_EQ(refusal("OLD"), "Не удалось прочитать локальный архив: 3 файлов подтверждены только этим диском");
    // A refused forget leaves both catalog rows in place.
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE volume_uuid='OLD';"), "2");

    for (const char* id : {"f1", "f2", "f3"}) verifiedMatch(id, "NEW", "a.mov");
    // Files and bytes removed: a.mov with 100 and gone.mov with 30 give {2, 130}. The audit entry
    // checked below carries the same numbers.
    EXPECT_EQ(core->forgetVolumeCatalog("OLD"), (std::pair<std::int64_t, std::int64_t>{2, 130}));
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE volume_uuid='OLD';"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM local_cloud_matches WHERE volume_uuid='OLD';"), "0");
    // The proof scan outlives the catalog because the kept replacement row still refers to it by
    // id.
    EXPECT_EQ(rows("SELECT id FROM local_archive_scans WHERE volume_uuid='OLD';"), (Rows{row({"proof:OLD"})}));
    EXPECT_EQ(rows("SELECT id,state FROM archive_volume_replacements;"), (Rows{row({"r:OLD", "completed"})}));
    EXPECT_EQ(rows("SELECT last_scan_id,last_scan_completed_at FROM archive_volumes WHERE volume_uuid='OLD';"),
              (Rows{row({"NULL", "NULL"})}));
    EXPECT_EQ(rows("SELECT json_extract(details_json,'$.files'),json_extract(details_json,'$.bytes') FROM audit_log "
                   "WHERE event_type='archive_volume_contents_forgotten';"),
              (Rows{row({"2", "130"})}));
}

TEST_F(VandrelCoreForgetVolumesTest, TheBatchSkipsDefersAndForgets) {
    replaced("R1-EMPTY");
    replaced("R2-UNHASHED");
    indexed("R2-UNHASHED", "a.mov", 100, kForgetHashA);
    // Without a hash the file cannot be matched to a copy, so it counts as not found elsewhere and
    // defers the whole disk, even though a.mov is on NEW.
    indexed("R2-UNHASHED", "raw.bin", 40, std::nullopt);
    replaced("R3-MOUNTED");
    indexed("R3-MOUNTED", "a.mov", 100, kForgetHashA);
    volumes_.add({"R3-MOUNTED", media_ / "R3", "", "ext4", false, std::nullopt, {}});
    replaced("R4-SAFE");
    indexed("R4-SAFE", "a.mov", 100, kForgetHashA);
    indexed("R4-SAFE", "b.mov", 100, kForgetHashB);
    // A copy on NEW that is not present any more does not count as found elsewhere.
    replaced("R5-ABSENT");
    indexed("R5-ABSENT", "c.mov", 7, std::string(64, 'c'));
    seedArchiveFile(*db_, "NEW", "/media/u/NEW/Video", "P/c.mov", 7, 1.0, std::string(64, 'c'), false);
    auto core = makeCore();

    // The result equals the file count in R4-SAFE's event. It is not the number of deferrals: the
    // second run repeats both of those and returns 0.
    EXPECT_EQ(core->forgetReplacedVolumes(), 2);
    // R1-EMPTY and R3-MOUNTED leave no event at all; a deferral is recorded just for the two disks
    // with files not found elsewhere.
    EXPECT_EQ(forgetEvents(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"replaced_volume_forget_deferred", "volume=R2-UNHASHED notFoundElsewhere=1 bytes=40"},
                  {"replaced_volume_forgotten", "volume=R4-SAFE files=2 bytes=200"},
                  {"replaced_volume_forget_deferred", "volume=R5-ABSENT notFoundElsewhere=1 bytes=7"}}));
    // NEW shows 3 because the absent c.mov row is still counted beside a.mov and b.mov. R4-SAFE
    // has no rows left, and the deferred and mounted disks keep all of theirs.
    EXPECT_EQ(rows("SELECT volume_uuid,count(*) FROM local_archive_files GROUP BY volume_uuid ORDER BY 1;"),
              (Rows{row({"NEW", "3"}), row({"R2-UNHASHED", "2"}), row({"R3-MOUNTED", "1"}), row({"R5-ABSENT", "1"})}));

    // Forgotten once: a second run skips it and records only the deferrals again.
    EXPECT_EQ(core->forgetReplacedVolumes(), 0);
    // Three events from the first run plus the two repeated deferrals.
    EXPECT_EQ(forgetEvents().size(), 5u);
}

// A not-found-elsewhere count that cannot be read proves nothing: the volume is neither
// forgotten nor reported.
TEST_F(VandrelCoreForgetVolumesTest, AnUnreadableCountForgetsNothing) {
    replaced("R4-SAFE");
    indexed("R4-SAFE", "a.mov", 100, kForgetHashA);
    // Dropping the index makes the count fail while the rows stay intact. The disk would otherwise
    // qualify, since NEW holds a present copy of a.mov, so the failed count alone keeps it.
    db_->exec("DROP INDEX local_archive_files_hash_any;");
    auto core = makeCore();

    EXPECT_EQ(core->forgetReplacedVolumes(), 0);
    EXPECT_TRUE(forgetEvents().empty());
    EXPECT_EQ(value("SELECT count(*) FROM local_archive_files WHERE volume_uuid='R4-SAFE';"), "1");
}

}  // namespace
}  // namespace vandrel::test
