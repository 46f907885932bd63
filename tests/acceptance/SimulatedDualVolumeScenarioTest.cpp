// The simulated dual-volume scenario run in-process on folders standing in for volumes:
// the passed run, the failure exits and their clean-up, and the checks that must not
// depend on timing.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "FolderVolumeFactory.h"
#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "acceptance/SimulatedDualVolumeScenario.h"
#include "platform/FileSystemError.h"
#include "support/Cancel.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class SimulatedDualVolumeScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        temporary_ = fs::canonical(dir_.path()) / "tmp";
        fs::create_directories(temporary_);
        options_.temporaryFolder = temporary_;
    }

    DualVolumeAcceptanceReport run(AcceptanceVolumeFactory& factory) {
        return runSimulatedDualVolumeScenario(report_, factory, options_);
    }
    // The run's error text; the run must fail.
    std::string failure(AcceptanceVolumeFactory& factory) {
        try {
            run(factory);
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "the scenario passed";
        return {};
    }
    // R of the run now (the one entry of the temporary folder), or "".
    fs::path root() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(temporary_, error)) return entry.path();
        return {};
    }
    fs::path mountOf(const std::string& name) const { return root() / ("mount-" + name); }
    // Nothing of the run is left in the temporary folder.
    void expectCleanedUp() const { EXPECT_TRUE(fs::is_empty(temporary_)); }

    TempDir dir_;
    fs::path temporary_;
    fs::path report_ = dir_.path() / "out" / "nested" / "report.json";
    SimulatedScenarioOptions options_;
};

TEST_F(SimulatedDualVolumeScenarioTest, PassesWritesTheReportAndLeavesNothingBehind) {
    FolderVolumeFactory factory;
    const DualVolumeAcceptanceReport report = run(factory);

    EXPECT_EQ(report.result, "passed");
    EXPECT_EQ(report.mode, "simulated_sparse_volumes");
    EXPECT_TRUE(report.concurrentDistinctVolumeWorkersObserved);
    EXPECT_TRUE(report.sameVolumeSerializationVerified);
    EXPECT_TRUE(report.oneTrackUnmountedWhileOtherContinued);
    EXPECT_TRUE(report.capacityBlockedBeforeFirstByte);
    EXPECT_TRUE(report.hotSwapRetargetedOnlyNotStarted);
    EXPECT_TRUE(report.restartRestoredDurableCheckpoint);
    EXPECT_FALSE(report.oauthTokensIncluded);
    EXPECT_EQ(report.notes.at(0), "Two temporary ext4 sparse images were mounted as independent volumes.");
    EXPECT_EQ(report.photo.fixtureBytes, 7'340'032);
    EXPECT_EQ(report.photo.finalBytes, 7'340'032);
    EXPECT_EQ(report.video.finalBytes, 9'437'184);
    EXPECT_EQ(report.video.durableCheckpointBytes, report.video.resumedFromOffset);
    EXPECT_GE(report.video.durableCheckpointBytes, 1);
    EXPECT_LT(report.video.durableCheckpointBytes, 9'437'184);
    EXPECT_EQ(report.photo.fixtureIDHash, acceptanceSHA256Hex("simulated-photo"));

    // The folder of the report was made; the file holds the same report and no identifier.
    const std::string text = readFile(report_);
    DualVolumeAcceptanceReport written = json::parse(text).get<DualVolumeAcceptanceReport>();
    EXPECT_LT(std::abs(secondsSince1970(written.generatedAt) - secondsSince1970(report.generatedAt)), 1.0);
    written.generatedAt = report.generatedAt;  // whole seconds in the file
    EXPECT_EQ(written, report);
    EXPECT_EQ(text.find("simulated-photo"), std::string::npos);
    EXPECT_EQ(factory.attachedCount(), 0u);
    expectCleanedUp();
}

TEST_F(SimulatedDualVolumeScenarioTest, AGivenProfileFolderKeepsItsDatabaseWithTheReport) {
    options_.profileDirectory = dir_.path() / "profile";
    FolderVolumeFactory factory;
    run(factory);
    const fs::path database = *options_.profileDirectory / DualVolumeAcceptanceProfileStore::kSimulatedProfileName;
    ASSERT_TRUE(fs::exists(database));
    DualVolumeAcceptanceProfileStore store(database);
    EXPECT_EQ(store.queryInt("SELECT COUNT(*) FROM acceptance_reports", {}), 1);
    expectCleanedUp();
}

