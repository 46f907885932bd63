// The acceptance runners as processes. The simulated dual-volume run needs root and loop
// devices (the LoopVolume* tests run under the loop-device lock; skipped with the reason
// elsewhere); its refusal of a missing path does not.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "CommandLineHarness.h"
#include "StoreTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/LinuxVolumeInfo.h"
#include "platform/LoopImage.h"
#include "support/ChildProcess.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class DualVolumeRunnerTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        fs::create_directories(temporary());
        extraEnvironment_.push_back("TMPDIR=" + temporary().string());
    }
    fs::path temporary() const { return dir_.path() / "tmp"; }
};

TEST_F(DualVolumeRunnerTest, MissingOutputPathFailsBeforeAnyVolumeIsMade) {
    const ProgramRun result = run({"--dual-volume-simulated-acceptance"});
    EXPECT_EQ(result.exitCode, 2);
    const json report = result.report();
    EXPECT_EQ(report, json({{"dual_volume_simulated_acceptance", "failed"},
                            {"error", "Файл не существует."},
                            {"liveQueueDatabaseOpened", false},
                            {"oauthTokensIncluded", false},
                            {"cloudMutationAvailable", false}}));
    EXPECT_TRUE(fs::is_empty(temporary()));
    EXPECT_FALSE(fs::exists(databaseFile()));
}

using LiveAcceptanceAutoTest = CommandLineTest;

// A fresh home has no inventoried file of 8 to 64 MiB; a running application holding the
// in-flight work lock refuses the run before the engine opens anything.
TEST_F(LiveAcceptanceAutoTest, NoFixtureAndALockHolderFailWithTheirErrors) {
    const ProgramRun fresh = run({"--live-acceptance-auto"});
    EXPECT_EQ(fresh.exitCode, 2);
    const json report = fresh.report();
    EXPECT_EQ(report.size(), 5u);
    EXPECT_EQ(report.value("live_acceptance_auto", ""), "failed");
    EXPECT_EQ(report.value("domain", ""), "Vandrel.AcceptanceError");
    EXPECT_EQ(report.value("code", -1), 0);
    EXPECT_EQ(report.value("cloudMutationAvailable", true), false);
    EXPECT_EQ(report.value("error", ""), "Не удалось завершить операцию. (Vandrel.AcceptanceError, ошибка 0.)");
    EXPECT_EQ(server_.requestCount("files/download"), 0u);

    std::unique_ptr<ChildProcess> holder = startHolder();
    const ProgramRun busy = run({"--live-acceptance-auto"});
    EXPECT_EQ(busy.exitCode, 2);
    EXPECT_EQ(busy.report().value("error", ""),
              "Другой процесс Vandrel сейчас работает с архивом — проверка скачивания не запущена.");
}

// The fixture is the smallest included file of 8 to 64 MiB, both bounds included: with a
// destination saved and no token in the keyring, a run that took a fixture fails at the
// token (no AcceptanceError), one that found none fails with noSmallFixture. Each seeded
// set's smallest file is the one the bound decides; every failure exits with 2, and nothing
// is downloaded.
TEST_F(LiveAcceptanceAutoTest, TheFixtureIsTheSmallestFileWithinTheBounds) {
    constexpr long long kMiB = 1024 * 1024;
    const struct Case {
        const char* name;
        std::vector<long long> sizes;
        bool fixtureTaken;
    } cases[] = {
        {"just over 64 MiB, and larger", {64 * kMiB + 1, 100 * kMiB}, false},
        {"exactly 64 MiB beside one just over", {64 * kMiB + 1, 64 * kMiB}, true},
        {"just under 8 MiB", {8 * kMiB - 1}, false},
        {"exactly 8 MiB beside one just under", {8 * kMiB - 1, 8 * kMiB}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dataHome());
        {
            auto store = liveStore();
            DestinationIdentity identity{"volume-uuid", "/media/archive", "/media/archive/RAW VIDEO", {}, "ext4", 0};
            store->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
            std::vector<SeedFile> files;
            for (std::size_t i = 0; i < c.sizes.size(); ++i)
                files.push_back({.id = "file" + std::to_string(i) + ".wav", .size = c.sizes[i]});
            RawConnection db(databaseFile());
            seedQueueJob(db, {.id = "job:seed", .projectID = "P1"}, files);
            db.exec("DELETE FROM job_files; DELETE FROM jobs;");
        }
        const ProgramRun result = run({"--live-acceptance-auto"});
        EXPECT_EQ(result.exitCode, 2) << result.standardOutput << result.standardError;
        const json report = result.report();
        EXPECT_EQ(report.value("live_acceptance_auto", ""), "failed");
        EXPECT_EQ(report.value("domain", "") == "Vandrel.AcceptanceError" && report.value("code", -1) == 0,
                  !c.fixtureTaken)
            << result.standardOutput;
        EXPECT_EQ(server_.requestCount("files/download"), 0u);
    }
}

