// The acceptance runners as processes. The simulated dual-volume run needs root and loop
// devices (the LoopVolume* tests run under the loop-device lock; skipped with the reason
// elsewhere); its refusal of a missing path does not.
#include "CommandLineHarness.h"
#include "platform/LoopImage.h"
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
    EXPECT_EQ(runTool({"losetup", "-a"}).output.find(temporary().string()), std::string::npos);
    EXPECT_FALSE(fs::exists(databaseFile()));
}

}  // namespace
}  // namespace vandrel::test
