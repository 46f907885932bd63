#pragma once
// The queue runner's tests: an engine on a real database against the fake cloud server,
// with both tracks' folders on one simulated volume (solid-state unless a test sets
// `medium_` before SetUp), jobs of cloud files queued on either track, and an authorised
// queue.
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {

class QueueRunnerTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        cloudOrigin_ = server_.baseURL();
        volumes_.add({"VOL-R", media_ / "VOL-R", "", "ext4", false, std::nullopt, {{"Medium Type", medium_}}});
        // Both tracks' folders lie on the one volume.
        for (const auto& [id, folder, identity] :
             {std::tuple{"destination:video", "RAW VIDEO", &identity_},
              std::tuple{"destination:photo", "RAW PHOTOS", &photoIdentity_}}) {
            std::filesystem::create_directories(media_ / "VOL-R" / folder);
            *identity = DestinationCoordinator(volumes_).makeIdentity(media_ / "VOL-R" / folder, false, 0).identity;
            store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->upsertDestinationRow(tx, id, *identity); });
        }
        seedVolume(*db_, "VOL-R", std::nullopt);
    }

    // A queued job of `track` on the volume with the given cloud files (path, size), in order.
    void queueJob(const std::string& jobID, const std::vector<std::pair<std::string, std::int64_t>>& files,
                  MediaTrack track = MediaTrack::video, long long position = 1) {
        const bool photo = track == MediaTrack::photo;
        std::vector<SeedFile> seeds;
        for (const auto& [path, size] : files) seeds.push_back({.id = server_.fileID(path), .size = size});
        seedQueueJob(*db_,
                     {.id = jobID, .projectID = jobID, .mediaTrack = std::string(rawValue(track)),
                      .queuePosition = position, .destinationID = photo ? "destination:photo" : "destination:video",
                      .volumeSnapshot = (photo ? photoIdentity_ : identity_).volumeUUID,
                      .rootSnapshot = (photo ? photoIdentity_ : identity_).destinationPath},
                     seeds);
        for (const auto& [path, size] : files) {
            Statement file(db_->handle(),
                           "UPDATE files SET dropbox_id=id,rev=?2,content_hash=?3,display_path=?4,canonical_path=lower(?4),"
                           "local_relative_path=substr(?4,2) WHERE id=?1;");
            file.bindText(1, server_.fileID(path)).bindText(2, server_.fileRev(path));
            file.bindText(3, server_.fileContentHash(path)).bindText(4, path);
            file.run();
        }
    }
    // A queued job of `count` small files (contents of its own), served by the fake cloud.
    void smallFileJob(const std::string& jobID, int count, MediaTrack track = MediaTrack::video,
                      long long position = 1) {
        std::vector<std::pair<std::string, std::int64_t>> files;
        for (int i = 0; i < count; ++i) {
            const std::string path = "/" + jobID + "/IMG_" + std::to_string(1000 + i) + ".MOV";
            const std::string content =
                "frame bytes " + jobID + " " + std::to_string(i) + std::string(2000 + 97 * i, 'a' + i % 26);
            server_.addFile(path, content);
            files.emplace_back(path, static_cast<std::int64_t>(content.size()));
        }
        queueJob(jobID, files, track, position);
    }
    void authorise() { authoriseQueue(*store_, *db_); }
    // The manager's skip of a job while it downloads: pending until its next durable checkpoint.
    void deferAtCheckpoint(const std::string& jobID) {
        db_->exec("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) VALUES('pending_project_deferral',"
                  "json_object('jobIDs',json_array('" + jobID + "')),datetime('now'));");
    }
    // `volumes`: the volume layer the engine sees, the test's simulated volumes unless given.
    void startCore(platform::VolumeInfo* volumes = nullptr) {
        VandrelCoreParts engineParts = parts();
        if (volumes != nullptr) engineParts.volumes = volumes;
        core_ = std::make_unique<VandrelCore>(std::move(engineParts));
        core_->replaceDropboxToken(
            {"fakeappkey1", "fake-access-token", "refresh", std::nullopt, clock_->now() + std::chrono::hours(24)});
        core_->startNetworkMonitor();
    }
    std::int64_t count(const std::string& sql) const { return std::stoll(value(sql).value_or("0")); }
    std::int64_t verifiedRows() const { return count("SELECT count(*) FROM job_history WHERE event='verified';"); }

    std::string medium_ = "Solid State";  // of the volume, set before SetUp
    FakeCloudServer server_;
    std::unique_ptr<RawConnection> db_;
    DestinationIdentity identity_;       // the video track's folder
    DestinationIdentity photoIdentity_;  // the photo track's folder, on the same volume
    std::unique_ptr<VandrelCore> core_;
};

}  // namespace vandrel::test