using LoopVolumeDualVolumeRunnerTest = DualVolumeRunnerTest;

// Eleven verdicts, all passed; the report file at the path after the switch's first
// occurrence; no mount, loop device or scenario folder left; no live database.
TEST_F(LoopVolumeDualVolumeRunnerTest, PassesOnPrivateLoopVolumesAndLeavesNothing) {
    if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "loop volumes need " << *missing;
    const fs::path output = fs::canonical(dir_.path()) / "out" / "report.json";
    const std::string mountsBefore = runTool({"findmnt", "-rn", "-o", "TARGET"}).output;
    const ProgramRun result = run({"--dual-volume-simulated-acceptance", output.string(),
                                   "--dual-volume-simulated-acceptance", "ignored.json"},
                                  std::chrono::minutes(5));
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    const json report = result.report();
    EXPECT_EQ(report.size(), 11u);
    EXPECT_EQ(report.value("dual_volume_simulated_acceptance", ""), "passed");
    for (const char* verdict : {"isolatedProfileDatabase", "concurrentDistinctVolumes", "sameVolumeSerialized",
                                "oneTrackUnmountedOtherContinued", "capacityBlockedBeforeFirstByte",
                                "restartRestoredCheckpoint"})
        EXPECT_EQ(report.value(verdict, false), true) << verdict;
    for (const char* flag : {"liveQueueDatabaseOpened", "oauthTokensIncluded", "cloudMutationAvailable"})
        EXPECT_EQ(report.value(flag, true), false) << flag;
    EXPECT_EQ(report.value("output", ""), output.string());
    EXPECT_NE(result.standardOutput.find(R"(\/out\/report.json)"), std::string::npos);
    const json file = json::parse(readFile(output));
    EXPECT_EQ(file.value("mode", ""), "simulated_sparse_volumes");
    EXPECT_TRUE(file.contains("hotSwapRetargetedOnlyNotStarted"));
    EXPECT_FALSE(report.contains("hotSwapRetargetedOnlyNotStarted"));

    EXPECT_EQ(runTool({"findmnt", "-rn", "-o", "TARGET"}).output, mountsBefore);
    EXPECT_TRUE(fs::is_empty(temporary()));
    EXPECT_TRUE(loopDevicesGoneBelow(temporary()));
    EXPECT_FALSE(fs::exists(databaseFile()));
}

// A relative report path is taken against the working folder; the folder it names is made.
TEST_F(LoopVolumeDualVolumeRunnerTest, RelativeOutputPathIsTakenAgainstTheWorkingFolder) {
    if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "loop volumes need " << *missing;
    const fs::path folder = fs::current_path() / ("vandrel-dual-volume-relative-" + std::to_string(::getpid()));
    const ProgramRun result = run({"--dual-volume-simulated-acceptance", folder.filename().string() + "/report.json"},
                                  std::chrono::minutes(5));
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(result.report().value("output", ""), (folder / "report.json").string());
    EXPECT_EQ(json::parse(readFile(folder / "report.json")).value("result", ""), "passed");
    fs::remove_all(folder);
}

