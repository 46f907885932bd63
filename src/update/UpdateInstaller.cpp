/*
 * Carries an update through three processes. The running program copies its own folder into the
 * cache and starts that copy as the helper, so the helper does not run out of the folder being
 * replaced. The helper waits for its parent to end, verifies the package and swaps the folders,
 * and a start of the new version then has to write an acknowledgement file. The mode functions
 * return nullopt when their switch is absent, so a caller can go on with a normal start.
 */
#include "update/UpdateInstaller.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "update/UpdateInstallationLock.h"
#include "update/UpdateInstallerError.h"
#include "update/UpdatePackage.h"
#include "platform/AppFolders.h"
#include "platform/AppInfo.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessSpawn.h"
#include "support/Codec.h"
#include "support/Numbers.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

fs::path executableOf(const fs::path& programFolder) {
    return programFolder / "bin" / "vandrel";
}

}  // namespace

std::string installerOptionValue(std::string_view option, const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), option);
    // The next argument is taken as it stands, even when it looks like an option: for "--package"
    // in {"--package", "--sha256", "ab"} the result is "--sha256".
    if (found == arguments.end() || found + 1 == arguments.end() || (found + 1)->empty())
        throw UpdateInstallerError(Kind::invalidArguments);
    return *(found + 1);
}

fs::path updaterFolder() {
    return platform::cacheDirectory() / "Updater";
}

fs::path acknowledgementFolder() {
    return updaterFolder() / "Acknowledgements";
}

fs::path runningProgramFolder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) throw UpdateInstallerError(Kind::currentApplicationMissing);
    // Two steps up from the binary: /opt/vandrel/bin/vandrel gives /opt/vandrel. The identifier
    // check that follows keeps launchUpdateHelper from copying an unrelated folder when the binary
    // lies elsewhere.
    const fs::path folder = executable.parent_path().parent_path();
    auto info = readProgramInfo(folder);
    if (!info || info->identifier != platform::AppInfo::current().bundleIdentifier)
        throw UpdateInstallerError(Kind::currentApplicationMissing);
    return folder;
}

void launchUpdateHelper(const fs::path& package, std::string_view version, std::string_view sha256,
                        const fs::path& installedFolder) {
    const fs::path program = runningProgramFolder();
    const fs::path folder = updaterFolder();
    platform::createPrivateDirectories(folder);
    std::error_code error;
    // Collected first and deleted after the scan, so the directory does not change under the
    // iterator. Errors are ignored: a leftover copy does not hinder the new one, which gets a
    // fresh UUID.
    std::vector<fs::path> older;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("updater-")) older.push_back(it->path());
    for (const auto& item : older) fs::remove_all(item, error);
    const fs::path copy = folder / ("updater-" + uuidString());
    copyTreeLinkingFiles(program, copy);
    // The helper waits for this process identifier, so the caller has to end soon after this
    // returns: past the parentExit limit (60 seconds by default) the helper gives up with
    // parentDidNotExit.
    platform::spawnDetached({executableOf(copy).string(), "--apply-staged-update", "--package", package.string(),
                             "--current-app", installedFolder.string(), "--expected-version", std::string(version),
                             "--sha256", std::string(sha256), "--parent-pid", std::to_string(::getpid())});
}

bool relaunchAndAwaitAcknowledgement(const fs::path& programFolder, const fs::path& ackFile,
                                     const InstallerTimings& timings) {
    const pid_t child = platform::spawnDetached(
        {executableOf(programFolder).string(), "--acknowledge-staged-update", "--ack-file", ackFile.string()});
    const auto deadline = std::chrono::steady_clock::now() + timings.acknowledgement;
    for (;;) {
        // The file is looked for before the child's end and once more after it, since the child
        // may write the file and end between the two checks.
        if (platform::itemExists(ackFile)) return true;
        // Ended without acknowledging: no reason to wait any longer.
        if (platform::reapIfEnded(child)) return platform::itemExists(ackFile);
        // The negative identifier sends the signal to the whole process group, which the child
        // leads in its own session, so its descendants in that group go too. The wait then reaps
        // the child before false lets the rollback begin.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(timings.poll);
    }
}

