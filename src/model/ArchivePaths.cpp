/*
 * Works out where an archived file belongs on disk and the names and keys that go with it. A
 * destination that is a track folder directly on a volume gets year and dated project folders; any
 * other gets an optional year, the project and the source label. The relative path is split into
 * sanitized components whose indexes the layout and recovery code share, and its first component
 * never reaches the disk path. Recovery walks the expected folders and, where one is reported as
 * an invalid entry, renames its parent component and builds the path again. Apart from the year
 * grouping switch, no state is kept between calls.
 */
#include "model/ArchivePaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "model/TextHelpers.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "platform/MountRoots.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Shared by the whole process and on at the start. Only the general layout reads it; the track
// layout adds its year folder regardless. Relaxed order is enough because the flag guards no other
// data.
std::atomic<bool> gYearGrouping{true};

// Each forbidden code point is replaced one for one by the caller. Both slashes are in the set, so
// a sanitized name can't turn into two path components.
bool isForbiddenInFolderName(char32_t cp) {
    switch (cp) {
        case U'<': case U'>': case U':': case U'"': case U'/': case U'\\': case U'|': case U'?': case U'*':
            return true;
        default:
            return unicode::isControlOrFormat(cp);
    }
}

bool isDateSeparator(std::string_view character) {
    return character == "." || character == "-" || character == "_" || character == " ";
}

// The caller must check the length first: the positions index chars without a bounds check.
bool allNumbers(const std::vector<std::string>& chars, std::initializer_list<std::size_t> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [&](std::size_t i) { return text::isNumberCharacter(chars[i]); });
}

// Four leading ASCII digits reading 2000...2099.
bool leadingYear(const std::vector<std::string>& chars) {
    if (chars.size() < 4) return false;
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!text::isAsciiDigitCharacter(chars[i])) return false;
        // Taking the first byte is enough, as an ASCII digit is a single byte. "2024" builds up as
        // 2, 20, 202, 2024.
        value = value * 10 + (chars[i][0] - '0');
    }
    return value >= 2000 && value <= 2099;
}

// Empty pieces are dropped before counting, so "a//b" has b at index 1. archiveProjectFolderName
// and resolveArchivePathRecovery pass such indexes between them and rely on both splitting in this
// same way.
std::vector<std::string> sanitizedComponents(std::string_view relativePath) {
    std::vector<std::string> components = text::splitNonEmpty(relativePath, '/');
    for (auto& c : components) c = sanitizeFolderName(c);
    return components;
}

std::string lastComponent(std::string_view path) {
    const std::vector<std::string> pieces = text::splitNonEmpty(path, '/');
    return pieces.empty() ? std::string() : pieces.back();
}

// The year folder that the general layout puts above the project folder, if any.
std::optional<std::string> generalLayoutYearFolder(std::string_view destinationPath, std::string_view projectName) {
    if (!archiveYearGroupingEnabled()) return std::nullopt;
    // A destination that already ends in a year folder gets no second one: a project "2024 Trip"
    // under ".../2024" goes straight into it. Any year counts here, even one that differs from the
    // project's.
    if (isYearFolderName(lastComponent(destinationPath))) return std::nullopt;
    return archiveYearFolder(projectName);
}

// 64-bit FNV-1a: XOR first, then multiply, wrapping modulo 2^64. Recovery names contain the
// result, so a change here would give the same entry another name on disk.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

bool archiveYearGroupingEnabled() { return gYearGrouping.load(std::memory_order_relaxed); }
void setArchiveYearGroupingEnabled(bool enabled) { gYearGrouping.store(enabled, std::memory_order_relaxed); }

// Never returns an empty name, and a second pass changes nothing, which matters because recovery
// sanitizes its components again when it rebuilds the path. "A: B." becomes "A_ B".
std::string sanitizeFolderName(std::string_view name) {
    std::u32string scalars = unicode::toUtf32(name);
    for (auto& cp : scalars)
        if (isForbiddenInFolderName(cp)) cp = U'_';
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && (scalars[begin] == U' ' || scalars[begin] == U'.')) ++begin;
    while (end > begin && (scalars[end - 1] == U' ' || scalars[end - 1] == U'.')) --end;
    // Names made only of spaces and dots end here, so "." and ".." become "_" and can't act as
    // path steps.
    if (begin == end) return "_";
    return unicode::fromUtf32(std::u32string_view(scalars).substr(begin, end - begin));
}