// Ctrl-C and SIGTERM at several moments of the run, each taken from what the run itself
// has made so far (its folder, the photo volume mounted, the video's partial file on its
// mounted volume): the run unmounts, detaches and removes everything, prints its failure
// report and exits with 2. Whatever a failure leaves is released after the test.
TEST_F(LoopVolumeDualVolumeRunnerTest, SignalsEndTheRunThroughItsCleanUp) {
    if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "loop volumes need " << *missing;
    struct Releaser {
        fs::path folder;
        ~Releaser() { releaseLoopMountsBelow(folder); }
    } releaser{fs::canonical(temporary())};
    const auto runRoot = [&]() -> fs::path {
        std::error_code error;
        for (fs::directory_iterator it(temporary(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("VandrelDualVolume-", 0) == 0) return it->path();
        return {};
    };
    const struct Moment {
        const char* name;
        std::function<bool(const fs::path& root)> reached;
    } moments[] = {
        {"its folder made", [](const fs::path& root) { return !root.empty(); }},
        {"the photo volume mounted",
         [](const fs::path& root) { return !root.empty() && platform::isMountPoint(root / "mount-VDR-Photo-Test"); }},
        {"the video's partial file written",
         [](const fs::path& root) {
             return !root.empty() && platform::isMountPoint(root / "mount-VDR-Video-Test") &&
                    fs::exists(root / "mount-VDR-Video-Test" / "video.WAV.partial");
         }},
    };
    int signalledWhileRunning = 0;
    for (const Moment& moment : moments) {
        for (const int number : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(moment.name) + (number == SIGINT ? " / SIGINT" : " / SIGTERM"));
            const fs::path out = dir_.path() / "signal.out";
            fs::remove(out);
            ChildProcess child({VANDREL_EXECUTABLE, "--dual-volume-simulated-acceptance",
                                (dir_.path() / "report.json").string()},
                               ChildProcess::Options{out, dir_.path() / "signal.err", environment()});
            const std::optional<int> status =
                signalWhenReached(child, [&] { return moment.reached(runRoot()); }, number);
            if (status) {
                EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself";
                ProgramRun result;
                result.standardOutput = readFile(out);
                // A run that ended on its own between the check and the signal passed.
                const bool passedMeanwhile = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
                if (passedMeanwhile) fs::remove(dir_.path() / "report.json");
                if (WIFEXITED(*status) && !passedMeanwhile) {
                    ++signalledWhileRunning;
                    EXPECT_EQ(WEXITSTATUS(*status), 2);
                    const json report = result.report();
                    EXPECT_EQ(report.value("dual_volume_simulated_acceptance", ""), "failed");
                    EXPECT_EQ(report.value("error", ""),
                              std::string("Прервано сигналом ") + (number == SIGINT ? "SIGINT" : "SIGTERM") + ".");
                    EXPECT_EQ(report.size(), 5u);
                }
                EXPECT_FALSE(fs::exists(dir_.path() / "report.json"));
            }
            EXPECT_EQ(runTool({"findmnt", "-rn", "-o", "TARGET"}).output.find(temporary().string()),
                      std::string::npos);
            // A loop device goes a moment after its unmount.
            EXPECT_TRUE(loopDevicesGoneBelow(temporary()));
            EXPECT_TRUE(fs::is_empty(temporary()));
            fs::remove(dir_.path() / "report.json");
        }
    }
    // At least the first moments come long before the scenario could end.
    EXPECT_GE(signalledWhileRunning, 2);
}

class LoopVolumeLiveAcceptanceAutoTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        LoopVolume::Options options;
        options.sizeBytes = 256 * 1024 * 1024;  // room for the fixture beside the profile's reserve
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), options, reason);
        if (!volume_) GTEST_SKIP() << reason;
    }

    std::unique_ptr<LoopVolume> volume_;
    platform::LinuxVolumeInfo linux_;
};

