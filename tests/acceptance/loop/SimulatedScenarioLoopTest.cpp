// The simulated dual-volume scenario on real ext4 loop volumes (root only; skipped with
// the reason otherwise): the volumes themselves, the failure exits and repeated runs, each
// leaving no mount, loop device or scenario folder behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "acceptance/HookedVolumes.h"
#include "acceptance/SimulatedDualVolumeScenario.h"
#include "platform/LoopImage.h"
#include "support/Cancel.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// The loop volumes, told to make no video volume or not to bring one back.
class SteeredLoopVolumes final : public AcceptanceVolumeFactory {
public:
    SteeredLoopVolumes() {
        seen_.hidesUUID = [this](const fs::path& path) {
            return videoGone_ && path.filename() == "mount-VDR-Video-Test";
        };
    }

    bool noVideoVolume = false;
    bool noReattach = false;
    // The re-attach mounts the volume again and then fails.
    bool reattachFailsAfterMounting = false;

    std::optional<SimulatedSparseVolume> create(const std::string& name, const fs::path& root, int size) override {
        if (noVideoVolume && name == "VDR-Video-Test") return std::nullopt;
        return loop_.create(name, root, size);
    }
    void detach(const SimulatedSparseVolume& volume) override { loop_.detach(volume); }
    void release(const SimulatedSparseVolume& volume) override { loop_.release(volume); }
    std::optional<SimulatedSparseVolume> reattach(const SimulatedSparseVolume& volume) override {
        if (noReattach) return std::nullopt;
        const std::optional<SimulatedSparseVolume> back = loop_.reattach(volume);
        if (reattachFailsAfterMounting) throw DualVolumeAcceptanceError::simulatedInvariant("volume UUID changed");
        return back;
    }
    platform::VolumeInfo& volumes() override { return seen_; }

    // From now on the scenario finds no volume UUID at the video's mount point (as when the
    // disk is pulled): its next check fails.
    void loseVideo() { videoGone_ = true; }

private:
    LoopImageVolumes loop_;
    std::atomic<bool> videoGone_ = false;
    // The loop volumes as the scenario sees them, the video's perhaps gone.
    HookedVolumes seen_{loop_.volumes()};
};

class SimulatedScenarioLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "loop volumes need " << *missing;
        temporary_ = fs::canonical(dir_.path()) / "tmp";
        fs::create_directories(temporary_);
    }
    // Whatever a failed test left: unmounted and detached, so no later test or run meets it.
    void TearDown() override {
        if (!temporary_.empty()) releaseLoopMountsBelow(dir_.path());
    }
    // Nothing of any run is mounted, attached or left in the temporary folder (a loop device
    // goes a moment after its unmount: waited for).
    void expectNothingLeft() const {
        EXPECT_EQ(runTool({"findmnt", "-rn", "-o", "TARGET"}).output.find(temporary_.string()), std::string::npos);
        EXPECT_TRUE(loopDevicesGoneBelow(temporary_));
        EXPECT_TRUE(fs::is_empty(temporary_));
    }
    fs::path root() const {
        for (const auto& entry : fs::directory_iterator(temporary_)) return entry.path();
        return {};
    }

    TempDir dir_;
    fs::path temporary_;
};

TEST_F(SimulatedScenarioLoopTest, VolumesMountPrivatelyDetachAndComeBackWithTheirUUID) {
    LoopImageVolumes loop;
    const fs::path r = temporary_ / "R";
    fs::create_directories(r);
    const SimulatedSparseVolume volume = *loop.create("VDR-Photo-Test", r, 96);
    EXPECT_EQ(volume.imageURL, r / "VDR-Photo-Test.img");
    EXPECT_EQ(volume.mountURL, r / "mount-VDR-Photo-Test");
    EXPECT_EQ(fs::file_size(volume.imageURL), 96u * 1024 * 1024);
    const std::string options = runTool({"findmnt", "-no", "OPTIONS", volume.mountURL.string()}).output;
    EXPECT_NE(options.find("nosuid"), std::string::npos) << options;
    EXPECT_NE(options.find("nodev"), std::string::npos) << options;
    EXPECT_FALSE(volume.volumeUUID.empty());

    loop.detach(volume);
    EXPECT_FALSE(platform::isMountPoint(volume.mountURL));
    EXPECT_THROW(loop.detach(volume), DualVolumeAcceptanceError);  // the tool's refusal
    EXPECT_EQ(loop.reattach(volume), volume);
    EXPECT_TRUE(platform::isMountPoint(volume.mountURL));
    // A tree removal leaves a still-mounted volume alone; after the detach it goes.
    EXPECT_FALSE(platform::removeTreeOnOneFileSystem(r));
    EXPECT_TRUE(fs::exists(volume.mountURL));
    loop.detach(volume);
    EXPECT_TRUE(platform::removeTreeOnOneFileSystem(r));
    expectNothingLeft();
}

