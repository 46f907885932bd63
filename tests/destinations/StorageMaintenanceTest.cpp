/*
 * Checks how backups are listed, measured and chosen for deletion, how the storage total is added
 * up, and which tracks start again by themselves. The listing runs on real files and links with
 * times set by hand. The pruning and resume functions get plain values, with the current time
 * passed in, so their results depend on neither the clock nor the disk. Resuming works in two
 * steps: queue snapshots give the tracks with pending work, then the settings narrow these down.
 * The last test fixes the JSON form of the report.
 */
#include "destinations/StorageMaintenance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using StorageMaintenance::BackupEntry;

// Sets the access and modification times to the same second. AT_SYMLINK_NOFOLLOW changes a link
// itself and not its target, which "linked" below needs to get a time of its own.
void setModified(const fs::path& path, std::int64_t secondsSince1970) {
    const timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StorageMaintenance, ListsBackupsNewestFirstWithoutFollowingLinks) {
    test::TempDir dir;
    const fs::path backups = dir / "Backups";
    test::writeFile(backups / "vandrel-pre-volume-replacement-1.sqlite3", std::string(100, 'x'));
    test::writeFile(backups / "Vandrel.app-backup" / "Contents" / "binary", std::string(40, 'y'));
    test::writeFile(backups / "Vandrel.app-backup" / ".hidden", std::string(2, 'z'));
    // Large enough to give away a followed link: the app backup would then measure 5042 bytes
    // instead of 42.
    test::writeFile(dir / "outside" / "big", std::string(5000, 'o'));
    fs::create_directory_symlink(dir / "outside", backups / "Vandrel.app-backup" / "link");
    fs::create_directory_symlink(dir / "outside", backups / "linked");
    // A hidden file directly in the backup folder is no backup, so three entries are expected.
    // Hidden files inside a backup do count: 40 + 2 = 42.
    test::writeFile(backups / ".DS_Store", "hidden");
    // Done after all files and links exist, because creating an entry in a folder updates that
    // folder's modification time. The times 3000, 2000 and 1000 then give the expected order.
    setModified(backups / "vandrel-pre-volume-replacement-1.sqlite3", 1000);
    setModified(backups / "Vandrel.app-backup", 3000);
    setModified(backups / "linked", 2000);

    const auto entries = StorageMaintenance::listBackups(backups);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].url.filename(), "Vandrel.app-backup");
    EXPECT_EQ(entries[0].bytes, 42);  // regular files below it, hidden ones included, no link followed
    EXPECT_EQ(entries[1].url.filename(), "linked");
    // A symbolic link's own size is the length of the target path stored in it.
    EXPECT_EQ(entries[1].bytes, static_cast<std::int64_t>((dir / "outside").string().size()));  // the link itself
    EXPECT_EQ(entries[2], (BackupEntry{backups / "vandrel-pre-volume-replacement-1.sqlite3", 100,
                                       fromSecondsSince1970(1000)}));

    // A missing backup folder gives an empty list, not an error.
    EXPECT_TRUE(StorageMaintenance::listBackups(dir / "missing").empty());
    const StorageReport report{1000, 50, 24, StorageMaintenance::listBackups(dir / "missing")};
    // 1000 + 24 = 1024: the 50 free bytes are not added to the total.
    EXPECT_EQ(report.totalBytes(), 1024);
    EXPECT_EQ((StorageReport{1000, 50, 24, entries}).totalBytes(), 1024 + 42 + entries[1].bytes + 100);
}

// A backup is chosen only if its name is recognised and it is at least 30 days old, which is 30 *
// 86'400 = 2'592'000 seconds.
TEST(StorageMaintenance, PrunesRecognisedBackupsFromThirtyDays) {
    // Fixed, so the age limit can be tested to the second. Some ages below are larger than this
    // value and give dates before 1970, which does no harm, as only the difference counts.
    const SystemTime now = fromSecondsSince1970(10'000'000);
    const auto entry = [&](const std::string& name, std::int64_t ageSeconds) {
        return BackupEntry{fs::path("/b") / name, 1, now - std::chrono::seconds(ageSeconds)};
    };
    const std::vector<BackupEntry> entries{
        entry("vandrel-pre-volume-replacement-a", 2'592'000),      // exactly 30 days: chosen
        entry("vandrel-pre-volume-replacement-b", 2'591'999),      // a second younger: kept
        entry("Old.app-backup", 90'000'000),                       // chosen
        entry("stray.sqlite3", 900'000'000),                       // never
        entry("x-vandrel-pre-volume-replacement-c", 90'000'000),   // prefix only at the start
    };
    // Only the first and third entries remain, in the order of the input.
    EXPECT_EQ(StorageMaintenance::pruneBackups(entries, now), (std::vector<BackupEntry>{entries[0], entries[2]}));
    EXPECT_TRUE(StorageMaintenance::pruneBackups({}, now).empty());
}

