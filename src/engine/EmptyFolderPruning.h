#pragma once
// Removing project folders that hold nothing of value from an archive disk.
//
// The walk works relative to open folder descriptors (openat with O_NOFOLLOW, unlinkat),
// so a folder swapped for a symbolic link while the walk runs is never followed.
#include <filesystem>
#include <string>
#include <vector>

namespace vandrel {

// Files that count as nothing of value in a folder.
inline constexpr std::string_view kIgnorableFolderFiles[] = {".DS_Store", ".localized"};

// Walks `folder` (at `depth`; the starting folder of a walk is depth 0) down to
// `depthLimit`. A folder deeper than the limit is left alone and counts as not removed.
// Subfolders that are not symbolic links are walked first, in name order. A folder is empty when it
// holds no file other than the ignorable ones, no symbolic link or other item, and only
// subfolders that were removed (a hidden subfolder, one whose name starts with ".", is never
// walked nor removed: the program's work folders, such as a download check's, and the
// user's); an empty folder above depth 0 has the ignorable files
// deleted and is removed, and its full path is appended to `removedPaths` (children
// before parents). The folder at depth 0 is never removed. A folder that cannot be
// listed or removed is kept. An entry whose attributes cannot be read keeps its folder
// (unless its name is an ignorable one) while its siblings are still walked. Returns
// whether `folder` itself was removed.
bool pruneEmptyFolderTree(const std::filesystem::path& folder, int depth, int depthLimit,
                          std::vector<std::string>& removedPaths);

}  // namespace vandrel
