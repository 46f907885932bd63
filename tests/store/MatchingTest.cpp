// Matching disk files to cloud files: the name lookup, what counts as proof, adoption of
// files already on the destination, job-state refresh, restoring verified state from the
// index, and the candidate lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveIndexFixture.h"

namespace vandrel {
namespace {

using test::kHashA;
using test::kHashB;
using test::row;
using test::Rows;
using test::scannedFile;

constexpr const char* kVolume = "VOL-1";
constexpr const char* kRoot = "/media/u/VOL-1/Video";

class MatchingTest : public test::ArchiveIndexTest {
protected:
    std::string disk(const std::string& relative) const { return std::string(kRoot) + "/" + relative; }

    // A job of the video track on VOL-1 with the given files (size 100, hash kHashA).
    void seedJobOnVolume(const std::string& jobID, const std::vector<std::string>& fileIDs,
                         const std::string& state = "queued", const std::string& volume = kVolume) {
        std::vector<test::SeedFile> files;
        for (const auto& id : fileIDs) files.push_back({.id = id});
        test::seedQueueJob(*db_, {.id = jobID, .projectID = "proj-" + jobID, .state = state,
                                  .volumeSnapshot = volume, .rootSnapshot = std::string(kRoot)},
                           files);
    }
    Rows fileStates(const std::string& where = "1") {
        return rows("SELECT id,verification_state,local_status,COALESCE(duplicate_of_path,'-') FROM files WHERE " +
                    where + " ORDER BY id;");
    }
};

TEST_F(MatchingTest, NameLookupIgnoresCaseAndPutsTheExpectedPathFirst) {
    fullScan(kVolume, "local-scan:1", kRoot,
             {scannedFile(kRoot, "0/CLIP.mov"), scannedFile(kRoot, "A/clip.MOV"), scannedFile(kRoot, "B/Clip.mov"),
              scannedFile(kRoot, "C/clip.mov"), scannedFile(kRoot, "D/clip.mov", 200), scannedFile(kRoot, "E/clip.mov")});
    hashFile(kVolume, disk("B/Clip.mov"), kHashA);
    hashFile(kVolume, disk("C/clip.mov"), kHashB);
    db_->exec("UPDATE local_archive_files SET hash_size=99 WHERE relative_path='C/clip.mov';");
    db_->exec("UPDATE local_archive_files SET present=0 WHERE relative_path='E/clip.mov';");

    const auto found = store_->findLocalFilesByNameAndSize(kVolume, "clip.mov", 100, disk("C/clip.mov"));
    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (const auto& candidate : found) got.emplace_back(candidate.absolutePath, candidate.cachedHash);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                       {disk("C/clip.mov"), std::nullopt},  // its hash is for another size
                       {disk("0/CLIP.mov"), std::nullopt},
                       {disk("A/clip.MOV"), std::nullopt},
                       {disk("B/Clip.mov"), kHashA}}));
    EXPECT_EQ(store_->findLocalFilesBySize(kVolume, 200).size(), 1u);
}