// The video track armed and the queue authorised with work of its own (a queued job of two
// files): the live acceptance downloads its fixture, the smallest file of 8 to 64 MiB, and
// nothing else. The fake's log holds only the fixture's three ranges.
TEST_F(LoopVolumeLiveAcceptanceAutoTest, ArmedVideoAndAuthorisedQueueDownloadOnlyTheFixture) {
    constexpr std::int64_t kFixtureBytes = 9 * 1024 * 1024;
    const std::map<std::string, std::int64_t> cloudFiles{{"fixture.wav", kFixtureBytes}, {"other.wav", 70 * 1024 * 1024}};
    std::map<std::string, std::string> cloudIDs;
    for (const auto& [name, size] : cloudFiles) cloudIDs[name] = server_.addGeneratedFile("/P1/" + name, size);

    const fs::path track = volume_->mountPoint() / "RAW VIDEO";
    fs::create_directories(track);
    {
        auto store = liveStore();
        storePassedAcceptance(*store);
        DestinationIdentity identity = DestinationCoordinator(linux_).makeIdentity(track, false).identity;
        identity.safetyReserveBytes = 0;
        store->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        RawConnection db(databaseFile());
        seedQueueJob(db, {.id = "job:seed", .projectID = "P1"},
                     {{.id = "fixture.wav", .size = kFixtureBytes}, {.id = "other.wav", .size = 70 * 1024 * 1024}});
        for (const auto& [name, size] : cloudFiles) {
            const std::string path = "/P1/" + name;
            db.exec("UPDATE files SET dropbox_id='" + cloudIDs[name] + "', rev='" + server_.fileRev(path) +
                    "', content_hash='" + server_.fileContentHash(path) + "' WHERE id='" + name + "';");
        }
        db.exec("DELETE FROM job_files; DELETE FROM jobs;");
        db.exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started',"
                "datetime('now')),('application','inventory_completed',datetime('now'));");
    }
    {
        auto store = liveStore();
        (void)store->prepareQueuePreview(/*store=*/true);
        (void)store->confirmQueuePreview();
    }
    storeToken();
    const ProgramRun armed = run({"--arm-video-auto-resume-local"});
    ASSERT_EQ(armed.exitCode, 0) << armed.standardOutput << armed.standardError;
    ASSERT_EQ(queryValue(databaseFile(), "SELECT count(*) FROM job_files;"), "2");

    const ProgramRun result = run({"--live-acceptance-auto"});
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(result.report().value("result", ""), "passed") << result.standardOutput;

    std::vector<std::int64_t> ranges;
    for (const auto& request : server_.requestsFor("files/download")) {
        EXPECT_NE(request.header("dropbox-api-arg").value_or("").find(cloudIDs["fixture.wav"]), std::string::npos)
            << request.header("dropbox-api-arg").value_or("");
        ranges.push_back(request.firstRequestedByte());
    }
    EXPECT_EQ(ranges, (std::vector<std::int64_t>{0, 4 * 1024 * 1024, 8 * 1024 * 1024}));
    EXPECT_EQ(queryValue(databaseFile(), "SELECT group_concat(state) FROM jobs;"), "queued");
}

// The run folders below the archive folder lie on a file system of their own (a tmpfs
// mounted at ".vandrel-acceptance"): the fixture downloads, resumes and verifies by size and
// content hash, but the final file is not on the destination's volume. The report says
// failed without an error, the run exits with 2, and the failed report is not stored.
TEST_F(LoopVolumeLiveAcceptanceAutoTest, AFailedReportExitsWith2AndIsNotStored) {
    constexpr std::int64_t kFixtureBytes = 9 * 1024 * 1024;
    const std::string cloudID = server_.addGeneratedFile("/P1/fixture.wav", kFixtureBytes);
    const fs::path track = volume_->mountPoint() / "RAW VIDEO";
    const fs::path runFolders = track / ".vandrel-acceptance";
    fs::create_directories(runFolders);
    const ToolResult mounted = runTool({"mount", "-t", "tmpfs", "-o", "size=32m", "vandrel-test", runFolders.string()});
    ASSERT_EQ(mounted.exitStatus, 0) << mounted.output;
    struct Unmount {
        fs::path folder;
        ~Unmount() { runTool({"umount", folder.string()}); }
    } unmount{runFolders};
    {
        auto store = liveStore();
        DestinationIdentity identity = DestinationCoordinator(linux_).makeIdentity(track, false).identity;
        identity.safetyReserveBytes = 0;
        store->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        RawConnection db(databaseFile());
        seedQueueJob(db, {.id = "job:seed", .projectID = "P1"}, {{.id = "fixture.wav", .size = kFixtureBytes}});
        db.exec("UPDATE files SET dropbox_id='" + cloudID + "', rev='" + server_.fileRev("/P1/fixture.wav") +
                "', content_hash='" + server_.fileContentHash("/P1/fixture.wav") + "' WHERE id='fixture.wav';");
        db.exec("DELETE FROM job_files; DELETE FROM jobs;");
    }
    storeToken();

    const ProgramRun result = run({"--live-acceptance-auto"});
    EXPECT_EQ(result.exitCode, 2) << result.standardOutput << result.standardError;
    const json report = result.report();
    EXPECT_EQ(report.value("result", ""), "failed") << result.standardOutput;
    EXPECT_FALSE(report.contains("error"));
    EXPECT_EQ(report.value("sizeVerified", false), true);
    EXPECT_EQ(report.value("dropboxContentHashVerified", false), true);
    EXPECT_EQ(report.value("volumeUUIDMatched", true), false);
    EXPECT_EQ(server_.requestCount("files/download"), 3u);
    EXPECT_EQ(queryValue(databaseFile(), "SELECT count(*) FROM app_settings WHERE key='acceptance_report';"), "0");
}

}  // namespace
}  // namespace vandrel::test
