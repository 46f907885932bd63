#pragma once
// How the entries of one listed cloud page become the inventory's discovered files: each
// file gets its project folder (the first path component below its source folder), its
// project key, and whether the source configuration's media profile takes it and, if not,
// why. Plain functions without state; any thread.
//
// Text rules: set membership and folder names compare exactly, with canonically
// equivalent spellings (composed or decomposed) equal; extensions are compared upper-cased;
// the excluded path terms match ignoring letter case.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/DropboxEntry.h"
#include "model/InventoryRecords.h"
#include "model/SourceConfiguration.h"

namespace vandrel {

// The texts of an exclusion (what the inventory stores as the reason).
inline constexpr std::string_view kExcludedManuallyReason = "Исключено вручную";
inline constexpr std::string_view kExcludedByFolderRulePrefix = "Excluded by folder rule: ";
inline constexpr std::string_view kVideoDisabledReason = "Excluded by media profile: Video disabled";
inline constexpr std::string_view kPhotoDisabledReason = "Excluded by media profile: Photo disabled";
inline constexpr std::string_view kExcludedVideoExtensionPrefix = "Excluded video extension: ";
inline constexpr std::string_view kExcludedPhotoExtensionPrefix = "Excluded photo extension: ";
inline constexpr std::string_view kUnknownExtensionPrefix = "Unknown extension: ";
inline constexpr std::string_view kServiceFileSystemReason = "Служебный файл: система";
inline constexpr std::string_view kServiceFilePrefix = "Служебный файл: ";

// The file entries of `entries`, in their order, as discovered files of the source
// `sourceKey` ("folder|" + folder id) whose folder is `sourceRoot` and whose label is
// `sourceLabel`. Folder and deleted entries give nothing; so does an entry whose path
// (display path, else lower-case path, else name) has no component below the source
// folder. The relative path is the path without its first characters, as many as
// `sourceRoot` has (the listing only returns entries below the source, so the cut is by
// position and letter case is not compared), without leading or trailing "/". The project
// key is sourceKey + "|project|" + the project folder lower-cased.
std::vector<DiscoveredCloudFile> discoveredCloudFiles(const std::vector<DropboxEntry>& entries,
                                                      const std::string& sourceLabel, const std::string& sourceKey,
                                                      const std::string& sourceRoot,
                                                      const SourceConfiguration& configuration);

// Whether the configuration takes the file at `path` named `fileName`; the reason is
// absent exactly when it does. The first rule that applies decides: an excluded folder at
// or above the path; an excluded path term (the first in list order, shown as configured);
// a known video extension (photo-only profile: disabled; else the configured video list);
// a known photo extension (video-only profile: disabled; else the configured photo list);
// a service file; otherwise an unknown extension ("(none)" when there is none).
std::pair<bool, std::optional<std::string>> mediaProfileExclusionReason(std::string_view path,
                                                                        std::string_view fileName,
                                                                        const SourceConfiguration& configuration);

// "Служебный файл: система" for the system's own names (.DS_Store, Thumbs.db, desktop.ini,
// .localized, "Icon\r", .Spotlight-V100, .Trashes, .fseventsd) and names beginning "._" or
// "~$"; "Служебный файл: " + the upper-cased extension for sidecar and temporary
// extensions (XML, THM, ... PARTIAL, CRDOWNLOAD, LOCK); otherwise nothing.
std::optional<std::string> serviceFileExclusionReason(std::string_view fileName);

}  // namespace vandrel
