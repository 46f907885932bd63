// The whole self-test in process: passed on the landed code, failed at a broken check of
// every phase, at an unusable temporary folder and at a gate that never admits the second
// worker; never a folder left behind except when none could be made.
#include <gtest/gtest.h>

#include <filesystem>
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
    // The last check of each phase, and the steps where the engine's contract is judged.
    for (const char* check : {"A7", "B12", "C4", "D2", "E4", "F10", "G6", "G14", "G21", "G27", "G30", "H12", "H21"}) {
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
    for (const std::filesystem::path& folder : {dir / "not-a-folder", dir / "missing"}) {
        const SelfTestRun result = run({}, folder);
        EXPECT_FALSE(result.verdict) << folder;
        EXPECT_TRUE(result.workspace.empty()) << folder;
    }
    EXPECT_EQ(readFile(dir / "not-a-folder"), "kept");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"not-a-folder"});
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
