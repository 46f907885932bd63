#pragma once
// Which changes of a folder's entries have reached the disk. A change (a file created in
// the folder) is durable once an fsync of that folder *started* after the change and
// returned: every synchronizeDirectory of the process is entered here, so a change made
// while other work syncs the same folder often needs no sync of its own. Folders are told
// apart by device and inode, so a folder put in place of another under the same path does
// not inherit the other's syncs.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace vandrel::platform {

struct FolderChange {
    std::filesystem::path folder;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t sequence = 0;  // taken after the change was made
};

// Taken right after the change; a folder that cannot be looked at is thrown (FileSystemError).
FolderChange noteFolderChange(const std::filesystem::path& folder);

// True when a sync of the same folder that started after the change has succeeded.
bool isFolderChangeDurable(const FolderChange& change);

// Returns once the change is durable: at once when it already is, else after
// synchronizeDirectory(change.folder). A failed sync is thrown.
void makeFolderChangeDurable(const FolderChange& change);

// For synchronizeDirectory: the stamp to record a sync with, taken before its fsync
// starts, and the record of its success for the folder's device and inode.
std::uint64_t folderSyncStamp() noexcept;
void recordFolderSynchronized(dev_t device, ino_t inode, std::uint64_t stamp);

}  // namespace vandrel::platform
