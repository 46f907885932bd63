#pragma once
// The model end to end: the real engine on a seeded database (one video job of one clip,
// the queue authorised, the video track armed to resume), the fake cloud over loopback
// serving the clip and a simulated archive disk holding both tracks' folders.
#include "AppModelTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "transfer/RangeTransferEngine.h"

#include <thread>

namespace vandrel::test {

inline const std::string kDisk = "E2E00000-0000-4000-8000-00000000D15C";
inline constexpr std::int64_t kClipBytes = 9 * 1'048'576;  // within the acceptance fixture's range

// The one video job "job-shoot" (project "project-shoot") on `volumeUUID` under `root`,
// holding the cloud's file `clip` of `bytes` with its id, revision, content hash and paths.
inline void seedClipJob(RawConnection& db, FakeCloudServer& server, const std::string& clip, std::int64_t bytes,
                        const std::string& volumeUUID, const std::string& root) {
    JobSeed job;
    job.id = "job-shoot";
    job.projectID = "project-shoot";
    job.volumeSnapshot = volumeUUID;
    job.rootSnapshot = root;
    seedQueueJob(db, job, {SeedFile{server.fileID(clip), bytes}});
    Statement file(db.handle(),
                   "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path=?4,canonical_path=lower(?4),"
                   "local_relative_path=substr(?4,2) WHERE id=?1;");
    file.bindText(1, server.fileID(clip)).bindText(2, server.fileRev(clip));
    file.bindText(3, server.fileContentHash(clip)).bindText(4, clip);
    file.run();
}

class ArchiveEndToEndTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        cloudOrigin_ = server_.baseURL();
        volumes_.add({kDisk, media_ / "ARCHIVE", "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            const auto folder = media_ / "ARCHIVE" / (track == MediaTrack::photo ? "RAW PHOTOS" : "RAW VIDEO");
            std::filesystem::create_directories(folder);
            DestinationProfile profile;
            profile.id = "destination:" + std::string(rawValue(track));
            profile.mediaTrack = track;
            profile.displayName = std::string(rawValue(track));
            profile.identity = DestinationCoordinator(volumes_).makeIdentity(folder, false, 0).identity;
            store_->saveDestinationProfile(profile);
            if (track == MediaTrack::video) video_ = *profile.identity;
        }
        store_->saveDestination(video_);

        RawConnection db(databaseFile());
        db.exec("UPDATE archive_volumes SET sticker_number='7' WHERE volume_uuid='" + kDisk + "';");
        server_.addGeneratedFile(kClip, clipBytes_, 42);
        seedClipJob(db, server_, kClip, clipBytes_, kDisk, video_.destinationPath);
        authoriseQueue(*store_, db);
        store_->saveTrackSettings(MediaTrack::video, true, true, false);
        store_->saveBandwidthLimit(12.5);
        store_->saveRetentionFolderSelection({DropboxSourceFolder{"id:keep", "Keep", "/Keep", "/keep"}});
    }


    // Starts the video queue with the fake holding the clip's second range half sent (the
    // clip goes in ranges of kLimitedRangeBytes under a bandwidth limit) and returns once that
    // range is held, the track still running.
    void startWithSecondRangeHeld(AppModel& model) {
        server_.injectFault("files/download", FakeCloudServer::Fault::stallAfter(kLimitedRangeBytes / 2), 1, 1);
        model.startQueue(MediaTrack::video);
        while (server_.requestCount("files/download") < 2) {
            ASSERT_FALSE(model.activeTransferTracks().empty())
                << model.activityTitle() << " | " << model.errorMessage().value_or("-");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The clip's durable bytes as the transfer recorded them (0 without a row).
    std::int64_t clipDurableBytes() {
        return std::stoll(
            value("SELECT durable_bytes FROM transfer_telemetry WHERE file_id='" + server_.fileID(kClip) + "'")
                .value_or("0"));
    }

    // The contents of every copy of the clip on the disk.
    std::vector<std::string> clipCopies() const {
        std::vector<std::string> copies;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(media_ / "ARCHIVE" / "RAW VIDEO"))
            if (entry.path().filename() == "IMG_0001.MOV") copies.push_back(readFile(entry.path()));
        return copies;
    }

    const std::string kClip = "/Shoot/IMG_0001.MOV";
    std::int64_t clipBytes_ = kClipBytes;  // a fixture may serve a larger clip
    FakeCloudServer server_;
    DestinationIdentity video_;
    ScopedEnv env_;
};

}  // namespace vandrel::test
