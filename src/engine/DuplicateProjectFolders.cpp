/*
 * Finds project folders that exist more than once by working purely on index rows, without reading
 * a disk. Rows are first gathered into folders keyed by volume and path, then the folders are
 * grouped by normalized name, and each group of two or more is measured for how far its copies
 * hold the same content. The intermediate maps hold views and pointers into the caller's rows,
 * while the returned groups own their strings.
 */
#include "engine/DuplicateProjectFolders.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "model/ArchivePaths.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

// Borrows everything: the name and volume are views into a row and the files are pointers to rows,
// so the input vector must stay unchanged while these are in use.
struct ProjectFolder {
    std::string_view name;
    std::string_view volumeUUID;
    std::vector<const LocalArchiveFileRow*> files;
};

// A project folder is a folder on one disk: two disks mounted at the same folder at
// different times hold two folders under one path.
using FolderKey = std::pair<std::string_view, std::string_view>;  // volume, path
// The factor 31 makes the two parts count differently, so a pair and its swapped form do not hash
// alike by construction. Equality of the pair still decides.
struct FolderKeyHash {
    std::size_t operator()(const FolderKey& key) const {
        const std::hash<std::string_view> hash;
        return hash(key.first) * 31 + hash(key.second);
    }
};

bool holdsProjectFolders(std::string_view component) {
    return isYearFolderName(component) || component == kUndatedProjectFolderName;
}

bool isTrackFolderName(std::string_view component) {
    return std::find(kArchiveTrackFolderNames.begin(), kArchiveTrackFolderNames.end(), component) !=
           kArchiveTrackFolderNames.end();
}

// Splits at "/" into the non-empty components (views into `path`).
void splitComponents(std::string_view path, std::vector<std::string_view>& components) {
    components.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash, find gives npos and min turns it into the path's size, so the
        // last component is taken and start moves past the end. "2024//A" gives "2024" and "A",
        // because the empty piece has no length.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// The copy figures of every folder of one group (path, folder). A copy's figure for another
// path counts the files that the copies under that path (other than itself) hold.
std::vector<DuplicateFolderCopy> copiesOf(std::vector<std::pair<std::string_view, const ProjectFolder*>> folders) {
    // Sorted before anything is measured, since the index of a folder here is also its index in
    // the hash sets and in the resulting copies.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second->volumeUUID) < std::tie(b.first, b.second->volumeUUID);
    });
    std::vector<std::unordered_set<std::string_view>> hashes(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const LocalArchiveFileRow* file : folders[i].second->files)
            if (file->contentHash && !file->contentHash->empty()) hashes[i].insert(*file->contentHash);
    }
    std::vector<DuplicateFolderCopy> copies;
    copies.reserve(folders.size());
    std::vector<std::string_view> holders;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        DuplicateFolderCopy copy;
        copy.path = std::string(folders[i].first);
        copy.volumeUUID = std::string(folders[i].second->volumeUUID);
        std::map<std::string_view, std::int64_t> heldBy;
        // Every other copy's path starts at 0, so a path that shares no file still appears in the
        // result. The copy's own path appears too when another volume has a folder under it.
        for (std::size_t j = 0; j < folders.size(); ++j)
            if (j != i) heldBy.emplace(folders[j].first, 0);
        for (const LocalArchiveFileRow* file : folders[i].second->files) {
            ++copy.fileCount;
            copy.totalBytes += file->size;
            if (!file->contentHash || file->contentHash->empty()) continue;
            ++copy.hashedFiles;
            holders.clear();
            for (std::size_t j = 0; j < folders.size(); ++j) {
                if (j == i || !hashes[j].contains(*file->contentHash)) continue;
                // Holders are kept by path, not by disk: if two volumes hold the file under one
                // path, that path's figure rises by 1, not 2.
                if (std::find(holders.begin(), holders.end(), folders[j].first) == holders.end())
                    holders.push_back(folders[j].first);
            }
            for (const std::string_view holder : holders) ++heldBy[holder];
            // Counted once per file however many copies hold it, so this figure never exceeds the
            // hashed files, whereas the per-path figures can add up to more.
            if (!holders.empty()) ++copy.coveredByOthers;
        }
        for (const auto& [path, held] : heldBy) copy.coveredByCopy.emplace(std::string(path), held);
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::vector<DuplicateFolderGroup> duplicateProjectFolders(const std::vector<LocalArchiveFileRow>& files) {
    std::unordered_map<FolderKey, ProjectFolder, FolderKeyHash> folders;
    std::vector<std::string_view> components;
    std::string inner;
    for (const LocalArchiveFileRow& file : files) {
        splitComponents(file.relativePath, components);
        std::size_t first = 0;
        if (!components.empty() && isTrackFolderName(components.front())) first = 1;
        const std::size_t count = components.size() - first;
        if (count < 2) continue;
        const bool inYearFolder = holdsProjectFolders(components[first]);
        // With two components, as in "2024/clip.mov", the second is the file itself, so there is
        // no project folder between it and the year.
        if (count == 2 && inYearFolder) continue;
        const std::size_t depth = inYearFolder ? 2 : 1;
        // Rebuilds the part of the path below the project folder. "RAW VIDEO/2024/Wedding/A/1.mov"
        // has first 1 and depth 2, which leaves "A/1.mov"; cutting that and its slash from the
        // absolute path leaves the folder ending in "Wedding". The checks above guarantee at least
        // one component here.
        inner.clear();
        for (std::size_t i = first + depth; i < components.size(); ++i) {
            if (!inner.empty()) inner += '/';
            inner += components[i];
        }
        const std::string_view absolute = file.absolutePath;
        // The length test comes first because the index of the slash is an unsigned subtraction.
        // The slash test stops "1.mov" from matching the tail of "x1.mov".
        if (absolute.size() < inner.size() + 1 || !absolute.ends_with(inner) ||
            absolute[absolute.size() - inner.size() - 1] != '/')
            continue;
        ProjectFolder& folder = folders[{file.volumeUUID, absolute.substr(0, absolute.size() - inner.size() - 1)}];
        folder.name = components[first + depth - 1];
        folder.volumeUUID = file.volumeUUID;
        folder.files.push_back(&file);
    }

    std::unordered_map<std::string, std::vector<std::pair<std::string_view, const ProjectFolder*>>> byName;
    // The pointers into the folder map stay valid because nothing is added to it after this point.
    for (const auto& [key, folder] : folders)
        byName[unicode::lowercased(unicode::nfc(folder.name))].emplace_back(key.second, &folder);

    std::vector<DuplicateFolderGroup> groups;
    for (auto& [key, members] : byName) {
        if (members.size() < 2) continue;
        DuplicateFolderGroup group;
        group.copies = copiesOf(std::move(members));
        // The members were moved away, so the name is looked up again by the first copy's key.
        // Copies spelled "Wedding" and "wedding" share a group, and the spelling of the first in
        // path order is shown.
        group.name = std::string(folders.at({group.copies.front().volumeUUID, group.copies.front().path}).name);
        groups.push_back(std::move(group));
    }
    // The sum covers all copies, so three copies of 4 GB (12) come before two of 5 GB (10).
    const auto bytes = [](const DuplicateFolderGroup& group) {
        return std::accumulate(group.copies.begin(), group.copies.end(), std::int64_t{0},
                               [](std::int64_t sum, const DuplicateFolderCopy& copy) { return sum + copy.totalBytes; });
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const auto& a, const auto& b) { return bytes(a) > bytes(b); });
    return groups;
}

}  // namespace vandrel
