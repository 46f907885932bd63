#pragma once
// The walk behind a cloud folder tree's visible rows, shared by the model (its trees' rows)
// and the screens that show a tree a part at a time: depth first, pre-order, from `folders`
// (starting at `from`) at `depth`; after a folder whose id is in `expanded`, its children (the
// entry of its path key, normalizeDropboxPath of pathLower, in `children`; none when absent)
// one level deeper, before its next sibling. A folder whose id is in `seen` already is
// skipped with its subtree; every folder shown is added to `seen`. `visit(folder, depth,
// key)` is called per folder shown. An explicit stack, so a deep tree cannot exhaust the call
// stack. Returns whether a folder was skipped as a repeat.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/SourceConfiguration.h"

namespace vandrel {

template <class Visit>
bool walkFolderTree(const std::vector<DropboxSourceFolder>& folders, std::size_t from, std::int64_t depth,
                    const std::map<std::string, std::vector<DropboxSourceFolder>>& children,
                    const std::set<std::string>& expanded, std::unordered_set<std::string>& seen, Visit&& visit) {
    struct Level {
        const std::vector<DropboxSourceFolder>* folders;
        std::size_t next;
        std::int64_t depth;
    };
    bool repeated = false;
    std::vector<Level> stack{{&folders, from, depth}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.folders->size()) {
            stack.pop_back();
            continue;
        }
        const DropboxSourceFolder& folder = (*level.folders)[level.next++];
        if (!seen.insert(folder.id).second) {
            repeated = true;
            continue;
        }
        const std::int64_t at = level.depth;  // `level` dies with a push below
        const std::string key = normalizeDropboxPath(folder.pathLower);
        visit(folder, at, key);
        if (!expanded.contains(folder.id)) continue;
        const auto entry = children.find(key);
        if (entry != children.end()) stack.push_back({&entry->second, 0, at + 1});
    }
    return repeated;
}

}  // namespace vandrel