// Proof is the cloud file's current hash and size on a present disk file of the volume.
TEST_F(MatchingTest, AdoptionTakesOnlyProvingMatchesOnTheDestinationVolume) {
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, kVolume, kRoot));
    fullScan(kVolume, "local-scan:1", kRoot,
             {scannedFile(kRoot, "d1.mov"), scannedFile(kRoot, "d2.mov"), scannedFile(kRoot, "d3.mov"),
              scannedFile(kRoot, "d4.mov"), scannedFile(kRoot, "d6a.mov"), scannedFile(kRoot, "d6b.mov")});
    fullScan("VOL-2", "local-scan:2", "/media/u/VOL-2/Video", {scannedFile("/media/u/VOL-2/Video", "d5.mov")});
    db_->exec("UPDATE local_archive_files SET present=0 WHERE file_name='d4.mov';");
    seedJobOnVolume("job", {"f1", "f2", "f3", "f4", "f5", "f6", "f7"});
    seedMatch("f1", kVolume, disk("d1.mov"), kHashA, 100);
    seedMatch("f2", kVolume, disk("d2.mov"), kHashB, 100);  // an older revision of the cloud file
    seedMatch("f3", kVolume, disk("d3.mov"), kHashA, 99);
    seedMatch("f4", kVolume, disk("d4.mov"), kHashA, 100);  // the disk file is gone
    seedMatch("f5", "VOL-2", "/media/u/VOL-2/Video/d5.mov", kHashA, 100);
    // A stale match sorts first and is newer; the copy recorded is the proving one.
    seedMatch("f6", kVolume, disk("d6a.mov"), kHashB, 100, "expected_path", "2026-06-01 00:00:00");
    seedMatch("f6", kVolume, disk("d6b.mov"), kHashA, 100);

    EXPECT_EQ(store_->adoptFilesAlreadyOnDestination(MediaTrack::video), 2);
    EXPECT_EQ(fileStates(), (Rows{row({"f1", "verified", "existing_local_content_hash_verified", disk("d1.mov").c_str()}),
                                  row({"f2", "discovered", "needs_download", "-"}),
                                  row({"f3", "discovered", "needs_download", "-"}),
                                  row({"f4", "discovered", "needs_download", "-"}),
                                  row({"f5", "discovered", "needs_download", "-"}),
                                  row({"f6", "verified", "existing_local_content_hash_verified", disk("d6b.mov").c_str()}),
                                  row({"f7", "discovered", "needs_download", "-"})}));
    EXPECT_EQ(rows("SELECT verified_rev,local_hash,local_size,local_mtime FROM files WHERE id='f1';"),
              (Rows{row({"rev1", kHashA.c_str(), "100", "NULL"})}));
    EXPECT_EQ(rows("SELECT entity_id,json_extract(details_json,'$.files'),json_extract(details_json,'$.volumeUUID') "
                   "FROM audit_log WHERE event_type='files_already_on_destination_verified';"),
              (Rows{row({"destination:video", "2", kVolume})}));
    EXPECT_EQ(rows("SELECT state,recovery_decision,expected_remaining_bytes FROM jobs;"),
              (Rows{row({"queued", "local_archive_content_hash_reconciliation", "500"})}));
}

TEST_F(MatchingTest, AdoptionWithoutDestinationOrWithoutProofWritesNothing) {
    seedJobOnVolume("job", {"f1"});
    EXPECT_EQ(store_->adoptFilesAlreadyOnDestination(MediaTrack::photo), 0);  // profile without identity
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, kVolume, kRoot));
    const auto audits = value("SELECT count(*) FROM audit_log;");
    EXPECT_EQ(store_->adoptFilesAlreadyOnDestination(MediaTrack::video), 0);
    EXPECT_EQ(value("SELECT count(*) FROM audit_log;"), audits);
    EXPECT_EQ(rows("SELECT state,updated_at,recovery_decision FROM jobs;"),
              (Rows{row({"queued", "2026-01-01 00:00:00", "NULL"})}));
}

TEST_F(MatchingTest, AdoptionFinishesAJobAndRecordsItsLocationOnce) {
    store_->saveDestinationProfile(test::testProfile(MediaTrack::video, kVolume, kRoot));
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "d1.mov")});
    seedJobOnVolume("job", {"f1"});
    seedMatch("f1", kVolume, disk("d1.mov"), kHashA, 100);
    EXPECT_EQ(store_->adoptFilesAlreadyOnDestination(MediaTrack::video), 1);
    EXPECT_EQ(rows("SELECT state,completed_at IS NOT NULL,expected_remaining_bytes FROM jobs;"),
              (Rows{row({"verified", "1", "0"})}));
    const std::string locations =
        "SELECT job_id,volume_uuid,destination_root,selected_files,verified_files,verified_bytes "
        "FROM archived_project_locations;";
    EXPECT_EQ(rows(locations), (Rows{row({"job", kVolume, kRoot, "1", "1", "100"})}));
    // A later refresh keeps the first row's counts.
    db_->exec("UPDATE archived_project_locations SET verified_files=7;");
    store_->refreshJobsAfterReconciliation(kVolume);
    EXPECT_EQ(rows(locations), (Rows{row({"job", kVolume, kRoot, "1", "7", "100"})}));
}