void applyStagedUpdate(const fs::path& package, const fs::path& installedFolder, std::string_view expectedVersion,
                       std::string_view expectedSha256, pid_t parentPid, const InstallerTimings& timings,
                       const SwapStepHook& step) {
    if (!platform::itemExists(installedFolder)) throw UpdateInstallerError(Kind::currentApplicationMissing);
    if (!platform::waitForProcessEnd(parentPid, timings.parentExit, timings.poll))
        throw UpdateInstallerError(Kind::parentDidNotExit);

    const fs::path folder = installedFolder.parent_path();
    const UnpackFolder unpackFolder(folder);
    const fs::path& unpack = unpackFolder.path();
    removeStaleUnpackFolders(folder);

    unpackVerifiedPackage(package, expectedSha256, unpack);
    const std::string& identifier = platform::AppInfo::current().bundleIdentifier;
    const auto candidate = findCandidateApplication(unpack, identifier);
    if (!candidate) throw UpdateInstallerError(Kind::packageInvalid);
    // Installed, the program folder leaves the unpacked tree: its links must stay inside it.
    requireLinksInside(*candidate, unpack);
    const auto info = readProgramInfo(*candidate);
    if (!info || info->identifier != identifier) throw UpdateInstallerError(Kind::packageInvalid);
    if (info->version != expectedVersion) throw UpdateInstallerError(Kind::versionMismatch);

    platform::createPrivateDirectories(acknowledgementFolder());
    // A fresh name per attempt, so a file left by an earlier one cannot pass for this start's
    // acknowledgement.
    const fs::path ackFile = acknowledgementFolder() / (uuidString() + ".ack");
    try {
        // The callback starts the new version from installedFolder, where the swap has put it by
        // then; its answer decides between keeping it and rolling back.
        replaceApplicationWithRollback(
            installedFolder, *candidate, folder / kRollbackName, folder / kLockFileName,
            [&] { return relaunchAndAwaitAcknowledgement(installedFolder, ackFile, timings); }, step);
    } catch (const std::exception& failure) {
        // Whatever is installed now is started again. A refusal of the replacement already
        // says so: its text is not framed a second time.
        relaunchApplication(installedFolder);
        // A replacementFailed error is rethrown as it is; any other exception, including an
        // UpdateInstallerError of another kind, is wrapped with its text.
        if (const auto* refused = dynamic_cast<const UpdateInstallerError*>(&failure);
            refused && refused->kind() == Kind::replacementFailed)
            throw;
        throw UpdateInstallerError::replacementFailed(failure.what());
    }
    std::error_code ignored;
    fs::remove(ackFile, ignored);
}

std::optional<int> runApplyStagedUpdateMode(const std::vector<std::string>& arguments, std::ostream& errors,
                                            const InstallerTimings& timings) {
    if (!hasSwitch(arguments, "--apply-staged-update")) return std::nullopt;
    try {
        const fs::path package = installerOptionValue("--package", arguments);
        const fs::path installed = installerOptionValue("--current-app", arguments);
        const std::string version = installerOptionValue("--expected-version", arguments);
        const std::string sha256 = installerOptionValue("--sha256", arguments);
        const auto parent = numbers::parseInt(installerOptionValue("--parent-pid", arguments), INT_MIN, INT_MAX);
        // -5, 0 and 1 are all refused: kill(2) reads 0 and negative numbers as process groups, and
        // process 1 does not end while the system runs, so none of them is a parent to wait for.
        if (!parent || *parent <= 1) throw UpdateInstallerError(Kind::invalidArguments);
        applyStagedUpdate(package, installed, version, sha256, static_cast<pid_t>(*parent), timings);
        return 0;
    } catch (const std::exception& error) {
        errors << "Vandrel updater: " << error.what() << "\n" << std::flush;
        return 2;
    }
}

bool acknowledgeStagedUpdate(const std::vector<std::string>& arguments) {
    if (!hasSwitch(arguments, "--acknowledge-staged-update")) return false;
    try {
        const fs::path file = platform::standardizedPath(installerOptionValue("--ack-file", arguments));
        const fs::path folder = platform::standardizedPath(acknowledgementFolder());
        // The parent must equal the folder exactly: "<folder>/a.ack" passes, "<folder>/sub/a.ack"
        // does not. This keeps the argument from directing the write to another place.
        if (!file.is_absolute() || file.parent_path() != folder || file.extension() != ".ack") return false;
        platform::createPrivateDirectories(folder);
        const fs::path real = fs::canonical(folder);
        platform::writeFileAtomically(real / file.filename(), "ready", 0600);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// applyStagedUpdate calls this while handling a failure; an exception escaping here would replace
// the one it is about to report.
void relaunchApplication(const fs::path& programFolder, platform::SpawnedOutput output) {
    try {
        platform::spawnDetached({executableOf(programFolder).string()}, output);
    } catch (const std::exception&) {
    }
}

std::optional<int> runLockHolderAcceptanceMode(const std::vector<std::string>& arguments, std::ostream& errors) {
    if (!hasSwitch(arguments, "--updater-lock-holder-acceptance")) return std::nullopt;
    try {
        const fs::path lockPath = installerOptionValue("--lock-path", arguments);
        const fs::path readyPath = installerOptionValue("--ready-path", arguments);
        UpdateInstallationLock lock(lockPath);
        // Written after the lock is taken, so whoever sees this file knows that the lock was
        // obtained.
        platform::writeFileAtomically(readyPath, "ready", 0600);
        // The loop has no exit: a SIGKILL skips the lock's destructor and leaves the lock file
        // behind, as a crashed helper would.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } catch (const std::exception& error) {
        errors << "Vandrel updater lock holder: " << error.what() << "\n" << std::flush;
        return 2;
    }
}

}  // namespace vandrel
