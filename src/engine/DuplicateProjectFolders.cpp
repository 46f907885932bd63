#include "engine/DuplicateProjectFolders.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/ArchivePaths.h"
#include "support/Unicode.h"

namespace vandrel {
namespace {

struct ProjectFolder {
    std::string_view name;
    std::vector<const LocalArchiveFileRow*> files;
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
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// The copy figures of every folder of one group.
std::vector<DuplicateFolderCopy> copiesOf(std::vector<std::pair<std::string_view, const ProjectFolder*>> folders) {
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::unordered_set<std::string_view>> hashes(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const LocalArchiveFileRow* file : folders[i].second->files)
            if (file->contentHash && !file->contentHash->empty()) hashes[i].insert(*file->contentHash);
    }
    std::vector<DuplicateFolderCopy> copies;
    copies.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        DuplicateFolderCopy copy;
        copy.path = std::string(folders[i].first);
        std::vector<std::int64_t> heldBy(folders.size(), 0);
        for (const LocalArchiveFileRow* file : folders[i].second->files) {
            ++copy.fileCount;
            copy.totalBytes += file->size;
            if (!file->contentHash || file->contentHash->empty()) continue;
            ++copy.hashedFiles;
            bool elsewhere = false;
            for (std::size_t j = 0; j < folders.size(); ++j) {
                if (j == i || !hashes[j].contains(*file->contentHash)) continue;
                ++heldBy[j];
                elsewhere = true;
            }
            if (elsewhere) ++copy.coveredByOthers;
        }
        for (std::size_t j = 0; j < folders.size(); ++j)
            if (j != i) copy.coveredByCopy.emplace(std::string(folders[j].first), heldBy[j]);
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::vector<DuplicateFolderGroup> duplicateProjectFolders(const std::vector<LocalArchiveFileRow>& files) {
    std::unordered_map<std::string_view, ProjectFolder> folders;
    std::vector<std::string_view> components;
    std::string inner;
    for (const LocalArchiveFileRow& file : files) {
        splitComponents(file.relativePath, components);
        std::size_t first = 0;
        if (!components.empty() && isTrackFolderName(components.front())) first = 1;
        const std::size_t count = components.size() - first;
        if (count < 2) continue;
        const bool inYearFolder = holdsProjectFolders(components[first]);
        if (count == 2 && inYearFolder) continue;
        const std::size_t depth = inYearFolder ? 2 : 1;
        inner.clear();
        for (std::size_t i = first + depth; i < components.size(); ++i) {
            if (!inner.empty()) inner += '/';
            inner += components[i];
        }
        const std::string_view absolute = file.absolutePath;
        if (absolute.size() < inner.size() + 1 || !absolute.ends_with(inner) ||
            absolute[absolute.size() - inner.size() - 1] != '/')
            continue;
        ProjectFolder& folder = folders[absolute.substr(0, absolute.size() - inner.size() - 1)];
        folder.name = components[first + depth - 1];
        folder.files.push_back(&file);
    }

    std::unordered_map<std::string, std::vector<std::pair<std::string_view, const ProjectFolder*>>> byName;
    for (const auto& [path, folder] : folders) byName[unicode::lowercased(unicode::nfc(folder.name))].emplace_back(path, &folder);

    std::vector<DuplicateFolderGroup> groups;
    for (auto& [key, members] : byName) {
        if (members.size() < 2) continue;
        DuplicateFolderGroup group;
        group.copies = copiesOf(std::move(members));
        group.name = std::string(folders.at(group.copies.front().path).name);
        groups.push_back(std::move(group));
    }
    const auto bytes = [](const DuplicateFolderGroup& group) {
        return std::accumulate(group.copies.begin(), group.copies.end(), std::int64_t{0},
                               [](std::int64_t sum, const DuplicateFolderCopy& copy) { return sum + copy.totalBytes; });
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const auto& a, const auto& b) { return bytes(a) > bytes(b); });
    return groups;
}

}  // namespace vandrel
