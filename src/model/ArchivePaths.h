#pragma once
// Where an archived cloud file belongs on an archive disk: folder-name rules (sanitising,
// leading dates, year folders, media container folders), the two disk layouts, the
// recovery around a damaged directory entry, mount-point rebasing and the catalog match
// key of a project folder.
//
// Two layouts exist. The company's track folders ("RAW PHOTOS", "RAW VIDEO", "FINALS"
// directly inside a mounted volume's root folder, see platform/MountRoots.h) put every
// project in a year folder; any other destination holds the project folder directly
// (optionally inside a year folder) with one more folder per cloud source.
//
// "Characters" are user-perceived characters (grapheme clusters); positions count from 1
// in the comments and from 0 in the code.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DestinationIdentity.h"
#include "platform/FileAttributes.h"

namespace vandrel {

inline constexpr std::array<std::string_view, 3> kArchiveTrackFolderNames{"RAW PHOTOS", "RAW VIDEO", "FINALS"};
inline constexpr std::string_view kUndatedProjectFolderName = "Без даты";
inline constexpr std::string_view kRecoveryNameMarker = "__VandrelRecovery_";

// The process-wide year-grouping switch of the general layout; on at process start.
bool archiveYearGroupingEnabled();
void setArchiveYearGroupingEnabled(bool enabled);

// Forbidden characters (< > : " / \ | ? * and every Cc/Cf scalar) become "_", one per
// character; spaces and full stops are trimmed from both ends; an empty result is "_".
std::string sanitizeFolderName(std::string_view name);

// "photo", "photos", "video", "videos" (any case), or a dated name such as
// "2024-05-01 - Photos" (characters 5 and 8 are not examined).
bool isMediaContainerFolder(std::string_view name);

// "2024.05.01 Wedding" -> "2024-05-01 Wedding"; other names unchanged.
std::string normalizeLeadingDate(std::string_view name);

// The first four characters when they are ASCII digits reading 2000...2099.
std::optional<std::string> archiveYearFolder(std::string_view name);
// Exactly four ASCII digits reading 2000...2099.
bool isYearFolderName(std::string_view name);

// The folders of a project in the track layout and the components below them.
struct ArchiveProjectFolders {
    std::vector<std::string> projectFolders;       // year folder (or "Без даты"), project folder
    std::vector<std::string> remainingComponents;  // sanitised components below the project folder
    std::vector<std::size_t> positions;            // index of each among the relative path's components
};
ArchiveProjectFolders archiveProjectFolderName(std::string_view projectName, std::string_view relativePath);

// A folder named like a track folder directly inside a mounted volume's root folder,
// after "." and ".." are resolved. Uses platform::mountRoots() unless roots are given.
bool isArchiveTrackRoot(std::string_view destinationPath);
bool isArchiveTrackRoot(std::string_view destinationPath, const std::vector<std::string>& mountRoots);

// The place of an archived file. `relativePath` is "/"-separated; its first component is
// the project's folder in the cloud.
std::filesystem::path expectedArchiveFileURL(std::string_view destinationPath, std::string_view projectName,
                                             std::string_view sourceLabel, std::string_view relativePath);

enum class ArchiveEntryKind { folder, missing, notFolder, invalidEntry };

// What stands at `path`: ENOENT gives missing, EINVAL invalidEntry; any other failure of
// the attribute read is rethrown unchanged.
ArchiveEntryKind archiveEntryKind(const std::filesystem::path& path, const platform::FileAttributeReader& reader);

// parent (80 characters) + "__VandrelRecovery_" + entry (80 characters) + "_" +
// FNV-1a-64 of the entry's full path in lower-case hex (at least 8 digits), sanitised.
std::string recoveryFileName(std::string_view parentName, std::string_view entryName, std::string_view entryPath);

struct ArchivePathRecoveryDecision {
    std::filesystem::path expectedURL;
    std::filesystem::path effectiveURL;
    std::string effectiveRelativePath;
    std::optional<std::filesystem::path> corruptEntryURL;

    bool hasCorruptEntry() const { return corruptEntryURL.has_value(); }
    bool operator==(const ArchivePathRecoveryDecision&) const = default;
};

// Walks the folders on the way to the expected file; when one of them is a damaged entry
// below a folder that came from the relative path, the rest of the path moves into a new
// sibling of that parent with a recovery name. Throws what the attribute read throws
// (other than ENOENT and EINVAL).
ArchivePathRecoveryDecision resolveArchivePathRecovery(
    std::string_view destinationPath, std::string_view projectName, std::string_view sourceLabel,
    std::string_view relativePath, const platform::FileAttributeReader& reader = platform::FileAttributeReader::system());

// A path on a volume that is now mounted elsewhere moves onto the new mount point
// (/media/u/Old/RAW VIDEO/a with /media/u/New gives /media/u/New/RAW VIDEO/a).
std::string rebaseOntoMountPoint(std::string_view path, const std::optional<std::string>& mountPoint);
std::string rebaseOntoMountPoint(std::string_view path, const std::optional<std::string>& mountPoint,
                                  const std::vector<std::string>& mountRoots);

// The Unicode scalars of the text that are letters, marks or numbers, in order.
std::string alphanumericScalarsOnly(std::string_view text);

// The key under which a project folder is matched with the company catalog: the last
// path component, date-normalised, lower-cased, alphanumerics only.
std::string catalogMatchKey(std::string_view folderPath);

}  // namespace vandrel
