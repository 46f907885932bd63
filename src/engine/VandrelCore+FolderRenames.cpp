// Project folders on the archive disks follow the cloud's project renames: the planned
// folders are renamed (never merged into another folder) with the database in step, and
// files whose content lies on a disk under the new name are verified again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "engine/ApplicationEvents.h"
#include "engine/VandrelCore.h"
#include "engine/VolumeCaseFolding.h"
#include "model/ArchivePaths.h"
#include "platform/FileOps.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }

// `path` lies strictly below `mountPoint`, written without "." or ".." components.
bool liesBelow(const std::string& path, const std::string& mountPoint) {
    const fs::path candidate(path);
    if (!candidate.is_absolute() || candidate.lexically_normal() != candidate || !candidate.has_filename())
        return false;
    const fs::path relative = candidate.lexically_relative(fs::path(mountPoint).lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// `path` is a folder on the volume mounted at `mountPoint` as the file system resolves it:
// every name from the volume's root down is a folder opened with O_NOFOLLOW (a symbolic link
// on the way cannot lead off the disk) on the root's own file system (no other mount on
// the way). `path` lies textually below `mountPoint` (liesBelow).
bool isFolderOnVolume(const std::string& path, const std::string& mountPoint) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(fs::path(mountPoint).lexically_normal().c_str(), kFlags);
    if (fd < 0) return false;
    struct stat root {};
    if (::fstat(fd, &root) != 0) {
        ::close(fd);
        return false;
    }
    for (const auto& name : fs::path(path).lexically_relative(fs::path(mountPoint).lexically_normal())) {
        const int next = ::openat(fd, name.c_str(), kFlags);
        ::close(fd);
        if (next < 0) return false;
        fd = next;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_dev != root.st_dev) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// `toPath` is `fromPath`'s folder and one name that needs no sanitising.
bool isSiblingName(const std::string& fromPath, const std::string& toPath) {
    const fs::path from(fromPath), to(toPath);
    const std::string name = to.filename().string();
    if (name.empty() || name == "." || name == ".." || sanitizeFolderName(name) != name) return false;
    return to.parent_path() == from.parent_path();
}

}  // namespace

std::pair<std::int64_t, std::vector<std::string>> VandrelCore::renameArchiveFolder(
    const std::vector<DiskFolderRenameStep>& steps) {
    std::int64_t renamed = 0;
    std::vector<std::string> problems;
    if (steps.empty()) return {renamed, problems};
    const std::vector<platform::MountedVolume> mounted = parts_.volumes->mountedVolumes();
    for (const DiskFolderRenameStep& step : steps) {
        const std::string fromName = lastComponent(step.fromPath);
        const std::string toName = lastComponent(step.toPath);
        const bool onItsVolume = std::any_of(mounted.begin(), mounted.end(), [&](const platform::MountedVolume& v) {
            return v.volumeUUID == step.volumeUUID && liesBelow(step.fromPath, v.mountPoint) &&
                   isFolderOnVolume(step.fromPath, v.mountPoint);
        });
        std::error_code error;
        if (!onItsVolume) {
            problems.push_back(fromName + std::string(kRenameFolderMissingText));
            continue;
        }
        if (!isSiblingName(step.fromPath, step.toPath)) {
            problems.push_back(toName + std::string(kRenameTargetNameRefusedText));
            continue;
        }
        if (fs::exists(fs::symlink_status(step.toPath, error))) {
            problems.push_back(toName + std::string(kRenameNoMergeText));
            continue;
        }
        // The database follows the folder as the disk compares names: learned before the move.
        learnVolumeCaseFolding(*store_, step.volumeUUID, fs::path(step.fromPath).parent_path());
        try {
            platform::moveItemNoReplace(step.fromPath, step.toPath);
        } catch (const std::exception& failure) {
            problems.push_back(fromName + ": " + failure.what());
            continue;
        }
        try {
            store_->recordDiskFolderRenamed(step);
        } catch (...) {
            try {
                platform::moveItemNoReplace(step.toPath, step.fromPath);
                problems.push_back(fromName + std::string(kRenameRefusedMovedBackText));
            } catch (...) {
                problems.push_back(fromName + std::string(kRenameRefusedNotMovedBackText) + "«" + toName + "»");
            }
            continue;
        }
        ++renamed;
        recordApplicationEventBestEffort(*store_, "disk_folder_renamed",
                                         "volume=" + step.volumeUUID + " from=" + fromName + " to=" + toName +
                                             " files=" + std::to_string(step.files));
    }
    return {renamed, problems};
}

void VandrelCore::restoreVerificationAfterProjectRenames() noexcept {
    try {
        if (store_->loadProjectRenames(1).empty()) return;
    } catch (...) {
        return;
    }
    for (MediaTrack track : kAllMediaTracks) {
        std::int64_t restored = 0;
        try {
            restored = store_->inImmediateTransaction(
                [&](SQLiteStore::Tx& tx) { return store_->restoreVerifiedStateFromArchiveIndex(tx, track); });
        } catch (...) {
            restored = 0;
        }
        if (restored < 1) continue;
        recordApplicationEventBestEffort(*store_, "verification_restored_after_rename",
                                         "track=" + std::string(rawValue(track)) + " files=" + std::to_string(restored));
    }
}

}  // namespace vandrel
