// Choosing a destination folder and resolving an identity back into a folder to write.
#include "destinations/DestinationCoordinator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "destinations/DestinationBookmark.h"
#include "platform/CocoaFileError.h"
#include "platform/FileSystemError.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

using Code = CocoaFileError::Code;

// Resolves symbolic links and requires the path to exist. The other methods compare the result as
// text with mount points, which works only on resolved paths.
fs::path realPath(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) throw FileSystemError(error.value(), "realpath", path);
    return real;
}

// Follows symbolic links; a path that cannot be examined counts as no directory.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder's path below the mount point ("" for the mount point itself).
std::string relativeToMount(const std::string& folder, const std::string& mountPoint) {
    if (folder == mountPoint) return {};
    // The closing slash keeps a neighbour from matching: "/media/disk2/a" is not below
    // "/media/disk", while "/media/disk/a/b" gives "a/b".
    const std::string prefix = mountPoint == "/" ? "/" : mountPoint + "/";
    return folder.rfind(prefix, 0) == 0 ? folder.substr(prefix.size()) : folder;
}

}  // namespace

std::string_view trackFolderName(MediaTrack track) {
    return track == MediaTrack::photo ? "RAW PHOTOS" : "RAW VIDEO";
}

// Keeps a reference, so the VolumeInfo must outlive the coordinator.
DestinationCoordinator::DestinationCoordinator(platform::VolumeInfo& volumes) : volumes_(volumes) {}

FolderPickerRequest DestinationCoordinator::archiveFolderRequest(MediaTrack track) {
    FolderPickerRequest request;
    request.title = "Выберите папку: " + std::string(archiveName(track));
    request.message = track == MediaTrack::photo
                          ? "Выберите точную папку для Photo RAW. Video archive останется независимым."
                          : "Выберите точную папку для Video RAW. Photo archive останется независимым.";
    request.prompt = "Выбрать эту папку";
    return request;
}

void DestinationCoordinator::refuseUnsuitableFolder(const fs::path& chosen) {
    const fs::path normal = chosen.lexically_normal();
    // A path ending in a slash has no file name, so its parent supplies it: "/media/disk/" gives
    // "disk". For "/" the name stays empty, which is why the test for a leading dot checks for
    // that first. Links are not resolved, so a link is judged by its own name.
    const std::string name = (normal.has_filename() ? normal : normal.parent_path()).filename().string();
    constexpr std::string_view kChooseInstead = " Выберите сам диск или обычную папку на нём.";
    if (name == "lost+found")
        throw ArchiveFolderRefusal("Папка «lost+found» служебная: в неё система складывает остатки файлов после "
                                   "проверки диска." + std::string(kChooseInstead));
    if (!name.empty() && name.front() == '.')
        throw ArchiveFolderRefusal("Папка «" + name + "» скрытая." + std::string(kChooseInstead));
    // A read-only volume (EROFS) and a missing folder are refused by the checks that follow.
    if (::access(chosen.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM))
        throw ArchiveFolderRefusal("В папку «" + name + "» этому пользователю писать нельзя." +
                                   std::string(kChooseInstead));
}

ChosenDestination DestinationCoordinator::checkArchiveFolder(const fs::path& chosen, MediaTrack track, bool preflight,
                                                             std::int64_t safetyReserveBytes) {
    // Must come before trackFolder, which may already create a directory on the disk.
    refuseUnsuitableFolder(chosen);
    return makeIdentity(trackFolder(chosen, track), preflight, safetyReserveBytes);
}

fs::path DestinationCoordinator::trackFolder(const fs::path& chosen, MediaTrack track) {
    const auto values = volumes_.resourceValues(chosen);
    // Without a mount point the root cannot be recognised; the folder goes back as chosen, and
    // makeIdentity then reports the missing value.
    if (!values.volumePath) return chosen;
    const fs::path real = realPath(chosen);
    // The resolved path is compared, so a link that leads to the mount point also counts as the
    // root.
    if (real.string() != *values.volumePath) return chosen;
    const fs::path folder = real / std::string(trackFolderName(track));
    // An existing directory is reused, but a file of that name is an error. mkdir makes one level
    // only: if the root has vanished in the meantime, the call fails instead of building the path
    // anew.
    if (::mkdir(folder.c_str(), 0755) != 0 && !(errno == EEXIST && isDirectory(folder.string())))
        throw FileSystemError(errno, "mkdir", folder);
    return folder;
}

DestinationIdentity DestinationCoordinator::createTrackFolder(const fs::path& root, MediaTrack track,
                                                              std::int64_t safetyReserveBytes) {
    const fs::path folder = root / std::string(trackFolderName(track));
    std::error_code error;
    // Unlike trackFolder, this also creates missing parents and does not ask whether the root is
    // that of a volume. A folder that already exists is no error.
    fs::create_directories(folder, error);
    if (error) throw FileSystemError(error.value(), "mkdir", folder);
    return makeIdentity(folder, true, safetyReserveBytes).identity;
}

// The caller must have checked that the UUID and mount point are present, since both are read
// without a test, and must pass a resolved folder, since the path below the mount point is found
// by comparing text.
DestinationBookmark DestinationCoordinator::bookmarkFor(const fs::path& folder,
                                                        const platform::VolumeResourceValues& values) {
    DestinationBookmark bookmark;
    bookmark.mountPoint = *values.volumePath;
    bookmark.readOnly = values.readOnly.value_or(false);
    bookmark.relativePath = relativeToMount(folder.string(), *values.volumePath);
    // An unnamed volume takes the last part of its mount point: "/media/disk" gives "disk".
    bookmark.volumeName = values.volumeName.value_or(fs::path(*values.volumePath).filename().string());
    bookmark.volumeUUID = *values.volumeUUID;
    return bookmark;
}

