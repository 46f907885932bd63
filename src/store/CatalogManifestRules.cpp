// The project-folder rule and the entry of a folder group (see CatalogManifestRules.h).
#include "store/CatalogManifestRules.h"

#include <algorithm>

#include "support/Unicode.h"

namespace vandrel {

// Turns a file's path below its scan root into the project folder it belongs to, and a gathered
// folder group into a manifest entry. The path is split at slashes, its folders are tested for
// dates, years and container names, and the folders above the chosen one decide whether the
// project counts as delivered. Both name sets are built once and then only read. Lookups
// lower-case the folder name first, so a set entry must itself be lower-case to match.
const std::unordered_set<std::string>& containerFolderNames() {
    static const std::unordered_set<std::string> names{
        "raw video", "raw videos", "raw photo", "raw photos", "raw", "video", "videos", "photo", "photos",
        "events", "archive", "backup", "готовое", "готово", "готовые", "фото", "видео", "исходники", "архив",
        "готовые материалы", "final", "finals", "final video", "final videos", "final photo", "final photos",
        "finished", "delivered", "delivery", "deliverables", "edited", "edits", "export", "exports", "монтаж",
        "смонтированное", "клиенту", "для клиента", "выдача", "сдача", "отдано"};
    return names;
}

// A name added here must also go into containerFolderNames(). Otherwise that folder could itself
// be chosen as the project, and the folders below it would no longer be found as delivered
// projects.
const std::unordered_set<std::string>& deliveredFolderNames() {
    static const std::unordered_set<std::string> names{
        "готовое", "готово", "готовые", "готовые материалы", "final", "finals", "final video", "final videos",
        "final photo", "final photos", "finished", "delivered", "delivery", "deliverables", "edited", "edits",
        "export", "exports", "монтаж", "смонтированное", "клиенту", "для клиента", "выдача", "сдача", "отдано"};
    return names;
}

bool isASCIIDigitCharacter(std::size_t index, const std::u32string& scalars) {
    return index < scalars.size() && scalars[index] >= U'0' && scalars[index] <= U'9';
}

bool isDateSeparatorCharacter(std::size_t index, const std::u32string& scalars) {
    return index < scalars.size() && (scalars[index] == U'-' || scalars[index] == U'.' || scalars[index] == U'_');
}

bool isDeliveredFolderPath(std::size_t count, const std::vector<std::string>& components) {
    const auto& delivered = deliveredFolderNames();
    for (std::size_t i = 0; i < count && i < components.size(); ++i) {
        if (delivered.contains(unicode::lowercased(components[i]))) return true;
    }
    return false;
}

namespace {

bool isDateFolder(std::string_view name) {
    const std::u32string scalars = unicode::toUtf32(name);
    if (scalars.size() < 10) return false;
    // Positions count Unicode scalars, not bytes. Digits are not checked against a calendar, so
    // "2025-99-99" passes too.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isASCIIDigitCharacter(i, scalars)) return false;
    }
    return isDateSeparatorCharacter(4, scalars) && isDateSeparatorCharacter(7, scalars);
}

// Four characters that read as a decimal integer 2000...2099: only four ASCII digits can
// (a sign would leave three digits), and those are four grapheme clusters.
bool isYearFolder(std::string_view name) {
    if (name.size() != 4) return false;
    int value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 2000 && value <= 2099;
}

}  // namespace

std::optional<CatalogProjectFolder> catalogProjectFolder(std::string_view relativePath) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const std::size_t slash = std::min(relativePath.find('/', start), relativePath.size());
        // Empty pieces are dropped, so leading, doubled or trailing slashes change nothing:
        // "/a//b" gives "a" and "b".
        if (slash > start) pieces.emplace_back(relativePath.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    // The last piece is the file's own name and is never a candidate.
    const std::size_t folders = pieces.size() - 1;

    std::optional<std::size_t> chosen;
    // This pass covers all folders before the next one starts, so a dated folder wins over a plain
    // one above it: "Lake/2025-03-01/clip.mov" chooses index 1.
    for (std::size_t i = 0; i < folders && !chosen; ++i) {
        if (isDateFolder(pieces[i])) chosen = i;
    }
    // For "2025/Final/Lake/clip.mov" the year and the container are passed over and index 2 is
    // chosen.
    for (std::size_t i = 0; i < folders && !chosen; ++i) {
        if (isYearFolder(pieces[i]) || containerFolderNames().contains(unicode::lowercased(pieces[i]))) continue;
        chosen = i;
    }
    if (!chosen) return std::nullopt;

    CatalogProjectFolder folder;
    folder.name = pieces[*chosen];
    for (std::size_t i = 0; i <= *chosen; ++i) {
        if (i > 0) folder.path += '/';
        folder.path += pieces[i];
    }
    // The index serves as the count, which leaves the chosen folder out: with index 2 above,
    // "2025" and "Final" are checked, and "Final" makes it delivered.
    folder.delivered = isDeliveredFolderPath(*chosen, pieces);
    return folder;
}

std::string catalogTimeText(const std::optional<std::string>& storedTime) {
    if (!storedTime || storedTime->empty()) return std::string(kCatalogUnknownTime);
    std::string text = *storedTime;
    for (char& c : text) {
        if (c == ' ') c = 'T';
    }
    // back() needs the non-empty text ensured by the early return.
    if (text.back() != 'Z') text += 'Z';
    return text;
}

CatalogSyncProject manifestProjectEntry(const CatalogFolderGroup& group) {
    CatalogSyncProject entry;
    entry.verifiedAt = catalogTimeText(group.seen);
    // Paths that differ only in case get the same key, while relativePath keeps the spelling
    // found.
    entry.projectKey = (group.delivered ? "scan:delivered:" : "scan:") + unicode::lowercased(group.path);
    entry.displayName = group.delivered ? group.name + " · готовое" : group.name;
    entry.relativePath = group.path;
    entry.fileCount = group.files;
    entry.totalBytes = group.bytes;
    return entry;
}

}  // namespace vandrel
