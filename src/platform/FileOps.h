#pragma once
// Plain POSIX file operations for files whose bytes must reach stable storage: a file
// handle that is closed on every way out, a move that never replaces an existing item,
// synchronising a folder after an entry was created or moved in it, and creating folders
// below a root without following symbolic links. Failures are FileSystemError with errno.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vandrel::platform {

// One open file descriptor. Closed (an error of that close ignored) when the object is
// destroyed or assigned over, unless close() was called and reported its result.
class PosixFile {
public:
    PosixFile() = default;
    ~PosixFile() { closeIgnoringErrors(); }
    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&& other) noexcept;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // Opens an existing regular file, or creates an empty one (mode 0644) when
    // `createIfMissing` is set, for reading and writing. A symbolic link at `path` is
    // refused (ELOOP), as is any item that is not a regular file (EINVAL); no FIFO or
    // device is ever waited on.
    static PosixFile openForUpdate(const std::filesystem::path& path, bool createIfMissing);

    bool isOpen() const noexcept { return fd_ >= 0; }
    int descriptor() const noexcept { return fd_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // The file's length, read by seeking to its end.
    std::int64_t seekToEnd();
    // Writes every byte at `offset` (repeating short writes), at most kWritePieceBytes a
    // call: one large pwrite(2) into the page cache costs the kernel several times the
    // processor time of the same bytes in pieces that fit its small pages (measured on a
    // virtual machine: a photo's 1 MiB write took most of its time), and the pieces
    // change nothing about what reaches the disk or when.
    static constexpr std::size_t kWritePieceBytes = 32 * 1024;
    void writeAll(std::int64_t offset, const void* data, std::size_t size);
    void truncate(std::int64_t length);
    // fsync(2): the file's bytes and size are on stable storage when it returns.
    void synchronize();
    // True when synchronize() returned after this handle's last write or truncation (and
    // at least once): synchronising again would change nothing on the disk.
    bool isSynchronized() const noexcept { return synchronized_; }
    // Closes and reports a failure of close(2). Closing a closed file does nothing.
    void close();
    void closeIgnoringErrors() noexcept;

private:
    PosixFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::filesystem::path path_;
    bool synchronized_ = false;
};

// Whether anything (a dangling symbolic link included) stands at `path`. Only ENOENT and
// ENOTDIR mean "nothing"; any other failure of lstat(2) is thrown.
bool itemExists(const std::filesystem::path& path);

// The size of the regular file at `path` (lstat: a symbolic link is not followed);
// nullopt when there is none or it cannot be read.
std::optional<std::int64_t> regularFileSize(const std::filesystem::path& path);

// Size and content modification time (secondsSince1970 of FileAttributes.h) of the regular
// file at `path`, from one lstat(2); nullopt for a symbolic link, any other kind of item,
// or a failed read.
struct RegularFileStatus {
    std::int64_t size = 0;
    double modificationTime = 0;
};
std::optional<RegularFileStatus> regularFileStatus(const std::filesystem::path& path);

// renameat2(RENAME_NOREPLACE): moves `from` to `to` and fails with EEXIST when `to`
// exists. Fails closed: a file system that refuses the flag (EINVAL, ENOSYS,
// EOPNOTSUPP) fails the move; nothing is ever moved without the flag.
void moveItemNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// renameat2(RENAME_EXCHANGE): `a` and `b` (both existing, on one file system) trade names
// in one step. Fails closed like moveItemNoReplace when the file system refuses the flag.
void exchangeItems(const std::filesystem::path& a, const std::filesystem::path& b);

// fsync(2) of a folder, so that entries created or moved in it are durable. A success is
// entered in the folder sync ledger (FolderSyncLedger.h).
void synchronizeDirectory(const std::filesystem::path& folder);

// Replaces the file at `file` by `data` in one step: a fresh temporary file beside it
// ("<name>.tmp-<UUID>", created exclusively with `mode`, no link followed) is written and
// synchronised, renamed over `file`, and the folder synchronised. On failure the temporary
// is removed and an earlier file at `file` stays as it was; the error is the file system's
// own (FileSystemError), naming `file` (never the temporary, which the caller never saw). The one atomic replace of the program: user defaults (0600), the
// autostart entry, the installer's acknowledgement files and the exports use it.
void writeFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned mode = 0644);

// The standard form of a path: "." and ".." components resolved without touching the
// disk, no trailing separator (the root stays "/"). Two paths name the same place as the
// file layer sees it when their standard forms are equal.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// True when `path` is absolute and holds no "." or ".." component.
bool isPlainAbsolutePath(const std::filesystem::path& path);
// True when both are plain absolute paths and `path` lies strictly below `root`.
bool isStrictlyBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// Creates `folder` and the missing folders between `root` and it, walking down from
// `root` one component at a time without following symbolic links: an existing
// component that is a symbolic link fails the call with ELOOP, one that is not a folder
// with ENOTDIR.
// Every folder made is synchronised into its parent. `root` itself is created with its
// parents when missing (it comes from configuration, not from cloud names). `folder`
// must be `root` or lie below it (EXDEV otherwise).
void createDirectoriesBelow(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace vandrel::platform
