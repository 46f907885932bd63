/*
 * Gives file handles, moves, folder creation and whole-file replacement in which a failed system
 * call turns into a FileSystemError carrying errno, with EINTR repeated in the open, write,
 * truncate and fsync loops. PosixFile clears its synchronized state before each write or
 * truncation and sets it again after a successful fsync. Durability has two halves: a file's bytes
 * need its own fsync, and its name needs an fsync of the folder, which synchronizeDirectory does
 * and reports to the folder sync ledger. The path helpers work on text alone, and
 * createDirectoriesBelow relies on them before it touches the disk.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/FileAttributes.h"
#include "platform/FolderSyncLedger.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"

namespace vandrel::platform {

namespace {

// Closes a descriptor on every way out of a scope.
struct DescriptorGuard {
    // Setting this to -1 disarms the guard, which is how a descriptor is handed on or closed by
    // hand without a second close.
    int fd = -1;
    ~DescriptorGuard() {
        if (fd >= 0) (void)::close(fd);
    }
};

}  // namespace

// ---- PosixFile ----------------------------------------------------------------------------

PosixFile::PosixFile(PosixFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      synchronized_(std::exchange(other.synchronized_, false)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        closeIgnoringErrors();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        synchronized_ = std::exchange(other.synchronized_, false);
    }
    return *this;
}

PosixFile PosixFile::openForUpdate(const std::filesystem::path& path, bool createIfMissing) {
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it changes nothing for
    // the regular files accepted below and is cleared again.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // Without O_EXCL an existing file is opened with its content intact; O_CREAT acts when nothing
    // is there.
    if (createIfMissing) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileSystemError(errno, "open", path);
    DescriptorGuard guard{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileSystemError(errno, "fstat", path);
    // The kind is checked on the open descriptor, not on the path, so the item tested is the item
    // that will be written even if the path is replaced meanwhile.
    if (!S_ISREG(info.st_mode)) throw FileSystemError(EINVAL, "open", path);
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    guard.fd = -1;
    return PosixFile(fd, path);
}

std::int64_t PosixFile::seekToEnd() {
    // This moves the descriptor's file offset, which does not disturb writeAll: pwrite is given
    // its own offset.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) throw FileSystemError(errno, "lseek", path_);
    return static_cast<std::int64_t>(end);
}

void PosixFile::writeAll(std::int64_t offset, const void* data, std::size_t size) {
    // Cleared before the first byte, because a write that fails halfway may already have changed
    // the file.
    synchronized_ = false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // With 70000 bytes and full writes the pieces are 32768, 32768 and 4464 bytes; a short
        // write merely makes the next piece start earlier.
        const ssize_t n = ::pwrite(fd_, bytes, std::min(size, kWritePieceBytes), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError(errno, "write", path_);
        }
        // A write of nothing would leave size unchanged and repeat this loop forever, so it is
        // reported as an I/O error.
        if (n == 0) throw FileSystemError(EIO, "write", path_);
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

void PosixFile::truncate(std::int64_t length) {
    synchronized_ = false;
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw FileSystemError(errno, "ftruncate", path_);
}

void PosixFile::synchronize() {
    int result;
    do {
        result = ::fsync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) throw FileSystemError(errno, "fsync", path_);
    // Reached after a successful fsync alone; a failure has already left by the throw above.
    synchronized_ = true;
}

void PosixFile::close() {
    if (fd_ < 0) return;
    // The member is emptied before the call, so the object counts as closed even when this throws,
    // and the destructor does not close a number that may by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close(2) reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR) throw FileSystemError(errno, "close", path_);
}

void PosixFile::closeIgnoringErrors() noexcept {
    if (fd_ >= 0) (void)::close(std::exchange(fd_, -1));
}

// ---- Items --------------------------------------------------------------------------------

bool itemExists(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    // ENOTDIR arises when a parent in the path is not a folder, so nothing can stand below it.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw FileSystemError(errno, "lstat", path);
}

std::optional<std::int64_t> regularFileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<RegularFileStatus> regularFileStatus(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return RegularFileStatus{static_cast<std::int64_t>(info.st_size), secondsSince1970(info.st_mtim)};
}

void moveItemNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        // EEXIST is about the item in the way, so the error then names the destination; other
        // failures name the source.
        throw FileSystemError(error, "rename", error == EEXIST ? to : from);
    }
}

void exchangeItems(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        throw FileSystemError(errno, "exchange", a);
}

void synchronizeDirectory(const std::filesystem::path& folder) {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileSystemError(errno, "open", folder);
    DescriptorGuard guard{fd};
    // Every change of the folder noted before this fsync starts is covered by it.
    const std::uint64_t stamp = folderSyncStamp();
    // EINVAL is the answer for a descriptor that does not support synchronising. It passes as
    // success here, and likewise for the parent folders in createDirectoriesBelow.
    if (::fsync(fd) != 0 && errno != EINVAL) throw FileSystemError(errno, "fsync", folder);
    struct stat status {};
    // The identity comes from the descriptor just synchronised, so a folder swapped in under the
    // same path gets no credit. If fstat fails the ledger simply learns nothing, and a later check
    // syncs again.
    if (::fstat(fd, &status) == 0) recordFolderSynchronized(status.st_dev, status.st_ino, stamp);
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned mode) {
    // The temporary must lie in the same folder as the target: rename cannot cross file systems,
    // and one folder sync then covers the result.
    const std::filesystem::path temporary = file.string() + ".tmp-" + uuidString();
    int fd;
    do {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileSystemError(errno, "open", file);
    try {
        DescriptorGuard guard{fd};
        for (std::string_view rest = data; !rest.empty();) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileSystemError(errno, "write", file);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // The data must be on disk before the rename; otherwise a crash could leave the final name
        // pointing at incomplete content.
        if (::fsync(fd) != 0) throw FileSystemError(errno, "fsync", file);
        // Disarmed before the close, so that a failing close is not followed by a second one from
        // the guard.
        guard.fd = -1;
        if (::close(fd) != 0) throw FileSystemError(errno, "close", file);
        if (::rename(temporary.c_str(), file.c_str()) != 0) throw FileSystemError(errno, "rename", file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Outside the try because the rename has consumed the temporary's name and nothing is left to
    // unlink. An error from here arrives with the new content already in place. A bare name such
    // as "a.json" has an empty parent, hence ".".
    synchronizeDirectory(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
}

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    // Purely textual: "/a/b/../c/" becomes "/a/c/" and then "/a/c", even if b is a symbolic link
    // that leads elsewhere.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool isPlainAbsolutePath(const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    // "/a/../b" is refused rather than resolved, and "/" passes because it has no components after
    // the root.
    for (const auto& component : path.relative_path()) {
        if (component == "." || component == "..") return false;
    }
    return true;
}

bool isStrictlyBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
    if (!isPlainAbsolutePath(path) || !isPlainAbsolutePath(root)) return false;
    auto p = path.begin();
    // Comparing whole components keeps "/database" from counting as below "/data", which a text
    // prefix test would allow.
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty()) continue;  // a trailing separator of the root
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != *r) return false;
        ++p;
    }
    // Something must remain after the root's components: below "/data", "/data/x" leaves "x" and
    // succeeds, while "/data/" leaves an empty component and fails.
    for (; p != path.end(); ++p) {
        if (!p->empty()) return true;
    }
    return false;
}

void createDirectoriesBelow(const std::filesystem::path& root, const std::filesystem::path& folder) {
    if (!isPlainAbsolutePath(root)) throw FileSystemError(EINVAL, "mkdir", root);
    // Normalising alone would let "/r/a/.." pass as "/r", so the folder must also be plain.
    const bool same = folder.lexically_normal() == root.lexically_normal() && isPlainAbsolutePath(folder);
    if (!same && !isStrictlyBelow(folder, root)) throw FileSystemError(EXDEV, "mkdir", folder);

    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) throw FileSystemError(ec.value(), "mkdir", root);
    if (same) return;

    int parent;
    do {
        // No O_NOFOLLOW here: the root itself may be a symbolic link, and the ban on links starts
        // with the components below it.
        parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (parent < 0 && errno == EINTR);
    if (parent < 0) throw FileSystemError(errno, "open", root);
    DescriptorGuard parentGuard{parent};

    std::filesystem::path current = root;
    const std::filesystem::path relative = folder.lexically_relative(root);
    for (const auto& component : relative) {
        if (component.empty()) continue;
        current /= component;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // Each step is resolved against the open parent rather than the full path, so renaming or
        // replacing a folder higher up cannot divert the walk. For root "/r" and folder "/r/a/b"
        // this opens "a" in "/r", then "b" in "a".
        int child = ::openat(parentGuard.fd, component.c_str(), flags);
        if (child < 0 && errno == ENOENT) {
            if (::mkdirat(parentGuard.fd, component.c_str(), 0755) != 0) {
                // EEXIST means the name appeared after the failed openat; the second openat then
                // judges it by the same rules as any existing component.
                if (errno != EEXIST) throw FileSystemError(errno, "mkdir", current);
            } else if (::fsync(parentGuard.fd) != 0 && errno != EINVAL) {
                throw FileSystemError(errno, "fsync", current.parent_path());
            }
            child = ::openat(parentGuard.fd, component.c_str(), flags);
        }
        if (child < 0) {
            // Saved now, because the fstatat below may overwrite errno.
            int error = errno;
            // O_NOFOLLOW | O_DIRECTORY answers ENOTDIR for a link: name it for what it is.
            struct stat info {};
            if (error == ENOTDIR && ::fstatat(parentGuard.fd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                error = ELOOP;
            throw FileSystemError(error, "open", current);
        }
        (void)::close(parentGuard.fd);
        // The guard takes over the child, so one descriptor is held at a time and a throw at any
        // depth closes it.
        parentGuard.fd = child;
    }
}

}  // namespace vandrel::platform
