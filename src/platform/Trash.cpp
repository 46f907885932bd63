/*
 * Moves an item into the home trash when both lie on one device, and otherwise into a trash folder
 * at the top of the item's own volume. trashItem makes the path absolute, resolves the parent
 * folder and picks the trash; moveIntoTrashFolder then writes the info file and renames the item.
 * The info file, created exclusively, reserves a name, and is removed again when a later step
 * fails. Failures are thrown as FileSystemError carrying an errno value.
 */
#include "platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppFolders.h"
#include "platform/FileSystemError.h"

namespace vandrel::platform {

namespace fs = std::filesystem;

namespace {

// An info file's name is the item's trash name plus ".trashinfo"; both must fit NAME_MAX.
constexpr std::string_view kInfoSuffix = ".trashinfo";
// With Linux's NAME_MAX of 255 and the 10 bytes of the suffix this leaves 245 bytes.
constexpr std::size_t kMaxTrashNameBytes = NAME_MAX - kInfoSuffix.size();
// Names tried for one item ("name", "name.2", ... ) before giving up.
constexpr int kMaxNameAttempts = 10000;

// The default argument reads errno at the moment of the call; a caller that does other work after
// the failure must save the value and pass it.
[[noreturn]] void throwErrno(std::string_view operation, const fs::path& path, int error = errno) {
    throw FileSystemError(error, operation, path);
}

// The shared 0700 folder maker, its failure told as a FileSystemError.
void createPrivateTrashFolder(const fs::path& dir) {
    try {
        createPrivateDirectories(dir);
    } catch (const std::system_error& error) {
        throwErrno("mkdir", dir, error.code().value());
    }
}

// 0 when `dir` exists (or was created) as a real folder owned by `uid` that its owner may
// write; otherwise the errno that explains why it cannot be used.
int usablePrivateFolder(const fs::path& dir, uid_t uid) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat info {};
    // lstat does not follow links, so a link placed under this name is refused with ENOTDIR even
    // when it leads to a folder.
    if (::lstat(dir.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (info.st_uid != uid || (info.st_mode & S_IWUSR) == 0) return EACCES;
    return 0;
}

// The home trash may not exist yet. Its nearest existing ancestor tells on which device it would
// be created, so the device can be compared without creating anything.
dev_t deviceOfNearestExisting(fs::path path) {
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return info.st_dev;
        if (!path.has_relative_path()) throwErrno("stat", path);
        path = path.parent_path();
    }
}

fs::path realPath(const fs::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) throwErrno("realpath", path);
    return fs::path(resolved.get());
}

// The longest prefix of `text` of at most `bytes` bytes that does not cut a UTF-8 sequence.
std::string utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out; while it is a continuation byte the cut would split a
    // character. "aé" is 61 C3 A9: with a limit of 2, end moves from 2 (A9) to 1 (C3) and "a" is
    // returned.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "" for the first attempt, then ".2", ".3", ... (built by appending: GCC 12 at -O2 takes
// the replace inside "." + std::to_string(n) for an overlapping copy, -Wrestrict).
std::string attemptSuffix(int attempt) {
    if (attempt == 1) return {};
    std::string suffix(1, '.');
    suffix.append(std::to_string(attempt));
    return suffix;
}

// "name" for the first attempt, then "stem.2.ext", "stem.3.ext", ...; cut to fit NAME_MAX.
std::string candidateName(const fs::path& name, int attempt) {
    // Only the last extension counts: "photo.tar.gz" becomes "photo.tar.2.gz" on the second
    // attempt. A 250-byte name ending in ".jpg" is cut even on the first: the tail keeps its 4
    // bytes and the head shrinks from 246 to 241, 245 in all.
    if (attempt == 1 && name.native().size() <= kMaxTrashNameBytes) return name.native();
    std::string head = name.stem().native();
    std::string tail = attemptSuffix(attempt) + name.extension().native();
    if (head.size() + tail.size() > kMaxTrashNameBytes) {
        // An extension of about half the limit or more would leave little or nothing for the head,
        // so it is dropped and just the attempt's number is kept.
        if (tail.size() >= kMaxTrashNameBytes / 2) tail = attemptSuffix(attempt);
        head = utf8Prefix(head, kMaxTrashNameBytes - tail.size());
    }
    return head + tail;
}

std::string localDeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, length);
}

// write may take fewer bytes than asked, so the loop goes on from the first unwritten byte.
void writeAll(int fd, const std::string& content, const fs::path& path) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("write", path);
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

Trash& Trash::system() {
    static FreedesktopTrash trash;
    return trash;
}

FreedesktopTrash::FreedesktopTrash(std::optional<fs::path> homeTrash) : homeTrash_(std::move(homeTrash)) {}

