// The quick check of pending files over a real database and real files: which copies count,
// progress, cancellation, and both forms.
#include <stop_token>

#include "DiskScanTestSupport.h"

namespace vandrel::test {
namespace {

// Runs the quick check of pending files on a seeded database and disk folder, then compares the
// returned counts, the progress reports and the rows left behind. A test first adds jobs and
// indexes disk files, then calls check(), which builds a catalog service, stores each progress
// report and passes it to an optional hook. The hook must be set before the call; the cancellation
// test uses it to stop the run from inside. The summaries read as examined, matched and unmatched
// files.
class QuickCheckTest : public DiskScanTest {
protected:
    LocalArchiveQuickCheckSummary check(const CancelToken& cancel = {}) {
        LocalArchiveCatalogService catalog = service();
        return catalog.quickCheckPendingFiles(
            identity_, mount_,
            [&](const LocalArchiveQuickCheckProgress& p) {
                progress_.push_back(p);
                if (onProgress_) onProgress_(p);
            },
            cancel);
    }
    // Sorted by id, so a test can compare the result with a list it built in the same order.
    std::vector<std::string> verified() const {
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT id FROM files WHERE verification_state='verified' ORDER BY id;"))
            out.push_back(*r[0]);
        return out;
    }

    std::vector<LocalArchiveQuickCheckProgress> progress_;
    std::function<void(const LocalArchiveQuickCheckProgress&)> onProgress_;
};

TEST_F(QuickCheckTest, NothingPendingStillRefreshesTheJobs) {
    addJob("job:done", "p", {{"f1", "one"}});
    // Only the file row is changed here. The job's state is left alone, so the "verified" expected
    // below has to come from the check itself, even with no file to examine.
    db_->exec("UPDATE files SET verification_state='verified';");
    EXPECT_EQ(check(), (LocalArchiveQuickCheckSummary{0, 0, 0}));
    EXPECT_TRUE(progress_.empty());
    EXPECT_EQ(*value("SELECT state FROM jobs;"), "verified");
}

// Which disk copies prove a pending file without reading it.
TEST_F(QuickCheckTest, OnlyAValidStoredHashOfAnUnchangedFileCounts) {
    struct Case {
        const char* name;
        bool hashed;
        double shift;  // seconds the file's time moves after indexing
        bool removed;
        bool found;
    } cases[] = {
        {"a-unchanged", true, 0, false, true},
        {"b-0.0009-later", true, 0.0009, false, true},
        {"c-0.0009-earlier", true, -0.0009, false, true},
        {"d-0.0012-later", true, 0.0012, false, false},
        {"e-0.002-later", true, 0.002, false, false},
        {"f-no-hash", false, 0, false, false},
        {"g-removed", true, 0, true, false},
    };
    std::vector<CloudFileSeed> cloud;
    for (const Case& c : cases) cloud.push_back({c.name, std::string("content of ") + c.name});
    addJob("job:p", "p", cloud);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // The copies lie under "moved", away from where the job expects them, so a match can only
        // come from the stored hash.
        const fs::path path = mount_ / "moved" / c.name;
        indexDiskFile(path, std::string("content of ") + c.name, c.hashed);
        // The shift comes after indexing, so the index row keeps the old time. The cases place the
        // limit between 0.9 ms, still accepted, and 1.2 ms, refused.
        if (c.shift != 0) shiftModificationTime(path, c.shift);
        if (c.removed) fs::remove(path);
        if (c.found) expected.push_back(c.name);
    }
    // Taken after the seeding, so that anything read while preparing the files is not charged to
    // the check.
    const double meter = static_cast<double>(HashReadMeter::shared().snapshot().total);
    // Seven examined: a, b and c match, and d to g stay pending.
    EXPECT_EQ(check(), (LocalArchiveQuickCheckSummary{7, 3, 4}));
    EXPECT_EQ(verified(), expected);
    EXPECT_EQ(static_cast<double>(HashReadMeter::shared().snapshot().total), meter);  // nothing was read
    EXPECT_EQ(*value("SELECT count(*) FROM files WHERE local_status='already_present_elsewhere_verified';"), "3");
    // The index rows of the copies passed over are left as they were.
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE present=1;"), "7");
}

TEST_F(QuickCheckTest, ProgressEvery50AndAtTheTotal) {
    std::vector<CloudFileSeed> cloud;
    // The ids run from f100 to f219 with equal width, so their text order is also their numeric
    // order.
    for (int i = 0; i < 120; ++i) cloud.push_back({"f" + std::to_string(100 + i), "same content"});
    addJob("job:p", "p", cloud);
    indexDiskFile(mount_ / "one-copy", "same content");
    const LocalArchiveQuickCheckSummary summary = check();
    EXPECT_EQ(summary, (LocalArchiveQuickCheckSummary{120, 120, 0}));  // one disk file proves them all
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    for (const auto& p : progress_) {
        seen.emplace_back(p.examinedFiles, p.matchedFiles);
        EXPECT_EQ(p.totalFiles, 120);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{{50, 50}, {100, 100}, {120, 120}}));
    // The first report comes at the 50th file, i = 49, hence f149.
    EXPECT_EQ(progress_[0].currentPath, "/p/f149");
    EXPECT_EQ(*value("SELECT state FROM jobs;"), "verified");
}

TEST_F(QuickCheckTest, CancellationKeepsTheMatchesAndLeavesTheJobs) {
    std::vector<CloudFileSeed> cloud;
    for (int i = 0; i < 120; ++i) cloud.push_back({"f" + std::to_string(100 + i), "same content"});
    addJob("job:p", "p", cloud);
    indexDiskFile(mount_ / "one-copy", "same content");
    std::stop_source source;
    // The stop is requested inside the first report, when 50 files have been examined and matched.
    onProgress_ = [&](const LocalArchiveQuickCheckProgress&) { source.request_stop(); };
    EXPECT_THROW(check(source.get_token()), CancelledError);
    EXPECT_EQ(verified().size(), 50u);
    // Matches made before the stop are kept, but the job refresh is not reached, so the job keeps
    // its seeded state.
    EXPECT_EQ(*value("SELECT state FROM jobs;"), "queued");
}

TEST_F(QuickCheckTest, CommandLineFormWritesTheSameRows) {
    addJob("job:p", "p", {{"f1", "one"}, {"f2", "two"}});
    indexDiskFile(expectedPath("f1"), "one");
    indexDiskFile(mount_ / "elsewhere", "two");
    LocalArchiveCatalogService catalog = service();
    // No mount, progress callback or token is passed, yet both kinds of match must still be found.
    EXPECT_EQ(catalog.quickCheckPendingFiles(identity_, std::nullopt), (LocalArchiveQuickCheckSummary{2, 2, 0}));
    const Rows matches = rows("SELECT cloud_file_id,match_kind FROM local_cloud_matches ORDER BY cloud_file_id;");
    EXPECT_EQ(matches, (Rows{row({"f1", "expected_path"}), row({"f2", "same_volume_content_hash"})}))
        << describe(matches);
}

TEST_F(QuickCheckTest, TheRootIsCheckedFirst) {
    addJob("job:p", "p", {{"f1", "one"}});
    // The identity now names another volume than the mounted one, so the call has to fail before
    // it writes an audit row.
    identity_.volumeUUID = "VOL-X";
    LocalArchiveCatalogService catalog = service();
    EXPECT_THROW(catalog.quickCheckPendingFiles(identity_, mount_), LocalArchiveCatalogError);
    EXPECT_EQ(*value("SELECT count(*) FROM audit_log;"), "0");
}

}  // namespace
}  // namespace vandrel::test