// Two forms count, in any letter case: a bare word such as "Photos", or a dated one such as
// "2024-03-15 - Video". In the dated form the characters at positions 4 and 7 are not checked.
bool isMediaContainerFolder(std::string_view name) {
    const std::string lower = unicode::lowercased(name);
    for (std::string_view container : {"photo", "photos", "video", "videos"})
        if (lower == container) return true;
    const std::vector<std::string> chars = text::graphemes(name);
    // Keeps the index 9 used below within range.
    if (chars.size() < 11) return false;
    if (!allNumbers(chars, {0, 1, 2, 3, 5, 6, 8, 9})) return false;
    for (std::string_view suffix : {" - photo", " - photos", " - video", " - videos"})
        if (text::endsWith(lower, suffix)) return true;
    return false;
}

// Turns "2024.03.15 Smith" into "2024-03-15 Smith". Only the shape is checked, not the month or
// day, so "2024.99.99" is rewritten too. The two separators may differ, and a name that doesn't
// fit comes back unchanged.
std::string normalizeLeadingDate(std::string_view name) {
    const std::vector<std::string> chars = text::graphemes(name);
    if (chars.size() < 10) return std::string(name);
    if (!allNumbers(chars, {0, 1, 2, 3, 5, 6, 8, 9}) || !isDateSeparator(chars[4]) || !isDateSeparator(chars[7]))
        return std::string(name);
    std::string out = chars[0] + chars[1] + chars[2] + chars[3] + "-" + chars[5] + chars[6] + "-" + chars[8] + chars[9];
    for (std::size_t i = 10; i < chars.size(); ++i) out += chars[i];
    return out;
}

// "2024-03-15 Smith" gives "2024"; "1999 Smith" gives nullopt, being outside 2000 to 2099.
std::optional<std::string> archiveYearFolder(std::string_view name) {
    const std::vector<std::string> chars = text::graphemes(name);
    if (!leadingYear(chars)) return std::nullopt;
    return chars[0] + chars[1] + chars[2] + chars[3];
}

bool isYearFolderName(std::string_view name) {
    const std::vector<std::string> chars = text::graphemes(name);
    return chars.size() == 4 && leadingYear(chars);
}

// For project "2024.03.15 Smith" and path "Smith/Photos/Raw/a.jpg" the project folders are "2024"
// and "2024-03-15 Smith", the remaining components "Raw" and "a.jpg", and the positions 2 and 3.
// positions[i] is the index of remainingComponents[i] in the sanitized path, which lets recovery
// find the component to rename.
ArchiveProjectFolders archiveProjectFolderName(std::string_view projectName, std::string_view relativePath) {
    const std::vector<std::string> components = sanitizedComponents(relativePath);
    std::vector<std::size_t> positions;
    for (std::size_t i = 1; i < components.size(); ++i) positions.push_back(i);
    // A media container is dropped only if something follows it. With "Smith/Photos" the sole
    // position is the last component itself and has to stay.
    if (positions.size() >= 2 && isMediaContainerFolder(components[positions.front()]))
        positions.erase(positions.begin());

    const std::string dated = normalizeLeadingDate(projectName);
    ArchiveProjectFolders out;
    out.projectFolders.push_back(archiveYearFolder(dated).value_or(std::string(kUndatedProjectFolderName)));
    out.projectFolders.push_back(sanitizeFolderName(dated));
    for (std::size_t p : positions) out.remainingComponents.push_back(components[p]);
    out.positions = std::move(positions);
    return out;
}

bool isArchiveTrackRoot(std::string_view destinationPath) {
    return isArchiveTrackRoot(destinationPath, platform::mountRoots());
}

