// The light revalidation and the reverification of one file over a real database, real
// files and simulated mounted volumes.
#include <cstdio>

#include "DiskScanTestSupport.h"

namespace vandrel::test {
namespace {

// Seeds files as already verified, alters them on disk, then checks what a revalidation makes of
// each: kept, reset, proved by another copy, or withheld. addVerifiedJob() writes the rows and
// files together, so the recorded size, time and hash agree until a test changes one of them. The
// changes must therefore come after seeding and before revalidate(). Results are read from the
// summary, the file and job rows, the audit log, and the shared read meter, which shows how many
// bytes were hashed.
struct VerifiedSeed {
    std::string id;
    std::string content;
    std::string path;  // where it was verified
    bool onDisk = true;
};

class RevalidationTest : public DiskScanTest {
protected:
    // A verified job on `volume` whose files were verified at their paths (recorded as the
    // duplicate path, with the file's time when it is on the disk).
    void addVerifiedJob(const std::string& jobID, const std::vector<VerifiedSeed>& files,
                        const std::string& volume = kScanVolume) {
        // One transaction covers the whole seeding, so a job with hundreds of files is committed
        // once.
        db_->exec("BEGIN;");
        std::vector<SeedFile> seeds;
        for (const VerifiedSeed& f : files) {
            seeds.push_back({.id = f.id, .size = static_cast<long long>(f.content.size()),
                             .verificationState = "verified", .duplicateOfPath = f.path});
        }
        seedQueueJob(*db_, {.id = jobID, .projectID = "p-" + jobID, .state = "verified", .volumeSnapshot = volume,
                            .rootSnapshot = root_.string()},
                     seeds);
        for (const VerifiedSeed& f : files) {
            // Stays empty for a file that is not on the disk, which leaves its recorded time NULL.
            std::optional<double> mtime;
            if (f.onDisk) {
                writeFile(f.path, f.content);
                // Read back from the disk after writing, so the recorded time is exactly what the
                // revalidation will see if nobody touches the file.
                mtime = platform::FileAttributeReader::system().attributesOfItem(f.path).modificationTime;
            }
            // The content hash is that of the seeded content, so a later edit no longer agrees
            // with it. The local hash is set to 'h' so that states() can show whether it was kept,
            // cleared or replaced.
            Statement update(db_->handle(), "UPDATE files SET content_hash=?2,local_mtime=?3,local_hash='h' WHERE id=?1;");
            update.bindText(1, f.id).bindText(2, inMemoryContentHash(f.content)).bindDouble(3, mtime);
            update.run();
        }
        db_->exec("COMMIT;");
    }
    LocalArchiveRevalidationSummary revalidate(bool withRoot = true) {
        LocalArchiveCatalogService catalog = service();
        return catalog.revalidateArchivedFiles(MediaTrack::video, 500,
                                               withRoot ? std::optional<fs::path>(root_) : std::nullopt,
                                               withRoot ? std::optional<std::string>(kScanVolume) : std::nullopt,
                                               false, 200);
    }
    // Maps each id to its state and local hash, such as "verified/h" or "discovered/-". The
    // COALESCE is needed because joining text with NULL gives NULL in SQL, which would leave no
    // value to read for a reset file.
    std::map<std::string, std::string> states() const {
        std::map<std::string, std::string> out;
        for (const auto& r : rows("SELECT id,verification_state||'/'||COALESCE(local_hash,'-') FROM files;"))
            out[*r[0]] = *r[1];
        return out;
    }
    std::string p(const std::string& name) const { return (mount_ / "P" / name).string(); }
};

TEST_F(RevalidationTest, NothingVerifiedWritesNothing) {
    EXPECT_EQ(revalidate(), LocalArchiveRevalidationSummary{});
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log;"), "0");
}

// What each file's state on its disk makes of it.
TEST_F(RevalidationTest, FileOutcomes) {
    // The false entries are never written to the disk. Of these, "gone" is reset, while the
    // unfinished download "left.crdownload" keeps its state and is not counted.
    addVerifiedJob("job:a", {{"fine", "fine", p("fine")},
                             {"gone", "gone", p("gone"), false},
                             {"grown", "grown", p("grown")},
                             {"folder", "folder", p("folder")},
                             {"left.crdownload", "x", p("left.crdownload"), false},
                             {"no-time", "no-time", p("no-time")},
                             {"close", "close", p("close")},
                             {"edited", "edited", p("edited")}});
    // Six bytes where five were recorded: the size alone shows the change, so this file is not
    // read.
    writeFile(p("grown"), "grown!");
    fs::remove(p("folder"));
    // A folder now stands at the file's path. Something exists there, but it is not the file, so
    // it counts as missing.
    fs::create_directories(p("folder"));
    // With no recorded time there is nothing to compare, so even a shift of 5 seconds causes no
    // read and the file stays verified.
    db_->exec("UPDATE files SET local_mtime=NULL WHERE id='no-time';");
    shiftModificationTime(p("no-time"), 5);
    // Half a millisecond is inside the accepted window, so the file counts as unchanged without
    // being read.
    shiftModificationTime(p("close"), 0.0005);
    // The same length as before, so only the time and then the content can reveal the edit.
    writeFile(p("edited"), "EDITED");
    // Rewriting may leave a time very close to the recorded one; the extra 2 ms push it past the
    // window.
    shiftModificationTime(p("edited"), 0.002);
    // VOL-C is not mounted here. Its file cannot be judged, so it is counted as offline, not
    // missing, and keeps its state.
    addVerifiedJob("job:offline", {{"offline", "offline", "/media/u/VOL-C/P/offline", false}}, "VOL-C");
    addVerifiedJob("job:nowhere", {{"nowhere", "nowhere", p("nowhere")}}, "");

    const double meter = static_cast<double>(HashReadMeter::shared().snapshot().total);
    LocalArchiveRevalidationSummary expected;
    expected.checkedFiles = 8;  // 7 on VOL-A (the leftover not counted) and the one without a volume
    // "gone" and "folder".
    expected.missingFiles = 2;
    // "grown" by its size and "edited" by its hash.
    expected.changedFiles = 2;
    expected.offlineVolumeFiles = 1;
    EXPECT_EQ(revalidate(), expected);
    // Only "edited" was read (its time moved past the window; its size did not).
    EXPECT_EQ(static_cast<double>(HashReadMeter::shared().snapshot().total), meter + 6);
    const std::map<std::string, std::string> expectedStates = {
        {"fine", "verified/h"},          {"gone", "discovered/-"},
        {"grown", "discovered/-"}, {"folder", "discovered/-"},
        {"left.crdownload", "verified/h"},      {"no-time", "verified/h"},
        {"close", "verified/h"},                {"edited", "discovered/-"},
        {"offline", "verified/h"},              {"nowhere", "verified/h"}};
    EXPECT_EQ(states(), expectedStates);
    // Resetting some of its files puts the whole job back in the queue with the reason recorded,
    // while the offline job stays verified.
    EXPECT_EQ(*value("SELECT state||'/'||recovery_decision FROM jobs WHERE id='job:a';"),
              "queued/verified_local_file_missing");
    EXPECT_EQ(*value("SELECT state FROM jobs WHERE id='job:offline';"), "verified");
    const Rows audit = rows(
        "SELECT event_type,json_extract(details_json,'$.checkedFiles'),json_extract(details_json,'$.missingFiles'),"
        "json_extract(details_json,'$.changedFiles') FROM audit_log;");
    EXPECT_EQ(audit, (Rows{row({"local_archive_revalidation_changed", "8", "2", "2"})})) << describe(audit);
}

// A copy whose time moved but whose content is still the cloud's stays verified and gets its
// new time recorded, so the next revalidation reads metadata only.
TEST_F(RevalidationTest, ATouchedButIntactFileIsHashedOnce) {
    addVerifiedJob("job:a", {{"touched", "touched", p("touched")}});
    // Ten seconds is far outside the window, so the time alone no longer vouches for the file and
    // its content must be hashed.
    shiftModificationTime(p("touched"), 10);
    const double now = platform::FileAttributeReader::system().attributesOfItem(p("touched")).modificationTime;
    const double before = static_cast<double>(HashReadMeter::shared().snapshot().total);
    EXPECT_EQ(revalidate().checkedFiles, 1);
    // The seven bytes of "touched", read once.
    EXPECT_EQ(static_cast<double>(HashReadMeter::shared().snapshot().total), before + 7);
    char exact[40];
    // Seventeen significant digits carry a double through text unchanged, so the SQL comparison
    // below is an exact one.
    std::snprintf(exact, sizeof exact, "%.17g", now);
    EXPECT_EQ(*value(std::string("SELECT local_mtime=") + exact + " FROM files;"), "1");
    EXPECT_EQ(revalidate().checkedFiles, 1);
    EXPECT_EQ(static_cast<double>(HashReadMeter::shared().snapshot().total), before + 7);  // not read again
    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"touched", "verified/h"}}));
    // Recording a new time is not a change worth auditing: the file was verified before and still
    // is.
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log;"), "0");
}