TEST_F(SimulatedScenarioLoopTest, FailureExitsLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::optional<ScenarioPoint> point;  // where the hook arranges the failure (none: the factory does)
        std::string error;
    };
    const std::vector<Case> cases{
        {"no video volume", std::nullopt, "test volumes missing"},
        {"video ended by another error before its pause landed", ScenarioPoint::pauseVideo,
         "video worker did not stop at a durable checkpoint"},
        {"video not back", std::nullopt, "video did not reattach"},
        {"video mounted again, then its re-attach failed", std::nullopt, "volume UUID changed"},
        {"a final file changed", ScenarioPoint::verifyHashes, "report result failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteeredLoopVolumes factory;
        factory.noVideoVolume = c.error == "test volumes missing";
        factory.noReattach = c.error == "video did not reattach";
        factory.reattachFailsAfterMounting = c.error == "volume UUID changed";
        SimulatedScenarioOptions options;
        options.temporaryFolder = temporary_;
        options.beforePoint = [&](ScenarioPoint point) {
            if (point != c.point) return;
            if (point == ScenarioPoint::pauseVideo) {
                factory.loseVideo();
            } else {
                writeFile(root() / "mount-VDR-Photo-Test" / "photo.CR3", "changed");
            }
        };
        try {
            runSimulatedDualVolumeScenario(dir_.path() / "report.json", factory, options);
            ADD_FAILURE() << "passed";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(dir_.path() / "report.json"));
        expectNothingLeft();
    }
}

// A stop that comes while the video volume is still in use (its partial file held open, as
// by a write the stop interrupts): the clean-up takes the busy volume out of the mount
// table all the same and removes R; the loop device goes once the file is let go.
TEST_F(SimulatedScenarioLoopTest, StopWhileTheVideoVolumeIsBusyLeavesNothingMounted) {
    LoopImageVolumes loop;
    std::stop_source stop;
    SimulatedScenarioOptions options;
    options.temporaryFolder = temporary_;
    options.stop = stop.get_token();
    int holder = -1;
    options.beforePoint = [&](ScenarioPoint point) {
        if (point != ScenarioPoint::readPhotoOffsetBefore) return;
        const fs::path partial = root() / "mount-VDR-Video-Test" / "video.WAV.partial";
        holder = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0) << partial;
        stop.request_stop();
    };
    EXPECT_THROW(runSimulatedDualVolumeScenario(dir_.path() / "report.json", loop, options), CancelledError);
    EXPECT_GE(holder, 0);
    EXPECT_EQ(runTool({"findmnt", "-rn", "-o", "TARGET"}).output.find(temporary_.string()), std::string::npos);
    EXPECT_TRUE(fs::is_empty(temporary_));
    if (holder >= 0) ::close(holder);
    expectNothingLeft();
}

TEST_F(SimulatedScenarioLoopTest, TwentyRunsInARowPass) {
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        LoopImageVolumes loop;
        SimulatedScenarioOptions options;
        options.temporaryFolder = temporary_;
        const DualVolumeAcceptanceReport report =
            runSimulatedDualVolumeScenario(dir_.path() / "out" / "report.json", loop, options);
        EXPECT_EQ(report.result, "passed");
        expectNothingLeft();
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace vandrel::test
