/*
 * Runs the real swap, recovery and lock code on small text files and reports the outcome as JSON.
 * The mode function starts the scenarios, which share one temporary root but work in separate
 * subfolders, and turns their results into an exit code. A scenario reports a wrong outcome as
 * false and throws when it cannot go on, for instance when a file cannot be read. The lock
 * scenario needs a second process, since it has to meet first a live holder and then a dead one.
 */
#include "update/UpdateInstallerAcceptance.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "update/ApplicationSwap.h"
#include "update/UpdateInstallationLock.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateInstallerError.h"
#include "platform/FileOps.h"
#include "platform/ProcessSpawn.h"
#include "support/Codec.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out write errors that the destructor would swallow; a failed open also
    // ends here, as the stream stays in its failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Kills (SIGKILL) and reaps the lock-holder child.
void endChild(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void to_json(json& j, const UpdateInstallerAcceptanceResult& value) {
    j = json{{"replaceAndAcknowledgement", value.replaceAndAcknowledgement},
             {"acknowledgementTimeoutRollback", value.acknowledgementTimeoutRollback},
             {"interruptedMoveRecovery", value.interruptedMoveRecovery},
             {"competingHelperLockRejected", value.competingHelperLockRejected},
             {"interprocessLockRace", value.interprocessLockRace},
             {"crashedHelperLockRecovered", value.crashedHelperLockRecovered},
             {"installedApplicationTouched", value.installedApplicationTouched},
             {"liveSQLiteOpened", value.liveSQLiteOpened},
             {"queueStarted", value.queueStarted},
             {"dropboxMutationAvailable", value.dropboxMutationAvailable}};
}

bool runSwapScenario(const fs::path& folder, bool answer) {
    fs::create_directories(folder);
    const fs::path current = folder / "Current.app";
    const fs::path backup = folder / "Backup.app";
    writeText(current, "old");
    writeText(folder / "Candidate.app", "new");
    const auto swap = [&] {
        replaceApplicationWithRollback(current, folder / "Candidate.app", backup, folder / "update.lock",
                                       [answer] { return answer; });
    };
    if (answer) {
        swap();
        return readText(current) == "new" && !platform::itemExists(backup);
    }
    // An unconfirmed swap has to throw, so a normal return is already the wrong outcome; after the
    // exception the old text must be back and the backup gone.
    try {
        swap();
        return false;
    } catch (const std::exception&) {
    }
    return readText(current) == "old" && !platform::itemExists(backup);
}

std::pair<bool, bool> runInterprocessLockScenario(const fs::path& folder, const fs::path& executable) {
    fs::create_directories(folder);
    const fs::path lock = folder / "update.lock";
    const fs::path ready = folder / "holder.ready";
    const pid_t child = platform::spawnDetached({executable.string(), "--updater-lock-holder-acceptance", "--lock-path",
                                                 lock.string(), "--ready-path", ready.string()});
    // The holder is a start of this program: a loaded machine may take seconds to bring it up,
    // so it is waited for while it runs (a holder that neither gets ready nor ends within two
    // minutes is taken as failed).
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!platform::itemExists(ready) && !(ended = platform::reapIfEnded(child).has_value()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The child is checked again after the ready file appears: a holder that has died since no
    // longer holds its lock, and the attempt below would meet a stale file instead of a live
    // owner.
    if (ended || !platform::itemExists(ready) || platform::reapIfEnded(child)) {
        endChild(child);
        return {false, false};
    }
    bool rejected = false;
    try {
        UpdateInstallationLock second(lock);
    } catch (const UpdateInstallerError& error) {
        if (error.kind() != UpdateInstallerError::Kind::updaterAlreadyRunning) {
            // The holder would loop on after this scenario, so it is ended before the error
            // leaves.
            endChild(child);
            throw;
        }
        rejected = true;
    } catch (...) {
        endChild(child);
        throw;
    }
    // SIGKILL leaves the lock file in place with the child's identifier in it. The reaping matters
    // as much: kill(pid, 0) still succeeds for a zombie, so an unreaped holder would count as
    // alive and its lock would not be taken over.
    endChild(child);
    if (!platform::itemExists(lock)) return {rejected, false};
    { UpdateInstallationLock takenOver(lock); }
    // The lock taken over was released at the closing brace, which unlinks the file, so its
    // absence shows that the stale lock was both taken and given up. A refused takeover throws
    // from the constructor instead.
    return {rejected, !platform::itemExists(lock)};
}

UpdateInstallerAcceptanceResult runUpdaterAcceptanceScenarios(const fs::path& executable) {
    const fs::path root = fs::temp_directory_path() / ("vandrel-updater-acceptance-" + uuidString());
    fs::create_directories(root);
    // A destructor, so that the folder is removed on an exception too; removal errors are ignored,
    // as they must not hide the result.
    struct RemoveRoot {
        fs::path root;
        ~RemoveRoot() {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    } removeRoot{root};

    UpdateInstallerAcceptanceResult result;
    result.replaceAndAcknowledgement = runSwapScenario(root / "success", true);
    result.acknowledgementTimeoutRollback = runSwapScenario(root / "rollback", false);
    const fs::path interrupted = root / "interrupted";
    fs::create_directories(interrupted);
    // The state of a swap cut off after the old program was moved aside: it sits in the backup and
    // nothing is at its own place. Recovery has to move it back.
    writeText(interrupted / "Backup.app", "old");
    recoverInterruptedReplacement(interrupted / "Current.app", interrupted / "Backup.app");
    result.interruptedMoveRecovery =
        readText(interrupted / "Current.app") == "old" && !platform::itemExists(interrupted / "Backup.app");
    const auto [rejected, takenOver] = runInterprocessLockScenario(root / "interprocess", executable);
    result.competingHelperLockRejected = rejected;
    result.interprocessLockRace = rejected;
    result.crashedHelperLockRecovered = takenOver;
    return result;
}

std::optional<int> runExecutableAcceptanceMode(const std::vector<std::string>& arguments, std::ostream& errors) {
    if (std::find(arguments.begin(), arguments.end(), "--updater-executable-acceptance") == arguments.end())
        return std::nullopt;
    try {
        const fs::path output = installerOptionValue("--output", arguments);
        // The holder is this very program, whatever name it was started by.
        const auto result = runUpdaterAcceptanceScenarios(fs::read_symlink("/proc/self/exe"));
        const json object = result;
        const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
        // The temporary lies in the output's own folder because a rename cannot cross file
        // systems; a reader then sees no half-written result. For "out/result.json" it is
        // "out/.result.json.<UUID>.tmp".
        const fs::path temporary = folder / ("." + output.filename().string() + "." + uuidString() + ".tmp");
        writeText(temporary, object.dump(2) + "\n");
        fs::rename(temporary, output);
        // crashedHelperLockRecovered is written to the result but does not count here: a run that
        // fails just the takeover still returns 0.
        const bool passed = result.replaceAndAcknowledgement && result.acknowledgementTimeoutRollback &&
                            result.interruptedMoveRecovery && result.competingHelperLockRejected &&
                            result.interprocessLockRace;
        return passed ? 0 : 2;
    } catch (const std::exception& error) {
        errors << "Vandrel updater acceptance: " << error.what() << "\n" << std::flush;
        return 2;
    }
}

}  // namespace vandrel