TEST_F(MatchingTest, JobRefreshFollowsTheFilesOfTheVolume) {
    seedJobOnVolume("a-reopened", {"a1", "a2"}, "verified");
    seedJobOnVolume("b-skipped", {"b1"}, "skipped_for_now");
    seedJobOnVolume("c-downloading", {"c1", "c2"}, "downloading");
    seedJobOnVolume("d-failed", {"d1"}, "failed_needs_attention");
    seedJobOnVolume("e-other-disk", {"e1"}, "verified", "VOL-2");
    db_->exec("UPDATE files SET verification_state='verified' WHERE id IN('a1','c1','d1','e1');"
              "UPDATE jobs SET completed_at='2026-01-01 00:00:00',recovery_decision='old';"
              "UPDATE jobs SET recovery_decision='skipped_for_now_by_manager' WHERE id='b-skipped';"
              "UPDATE jobs SET current_file_id='c1',current_chunk=3 WHERE id='c-downloading';");
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->refreshJobStatesForVolume(tx, kVolume); });
    EXPECT_EQ(rows("SELECT id,state,COALESCE(current_file_id,'-'),COALESCE(current_chunk,'-'),"
                   "completed_at IS NULL,recovery_decision,expected_remaining_bytes FROM jobs ORDER BY id;"),
              (Rows{row({"a-reopened", "queued", "-", "-", "1", "local_archive_content_hash_reconciliation", "100"}),
                    row({"b-skipped", "skipped_for_now", "-", "-", "1", "skipped_for_now_by_manager", "100"}),
                    row({"c-downloading", "queued", "-", "-", "1", "local_archive_content_hash_reconciliation", "100"}),
                    row({"d-failed", "verified", "-", "-", "0", "old", "0"}),
                    row({"e-other-disk", "verified", "-", "-", "0", "old", "NULL"})}));
}

// A scan's periodic repair refreshes only the jobs holding the files it matched: each of
// those ends as the whole-volume refresh leaves it, every other job and place is untouched.
TEST_F(MatchingTest, RefreshOfMatchedFilesTouchesOnlyTheirJobs) {
    seedJobOnVolume("a-reopened", {"a1", "a2"}, "verified");
    seedJobOnVolume("c-downloading", {"c1", "c2"}, "downloading");
    seedJobOnVolume("d-done", {"d1"});
    seedJobOnVolume("e-done", {"e1"});
    db_->exec("UPDATE files SET verification_state='verified' WHERE id IN('a1','c1','d1','e1');"
              "UPDATE jobs SET recovery_decision='old';"
              "UPDATE jobs SET current_file_id='c1',current_chunk=3 WHERE id='c-downloading';");
    const std::string jobs = "SELECT id,state,COALESCE(current_file_id,'-'),completed_at IS NULL,recovery_decision,"
                             "expected_remaining_bytes,updated_at='2026-01-01 00:00:00' FROM jobs ORDER BY id;";
    const std::string places = "SELECT job_id,verified_files FROM archived_project_locations ORDER BY job_id;";
    const Rows before = rows(jobs);
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->refreshJobStatesOfFiles(tx, kVolume, {"a1", "d1", "no-such-file", "it's \"quoted\""});
        store_->refreshJobStatesOfFiles(tx, kVolume, {});
    });
    const Rows partial = rows(jobs);
    EXPECT_EQ(rows(places), (Rows{row({"d-done", "1"})}));
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->refreshJobStatesForVolume(tx, kVolume); });
    const Rows whole = rows(jobs);
    ASSERT_EQ(partial.size(), 4u);
    for (const std::size_t i : {0u, 2u}) EXPECT_EQ(partial[i], whole[i]) << i;  // a-reopened, d-done
    for (const std::size_t i : {1u, 3u}) EXPECT_EQ(partial[i], before[i]) << i;  // c-downloading, e-done
    EXPECT_NE(whole[1], before[1]);
    EXPECT_NE(whole[3], before[3]);
    EXPECT_EQ(rows(places), (Rows{row({"d-done", "1"}), row({"e-done", "1"})}));
}

