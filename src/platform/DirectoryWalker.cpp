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
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return std::unique_ptr<DIR, DirCloser>(dir);
}

int openAt(int parent, const char* name) {
    int fd;
    do {
        fd = ::openat(parent, name, kFolderOpenFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void walkRegularFiles(const std::filesystem::path& root, const std::function<void(const WalkedFile&)>& visit,
                      const CancelToken& cancel) {
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    const int rootFd = openAt(AT_FDCWD, rootText.c_str());
    if (rootFd < 0) throw FileSystemError(errno, "open", root);
    std::vector<OpenFolder> stack;
    {
        auto stream = streamOf(rootFd);
        if (!stream) throw FileSystemError(errno, "fdopendir", root);
        stack.push_back({std::move(stream), rootText == "/" ? std::string() : rootText});
    }

    while (!stack.empty()) {
        cancel.check();
        OpenFolder& folder = stack.back();
        errno = 0;
        const dirent* entry = ::readdir(folder.stream.get());
        if (!entry) {
            // The end of the listing, or a folder that fails while read: passed over either way.
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // ".", ".." and hidden entries
        if (!unicode::isValidUtf8(name)) continue;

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
            const int childFd = openAt(folderFd, name);
            if (childFd < 0) continue;  // unreadable, gone, or swapped for a link meanwhile
            auto stream = streamOf(childFd);
            if (!stream) continue;
            stack.push_back({std::move(stream), std::move(path)});  // `folder` is not used after this
        }
    }
}

}  // namespace vandrel::platform
