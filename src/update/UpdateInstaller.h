#pragma once
// The installer helper: the running program hands a checked, staged package to a copy of
// itself and ends; the copy waits for it to exit, unpacks and re-checks the package beside
// the installed program folder, swaps it in with a rollback copy (ApplicationSwap.h),
// starts the new version once to acknowledge its start, and keeps it only when it does.
//
// The program folder: bin/vandrel and Info.json ({"identifier", "version", "build"}), as
// `cmake --install` lays it out. Installer files:
//   - helper copies: <cache>/Updater/updater-<UUID> (0700 folders);
//   - acknowledgement files: <cache>/Updater/Acknowledgements/<UUID>.ack holding "ready";
//   - beside the installed folder: ".Vandrel rollback", ".Vandrel update.lock" and the
//     unpack folder ".vandrel-update-<UUID>" (UnpackFolder.h; same file system, so the swap
//     is a rename). Unpack folders left by killed helpers go at the next installation,
//     refused or not, and at every recovery.
// Failures are UpdateInstallerError; the helper prints "Vandrel updater: " + its text.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "update/ApplicationSwap.h"
#include "update/UnpackFolder.h"
#include "platform/ProcessSpawn.h"

namespace vandrel {

inline constexpr std::string_view kRollbackName = ".Vandrel rollback";
inline constexpr std::string_view kLockFileName = ".Vandrel update.lock";

struct InstallerTimings {
    std::chrono::milliseconds parentExit{60'000};
    std::chrono::milliseconds acknowledgement{30'000};
    std::chrono::milliseconds poll{100};
};

// The value after the first `option` in `arguments`; invalidArguments when the option is
// missing, last, or its value empty.
std::string installerOptionValue(std::string_view option, const std::vector<std::string>& arguments);

// <cache>/Updater and <cache>/Updater/Acknowledgements.
std::filesystem::path updaterFolder();
std::filesystem::path acknowledgementFolder();

// The running program folder: two levels above /proc/self/exe when its Info.json carries
// this program's identifier; else currentApplicationMissing.
std::filesystem::path runningProgramFolder();

// Copies the running program folder to a fresh helper folder (older helper copies are
// removed first) and starts its bin/vandrel with "--apply-staged-update", "--package",
// `package`, "--current-app", `installedFolder`, "--expected-version", `version`,
// "--sha256", `sha256`, "--parent-pid", this process's identifier. Returns once it runs.
void launchUpdateHelper(const std::filesystem::path& package, std::string_view version, std::string_view sha256,
                        const std::filesystem::path& installedFolder);

// The installation (see the header comment). `step` reaches the swap.
void applyStagedUpdate(const std::filesystem::path& package, const std::filesystem::path& installedFolder,
                       std::string_view expectedVersion, std::string_view expectedSha256, pid_t parentPid,
                       const InstallerTimings& timings = {}, const SwapStepHook& step = {});

// Starts <programFolder>/bin/vandrel --acknowledge-staged-update --ack-file <ackFile> in its
// own session and polls for the file: true once it exists; false at once when the process
// ends without it, or at the deadline, when its process group is killed.
bool relaunchAndAwaitAcknowledgement(const std::filesystem::path& programFolder, const std::filesystem::path& ackFile,
                                     const InstallerTimings& timings = {});

// nullopt without "--apply-staged-update"; otherwise runs the installation with the
// values of "--package", "--current-app", "--expected-version", "--sha256" and
// "--parent-pid" (a decimal above 1) and returns 0, or 2 after writing
// "Vandrel updater: <text>\n" to `errors`.
std::optional<int> runApplyStagedUpdateMode(const std::vector<std::string>& arguments, std::ostream& errors,
                                            const InstallerTimings& timings = {});

// The new version's side: with "--acknowledge-staged-update" and an "--ack-file" whose
// folder is acknowledgementFolder() and whose extension is ".ack", writes "ready" there
// (a temporary file renamed into the real folder, so no link is followed) and returns
// true; otherwise writes nothing and returns false.
bool acknowledgeStagedUpdate(const std::vector<std::string>& arguments);

// Starts <programFolder>/bin/vandrel in its own session, not awaited, its standard output
// and error as `output` says; errors ignored.
void relaunchApplication(const std::filesystem::path& programFolder,
                         platform::SpawnedOutput output = platform::SpawnedOutput::null);

// nullopt without "--updater-lock-holder-acceptance"; otherwise takes the lock at
// "--lock-path", writes "ready" to "--ready-path" and holds the lock until killed; returns
// 2 after writing "Vandrel updater lock holder: <text>\n" to `errors` on failure.
std::optional<int> runLockHolderAcceptanceMode(const std::vector<std::string>& arguments, std::ostream& errors);

}  // namespace vandrel