// First the states that count as pending work, then the settings that decide whether a track with
// such work may start by itself.
TEST(StorageMaintenance, TracksToResume) {
    const auto snapshot = [](MediaTrack track, TransferState state, std::int64_t files) {
        QueueSnapshot s;
        s.mediaTrack = track;
        s.state = state;
        s.selectedFiles = files;
        return s;
    };
    // Photo drops out twice: its queued snapshot has no selected files, and its paused one does
    // not count despite 3 files. Video waits for a retry with 2 files and stays.
    EXPECT_EQ(tracksWithPendingWork({snapshot(MediaTrack::photo, TransferState::queued, 0),
                                     snapshot(MediaTrack::photo, TransferState::paused, 3),
                                     snapshot(MediaTrack::video, TransferState::retry_backoff, 2)}),
              (std::set<MediaTrack>{MediaTrack::video}));
    // Waiting for the network counts as pending. A running download does not, even with 5 files.
    EXPECT_EQ(tracksWithPendingWork({snapshot(MediaTrack::photo, TransferState::waiting_for_network, 1),
                                     snapshot(MediaTrack::video, TransferState::downloading, 5)}),
              (std::set<MediaTrack>{MediaTrack::photo}));

    const std::set<MediaTrack> both{MediaTrack::photo, MediaTrack::video};
    // The rows below show what two of the flags do: the first one false switches off the track's
    // own continuous mode, and the last one true means paused.
    const TrackSettingsSnapshot photoOn{MediaTrack::photo, true, true, false};
    const TrackSettingsSnapshot videoOn{MediaTrack::video, true, true, false};
    struct Case {
        const char* name;
        std::vector<TrackSettingsSnapshot> settings;
        std::set<MediaTrack> pending;
        bool autoResume;
        bool continuous;
        std::vector<MediaTrack> expected;
    };
    // The first row lists video's settings first but expects photo first, so the result does not
    // follow the input order. A track needs both a settings record and pending work, and either
    // global switch being off empties the result.
    const std::vector<Case> cases{
        {"both eligible, photo first", {videoOn, photoOn}, both, true, true, {MediaTrack::photo, MediaTrack::video}},
        {"automatic resume off", {photoOn, videoOn}, both, false, true, {}},
        {"continuous queue off", {photoOn, videoOn}, both, true, false, {}},
        {"no settings record", {videoOn}, both, true, true, {MediaTrack::video}},
        {"paused", {{MediaTrack::photo, true, true, true}}, both, true, true, {}},
        {"no pending work", {photoOn, videoOn}, {MediaTrack::video}, true, true, {MediaTrack::video}},
        {"track continuous off", {{MediaTrack::photo, false, true, false}}, both, true, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracksToAutoResume(c.settings, c.pending, c.autoResume, c.continuous), c.expected) << c.name;
}

// Both sides are compared as parsed JSON, so the order of keys in the text does not matter.
// modifiedAt is written in seconds since 2001, unlike the 1970 seconds used in the tests above.
TEST(StorageMaintenance, ReportFaceNamesItsFieldsAndBackups) {
    StorageReport report{1000, 100, 20, {BackupEntry{"/data/Backups/Vandrel.app-backup", 40, fromSecondsSince2001(700'000'000)}}};
    EXPECT_EQ(json(report), json::parse(R"({"databaseBytes":1000,"databaseFreeBytes":100,"walBytes":20,
        "backups":[{"url":"/data/Backups/Vandrel.app-backup","bytes":40,"modifiedAt":700000000}]})"));
    // An empty report still writes every field, with zeros and an empty array.
    EXPECT_EQ(json(StorageReport{}), json::parse(R"({"databaseBytes":0,"databaseFreeBytes":0,"walBytes":0,"backups":[]})"));
}

}  // namespace
}  // namespace vandrel
