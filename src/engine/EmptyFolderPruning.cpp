#include "engine/EmptyFolderPruning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vandrel {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isIgnorable(const std::string& name) {
    return std::find(std::begin(kIgnorableFolderFiles), std::end(kIgnorableFolderFiles), name) !=
           std::end(kIgnorableFolderFiles);
}

// Walks the open folder `fd` (closed here) at `path`; true when it is empty and its
// ignorable files were deleted, so that its parent may remove it.
bool emptyAfterPruning(int fd, const std::string& path, int depth, int depthLimit,
                       std::vector<std::string>& removedPaths) {
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        (void)::close(fd);
        return false;
    }
    struct Item {
        std::string name;
        bool folder = false;
        bool ignorable = false;
    };
    std::vector<Item> items;
    bool listed = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) listed = false;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Unreadable (gone, or a mount that does not answer): not a folder to walk, and
            // of value unless its name is one of no value. Its siblings are still walked.
            items.push_back({name, false, isIgnorable(name)});
            continue;
        }
        // A hidden folder is no project folder: the program's own work folders (a download
        // check's, a probe's) and the user's are left alone and keep their parent.
        if (S_ISDIR(info.st_mode) && name.front() == '.') {
            items.push_back({name, false, false});
            continue;
        }
        items.push_back({name, S_ISDIR(info.st_mode), S_ISREG(info.st_mode) && isIgnorable(name)});
    }
    // Name order, so that a walk removes (and reports) folders in the same order every time.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    bool empty = listed;
    for (const auto& item : items) {
        if (item.folder) {
            if (!listed) continue;
            const std::string childPath = path + "/" + item.name;
            bool removed = false;
            if (depth + 1 <= depthLimit) {
                const int child = ::openat(::dirfd(listing), item.name.c_str(), kFolderFlags);
                if (child >= 0 && emptyAfterPruning(child, childPath, depth + 1, depthLimit, removedPaths) &&
                    ::unlinkat(::dirfd(listing), item.name.c_str(), AT_REMOVEDIR) == 0) {
                    removedPaths.push_back(childPath);
                    removed = true;
                }
            }
            empty = empty && removed;
        } else if (!item.ignorable) {
            empty = false;
        }
    }
    if (empty && depth > 0) {
        for (const auto& item : items)
            if (item.ignorable && ::unlinkat(::dirfd(listing), item.name.c_str(), 0) != 0) empty = false;
    }
    ::closedir(listing);
    return empty && depth > 0;
}

}  // namespace

bool pruneEmptyFolderTree(const std::filesystem::path& folder, int depth, int depthLimit,
                          std::vector<std::string>& removedPaths) {
    if (depth > depthLimit) return false;
    const int fd = ::open(folder.c_str(), kFolderFlags);
    if (fd < 0) return false;
    const std::string path = folder.string();
    if (!emptyAfterPruning(fd, path, depth, depthLimit, removedPaths)) return false;
    // Not the starting folder of a walk: remove it through its parent.
    const int parent = ::open(folder.parent_path().c_str(), kFolderFlags);
    if (parent < 0) return false;
    const bool removed = ::unlinkat(parent, folder.filename().c_str(), AT_REMOVEDIR) == 0;
    (void)::close(parent);
    if (removed) removedPaths.push_back(path);
    return removed;
}

}  // namespace vandrel
