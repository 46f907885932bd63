/*
 * Replaces an installed item through copies, renames and exchanges, synchronising the folders
 * concerned so that a later step does not rest on an unsaved one. Progress is kept in file names
 * alone: an item at `rollback` tells the next run that a replacement did not finish. The
 * replacement takes the lock, lets recovery settle an earlier run, and then works with the same
 * copy, exchange and discard helpers that recovery uses. Temporary items carry known prefixes, by
 * which a later run finds and deletes them.
 */
#include "update/ApplicationSwap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "update/UpdateInstallationLock.h"
#include "update/UnpackFolder.h"
#include "update/UpdateInstallerError.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using platform::exchangeItems;
using platform::itemExists;
using platform::moveItemNoReplace;
using platform::synchronizeDirectory;

// The hook is optional, and calling an empty std::function would throw. An exception from the hook
// itself passes to the caller like a failed step.
void report(const SwapStepHook& step, std::string_view name) {
    if (step) step(name);
}

// A bare name such as "app" has an empty parent path, which cannot be opened for synchronising;
// "." stands for the same folder.
fs::path folderOf(const fs::path& item) {
    return item.parent_path().empty() ? fs::path(".") : item.parent_path();
}

void copyItem(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) throw FileSystemError(errno, "lstat", from);
    // Keeps the permission, set-id and sticky bits and drops the file type.
    const mode_t mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
        // Fails when `to` exists, so a copy is not merged into an older one. The folder starts as
        // 0700 so that its children can be created even if the source is read-only, say 0555; the
        // real mode follows once they are in.
        if (::mkdir(to.c_str(), 0700) != 0) throw FileSystemError(errno, "mkdir", to);
        std::error_code error;
        std::vector<fs::path> names;
        // Names are gathered first, so the listing is closed before the recursion and deep trees
        // do not hold one open folder per level.
        for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename());
        if (error) throw FileSystemError(error.value(), "list", from);
        for (const auto& name : names) copyItem(from / name, to / name);
        if (::chmod(to.c_str(), mode) != 0) throw FileSystemError(errno, "chmod", to);
        synchronizeDirectory(to);
    } else if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        if (error) throw FileSystemError(error.value(), "readlink", from);
        if (::symlink(target.c_str(), to.c_str()) != 0) throw FileSystemError(errno, "symlink", to);
    } else if (S_ISREG(info.st_mode)) {
        // A hard link shares data and mode with the original, so nothing more is needed. It also
        // means that a file rewritten in place changes in both trees.
        if (::link(from.c_str(), to.c_str()) == 0) return;
        std::error_code error;
        fs::copy_file(from, to, error);
        if (error) throw FileSystemError(error.value(), "copy", from);
        if (::chmod(to.c_str(), mode) != 0) throw FileSystemError(errno, "chmod", to);
        platform::PosixFile::openForUpdate(to, false).synchronize();
    } else {
        // Sockets, pipes and devices end the whole copy; what was made so far stays under the
        // destination name.
        throw FileSystemError(EINVAL, "copy", from);
    }
}

// Deletes left-over copies, discards and unpack folders no installer holds in `folder`;
// failures are ignored.
void removeLeftovers(const fs::path& folder) {
    removeStaleUnpackFolders(folder);
    std::error_code error;
    // Paths are collected before deleting, because removing entries during a listing leaves it
    // unspecified which ones still turn up. Copies and discards are matched by name without a lock
    // test, so the caller must keep other installers out.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kSwapCopyPrefix) || name.starts_with(kSwapDiscardPrefix)) leftovers.push_back(it->path());
    }
    for (const auto& item : leftovers) fs::remove_all(item, error);
}

// A ".Vandrel copy-<UUID>" copy of `item` beside it.
fs::path makeCopy(const fs::path& item) {
    const fs::path copy = folderOf(item) / (std::string(kSwapCopyPrefix) + uuidString());
    copyTreeLinkingFiles(item, copy);
    return copy;
}

