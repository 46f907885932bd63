// The whole self-test in process: passed on the landed code, failed at a broken check of
// every phase, at an unusable temporary folder and at a gate that never admits the second
// worker; never a folder left behind except when none could be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "acceptance/NativeSelfTest.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

struct SelfTestRun {
    bool verdict = false;
    std::filesystem::path workspace;
};

SelfTestRun run(SelfTestOptions options, const std::filesystem::path& temporaryFolder) {
    SelfTestRun result;
    options.temporaryFolder = temporaryFolder;
    options.workspaceCreated = [&](const std::filesystem::path& path) { result.workspace = path; };
    result.verdict = runNativeSelfTest(options);
    return result;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(NativeSelfTestTest, PassesAndLeavesNothing) {
    TempDir dir;
    const SelfTestRun result = run({}, dir.path());
    EXPECT_TRUE(result.verdict);
    EXPECT_EQ(result.workspace.parent_path(), dir.path());
    EXPECT_TRUE(result.workspace.filename().string().starts_with("vandrel-native-self-test-"));
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(NativeSelfTestTest, BrokenCheckOfEachPhaseFails) {
    // The last check of each phase, and the checks where the engine's contract is judged.
    const char* const checks[] = {
        "queue switches saved",
        "client access folder protected",
        "stable estimate ready",
        "auto-resume read back",
        "diagnostics without tokens",
        "queue start authorised",
        "partial holds the first range",
        "partial kept at the last checkpoint",
        "nothing written while the destination is gone",
        "old revision partial set aside",
        "bandwidth limit set",
        "photo and video workers at once",
        "acceptance switch is no ordinary launch",
    };
    for (const char* check : checks) {
        TempDir dir;
        SelfTestOptions options;
        options.brokenCheck = check;
        const SelfTestRun result = run(options, dir.path());
        EXPECT_FALSE(result.verdict) << check;
        EXPECT_FALSE(result.workspace.empty()) << check;
        EXPECT_TRUE(entries(dir.path()).empty()) << check;
    }
}

TEST(NativeSelfTestTest, UnusableTemporaryFolderFailsAndRemovesNothing) {
    TempDir dir;
    writeFile(dir / "not-a-folder", "kept");
    const SelfTestRun result = run({}, dir / "not-a-folder");
    EXPECT_FALSE(result.verdict);
    EXPECT_TRUE(result.workspace.empty());
    EXPECT_EQ(readFile(dir / "not-a-folder"), "kept");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"not-a-folder"});
}

// A temporary folder that does not exist yet is made, with the folders above it; the run
// passes and leaves only that folder, empty.
TEST(NativeSelfTestTest, MissingTemporaryFolderIsMade) {
    TempDir dir;
    const SelfTestRun result = run({}, dir / "missing" / "tmp");
    EXPECT_TRUE(result.verdict);
    EXPECT_EQ(result.workspace.parent_path(), dir / "missing" / "tmp");
    EXPECT_TRUE(entries(dir / "missing" / "tmp").empty());
}

// A stop from the caller (the launch mode's signal) at two points the run reports: its
// workspace made, and its last phase asking the worker gate for a worker. Each time the
// verdict is failed and the workspace is gone.
TEST(NativeSelfTestTest, CallersStopFailsTheRunAndRemovesTheWorkspace) {
    for (const bool atWorkerGate : {false, true}) {
        SCOPED_TRACE(atWorkerGate ? "at the worker gate" : "workspace made");
        TempDir dir;
        std::stop_source stop;
        SelfTestOptions options;
        options.stop = stop.get_token();
        bool gateReached = false;
        if (atWorkerGate) {
            options.acquireWorker = [&](TrackWorkerGate& gate, MediaTrack track, const std::string& volume,
                                        const CancelToken& cancel) {
                gateReached = true;
                stop.request_stop();
                return gate.acquire(track, volume, cancel);
            };
        }
        SelfTestRun result;
        options.temporaryFolder = dir.path();
        options.workspaceCreated = [&](const std::filesystem::path& workspace) {
            result.workspace = workspace;
            if (!atWorkerGate) stop.request_stop();
        };
        result.verdict = runNativeSelfTest(options);
        EXPECT_FALSE(result.verdict);
        EXPECT_EQ(gateReached, atWorkerGate);
        EXPECT_FALSE(result.workspace.empty());
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

TEST(NativeSelfTestTest, GateThatNeverAdmitsTheSecondWorkerFailsAtTheDeadline) {
    TempDir dir;
    SelfTestOptions options;
    options.deadline = std::chrono::seconds(2);
    // Every worker asks for the video track, so the second waits until cancelled.
    options.acquireWorker = [](TrackWorkerGate& gate, MediaTrack, const std::string&, const CancelToken& cancel) {
        return gate.acquire(MediaTrack::video, "video-volume", cancel);
    };
    const SelfTestRun result = run(options, dir.path());
    EXPECT_FALSE(result.verdict);
    EXPECT_TRUE(entries(dir.path()).empty());
}

}  // namespace
}  // namespace vandrel::test