fs::path FreedesktopTrash::defaultHomeTrash() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value) {
        fs::path base(value);
        if (base.is_absolute()) return base / "Trash";
    }
    return homeDirectory() / ".local/share/Trash";
}

std::string FreedesktopTrash::encodeTrashInfoPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Unsigned, because a negative char would give a wrong index in the shift below. A space
        // becomes %20 and "é", two bytes in UTF-8, becomes %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

fs::path FreedesktopTrash::volumeTrash(const fs::path& topdir, uid_t uid) {
    const std::string uidText = std::to_string(uid);
    // The administrator's shared folder counts only as a real, sticky folder.
    const fs::path shared = topdir / ".Trash";
    struct stat info {};
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
        const fs::path mine = shared / uidText;
        // When the user's folder in the shared trash cannot be used, the error is dropped and the
        // volume's own folder is tried.
        if (usablePrivateFolder(mine, uid) == 0) return mine;
    }
    const fs::path own = topdir / (".Trash-" + uidText);
    if (const int error = usablePrivateFolder(own, uid); error != 0) throwErrno("trash", own, error);
    return own;
}

// Climbs while the parent has the same device number. For /media/usb/a/b, with /media on another
// device, the result is /media/usb. Links are resolved first, so that each parent is the real one.
fs::path FreedesktopTrash::topDirectoryOf(const fs::path& path) {
    fs::path current = realPath(path);
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0) throwErrno("stat", current);
    const dev_t device = info.st_dev;
    while (current.has_relative_path()) {
        const fs::path parent = current.parent_path();
        struct stat parentInfo {};
        if (::stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != device) break;
        current = parent;
    }
    return current;
}

fs::path FreedesktopTrash::moveIntoTrashFolder(const fs::path& item, const fs::path& trashFolder,
                                               const std::optional<fs::path>& topdir) {
    const fs::path files = trashFolder / "files";
    const fs::path info = trashFolder / "info";
    createPrivateTrashFolder(files);
    createPrivateTrashFolder(info);

    std::string recordedPath = item.native();
    if (topdir) {
        // A path that would lead out of topdir is not recorded as relative; the full path stays.
        // /media/usb/a/b.txt under /media/usb is recorded as a/b.txt.
        const fs::path relative = item.lexically_relative(*topdir);
        if (!relative.empty() && *relative.begin() != "..") recordedPath = relative.native();
    }
    const std::string content =
        "[Trash Info]\nPath=" + encodeTrashInfoPath(recordedPath) + "\nDeletionDate=" + localDeletionDate() + "\n";

    const fs::path name = item.filename();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string trashName = candidateName(name, attempt);
        const fs::path infoFile = info / (trashName + std::string(kInfoSuffix));
        // The info file is created first and exclusively: it reserves the name.
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another item holds this name, perhaps one being trashed by another process right
            // now, so the next candidate is tried.
            if (errno == EEXIST) continue;
            throwErrno("open", infoFile);
        }
        try {
            writeAll(fd, content, infoFile);
        } catch (...) {
            ::close(fd);
            ::unlink(infoFile.c_str());
            throw;
        }
        // close can report a write error that came late; an info file that may be incomplete is
        // not used.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(infoFile.c_str());
            throwErrno("close", infoFile, error);
        }

        const fs::path target = files / trashName;
        // The rename fails instead of replacing an existing target, and it fails across devices
        // too, so the item is either moved whole or left in place.
        if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        // Saved before unlink, which may change errno.
        const int error = errno;
        ::unlink(infoFile.c_str());
        // A leftover without its info file keeps its place; try the next name.
        if (error == EEXIST) continue;
        throwErrno("rename", item, error);
    }
    throwErrno("trash", item, EEXIST);
}

fs::path FreedesktopTrash::trashItem(const fs::path& item) {
    fs::path absolute = fs::absolute(item);
    // A trailing slash gives an empty file name: "/a/b/" is turned into "/a/b" so that "b" can
    // serve as the name.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    const fs::path name = absolute.filename();
    if (name.empty() || name == "." || name == "..") throwErrno("trash", item, EINVAL);

    struct stat itemInfo {};
    if (::lstat(absolute.c_str(), &itemInfo) != 0) throwErrno("lstat", absolute);
    // Only the parent is resolved. Resolving the whole path would follow a link and trash what it
    // points to instead of the link.
    const fs::path parent = realPath(absolute.parent_path());
    const fs::path original = parent / name;

    const fs::path home = homeTrash_ ? *homeTrash_ : defaultHomeTrash();
    if (itemInfo.st_dev == deviceOfNearestExisting(home)) return moveIntoTrashFolder(original, home, std::nullopt);

    const fs::path topdir = topDirectoryOf(parent);
    return moveIntoTrashFolder(original, volumeTrash(topdir, ::getuid()), topdir);
}

}  // namespace vandrel::platform