TEST_F(RevalidationTest, AVanishedFileIsFoundAgainFromAValidStoredHash) {
    // The file is recorded as verified but is not on the disk; the only copy lies under "Other".
    addVerifiedJob("job:a", {{"clip.mov", "clip", p("clip.mov"), false}});
    indexDiskFile(mount_ / "Other" / "clip.mov", "clip");
    // Zero because the other copy proves the file during the same run, before it would be counted
    // as missing.
    EXPECT_EQ(revalidate().missingFiles, 0);
    const Rows file = rows("SELECT verification_state,local_status,duplicate_of_path,local_hash FROM files;");
    // The row now points to the other copy, and the seeded 'h' has given way to the real content
    // hash.
    EXPECT_EQ(file, (Rows{row({"verified", "already_present_verified", (mount_ / "Other" / "clip.mov").c_str(),
                               inMemoryContentHash("clip").c_str()})}))
        << describe(file);
    EXPECT_EQ(*value("SELECT json_extract(details_json,'$.reason') FROM audit_log "
                     "WHERE event_type='existing_local_file_verified';"),
              "background_revalidation_same_volume_content_hash");
}

// Another copy whose stored hash was computed before the copy was edited (same size) does
// not prove the file.
TEST_F(RevalidationTest, AStaleStoredHashNeverReverifies) {
    addVerifiedJob("job:a", {{"clip.mov", "clip", p("clip.mov"), false}});
    indexDiskFile(mount_ / "Other" / "clip.mov", "clip");
    writeFile(mount_ / "Other" / "clip.mov", "CLIP");
    // Both contents are four bytes long, so the size cannot expose the edit; the time, moved 3
    // seconds past the indexed one, does.
    shiftModificationTime(mount_ / "Other" / "clip.mov", 3);
    EXPECT_EQ(revalidate().missingFiles, 1);
    EXPECT_EQ(states(), (std::map<std::string, std::string>{{"clip.mov", "discovered/-"}}));
}

