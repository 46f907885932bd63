#pragma once
// How the company catalog's manifest names what lies on a disk: the project-folder rule
// that groups indexed files into shoots, the entry of one such group, and the catalog's
// form of a stored time. Pure functions; they never fail.
//
// Project-folder rule, for a file's path below its scan root ("a/b/c/file"):
//  1. No project folder for a file directly in the root.
//  2. The first folder from the top whose name starts with a date DDDD?DD?DD (ASCII
//     digits; "?" one of "-", "." or "_"; the first ten Unicode scalars) is the project.
//  3. Otherwise the first folder from the top that is neither a year folder (exactly four
//     ASCII digits, 2000...2099) nor a container name (raw, video, готовое, final, ...).
//  4. The project is delivered when a folder above it is a delivered name (готовое,
//     final, delivered, монтаж, ...). Every delivered name is also a container name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/CatalogSyncRecords.h"

namespace vandrel {

struct CatalogProjectFolder {
    std::string name;  // the chosen folder's own name
    std::string path;  // the folders from the scan root down to it, joined with "/"
    bool delivered = false;

    bool operator==(const CatalogProjectFolder&) const = default;
};

// The shoot a file belongs to; nothing when the rule finds no project folder.
std::optional<CatalogProjectFolder> catalogProjectFolder(std::string_view relativePath);
// True when one of the first `count` components, lower-cased, is a delivered name.
bool isDeliveredFolderPath(std::size_t count, const std::vector<std::string>& components);
// Lower-case folder names that are never a project (41) and those that mark delivered
// material (25); built once, on first use.
const std::unordered_set<std::string>& containerFolderNames();
const std::unordered_set<std::string>& deliveredFolderNames();
// The scalar at `index` is an ASCII digit / one of the date separators (false past the end).
bool isASCIIDigitCharacter(std::size_t index, const std::u32string& scalars);
bool isDateSeparatorCharacter(std::size_t index, const std::u32string& scalars);

// A stored time in the catalog's form: spaces become "T" and "Z" is appended unless
// present ("2025-03-01 10:15:00" -> "2025-03-01T10:15:00Z"); absent or empty gives
// "1970-01-01T00:00:00Z".
inline constexpr std::string_view kCatalogUnknownTime = "1970-01-01T00:00:00Z";
std::string catalogTimeText(const std::optional<std::string>& storedTime);

// The files of one project folder of a volume, gathered while the index is read.
struct CatalogFolderGroup {
    std::string name;
    std::string path;
    bool delivered = false;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::string seen;  // greatest last_seen_at of its files; empty while none is known
};

// "scan:" (or "scan:delivered:") + the lower-cased path; the name, with " · готовое" when
// delivered; the path as found; the counts; catalogTimeText(seen).
CatalogSyncProject manifestProjectEntry(const CatalogFolderGroup& group);

}  // namespace vandrel
