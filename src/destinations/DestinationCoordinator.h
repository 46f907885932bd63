#pragma once
// DestinationCoordinator: turns a folder on an external disk into the exact identity of a
// track's destination, turns that identity back into a folder that may be written, and
// checks a destination before writing (free space above the safety reserve, same volume
// at the same place, writable, a real write preflight, the file system).
//
// An identity pins a folder to one volume: its UUID, the mount point, the folder's path,
// a DestinationBookmark, the file-system type and the safety reserve. Nothing is written
// to a destination that is not on the same UUID at the same mount point and writable.
// The coordinator keeps no state; it asks the VolumeInfo it was made with (the system's
// by default; SimulatedVolumes in the self-test and tests).
//
// Errors (what() is the user's text):
//   CocoaFileError  fileNoSuchFile (the folder is on no mounted volume any more),
//                   fileReadUnknown (a new folder's volume reports no UUID or mount point),
//                   fileReadCorruptFile (a bookmark that is empty or not ours),
//                   fileWriteNoPermission (another volume, another mount point, read-only,
//                   not writable), fileWriteUnknown (the preflight file cannot be made),
//                   featureUnsupported (the file system cannot move without replacing:
//                   kNoReplaceUnsupportedText);
//   TransferEngineError diskUnavailable / insufficientSpace (verifyVolume);
//   FileSystemError for failures of the file layer itself (an unreadable folder);
//   ArchiveFolderRefusal for a chosen folder no archive belongs in (refuseUnsuitableFolder).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "destinations/DestinationAccess.h"
#include "destinations/FolderPicker.h"
#include "model/MediaTrack.h"
#include "platform/VolumeInfo.h"
#include "support/Codec.h"

namespace vandrel {

struct DestinationBookmark;

// "RAW PHOTOS" / "RAW VIDEO": the track folder made at the root of a disk.
std::string_view trackFolderName(MediaTrack track);

// A folder the manager chose that cannot hold an archive; what() says why and what to choose.
class ArchiveFolderRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ChosenDestination {
    DestinationIdentity identity;
    std::filesystem::path folder;
    bool operator==(const ChosenDestination&) const = default;
};

class DestinationCoordinator {
public:
    // "Файловая система " + type + " не поддерживает …": FUSE drivers (exfat-fuse,
    // ntfs-3g) refuse RENAME_NOREPLACE, so every final move on such a disk would fail.
    static std::string noReplaceUnsupportedText(std::string_view filesystemType);
    static constexpr std::string_view kPreflightPrefix = ".vandrel-preflight-";
    static constexpr std::string_view kPreflightContent = "Vandrel local destination preflight\n";

    explicit DestinationCoordinator(platform::VolumeInfo& volumes = platform::VolumeInfo::system());
    // The volumes it asks.
    platform::VolumeInfo& volumes() const noexcept { return volumes_; }

    // ---- Choosing ----------------------------------------------------------------
    // The panel of a track's folder choice: title "Выберите папку: " + archive name, the
    // track's message, button "Выбрать эту папку".
    static FolderPickerRequest archiveFolderRequest(MediaTrack track);
    // A folder choice is the panel of archiveFolderRequest, asked on the GUI thread, and then
    // checkArchiveFolder of the chosen folder on a worker.
    // The folder chosen for `track` made a destination: trackFolder (the track folder made
    // on a volume's root), then makeIdentity. Disk work: a worker's; throws as those do.
    // The chosen folder is first refused (refuseUnsuitableFolder) when no archive belongs there.
    ChosenDestination checkArchiveFolder(const std::filesystem::path& chosen, MediaTrack track, bool preflight,
                                         std::int64_t safetyReserveBytes = DestinationProfile::kDefaultSafetyReserveBytes);
    // Throws ArchiveFolderRefusal for a folder named "lost+found" (the file system's own),
    // a hidden one (its name begins with "."), or one this user may not write into.
    static void refuseUnsuitableFolder(const std::filesystem::path& chosen);
    // The chosen folder, or, when it is the root of its volume, the track folder created
    // (or found) directly in it.
    std::filesystem::path trackFolder(const std::filesystem::path& chosen, MediaTrack track);
    // Creates the track folder below `root` (whatever `root` is) and returns the identity
    // of that folder, with the write preflight.
    DestinationIdentity createTrackFolder(const std::filesystem::path& root, MediaTrack track,
                                          std::int64_t safetyReserveBytes = DestinationProfile::kDefaultSafetyReserveBytes);
    // The identity of `folder` as a new destination (UUID or mount point missing:
    // fileReadUnknown; read-only volume: fileWriteNoPermission; then the preflight when asked).
    ChosenDestination makeIdentity(const std::filesystem::path& folder, bool preflight,
                                   std::int64_t safetyReserveBytes = DestinationProfile::kDefaultSafetyReserveBytes);
    // The identity of an existing destination folder rebuilt where it is now (after a
    // volume got a new name or mount point), keeping the reserve; no preflight. Missing
    // UUID or mount point, or a read-only volume: fileWriteNoPermission.
    DestinationIdentity volumeBookmark(const std::filesystem::path& folder, std::int64_t safetyReserveBytes);

    // The bookmark of an existing folder as it is now, on a writable or read-only volume;
    // nothing when the folder cannot be reached or lies on no volume (no UUID or mount point).
    std::optional<Bytes> folderBookmark(const std::filesystem::path& folder);

    // ---- Resolving ---------------------------------------------------------------
    // The folder of `identity`, ready to be written: the bookmark's recorded path when it
    // exists, else the same relative path where a volume with the UUID is mounted now
    // (neither: fileNoSuchFile). The folder must then lie on the identity's UUID, at its
    // expectedMountPoint, on a writable volume (else fileWriteNoPermission). The access
    // is held until the returned object is destroyed.
    DestinationAccess resolveDestination(const DestinationIdentity& identity);

    // ---- Checks before writing ---------------------------------------------------
    // `knownCapacity` when it is at least 1, else the free bytes of the folder's file system.
    std::int64_t freeBytes(const std::filesystem::path& folder, std::optional<std::int64_t> knownCapacity);
    // Same UUID at the expected mount point, writable, and free bytes at least
    // requiredBytes + the identity's reserve; else diskUnavailable or insufficientSpace.
    void verifyVolume(const std::filesystem::path& folder, const DestinationIdentity& identity,
                      std::int64_t requiredBytes);
    // Creates ".vandrel-preflight-<uuid>" (O_EXCL, O_NOFOLLOW), writes, synchronises and
    // closes it, moves it with moveItemNoReplace and removes it; nothing stays behind.
    void preflightWrite(const std::filesystem::path& folder);
    // The volume's file-system type, "unknown" when it cannot be read. Never throws.
    std::string filesystemType(const std::filesystem::path& path);

    // True when no file system with the identity's UUID is mounted at its expected mount
    // point (a mount folder left behind by an unmount does not count).
    bool isDiskGone(const DestinationIdentity& identity);

private:
    static DestinationBookmark bookmarkFor(const std::filesystem::path& folder,
                                           const platform::VolumeResourceValues& values);
    DestinationIdentity identityFor(const std::filesystem::path& folder, const platform::VolumeResourceValues& values,
                                    std::int64_t safetyReserveBytes) const;

    platform::VolumeInfo& volumes_;
};

}  // namespace vandrel