TEST_F(RevalidationTest, TheKnownPlaceNeverProvesItself) {
    addVerifiedJob("job:a", {{"clip.mov", "clip", p("clip.mov")}});
    // The known place is given a valid stored hash, so a refusal cannot be blamed on a missing
    // index row.
    indexDiskFile(p("clip.mov"), "clip");
    LocalVerificationReference reference;
    reference.fileID = "clip.mov";
    reference.absolutePath = p("clip.mov");
    reference.expectedSize = 4;
    reference.expectedHash = inMemoryContentHash("clip");
    reference.expectedRev = "rev1";
    reference.volumeUUID = kScanVolume;
    LocalArchiveCatalogService catalog = service();
    // Refused even though reading is allowed: the place that is being questioned does not count as
    // a copy of itself.
    EXPECT_FALSE(catalog.reverifyArchivedFile(reference, true));
    indexDiskFile(mount_ / "Other" / "clip.mov", "clip", false);  // no stored hash: read only when allowed
    // The other copy has no stored hash and reading is not allowed, so nothing can prove the file.
    // The next call differs only in the flag and succeeds.
    EXPECT_FALSE(catalog.reverifyArchivedFile(reference, false));
    EXPECT_TRUE(catalog.reverifyArchivedFile(reference, true));
    EXPECT_EQ(*value("SELECT duplicate_of_path FROM files;"), (mount_ / "Other" / "clip.mov").string());
}