// The folder must sit directly on the volume: a track folder name at "/Sub/" below the volume root
// fails the last test, as rest then holds more than that one name. Standardizing comes first so
// that the comparison sees the path in its normal form.
bool isArchiveTrackRoot(std::string_view destinationPath, const std::vector<std::string>& mountRoots) {
    const std::string standardized = platform::standardizedPath(std::string(destinationPath)).string();
    const std::string last = lastComponent(standardized);
    if (std::find(kArchiveTrackFolderNames.begin(), kArchiveTrackFolderNames.end(), last) ==
        kArchiveTrackFolderNames.end())
        return false;
    const auto volume = platform::volumeOfPath(standardized, mountRoots);
    return volume && !volume->volumeName.empty() && volume->rest == "/" + last;
}

// In the general layout, with year grouping on, project "2024.03.15 Smith", source "Cam A" and
// path "x/Day 1/a.jpg" give "2024/2024.03.15 Smith/Cam A/Day 1/a.jpg" below the destination. The
// date keeps its dots here; only the track layout normalizes it, and that layout leaves the source
// label out.
std::filesystem::path expectedArchiveFileURL(std::string_view destinationPath, std::string_view projectName,
                                             std::string_view sourceLabel, std::string_view relativePath) {
    std::filesystem::path url{std::string(destinationPath)};
    if (isArchiveTrackRoot(destinationPath)) {
        const ArchiveProjectFolders folders = archiveProjectFolderName(projectName, relativePath);
        // Appending an absolute path with /= would replace everything before it; sanitized names
        // contain no slash, so each one only adds a level.
        for (const auto& folder : folders.projectFolders) url /= folder;
        for (const auto& component : folders.remainingComponents) url /= component;
        return url;
    }
    if (const auto year = generalLayoutYearFolder(destinationPath, projectName)) url /= *year;
    url /= sanitizeFolderName(projectName);
    url /= sanitizeFolderName(sourceLabel);
    const std::vector<std::string> components = sanitizedComponents(relativePath);
    for (std::size_t i = 1; i < components.size(); ++i) url /= components[i];
    return url;
}

ArchiveEntryKind archiveEntryKind(const std::filesystem::path& path, const platform::FileAttributeReader& reader) {
    try {
        const platform::FileAttributes attributes = reader.attributesOfItem(path);
        return attributes.type == platform::FileType::directory ? ArchiveEntryKind::folder
                                                                 : ArchiveEntryKind::notFolder;
    } catch (const std::exception& error) {
        if (hasPOSIXErrorCode(error, ENOENT)) return ArchiveEntryKind::missing;
        if (hasPOSIXErrorCode(error, EINVAL)) return ArchiveEntryKind::invalidEntry;
        // Any other failure goes on to the caller with its original type, so that a disk error
        // isn't mistaken for a missing entry.
        throw;
    }
}

// The hash covers the entry's whole path, which tells apart entries whose parent and own names
// match but which lie in different folders. Each name is cut to 80 graphemes before joining, so
// the hash at the end is never cut off.
std::string recoveryFileName(std::string_view parentName, std::string_view entryName, std::string_view entryPath) {
    char hash[32];
    // Eight is the least width, not a limit: a 64-bit value prints up to 16 digits, which fit the
    // buffer with the terminator.
    std::snprintf(hash, sizeof hash, "%08" PRIx64, fnv1a64(entryPath));
    std::string name = unicode::graphemePrefix(parentName, 80);
    name += kRecoveryNameMarker;
    name += unicode::graphemePrefix(entryName, 80);
    name += "_";
    name += hash;
    return sanitizeFolderName(name);
}