// Every failure exit detaches what is attached, removes R and writes no report.
TEST_F(SimulatedDualVolumeScenarioTest, FailureExitsCleanUp) {
    struct Case {
        const char* name;
        std::function<void(FolderVolumeFactory&, SimulatedScenarioOptions&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"no volumes", [](FolderVolumeFactory& f, SimulatedScenarioOptions&) { f.createsNothing = true; },
         "test volumes missing"},
        {"video ended by another error before its pause landed",
         [this](FolderVolumeFactory&, SimulatedScenarioOptions& o) {
             o.beforePoint = [this](ScenarioPoint point) {
                 if (point == ScenarioPoint::pauseVideo) fs::remove_all(mountOf("VDR-Video-Test"));
             };
         },
         "video worker did not stop at a durable checkpoint"},
        {"video not back", [](FolderVolumeFactory& f, SimulatedScenarioOptions&) { f.reattachesNothing = true; },
         "video did not reattach"},
        {"video back, then its re-attach failed",
         [](FolderVolumeFactory& f, SimulatedScenarioOptions&) { f.reattachFailsAfterAttaching = true; },
         "volume UUID changed"},
        {"a final file changed before verification",
         [this](FolderVolumeFactory&, SimulatedScenarioOptions& o) {
             o.beforePoint = [this](ScenarioPoint point) {
                 if (point == ScenarioPoint::verifyHashes) writeFile(mountOf("VDR-Photo-Test") / "photo.CR3", "changed");
             };
         },
         "report result failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderVolumeFactory factory;
        options_ = {};
        options_.temporaryFolder = temporary_;
        c.arrange(factory, options_);
        const std::string error = failure(factory);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(factory.attachedCount(), 0u);
        EXPECT_FALSE(fs::exists(report_));
        expectCleanedUp();
    }
}

// A stop requested at any point of the run ends it with a cancellation there (or in the
// wait it is in), detaches what is attached, removes R and writes no report.
TEST_F(SimulatedDualVolumeScenarioTest, AStopAtAnyPointCleansUp) {
    for (const ScenarioPoint at : {ScenarioPoint::createVolumes, ScenarioPoint::startWorkers,
                                   ScenarioPoint::awaitVideoCheckpoint, ScenarioPoint::detachVideo,
                                   ScenarioPoint::reattachVideo, ScenarioPoint::resumeVideo,
                                   ScenarioPoint::fillPhotoVolume, ScenarioPoint::runSameVolumeWorkers,
                                   ScenarioPoint::writeReport}) {
        SCOPED_TRACE(static_cast<int>(at));
        FolderVolumeFactory factory;
        std::stop_source stop;
        options_ = {};
        options_.temporaryFolder = temporary_;
        options_.stop = stop.get_token();
        options_.beforePoint = [&](ScenarioPoint point) {
            if (point == at) stop.request_stop();
        };
        EXPECT_THROW(run(factory), CancelledError);
        EXPECT_EQ(factory.attachedCount(), 0u);
        EXPECT_FALSE(fs::exists(report_));
        expectCleanedUp();
    }
}

// The video track stops one range after the first checkpoint it signalled, however late
// the scenario sees that checkpoint (its next range waits for the pause): the restart check
// compares the checkpoint it stopped at, and the resumed run starts there.
TEST_F(SimulatedDualVolumeScenarioTest, RestartCheckUsesTheCheckpointTheVideoStoppedAt) {
    options_.beforePoint = [&](ScenarioPoint point) {
        // A scenario thread that comes late to its pause.
        if (point == ScenarioPoint::pauseVideo) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    FolderVolumeFactory factory;
    const DualVolumeAcceptanceReport report = run(factory);
    EXPECT_EQ(report.result, "passed");
    EXPECT_TRUE(report.restartRestoredDurableCheckpoint);
    EXPECT_EQ(report.video.durableCheckpointBytes, 2 * 1'048'576);
    EXPECT_EQ(report.video.resumedFromOffset, report.video.durableCheckpointBytes);
}

// Free space that is not what the capacity rule sees: the oversized file is let through,
// so the capacity verdict is false and the run fails.
class GrowingFreeSpace final : public platform::VolumeInfo {
public:
    explicit GrowingFreeSpace(platform::VolumeInfo& inner) : inner_(inner) {}
    platform::VolumeResourceValues resourceValues(const fs::path& path) override { return inner_.resourceValues(path); }
    std::vector<platform::MountedVolume> mountedVolumes() override { return inner_.mountedVolumes(); }
    bool isWritable(const fs::path& path) override { return inner_.isWritable(path); }
    std::int64_t freeBytes(const fs::path&) override { return free_ += 1'000'000; }
    std::optional<platform::DeviceCharacteristics> deviceCharacteristics(const std::string& mountPoint,
                                                                         const std::string& uuid) override {
        return inner_.deviceCharacteristics(mountPoint, uuid);
    }

private:
    platform::VolumeInfo& inner_;
    std::int64_t free_ = 1'000'000'000;
};

TEST_F(SimulatedDualVolumeScenarioTest, CapacityVerdictComesFromABlockedAttempt) {
    FolderVolumeFactory factory;
    GrowingFreeSpace seen(factory.simulated());
    factory.seenThrough = &seen;
    EXPECT_NE(failure(factory).find("report result failed"), std::string::npos);
    expectCleanedUp();
}

// A video worker that ends before any durable checkpoint ends the wait with its error.
TEST_F(SimulatedDualVolumeScenarioTest, VideoEndingWithoutACheckpointEndsTheWait) {
    FolderVolumeFactory factory;
    options_.beforePoint = [&](ScenarioPoint point) {
        if (point == ScenarioPoint::startWorkers) {
            for (const auto& volume : factory.simulated().mountedVolumes())
                if (volume.volumeName == "VDR-Video-Test") factory.simulated().unplug(volume.volumeUUID);
        }
    };
    const std::string error = failure(factory);
    EXPECT_EQ(error, DualVolumeAcceptanceError::wrongVolume(MediaTrack::video).what());
    expectCleanedUp();
}

}  // namespace
}  // namespace vandrel::test
