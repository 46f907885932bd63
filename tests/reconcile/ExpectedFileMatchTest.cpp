// The expected-file match of a full scan over a real database and real files: which disk
// file proves a cloud file, which kind is recorded, and which hashes are stored.
#include "DiskScanTestSupport.h"
#include "platform/FileSystemError.h"
#include "support/Unicode.h"

namespace vandrel::test {
namespace {

const std::string kScanID = "local-scan:seed-VOL-A";  // the scan row seeded with the indexed files

class ExpectedFileMatchTest : public DiskScanTest {
protected:
    void SetUp() override {
        DiskScanTest::SetUp();
        addJob("job:p", "p", {{"clip.mov", "cloud-bytes"}});
    }
    LocalFileCandidate candidate() const {
        for (const LocalFileCandidate& c :
             store_->loadReconciliationCandidatesPage(std::nullopt, std::nullopt, std::nullopt, 10))
            if (c.fileID == "clip.mov") return c;
        return {};
    }
    ExpectedFileMatchOutcome match(bool replacementPreflight = false) {
        LocalArchiveCatalogService catalog = service();
        return catalog.matchExpectedFile(candidate(), identity_, kScanID, replacementPreflight);
    }
    Rows matchRows() const {
        return rows("SELECT local_path,match_kind FROM local_cloud_matches ORDER BY local_path;");
    }
};

TEST_F(ExpectedFileMatchTest, WhichCopyProvesTheFile) {
    const fs::path expected = expectedPath("clip.mov");
    const std::string nfdDir = "I\xCC\x86";
    struct DiskCopy {
        std::string path;  // "@" stands for the expected path
        std::string content;
        bool hashed = false;
    };
    struct Case {
        const char* name;
        std::vector<DiskCopy> disk;
        std::optional<std::string> matchKind;
        std::int64_t hashedFiles;
    } cases[] = {
        {"at the expected path, stored hash", {{"@", "cloud-bytes", true}}, "expected_path", 0},
        {"at the expected path, hashed now", {{"@", "cloud-bytes"}}, "expected_path", 1},
        {"another name elsewhere", {{"Other/renamed.bin", "cloud-bytes"}}, "same_volume_content_hash", 1},
        {"ASCII case of the name", {{"Other/CLIP.MOV", "cloud-bytes"}}, "same_volume_content_hash", 1},
        {"the name with other bytes hides the renamed copy",
         {{"Other/clip.mov", "other-bytes"}, {"Other/renamed.bin", "cloud-bytes"}},
         std::nullopt,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_->exec("DELETE FROM local_cloud_matches; DELETE FROM local_archive_files; DELETE FROM audit_log;"
                  "UPDATE files SET verification_state='discovered';");
        fs::remove_all(mount_);
        for (const DiskCopy& copy : c.disk)
            indexDiskFile(copy.path == "@" ? expected : mount_ / copy.path, copy.content, copy.hashed);
        const ExpectedFileMatchOutcome outcome = match();
        EXPECT_EQ(outcome.matched, c.matchKind.has_value());
        EXPECT_EQ(outcome.hashedFiles, c.hashedFiles);
        EXPECT_EQ(outcome.matchedBytes, c.matchKind ? 11 : 0);
        EXPECT_EQ(outcome.atExpectedPath, c.matchKind == std::optional<std::string>("expected_path"));
        const Rows kinds = rows("SELECT match_kind FROM local_cloud_matches;");
        EXPECT_EQ(kinds.size(), c.matchKind ? 1u : 0u);
        if (c.matchKind && !kinds.empty()) {
            EXPECT_EQ(*kinds[0][0], *c.matchKind);
        }
    }
}

TEST_F(ExpectedFileMatchTest, AnEmptyCloudHashMatchesNothing) {
    db_->exec("UPDATE files SET content_hash='';");
    indexDiskFile(expectedPath("clip.mov"), "cloud-bytes");
    EXPECT_EQ(match(), ExpectedFileMatchOutcome{});
    EXPECT_TRUE(matchRows().empty());
}

// A stale stored hash is computed again and stored with the scan's counter, match or not.
TEST_F(ExpectedFileMatchTest, AStaleHashIsComputedAgainAndStored) {
    indexDiskFile(mount_ / "Other" / "clip.mov", "other-bytes");
    db_->exec("UPDATE local_archive_files SET hash_size=size+1;");
    const ExpectedFileMatchOutcome outcome = match();
    EXPECT_FALSE(outcome.matched);
    EXPECT_EQ(outcome.hashedFiles, 1);
    EXPECT_EQ(*value("SELECT content_hash='" + inMemoryContentHash("other-bytes") +
                     "' AND hash_size=size FROM local_archive_files;"),
              "1");
    EXPECT_EQ(*value("SELECT hashed_files FROM local_archive_scans WHERE id='" + kScanID + "';"), "1");
}

// The expected path written in decomposed form on the disk is still the expected path.
TEST_F(ExpectedFileMatchTest, CanonicallyEqualPathsAreTheExpectedPath) {
    const fs::path expected = expectedPath("clip.mov");
    db_->exec("UPDATE projects SET title='\xC3\x89t\xC3\xA9';");  // "Été", composed
    const fs::path composed = expectedPath("clip.mov");
    ASSERT_NE(composed, expected);
    const std::string decomposed = unicode::nfd(composed.string());
    ASSERT_NE(decomposed, composed.string());
    indexDiskFile(decomposed, "cloud-bytes");
    EXPECT_TRUE(match().atExpectedPath);
    EXPECT_EQ(matchRows(), (Rows{row({decomposed.c_str(), "expected_path"})}));
}

TEST_F(ExpectedFileMatchTest, AReplacementCheckKeepsTheFileRow) {
    indexDiskFile(expectedPath("clip.mov"), "cloud-bytes", true);
    EXPECT_TRUE(match(true).matched);
    EXPECT_EQ(*value("SELECT verification_state FROM files;"), "discovered");
    EXPECT_EQ(*value("SELECT json_extract(details_json,'$.replacementPreflight')||"
                     "json_extract(details_json,'$.downloadSkipped') FROM audit_log;"),
              "10");
    // A second match of the same copy updates its row.
    EXPECT_TRUE(match(false).matched);
    EXPECT_EQ(matchRows().size(), 1u);
    EXPECT_EQ(*value("SELECT verification_state FROM files;"), "verified");
}

// A read error while hashing the second candidate ends the call; the first one's hash stays.
TEST_F(ExpectedFileMatchTest, AReadErrorEndsTheCallKeepingEarlierHashes) {
    indexDiskFile(mount_ / "A" / "clip.mov", "other-bytes", false);
    indexDiskFile(mount_ / "B" / "clip.mov", "other-bytes", false);
    fs::remove(mount_ / "B" / "clip.mov");
    fs::create_directory(mount_ / "B" / "clip.mov");  // no regular file to read there any more
    EXPECT_THROW(match(), FileSystemError);
    EXPECT_EQ(*value("SELECT count(*) FROM local_archive_files WHERE content_hash IS NOT NULL;"), "1");
    EXPECT_TRUE(matchRows().empty());
}

}  // namespace
}  // namespace vandrel::test
