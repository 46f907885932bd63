/*
 * Walks a folder tree with an explicit stack of open directory streams instead of recursion. Each
 * round reads one entry from the top folder: a regular file goes to the visitor, a subfolder is
 * opened and pushed, and a finished folder is popped so that its parent's listing resumes where it
 * stopped. The stack owns the streams, so an exception from the visitor, the cancel check or a
 * failed read closes every open folder on the way out.
 */
#include "platform/DirectoryWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/FileSystemError.h"
#include "support/Unicode.h"

namespace vandrel::platform {

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// One folder being listed; closing the stream closes its descriptor.
struct OpenFolder {
    std::unique_ptr<DIR, DirCloser> stream;
    std::string path;
};

// Takes ownership of `fd`; nullptr (fd closed) when no stream can be made.
std::unique_ptr<DIR, DirCloser> streamOf(int fd) {
    // On success the stream owns the descriptor, so only the failure path closes it. errno is
    // saved around that close because callers report it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return std::unique_ptr<DIR, DirCloser>(dir);
}

int systemOpenAt(int parent, const char* name, int flags) { return ::openat(parent, name, flags); }

int openAt(const FolderReads& reads, int parent, const char* name) {
    int fd;
    do {
        fd = (reads.openFolderAt ? reads.openFolderAt : systemOpenAt)(parent, name, kFolderOpenFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A folder below the root that may be passed over: not ours to read, gone, or no folder any more.
bool isPassedOver(int error) { return error == EACCES || error == ENOENT || error == ELOOP || error == ENOTDIR; }

}  // namespace

int folderOpenError(const std::filesystem::path& folder, const FolderReads& reads) {
    // Trailing slashes must go: with "link/" the system would resolve the link despite O_NOFOLLOW,
    // whereas "link" is refused. A lone "/" is kept.
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const int fd = openAt(reads, AT_FDCWD, text.c_str());
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

void walkRegularFiles(const std::filesystem::path& root, const std::function<void(const WalkedFile&)>& visit,
                      const CancelToken& cancel, const FolderReads& reads) {
    const auto readFolder = reads.readFolder ? reads.readFolder : ::readdir;
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    const int rootFd = openAt(reads, AT_FDCWD, rootText.c_str());
    if (rootFd < 0) throw FileSystemError(errno, "open", root);
    std::vector<OpenFolder> stack;
    {
        auto stream = streamOf(rootFd);
        if (!stream) throw FileSystemError(errno, "fdopendir", root);
        // The root "/" is stored as an empty string, so that appending "/" and a name gives "/etc"
        // and not "//etc".
        stack.push_back({std::move(stream), rootText == "/" ? std::string() : rootText});
    }

    while (!stack.empty()) {
        cancel.check();
        OpenFolder& folder = stack.back();
        // readdir returns null both at the end and on failure and leaves errno alone at the end,
        // so only a cleared errno tells the two apart.
        errno = 0;
        const dirent* entry = readFolder(folder.stream.get());
        if (!entry) {
            // The end of the listing, unless the folder failed while it was read.
            if (errno != 0) throw FileSystemError(errno, "readdir", folder.path.empty() ? "/" : folder.path);
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // ".", ".." and hidden entries
        if (!unicode::isValidUtf8(name)) continue;

        // The descriptor still belongs to the stream and must not be closed here.
        const int folderFd = ::dirfd(folder.stream.get());
        struct stat info {};
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == EACCES) continue;
            throw FileSystemError(errno, "fstatat", folder.path + "/" + name);
        }
        std::string path = folder.path + "/" + name;
        if (S_ISREG(info.st_mode)) {
            visit(WalkedFile{std::move(path), static_cast<std::int64_t>(info.st_size),
                             secondsSince1970(info.st_mtim)});
        } else if (S_ISDIR(info.st_mode)) {
            // The entry may have changed since fstatat; opening it with O_DIRECTORY and O_NOFOLLOW
            // makes such a swap fail instead of leading the walk elsewhere.
            const int childFd = openAt(reads, folderFd, name);
            if (childFd < 0) {
                if (isPassedOver(errno)) continue;  // unreadable, gone, or swapped for a link meanwhile
                throw FileSystemError(errno, "open", path);
            }
            auto stream = streamOf(childFd);
            if (!stream) throw FileSystemError(errno, "fdopendir", path);
            // The child becomes the top of the stack, so its contents come before the parent's
            // remaining entries. The push may reallocate the vector, which leaves the reference
            // dangling.
            stack.push_back({std::move(stream), std::move(path)});  // `folder` is not used after this
        }
    }
}

}  // namespace vandrel::platform
