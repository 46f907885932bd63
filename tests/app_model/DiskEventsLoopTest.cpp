// A disk pulled out during a download and put back, end to end: a real ext4 volume on a loop
// device, the engine on the system's volumes, the real mount watcher behind the forwarder,
// and the fake cloud serving a clip just over the size that goes through the checkpointed
// transfer (1 MiB ranges, each a durable checkpoint). Needs root (skipped with the reason
// otherwise).
#include "ArchiveEndToEndTestSupport.h"
#include "DiskWorkTestSupport.h"
#include "app_model/SystemEventForwarder.h"
#include "destinations/DestinationCoordinator.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"
#include "transfer/ContentHasher.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kLargeClipBytes = VandrelCore::kLargeFileThreshold + 3 * kLimitedRangeBytes;

class DiskEventsLoopTest : public DiskWorkTest {
protected:
    void SetUp() override {
        DiskWorkTest::SetUp();
        std::string reason;
        // Twice the clip and the track's temporary overhead fit, with room for ext4's own: a
        // disk pulled out lazily may still hold the first partial's blocks when it is back,
        // and the free-space check before the resumed range asks for the whole clip again.
        loop_ = LoopVolume::create(loopDir_.path(), {1024 * 1'048'576, "ext4", ""}, reason);
        if (!loop_) GTEST_SKIP() << reason;
        env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        cloudOrigin_ = server_.baseURL();
        server_.addGeneratedFile(kClip, kLargeClipBytes, 42);

        const fs::path folder = loop_->mountPoint() / "RAW VIDEO";
        fs::create_directories(folder);
        DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video);
        profile.identity =
            DestinationCoordinator(platform::VolumeInfo::system()).makeIdentity(folder, false, 0).identity;
        store_->saveDestinationProfile(profile);
        store_->saveDestination(*profile.identity);
        disk_ = profile.identity->volumeUUID;

        RawConnection db(databaseFile());
        seedClipJob(db, server_, kClip, kLargeClipBytes, disk_, profile.identity->destinationPath);
        authoriseQueue(*store_, db);
        store_->saveTrackSettings(MediaTrack::video, true, false, false);  // not resumed by the check
        store_->saveBandwidthLimit(10'000);  // ranged, and never waiting on the limit
    }
    void TearDown() override {
        DiskWorkTest::TearDown();
        loop_.reset();
    }

    // The model after its start-up check, over an engine that sees the system's volumes.
    std::unique_ptr<AppModel> checkedModel() {
        storeToken("fake-access-token");
        auto model = std::make_unique<AppModel>(systemVolumesEnvironment(), false);
        runCheck(*model);
        EXPECT_TRUE(model->dropboxConnected());
        EXPECT_TRUE(model->managerQueueAuthorized());
        return model;
    }
    // Runs the GUI thread, moving the model's continuous clock on, until `done` holds.
    bool pumpUntil(AppModel& model, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 240s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            timers_->advance(100ms);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    std::optional<std::string> jobState() { return value("SELECT state FROM jobs WHERE id='job-shoot'"); }
    std::int64_t durableBytes() {
        return std::stoll(value("SELECT durable_bytes FROM transfer_telemetry WHERE file_id='" +
                                server_.fileID(kClip) + "'")
                              .value_or("0"));
    }

    const std::string kClip = "/Shoot/IMG_0001.MOV";
    TempDir loopDir_;
    std::unique_ptr<LoopVolume> loop_;
    std::string disk_;
    FakeCloudServer server_;
    ScopedEnv env_;
};

TEST_F(DiskEventsLoopTest, ADiskPulledOutMidDownloadWaitsAndContinuesFromItsCheckpointWhenBack) {
    auto model = checkedModel();
    SystemEventForwarder forwarder(*model, [](auto, auto) { return std::unique_ptr<platform::SleepWakeMonitor>(); });
    forwarder.attach();  // as a shown window does
    // The third range is held half sent: the disk goes while it is in flight.
    server_.injectFault("files/download", FakeCloudServer::Fault::stallAfter(kLimitedRangeBytes / 2), 1, 2);
    model->startQueue(MediaTrack::video);
    ASSERT_TRUE(pumpUntil(*model, [&] { return server_.requestCount("files/download") >= 3; }))
        << jobState().value_or("-") << " | " << model->activityTitle() << " | " << model->activityDetail() << " | "
        << model->errorMessage().value_or("-") << " | " << server_.requestCount("files/download");

    loop_->unmount(/*lazy=*/true);
    server_.releaseStalls();
    ASSERT_TRUE(pumpUntil(*model, [&] { return model->activeTransferTracks().empty(); }))
        << model->activityTitle();
    EXPECT_EQ(jobState(), "waiting_for_disk");
    ASSERT_TRUE(pumpUntil(*model, [&] { return model->mountedVolumeUUIDs().count(disk_) == 0; }));
    const std::int64_t durable = durableBytes();
    EXPECT_GE(durable, kLimitedRangeBytes);
    EXPECT_LT(durable, kLargeClipBytes);
    const std::size_t before = server_.requestCount("files/download");

    // Back, with auto-resume on: the mount alone continues the track.
    store_->saveTrackSettings(MediaTrack::video, true, true, false);
    loop_->mountAt(loop_->mountPoint());
    ASSERT_TRUE(pumpUntil(*model, [&] { return jobState() == "verified" && model->activeTransferTracks().empty(); }))
        << jobState().value_or("-") << " | " << model->activityTitle() << " | "
        << model->errorMessage().value_or("-");
    const auto downloads = server_.requestsFor("files/download");
    ASSERT_GT(downloads.size(), before);
    for (std::size_t i = before; i < downloads.size(); ++i)
        EXPECT_GE(downloads[i].firstRequestedByte(), durable) << "request " << i;
    // The one copy on the disk has the cloud's content hash.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::recursive_directory_iterator(loop_->mountPoint() / "RAW VIDEO"))
        if (entry.is_regular_file()) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "IMG_0001.MOV");
    EXPECT_EQ(contentHashOffActor(copies[0]), server_.fileContentHash(kClip));
    settleLongWork(*model);
}

}  // namespace
}  // namespace vandrel::test