void exchangeDurably(const fs::path& a, const fs::path& b) {
    exchangeItems(a, b);
    synchronizeDirectory(folderOf(a));
    // Both folders changed when the items lie apart; for a shared folder one synchronisation
    // covers both names.
    if (folderOf(a) != folderOf(b)) synchronizeDirectory(folderOf(b));
}

}  // namespace

void copyTreeLinkingFiles(const fs::path& from, const fs::path& to) {
    copyItem(from, to);
    // copyItem synchronises what lies inside a folder, but the entry for `to` itself belongs to
    // its parent.
    synchronizeDirectory(folderOf(to));
}

void discardItem(const fs::path& item) {
    if (!itemExists(item)) return;
    const fs::path discard = folderOf(item) / (std::string(kSwapDiscardPrefix) + uuidString());
    // The rename takes the name away in one step. Deleting in place could be cut short and leave
    // half a folder at `rollback`, which recovery would then install.
    moveItemNoReplace(item, discard);
    synchronizeDirectory(folderOf(item));
    std::error_code ignored;
    fs::remove_all(discard, ignored);
}

void recoverInterruptedReplacement(const fs::path& current, const fs::path& rollback, const SwapStepHook& step) {
    const fs::path folder = folderOf(current);
    // Comes before the test for a rollback, so left-overs also go when there is nothing to
    // recover.
    removeLeftovers(folder);
    if (!itemExists(rollback)) return;
    if (!itemExists(current)) {
        moveItemNoReplace(rollback, current);
        synchronizeDirectory(folder);
        report(step, "recovery renamed in");
        return;
    }
    // The rollback copy itself stays in place until the old folder is installed again, so
    // that an interruption here leaves it to win once more.
    const fs::path copy = makeCopy(rollback);
    report(step, "recovery copy made");
    exchangeDurably(copy, current);
    report(step, "recovery exchanged");
    // After the exchange, `copy` names the displaced folder, not the copy made above.
    discardItem(copy);
    report(step, "recovery displaced discarded");
    discardItem(rollback);
    report(step, "recovery rollback discarded");
}

// After success the old program is left at `candidate`, and after a restoring exchange the new one
// is; neither is deleted here.
void replaceApplicationWithRollback(const fs::path& current, const fs::path& candidate, const fs::path& rollback,
                                    const fs::path& lockFile, const std::function<bool()>& confirm,
                                    const SwapStepHook& step) {
    UpdateInstallationLock lock(lockFile);
    report(step, "locked");
    recoverInterruptedReplacement(current, rollback, step);
    if (!itemExists(current) || !itemExists(candidate))
        throw UpdateInstallerError(UpdateInstallerError::Kind::currentApplicationMissing);

    const fs::path copy = makeCopy(current);
    report(step, "copy made");
    // The copy gets the name `rollback` only when complete, since recovery installs whatever it
    // finds there. Recovery has just freed that name, so a rename that replaces nothing can
    // succeed.
    moveItemNoReplace(copy, rollback);
    synchronizeDirectory(folderOf(rollback));
    report(step, "rollback copied");

    try {
        exchangeDurably(candidate, current);
    } catch (const FileSystemError& error) {
        // Nothing installed has changed: the copy goes, the error is reported.
        discardItem(rollback);
        throw UpdateInstallerError::replacementFailed(error.what());
    }
    report(step, "exchanged");

    try {
        // A confirm that throws ends in the same handler as one that returns false.
        if (!confirm()) throw UpdateInstallerError::replacementFailed("новая версия не подтвердила успешный запуск");
        report(step, "confirmed");
        discardItem(rollback);
        report(step, "rollback discarded");
    } catch (...) {
        // Kept so that errors from the restoring steps, which are swallowed, do not hide the first
        // failure.
        const std::exception_ptr failure = std::current_exception();
        try {
            // The exchange undoes itself: the same call again puts the old folder back at
            // `current`.
            exchangeDurably(candidate, current);
            report(step, "restored");
        } catch (...) {
            try {
                recoverInterruptedReplacement(current, rollback, step);
            } catch (...) {
            }
        }
        try {
            discardItem(rollback);
            report(step, "restore rollback discarded");
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

}  // namespace vandrel
