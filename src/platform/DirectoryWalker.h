#pragma once
// Walking a folder tree on an archive disk: every regular file below a root, each with the
// size and modification time of one fstatat(AT_SYMLINK_NOFOLLOW), without following any
// symbolic link and without ever opening a file.
//
// What is passed over, silently: entries whose name starts with "." (hidden, their
// contents too); symbolic links (to files or folders); FIFOs, sockets and devices; entries
// gone between the listing and their fstatat (ENOENT); names that are not UTF-8; folders
// that cannot be opened because of permission (EACCES), because they are gone (ENOENT) or
// were replaced by a link or a file (ELOOP, ENOTDIR). Linux has no packages, so every
// folder's contents are walked.
//
// Any other failure to open or list a folder (EIO or ENODEV of a failing or pulled disk,
// EMFILE, ...) fails the walk: a walk that ends early must never pass for a complete one.
//
// Folders are opened with openat(O_DIRECTORY|O_NOFOLLOW) relative to their parent's open
// descriptor, so nothing outside the root is ever reached, even when a folder is swapped
// for a link while the walk runs. Paths are kept as the disk spells them: the root's text,
// "/", and the names as listed (no Unicode normalisation). Files come in depth-first order,
// a folder's entries in the order the file system lists them. One descriptor is open per
// folder level being walked.
#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/Cancel.h"

namespace vandrel::platform {

struct WalkedFile {
    std::string absolutePath;
    std::int64_t size = 0;
    double modificationTime = 0;  // secondsSince1970(st_mtim) (FileAttributes.h)
};

// The calls that read the disk's folders, replaceable so that a disk's failure can be
// brought about where no failing disk is at hand. Each null member is the system's own.
struct FolderReads {
    int (*openFolderAt)(int parentFd, const char* name, int flags) = nullptr;  // openat
    dirent* (*readFolder)(DIR* folder) = nullptr;                              // readdir
};

// Calls `visit` for every regular file below `root` (the root folder itself is opened with
// O_NOFOLLOW: a root that is a link or no folder fails). `cancel` is checked before every
// entry (CancelledError). Throws FileSystemError when the root cannot be opened, a folder
// cannot be opened or listed for a reason other than those passed over above, or an
// entry's fstatat fails with anything but ENOENT or EACCES; `visit`'s exceptions pass through.
void walkRegularFiles(const std::filesystem::path& root, const std::function<void(const WalkedFile&)>& visit,
                      const CancelToken& cancel = {}, const FolderReads& reads = {});

// Opens `folder` as the walk opens its root and closes it again: 0 when it opened, else the
// errno of the failure (ENOENT for a missing folder, EIO for a failing disk, ...).
int folderOpenError(const std::filesystem::path& folder, const FolderReads& reads = {});

}  // namespace vandrel::platform
