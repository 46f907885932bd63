#pragma once
// Moving files to the user's Trash, following the freedesktop.org Trash specification:
// an item on the same device as the home trash ($XDG_DATA_HOME/Trash) goes there; an item
// on another volume goes into that volume's own trash, $topdir/.Trash/$uid when the
// administrator prepared a sticky $topdir/.Trash, otherwise $topdir/.Trash-$uid. Each
// trashed item gets an info/<name>.trashinfo file with its original path and the deletion
// time. Nothing is ever copied between devices and nothing in the trash is overwritten.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vandrel::platform {

class Trash {
public:
    virtual ~Trash() = default;
    // Moves `item` (a file, folder or link; a link is not followed) into the Trash and
    // returns where it lies now. Throws FileSystemError when the item cannot be trashed; the
    // item then stays where it was.
    virtual std::filesystem::path trashItem(const std::filesystem::path& item) = 0;

    // The Trash of the running user (a FreedesktopTrash that reads the environment at each
    // call, so a test that points HOME and XDG_DATA_HOME at a temporary folder is obeyed).
    static Trash& system();
};

class FreedesktopTrash final : public Trash {
public:
    // `homeTrash`: the home trash folder; nullopt means defaultHomeTrash() at each call.
    explicit FreedesktopTrash(std::optional<std::filesystem::path> homeTrash = std::nullopt);

    std::filesystem::path trashItem(const std::filesystem::path& item) override;

    // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when the variable is unset, empty or
    // not absolute.
    static std::filesystem::path defaultHomeTrash();

    // The trash folder of the volume whose top folder is `topdir`, for user `uid`, created
    // when missing: $topdir/.Trash/$uid when $topdir/.Trash is a real folder (not a link)
    // with the sticky bit, otherwise $topdir/.Trash-$uid (mode 0700). A folder found there
    // must be a real folder owned by `uid`. Throws FileSystemError when neither is usable.
    static std::filesystem::path volumeTrash(const std::filesystem::path& topdir, uid_t uid);

    // The top folder of the mount that holds the existing folder `path`: its highest
    // ancestor on the same device.
    static std::filesystem::path topDirectoryOf(const std::filesystem::path& path);

    // Moves `item` into `trashFolder` (which receives files/ and info/ when missing). The
    // info file records the item's absolute path, or its path relative to `topdir` when one
    // is given (the rule for volume trashes). Returns the item's new path.
    static std::filesystem::path moveIntoTrashFolder(const std::filesystem::path& item,
                                                     const std::filesystem::path& trashFolder,
                                                     const std::optional<std::filesystem::path>& topdir);

    // The Path value of an info file: every byte except A-Z a-z 0-9 - . _ ~ and / as %XX.
    static std::string encodeTrashInfoPath(const std::string& path);

private:
    std::optional<std::filesystem::path> homeTrash_;
};

}  // namespace vandrel::platform