std::optional<Bytes> DestinationCoordinator::folderBookmark(const fs::path& folder) {
    try {
        const fs::path real = realPath(folder);
        const auto values = volumes_.resourceValues(real);
        // Guards the unchecked reads in bookmarkFor. The read-only state is no obstacle here; it
        // is just recorded in the bookmark.
        if (!values.volumeUUID || !values.volumePath) return std::nullopt;
        return bookmarkFor(real, values).encoded();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The UUID and mount point end up both in the identity and inside the bookmark. resolveDestination
// finds the folder with the bookmark's copy and then verifies it against the identity's. The
// preconditions of bookmarkFor apply here too.
DestinationIdentity DestinationCoordinator::identityFor(const fs::path& folder,
                                                        const platform::VolumeResourceValues& values,
                                                        std::int64_t safetyReserveBytes) const {
    const DestinationBookmark bookmark = bookmarkFor(folder, values);

    DestinationIdentity identity;
    identity.volumeUUID = *values.volumeUUID;
    identity.expectedMountPoint = *values.volumePath;
    identity.destinationPath = folder.string();
    identity.bookmarkData = bookmark.encoded();
    identity.filesystem = values.filesystemType.empty() ? "unknown" : values.filesystemType;
    identity.safetyReserveBytes = safetyReserveBytes;
    return identity;
}

ChosenDestination DestinationCoordinator::makeIdentity(const fs::path& folder, bool preflight,
                                                       std::int64_t safetyReserveBytes) {
    // Resolved once at the start, so the identity, its bookmark and the returned folder all name
    // the same path without links.
    const fs::path real = realPath(folder);
    const auto values = volumes_.resourceValues(real);
    if (!values.volumeUUID || !values.volumePath) throw CocoaFileError(Code::fileReadUnknown, real);
    if (values.readOnly.value_or(false)) throw CocoaFileError(Code::fileWriteNoPermission, real);
    // Comes after the volume checks because it writes to the disk; a folder on an unsuitable
    // volume is refused untouched.
    if (preflight) preflightWrite(real);
    return {identityFor(real, values, safetyReserveBytes), real};
}

// Differs from makeIdentity in that it writes nothing and reports a missing UUID or mount point
// with the same code as a read-only volume.
DestinationIdentity DestinationCoordinator::volumeBookmark(const fs::path& folder, std::int64_t safetyReserveBytes) {
    const fs::path real = realPath(folder);
    const auto values = volumes_.resourceValues(real);
    if (!values.volumeUUID || !values.volumePath || values.readOnly.value_or(false))
        throw CocoaFileError(Code::fileWriteNoPermission, real);
    return identityFor(real, values, safetyReserveBytes);
}

// Works in two stages: first find a directory that fits the bookmark, then prove that it lies on
// the volume the identity names. Finding it is not enough, because an unmounted disk can leave a
// directory at the same path.
DestinationAccess DestinationCoordinator::resolveDestination(const DestinationIdentity& identity) {
    const auto bookmark = DestinationBookmark::decode(identity.bookmarkData);
    if (!bookmark) throw CocoaFileError(Code::fileReadCorruptFile, fs::path(identity.destinationPath));

    std::optional<std::string> folder;
    if (isDirectory(bookmark->recordedPath())) {
        folder = bookmark->recordedPath();
    } else {
        // The volume may be mounted elsewhere now; the checks below refuse that place
        // until the identity is rebuilt, with the error that says so.
        for (const auto& volume : volumes_.mountedVolumes()) {
            // The disk is recognised by its UUID and the relative path is tried below its present
            // mount point: "RAW VIDEO" recorded under "/media/a" is looked for at "/media/b/RAW
            // VIDEO". The loop runs on after a hit, so with several matching mounts the last
            // usable one is taken.
            if (volume.volumeUUID != bookmark->volumeUUID) continue;
            DestinationBookmark moved = *bookmark;
            moved.mountPoint = volume.mountPoint;
            if (isDirectory(moved.recordedPath())) folder = moved.recordedPath();
        }
    }
    if (!folder) throw CocoaFileError(Code::fileNoSuchFile, fs::path(identity.destinationPath));

    // A disk that moved from "/media/a" to "/media/b" is found above but fails the mount point
    // comparison here. The caller thus gets fileWriteNoPermission, as opposed to fileNoSuchFile
    // for a folder that was not found, and volumeBookmark can rebuild the identity.
    const auto values = volumes_.resourceValues(*folder);
    if (!values.volumeUUID || *values.volumeUUID != identity.volumeUUID || !values.volumePath ||
        *values.volumePath != identity.expectedMountPoint || values.readOnly.value_or(false))
        throw CocoaFileError(Code::fileWriteNoPermission, fs::path(*folder));
    // Created only after the checks, so a refused destination never enters the live count.
    return DestinationAccess(fs::path(*folder));
}

bool DestinationCoordinator::isDiskGone(const DestinationIdentity& identity) {
    // Both values must match in the same entry, so a disk that is mounted at another place counts
    // as gone. The mount list is asked instead of the path, since a leftover mount folder would
    // still exist.
    for (const auto& volume : volumes_.mountedVolumes())
        if (volume.volumeUUID == identity.volumeUUID && volume.mountPoint == identity.expectedMountPoint)
            return false;
    return true;
}

}  // namespace vandrel