ArchivePathRecoveryDecision resolveArchivePathRecovery(std::string_view destinationPath, std::string_view projectName,
                                                       std::string_view sourceLabel, std::string_view relativePath,
                                                       const platform::FileAttributeReader& reader) {
    const std::filesystem::path expected =
        expectedArchiveFileURL(destinationPath, projectName, sourceLabel, relativePath);
    std::vector<std::string> components = sanitizedComponents(relativePath);
    // Returned wherever no recovery applies. Its relative path is the sanitized one, which may
    // differ from the text passed in.
    const ArchivePathRecoveryDecision defaultDecision{expected, expected, text::join(components, "/"), std::nullopt};

    // The components of the expected path below the destination folder; the position is
    // the component's index in `components`, absent for folders the layout makes.
    struct Step {
        std::string name;
        std::optional<std::size_t> position;
    };
    // These steps must follow the same layout as expectedArchiveFileURL; otherwise the walk would
    // probe folders that the expected path doesn't contain.
    std::vector<Step> steps;
    if (isArchiveTrackRoot(destinationPath)) {
        const ArchiveProjectFolders folders = archiveProjectFolderName(projectName, relativePath);
        for (const auto& folder : folders.projectFolders) steps.push_back({folder, std::nullopt});
        for (std::size_t i = 0; i < folders.remainingComponents.size(); ++i)
            steps.push_back({folders.remainingComponents[i], folders.positions[i]});
    } else {
        if (const auto year = generalLayoutYearFolder(destinationPath, projectName))
            steps.push_back({*year, std::nullopt});
        steps.push_back({sanitizeFolderName(projectName), std::nullopt});
        steps.push_back({sanitizeFolderName(sourceLabel), std::nullopt});
        for (std::size_t i = 1; i < components.size(); ++i) steps.push_back({components[i], i});
    }
    const auto fromRelativePath =
        std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.position.has_value(); });
    // Recovery renames a folder from the relative path that has a further step below it, so at
    // least two such steps are needed.
    if (fromRelativePath < 2) return defaultDecision;

    std::filesystem::path current{std::string(destinationPath)};
    // Stops before the last step, which is the file itself; only the folders above it are probed.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const std::filesystem::path child = current / steps[i].name;
        switch (archiveEntryKind(child, reader)) {
            case ArchiveEntryKind::folder:
                current = child;
                continue;
            case ArchiveEntryKind::missing:
            case ArchiveEntryKind::notFolder:
                // Below a missing entry or a plain file there is nothing more to probe, so the
                // expected path stands.
                return defaultDecision;
            case ArchiveEntryKind::invalidEntry: {
                // The component to be renamed is the parent of the invalid entry. Folders made by
                // the layout have no position and can't be renamed through the relative path.
                if (i == 0 || !steps[i - 1].position) return defaultDecision;
                const std::size_t p = *steps[i - 1].position;
                // With components x, Day 1, Raw, a.jpg and "Raw" invalid, the parent "Day 1" at
                // index 1 is replaced by a name built from both. "Raw" stays below it, now inside
                // a new folder.
                components[p] = recoveryFileName(steps[i - 1].name, steps[i].name, child.string());
                const std::string effectiveRelativePath = text::join(components, "/");
                return ArchivePathRecoveryDecision{
                    expected,
                    expectedArchiveFileURL(destinationPath, projectName, sourceLabel, effectiveRelativePath),
                    effectiveRelativePath, child};
            }
        }
    }
    return defaultDecision;
}

std::string rebaseOntoMountPoint(std::string_view path, const std::optional<std::string>& mountPoint) {
    return rebaseOntoMountPoint(path, mountPoint, platform::mountRoots());
}

// Swaps the volume root for the given mount point: "/Volumes/A/x" with mount point "/Volumes/B"
// becomes "/Volumes/B/x", given "/Volumes" as a mount root. Without a mount point, or for a path
// on no known volume, the path comes back as it was.
std::string rebaseOntoMountPoint(std::string_view path, const std::optional<std::string>& mountPoint,
                                 const std::vector<std::string>& mountRoots) {
    if (!mountPoint) return std::string(path);
    const auto volume = platform::volumeOfPath(path, mountRoots);
    if (!volume || volume->volumeRoot == *mountPoint) return std::string(path);
    return *mountPoint + volume->rest;
}

std::string alphanumericScalarsOnly(std::string_view text) {
    std::u32string kept;
    for (char32_t cp : unicode::toUtf32(text))
        if (unicode::isAlphanumeric(cp)) kept.push_back(cp);
    return unicode::fromUtf32(kept);
}

// Folders with the same name under different parents share a key, as only the last piece counts:
// "/a/2024.03.15 Smith & Co" gives "20240315smithco". A name without letters or digits gives an
// empty key.
std::string catalogMatchKey(std::string_view folderPath) {
    const std::vector<std::string> pieces = text::splitNonEmpty(folderPath, '/');
    const std::string name = pieces.empty() ? std::string(folderPath) : pieces.back();
    return alphanumericScalarsOnly(unicode::lowercased(normalizeLeadingDate(name)));
}

}  // namespace vandrel