// Many problems on one volume look like a wrong disk: withheld and audited, never reset; the
// other volume's problems are reset.
TEST_F(RevalidationTest, AVolumeThatLooksWrongIsWithheld) {
    // A second mounted volume in the same temporary folder, so that one run covers a volume to
    // withhold and one to reset.
    const fs::path mountB = fs::weakly_canonical(dir_.path()) / "ARCHIVE02";
    volumes_.add({kOtherScanVolume, mountB, "", "ext4", false, std::nullopt, {}});
    std::vector<VerifiedSeed> a;
    for (int i = 0; i < 300; ++i) {
        const std::string id = "a" + std::to_string(1000 + i);
        // The first 250 of 300 are missing: enough problems, and more than half of the volume.
        a.push_back({id, "x", (mount_ / "P" / id).string(), i >= 250});
    }
    std::vector<VerifiedSeed> b;
    for (int i = 0; i < 160; ++i) {
        const std::string id = "b" + std::to_string(1000 + i);
        // The first 150 of 160 are missing. The share is higher than on the other volume, but the
        // number is too small to withhold.
        b.push_back({id, "x", (mountB / "P" / id).string(), i >= 150});
    }
    addVerifiedJob("job:a", a);
    addVerifiedJob("job:b", b, kOtherScanVolume);

    LocalArchiveRevalidationSummary expected;
    // 300 on the first volume and 160 on the second.
    expected.checkedFiles = 460;
    // Only the second volume's files. Withheld ones are counted apart and do not appear here as
    // missing.
    expected.missingFiles = 150;
    expected.withheldFiles = 250;
    expected.withheldVolumeUUIDs = {kScanVolume};
    EXPECT_EQ(revalidate(), expected);
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE verification_state='verified' AND id LIKE 'a%';"), "300");
    // The ten files that are on the disk; the other 150 were reset.
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE verification_state='verified' AND id LIKE 'b%';"), "10");
    // Ordered by rowid, so the test also fixes that the withheld event is written before the
    // changed one.
    const Rows audit = rows("SELECT event_type,COALESCE(json_extract(details_json,'$.withheldFiles'),'-'),"
                            "COALESCE(json_extract(details_json,'$.volumes'),'-') FROM audit_log ORDER BY rowid;");
    EXPECT_EQ(audit, (Rows{row({"local_archive_revalidation_withheld", "250", "VOL-A"}),
                           row({"local_archive_revalidation_changed", "-", "-"})}))
        << describe(audit);
}

TEST_F(RevalidationTest, WithholdingNeedsTheThresholdAndHalfTheVolume) {
    // Both limits are inclusive: at least 200 problems, and at least half of the files checked.
    // 200 of 400 meets both exactly, 200 of 401 falls just under half, and 199 of 199 is one
    // problem short although the whole volume is gone.
    struct Case {
        int checked;
        int problems;
        bool withheld;
    } cases[] = {{300, 250, true}, {400, 200, true}, {401, 200, false}, {160, 150, false}, {199, 199, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.problems) + " of " + std::to_string(c.checked));
        db_->exec("DELETE FROM job_files; DELETE FROM jobs; DELETE FROM files; DELETE FROM audit_log;");
        // Ids repeat from case to case, so files left on the disk would spoil the next one. The
        // 160-file case writes f1150 to f1159, which the case after it needs to be missing.
        fs::remove_all(mount_ / "P");
        std::vector<VerifiedSeed> seeds;
        for (int i = 0; i < c.checked; ++i) {
            const std::string id = "f" + std::to_string(1000 + i);
            seeds.push_back({id, "x", p(id), i >= c.problems});
        }
        addVerifiedJob("job:a", seeds);
        const LocalArchiveRevalidationSummary summary = revalidate();
        // The same problems land in one count or the other, never split between them.
        EXPECT_EQ(summary.withheldFiles, c.withheld ? c.problems : 0);
        EXPECT_EQ(summary.missingFiles, c.withheld ? 0 : c.problems);
        EXPECT_EQ(*value("SELECT count(*) FROM audit_log WHERE event_type='local_archive_revalidation_withheld';"),
                  c.withheld ? "1" : "0");
    }
}

}  // namespace
}  // namespace vandrel::test
