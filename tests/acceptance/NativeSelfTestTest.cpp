// The whole self-test in process: passed on the landed code, failed at a broken check of
// every phase, at a check whose condition the workspace no longer meets, at an unusable
// temporary folder and at a gate that never admits the second worker; never a folder left
// behind except when none could be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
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
    SelfTestOptions options;
    bool failureTold = false;
    options.checkFailed = [&](std::string_view) { failureTold = true; };
    const SelfTestRun result = run(options, dir.path());
    EXPECT_TRUE(result.verdict);
    EXPECT_FALSE(failureTold);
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
        std::vector<std::string> failed;
        options.checkFailed = [&](std::string_view name) { failed.emplace_back(name); };
        const SelfTestRun result = run(options, dir.path());
        EXPECT_FALSE(result.verdict) << check;
        EXPECT_EQ(failed, std::vector<std::string>{check});
        EXPECT_FALSE(result.workspace.empty()) << check;
        EXPECT_TRUE(entries(dir.path()).empty()) << check;
    }
}

// The workspace's files and databases as a check finds them, altered by a test.
namespace breaks {

namespace fs = std::filesystem;
using Break = std::function<void(const fs::path& workspace)>;

constexpr std::uintmax_t kRange = 1'048'576;  // the transfer checks' range

Break sql(std::string database, std::string statement) {
    return [=](const fs::path& workspace) { RawConnection(workspace / database).exec(statement); };
}
Break onStore(std::string statement) { return sql("self-test.sqlite3", std::move(statement)); }
Break resized(std::string file, std::uintmax_t size) {
    return [=](const fs::path& workspace) { fs::resize_file(workspace / file, size); };
}
Break created(std::string file) {
    return [=](const fs::path& workspace) { writeFile(workspace / file, ""); };
}
// Its first byte changed, its size kept.
Break changedByte(std::string file) {
    return [=](const fs::path& workspace) {
        std::fstream stream(workspace / file, std::ios::in | std::ios::out | std::ios::binary);
        stream.put('X');
        ASSERT_TRUE(stream.good()) << file;
    };
}
Break removedStartingWith(std::string prefix) {
    return [=](const fs::path& workspace) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(workspace))
            if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
        ASSERT_FALSE(found.empty()) << prefix;
        for (const fs::path& path : found) fs::remove_all(path);
    };
}

}  // namespace breaks

// Each check whose condition the workspace carries, its condition broken just before it is
// evaluated (a size one byte short or over, a file standing where none may, a changed byte
// of the same size, a row gone or added): the run fails at exactly that check, through its
// one failure exit (false, workspace removed), having passed every check before it.
TEST(NativeSelfTestTest, EachCheckFailsWhenTheWorkspaceBreaksItsCondition) {
    using namespace breaks;
    const struct Case {
        const char* check;
        Break breakIt;
    } cases[] = {
        {"schema migrates twice", onStore("CREATE TABLE projects(x);")},
        {"bounded maintenance runs", onStore("DROP TABLE speed_samples;")},
        {"queue switches saved", onStore("DROP TABLE app_settings;")},
        {"client access folder protected", onStore("DELETE FROM reservation_folders;")},
        {"continuous queue read back",
         onStore("UPDATE app_settings SET value_json='{\"enabled\":false}' WHERE key='continuous_queue';")},
        {"auto-resume read back", onStore("UPDATE app_settings SET value_json='{\"enabled\":2}' WHERE key='auto_resume';")},
        {"queue start needs the manager",
         onStore("INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json) VALUES(datetime('now'),"
                 "'manager','mass_queue_authorized','queue',json_object('autoStart',false,'cloudMutation',false));")},
        {"queue start authorised", onStore("DELETE FROM audit_log WHERE event_type='mass_queue_authorized';")},
        {"no final after the interruption", created("audio.wav")},
        {"partial holds the first range", resized("audio.wav.partial", kRange - 1)},
        {"partial holds the first range", resized("audio.wav.partial", kRange + 1)},
        {"resumed download finalised", created("audio.wav.partial")},
        {"resumed file hash", changedByte("audio.wav")},
        {"no final for a changed revision", created("conflict.wav")},
        {"partial kept at the last checkpoint", resized("crash.wav.partial", kRange - 1)},
        {"no final after the failed checkpoint", created("crash.wav")},
        {"retried file hash", changedByte("crash.wav")},
        {"no final while the destination is gone", created("mount.wav")},
        {"nothing written while the destination is gone", resized("mount.wav.partial", 1)},
        {"old revision partial set aside", removedStartingWith("revision.wav.partial.conflict-old-r0")},
        {"file of the new revision hash", changedByte("revision.wav")},
        {"profile store checkpoint",
         sql("dual-volume-acceptance.sqlite3", "UPDATE acceptance_checkpoints SET durable_offset=durable_offset-1;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        TempDir dir;
        SelfTestOptions options;
        options.temporaryFolder = dir.path();
        std::filesystem::path workspace;
        std::vector<std::string> reached;
        std::vector<std::string> failed;
        options.workspaceCreated = [&](const std::filesystem::path& path) { workspace = path; };
        options.checkReached = [&](std::string_view check) {
            reached.emplace_back(check);
            if (check != c.check) return;
            // A break that cannot be made would fail the check by its own error instead.
            try {
                c.breakIt(workspace);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not broken: " << error.what();
            }
        };
        options.checkFailed = [&](std::string_view check) { failed.emplace_back(check); };
        EXPECT_FALSE(runNativeSelfTest(options));
        EXPECT_EQ(failed, std::vector<std::string>{c.check});
        ASSERT_FALSE(reached.empty());
        EXPECT_EQ(reached.back(), c.check);
        EXPECT_EQ(std::count(reached.begin(), reached.end(), c.check), 1);
        EXPECT_FALSE(workspace.empty());
        EXPECT_TRUE(entries(dir.path()).empty());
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
