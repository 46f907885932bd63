#pragma once
// The installer's unpack folder beside the installed program folder:
// ".vandrel-update-<UUID>" (mode 0700), on the installed folder's file system so that the
// swap is a rename. The installer that made it holds an exclusive flock on the folder
// itself for as long as the object lives; the object removes the folder when it goes.
//
// A helper that is killed leaves its folder behind, and the kernel drops its lock with it:
// removeStaleUnpackFolders deletes every such folder whose lock nobody holds, and leaves
// those of installers that still run.
#include <filesystem>
#include <string_view>

namespace vandrel {

inline constexpr std::string_view kUnpackPrefix = ".vandrel-update-";

class UnpackFolder {
public:
    // Makes and locks a fresh folder in `parent`. Throws FileSystemError.
    explicit UnpackFolder(const std::filesystem::path& parent);
    ~UnpackFolder();  // removes the folder (errors ignored), then releases the lock
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Deletes the unpack folders in `parent` that no installer holds (errors ignored).
void removeStaleUnpackFolders(const std::filesystem::path& parent);

}  // namespace vandrel