TEST_F(MatchingTest, RestorationSkipsReplacedDisksAndActiveCurrentFiles) {
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "r1.mov", 100, 42.5), scannedFile(kRoot, "r4.mov")});
    fullScan("VOL-OLD", "local-scan:old", "/media/u/VOL-OLD/Video", {scannedFile("/media/u/VOL-OLD/Video", "r2.mov")});
    db_->exec("INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,new_root,"
              "verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) VALUES('rep','video','VOL-OLD','VOL-1',"
              "'/o','/n','local-scan:1',0,0,'completed',datetime('now'));");
    seedJobOnVolume("done", {"r1", "r4"}, "queued");
    seedJobOnVolume("busy", {"r2", "r3"}, "downloading");
    db_->exec("UPDATE jobs SET current_file_id='r3' WHERE id='busy';");
    seedMatch("r1", kVolume, disk("r1.mov"), kHashA, 100, "expected_path");
    seedMatch("r2", "VOL-OLD", "/media/u/VOL-OLD/Video/r2.mov", kHashA, 100);
    seedMatch("r3", kVolume, disk("r4.mov"), kHashA, 100);
    seedMatch("r4", kVolume, disk("r4.mov"), kHashA, 100, "same_volume_content_hash");

    std::int64_t restored = 0;
    store_->inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { restored = store_->restoreVerifiedStateFromArchiveIndex(tx, MediaTrack::video); });
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(fileStates(), (Rows{row({"r1", "verified", "already_present_verified", disk("r1.mov").c_str()}),
                                  row({"r2", "discovered", "needs_download", "-"}),
                                  row({"r3", "discovered", "needs_download", "-"}),
                                  row({"r4", "verified", "already_present_elsewhere_verified", disk("r4.mov").c_str()})}));
    EXPECT_EQ(value("SELECT local_mtime FROM files WHERE id='r1';"), "42.5");
    EXPECT_EQ(rows("SELECT id,state,recovery_decision FROM jobs ORDER BY id;"),
              (Rows{row({"busy", "downloading", "NULL"}), row({"done", "verified", "catalog_verified_state_restored"})}));
    EXPECT_EQ(rows("SELECT job_id,volume_uuid,destination_root,selected_files,verified_files,verified_bytes "
                   "FROM archived_project_locations;"),
              (Rows{row({"done", kVolume, kRoot, "2", "2", "200"})}));
    EXPECT_EQ(value("SELECT json_extract(details_json,'$.restoredFiles') FROM audit_log "
                    "WHERE event_type='catalog_verified_state_restored';"),
              "2");
}

TEST_F(MatchingTest, PreflightRecordsTheMatchWithoutVerifying) {
    fullScan(kVolume, "local-scan:1", kRoot, {scannedFile(kRoot, "x.mov")});
    seedJobOnVolume("job", {"f1"});
    const auto candidates = store_->loadReconciliationCandidatesPage(std::string(kVolume), std::nullopt, std::nullopt, 10);
    ASSERT_EQ(candidates.size(), 1u);
    const auto disks = store_->findLocalFilesByNameAndSize(kVolume, "x.mov", 100, disk("x.mov"));
    ASSERT_EQ(disks.size(), 1u);
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_->markLocalFileVerifiedAnyPath(tx, false, candidates[0], disks[0], kHashA, "already_present_verified",
                                             "expected_path");
    });
    EXPECT_EQ(fileStates(), (Rows{row({"f1", "discovered", "needs_download", "-"})}));
    EXPECT_EQ(rows("SELECT cloud_file_id,local_path,size,match_kind FROM local_cloud_matches;"),
              (Rows{row({"f1", disk("x.mov").c_str(), "100", "expected_path"})}));
    EXPECT_EQ(rows("SELECT json_extract(details_json,'$.replacementPreflight'),"
                   "json_extract(details_json,'$.downloadSkipped') FROM audit_log "
                   "WHERE event_type='existing_local_file_verified_any_path';"),
              (Rows{row({"1", "0"})}));
}

TEST_F(MatchingTest, CandidatesComeInQueueOrderAndInPages) {
    seedJobOnVolume("j-waiting", {"w1"}, "queued");
    seedJobOnVolume("j-active", {"a1"}, "downloading");
    db_->exec("UPDATE jobs SET priority=5 WHERE id='j-waiting';");
    test::seedFile(*db_, {.id = "loose", .projectID = "proj-j-active", .displayPath = "/proj/loose.mov"});
    const auto ordered = store_->loadReconciliationCandidatesByQueueOrder(std::nullopt, std::string("/root"), 0);
    ASSERT_EQ(ordered.size(), 1u);
    EXPECT_EQ(ordered[0].fileID, "a1");
    std::vector<std::string> ids;
    for (const auto& c : store_->loadReconciliationCandidatesByQueueOrder(std::nullopt, std::nullopt, 100)) {
        ids.push_back(c.fileID + "@" + c.destinationPath);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a1@" + std::string(kRoot), "w1@" + std::string(kRoot), "loose@"}));
    EXPECT_EQ(store_->countReconciliationCandidates(std::nullopt), 3);
    EXPECT_EQ(store_->countReconciliationCandidates(std::string(kVolume)), 2);
    const auto page = store_->loadReconciliationCandidatesPage(std::nullopt, std::nullopt, std::string("a1"), 0);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].fileID, "loose");
}

}  // namespace
}  // namespace vandrel
