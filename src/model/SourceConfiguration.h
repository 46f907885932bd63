#pragma once
// What is archived from the cloud account: the source folders, the folders left out of
// them, the media profile and extension lists, the excluded path words and whether the
// account's file requests count as sources. Also the cloud path rules the whole program
// shares: path keys, lower-cased components, the ancestor test, depth order and the
// reduction of a folder list to its outermost folders.
//
// Text rules: equality is canonical equivalence; case mapping is the locale-independent
// Unicode mapping; the stored folder orders use the fixed ru_RU collator ignoring letter
// case, so that they are the same on every machine whatever its locale.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.h"

namespace vandrel {

// A cloud folder as the cloud client lists it for the folder pickers, and the element of
// the retention folder selection kept in the settings. Identity: `id`.
struct DropboxSourceFolder {
    std::string id;
    std::string name;
    std::string pathDisplay;
    std::string pathLower;

    bool operator==(const DropboxSourceFolder&) const = default;
};

// A cloud folder as stored in a configuration. For a folder made from a plain stored
// path, `id` is "legacy:" followed by the path key of that path. Identity: `id`.
struct SourceFolderReference {
    std::string id;
    std::string name;
    std::string pathDisplay;
    std::string pathLower;

    bool operator==(const SourceFolderReference&) const = default;
};

// JSON: the four keys "id", "name", "pathDisplay", "pathLower", all required texts.
void to_json(json& j, const DropboxSourceFolder& value);
void from_json(const json& j, DropboxSourceFolder& value);
void to_json(json& j, const SourceFolderReference& value);
void from_json(const json& j, SourceFolderReference& value);

enum class SourceFolderSelectionState { selected, includedByParent, excluded, excludedByParent, notSelected };

inline constexpr std::string_view kLegacyFolderIDPrefix = "legacy:";

struct SourceConfiguration {
    enum class MediaProfile { videoRaw, photoRaw, photoVideo };

    // The canonical form behind the fingerprint; JSON keys are the field names.
    struct Canonical {
        std::vector<std::string> selected;
        std::vector<std::string> paths;
        std::vector<std::string> excluded;
        std::vector<std::string> terms;
        std::string profile;
        std::vector<std::string> video;
        std::vector<std::string> photo;
        bool fileRequests = false;
        bool rawVideos = false;
    };

    static const std::vector<std::string>& defaultVideoExtensions();    // 11
    static const std::vector<std::string>& defaultPhotoExtensions();    // 10
    static const std::vector<std::string>& defaultExcludedPathTerms();  // 5
    // The default photo extensions followed by JPG, JPEG, HEIC, TIF, TIFF (upper case).
    static const std::vector<std::string>& knownPhotoExtensions();

    std::vector<std::string> selectedFolderPaths;
    std::vector<SourceFolderReference> selectedFolders;
    std::vector<SourceFolderReference> excludedFolders;
    bool includeFileRequests = false;
    // Derived: true when some selected folder is called "RAW videos" (any letter case);
    // recomputed only when the configuration is written to or read from JSON.
    bool includeRawVideos = false;
    MediaProfile mediaProfile = MediaProfile::videoRaw;
    std::vector<std::string> videoExtensions = defaultVideoExtensions();
    std::vector<std::string> photoExtensions = defaultPhotoExtensions();
    std::vector<std::string> excludedPathTerms = defaultExcludedPathTerms();

    // Editing.
    void setFolderSelected(const DropboxSourceFolder& folder, bool selected);
    void setFolderIncluded(const DropboxSourceFolder& folder, bool included);
    void refreshFolderReference(const DropboxSourceFolder& fresh);
    void normalizeFolders();
    void migrateLegacySelectedPaths();

    // Queries.
    std::vector<std::string> selectedSourcePaths() const;
    std::optional<SourceFolderReference> selectedFolder(const DropboxSourceFolder& folder) const;
    std::optional<SourceFolderReference> nearestSelectedFolder(std::string_view path) const;
    std::optional<SourceFolderReference> nearestExcludedFolder(std::string_view path) const;
    SourceFolderSelectionState folderSelectionState(const DropboxSourceFolder& folder) const;

    Canonical canonical() const;
    // "scan-v1:" + base64 of the sorted compact JSON of the canonical form.
    std::string inventoryFingerprint() const;
};

std::string_view rawValue(SourceConfiguration::MediaProfile profile);
std::optional<SourceConfiguration::MediaProfile> mediaProfileFromRaw(std::string_view raw);

// The stored form (settings key "source_configuration"), legacy keys included.
// Reading throws JsonError when a present key holds a value of the wrong type or the
// media profile is unknown.
void to_json(json& j, const SourceConfiguration& value);
void from_json(const json& j, SourceConfiguration& value);
void to_json(json& j, const SourceConfiguration::Canonical& value);

// ---- Cloud path rules ---------------------------------------------------------------

// The path key: "/" + lower-cased path without repeated, leading or trailing "/";
// the cloud's root ("", "/", "//") gives "".
std::string normalizeDropboxPath(std::string_view path);
// The pieces between "/" separators, empty ones dropped, each lower-cased.
std::vector<std::string> lowercasedPathComponents(std::string_view path);
// Identity key: the path key of `pathLower` for "legacy:" references, else the `id`.
std::string folderIdentityKey(const SourceFolderReference& reference);
// The first reference of each identity key, in the given order.
std::vector<SourceFolderReference> deduplicateFolderReferences(const std::vector<SourceFolderReference>& references);
// The reference made from a plain stored path.
SourceFolderReference legacyFolderReference(std::string_view path);
// True when some path's last non-empty piece is "RAW videos" ignoring letter case.
bool pathsIncludeRawVideos(const std::vector<std::string>& paths);
// Fewer components first; at equal depth, ascending case-insensitive (ru_RU) order.
bool folderDepthOrder(const DropboxSourceFolder& a, const DropboxSourceFolder& b);
bool isSameOrDescendantPath(std::string_view ancestor, std::string_view path);
// The outermost folders, sorted with folderDepthOrder. Each thread keeps what its last call
// worked out (the paths' keys, the list and its answer), so a list asked again, or with a few
// folders more or fewer, costs little more than reading it.
std::vector<DropboxSourceFolder> collapseNestedFolders(const std::vector<DropboxSourceFolder>& folders);

}  // namespace vandrel

template <>
struct std::hash<vandrel::DropboxSourceFolder> {
    std::size_t operator()(const vandrel::DropboxSourceFolder& f) const noexcept;
};
template <>
struct std::hash<vandrel::SourceFolderReference> {
    std::size_t operator()(const vandrel::SourceFolderReference& f) const noexcept;
};
