#pragma once
// The built-in self-test: one scenario that creates a private folder
// "vandrel-native-self-test-<UUID>" (mode 0700, an existing name never reused) in the
// temporary folder ($TMPDIR, else the system's), opens its own SQLiteStore on
// "self-test.sqlite3" there, and drives the real store, source rules, transfer engine,
// destination gates and acceptance profile store through its phases in order, against
// in-memory doubles (acceptance/SelfTestFixtures.h). It reads no home or XDG folder, no
// keyring, no D-Bus and no network.
//
// The verdict is a Bool: true when every check held. The first check that does not hold
// (a compared value that differs, or an error where success is required) ends the run:
// the store and the doubles are released, the folder is removed, the error is dropped
// unread. The folder is removed after a passed run too; only when it could not be created
// is nothing removed.
//
// The scenario runs under a deadline: on expiry its work is cancelled, the folder removed
// and the verdict is false (a hang is no verdict). A stop requested by the caller (the
// launch mode's Ctrl-C or SIGTERM) ends it the same way at once.
//
// The temporary folder is made, with the folders above it, when it does not exist yet.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "destinations/TrackWorkerGate.h"

namespace vandrel {

inline constexpr std::string_view kSelfTestFolderPrefix = "vandrel-native-self-test-";
inline constexpr std::string_view kSelfTestDatabaseName = "self-test.sqlite3";
inline constexpr std::chrono::seconds kSelfTestDeadline{120};

// Internal settings of a run; the launch mode uses the defaults. Tests break one check by
// its name (what it checks, e.g. "diagnostics section titles"), break its condition from
// checkReached (altering the workspace's files or databases before the condition is
// evaluated), or replace the track worker gate's admission.
struct SelfTestOptions {
    std::optional<std::filesystem::path> temporaryFolder;  // default: $TMPDIR, else the system's
    std::chrono::milliseconds deadline = kSelfTestDeadline;
    std::optional<std::string> brokenCheck;
    // Told each check's name just before its condition is evaluated, on the scenario's thread.
    std::function<void(std::string_view check)> checkReached;
    // Told the name of the check that ended a failed run, or "" when an operation between
    // checks failed; not told after a passed run, nor when no store could be opened.
    std::function<void(std::string_view check)> checkFailed;
    // Admits a worker of the worker-gate step; default: TrackWorkerGate::acquire.
    std::function<TrackWorkerGate::Slot(TrackWorkerGate&, MediaTrack, const std::string&, const CancelToken&)>
        acquireWorker;
    // Told the workspace's path once it exists (tests watch it).
    std::function<void(const std::filesystem::path&)> workspaceCreated;
    // Ends the run early: cancelled, workspace removed, verdict false.
    std::stop_token stop;
};

bool runNativeSelfTest();
bool runNativeSelfTest(const SelfTestOptions& options);

// The user's temporary folder: $TMPDIR when set and not empty, else the system's.
std::filesystem::path selfTestTemporaryFolder();

}  // namespace vandrel
