#include "update/UpdatePackage.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "update/UpdateInstallerError.h"
#include "update/UpdateService.h"
#include "update/ZipCentralDirectory.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Json.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;

// One line naming the entry: control characters of the name (a line feed included) are
// shown as "?".
[[noreturn]] void refuseEntry(std::string_view name, std::string_view why) {
    std::string shown(name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    throw UpdateInstallerError::replacementFailed("элемент пакета \"" + shown + "\" " + std::string(why));
}

// The library's text for its last error on one line; `fallback` when it has none.
std::string libraryError(archive* handle, std::string_view fallback) {
    const char* text = archive_error_string(handle);
    std::string line = text ? text : std::string(fallback);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}

// Closes a descriptor on every way out.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The entry's name as a relative path without "." components; refuses absolute names and
// "..". A folder entry's trailing "/" is dropped.
fs::path safeRelativeName(std::string_view name) {
    if (name.empty()) refuseEntry(name, "без имени");
    if (name.front() == '/') refuseEntry(name, "с абсолютным путём");
    fs::path relative;
    for (const auto& component : fs::path(std::string(name))) {
        const std::string part = component.string();
        if (part.empty() || part == ".") continue;
        if (part == "..") refuseEntry(name, "выходит за пределы папки");
        relative /= part;
    }
    if (relative.empty()) refuseEntry(name, "без имени");
    return relative;
}

// A relative link target that, read as written, stays inside the tree when followed from
// `linkName`'s folder (the first check; requireLinksInside follows the links themselves once
// the whole tree is there).
bool linkStaysInside(const fs::path& linkName, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    int depth = 0;
    for (const auto& component : linkName.parent_path()) (void)component, ++depth;
    for (const auto& component : fs::path(std::string(target))) {
        const std::string part = component.string();
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

// Follows `target` from `at` (components below `root`, none of them a link) the way the
// system does: each link met on the way is followed in its turn before a later ".." applies.
// False when the way leaves `root`, or more than 40 links are followed (a loop).
bool resolvesInside(const fs::path& root, std::vector<std::string>& at, const std::string& target, int& links) {
    if (target.empty() || target.front() == '/') return false;
    for (const auto& component : fs::path(target)) {
        const std::string part = component.string();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        fs::path here = root;
        for (const std::string& name : at) here /= name;
        struct stat info {};
        if (::lstat(here.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        std::error_code error;
        const fs::path next = fs::read_symlink(here, error);
        if (error || ++links > 40) return false;
        at.pop_back();
        if (!resolvesInside(root, at, next.string(), links)) return false;
    }
    return true;
}

// Every symbolic link below `folder`, links not followed. Throws FileSystemError.
void collectLinks(const fs::path& folder, std::vector<fs::path>& links) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = fs::symlink_status(it->path(), error);
        if (error) break;
        if (fs::is_symlink(status)) {
            links.push_back(it->path());
        } else if (fs::is_directory(status)) {
            collectLinks(it->path(), links);
        }
    }
    if (error) throw FileSystemError(error.value(), "list", folder);
}

constexpr std::string_view kTooLarge = "превышает допустимый размер пакета";

mode_t safeMode(mode_t mode) {
    return mode & 0777 & ~mode_t(S_IWGRP | S_IWOTH);
}

struct ArchiveReader {
    archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

class Unpacker {
public:
    Unpacker(const fs::path& destination, const PackageLimits& limits) : root_(destination), limits_(limits) {}

    void run(int fd) {
        // The central directory is read before anything is written. The library reads every
        // entry of another kind than file, folder or link as an empty file: the kinds are
        // read here. A package of too many entries, or whose declared sizes add up to too
        // much, is refused here too; the checks per entry below stay for a package that lies.
        const ZipCentralDirectory directory = readZipCentralDirectory(fd);
        const std::uint64_t listed = std::max<std::uint64_t>(directory.declaredEntries, directory.entries.size());
        if (listed > std::uint64_t(limits_.maximumEntries)) throw tooManyEntries();
        std::uint64_t declared = 0;
        for (const ZipCentralEntry& entry : directory.entries) {
            const std::uint32_t type = entry.unixMode & S_IFMT;
            if (entry.unixMode && type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
                refuseEntry(entry.name, "не файл, не папка и не ссылка");
            declared += std::min<std::uint64_t>(entry.declaredSize, std::uint64_t(limits_.maximumBytes) + 1);
            if (declared > std::uint64_t(limits_.maximumBytes)) refuseEntry(entry.name, kTooLarge);
        }
        // Every entry the library hands over must be one the directory lists, whatever its
        // end record counts: one more than it lists was never checked.
        const std::uint64_t checked = directory.entries.size();
        ArchiveReader reader;
        if (!reader.handle) throw std::bad_alloc();
        archive_read_support_format_zip(reader.handle);
        if (archive_read_open_fd(reader.handle, fd, 1 << 20) != ARCHIVE_OK) archiveFailure(reader.handle);
        for (;;) {
            archive_entry* entry = nullptr;
            const int result = archive_read_next_header(reader.handle, &entry);
            if (result == ARCHIVE_EOF) break;
            if (result == ARCHIVE_WARN && entry) refuseDamaged(reader.handle, entry);
            if (result != ARCHIVE_OK) archiveFailure(reader.handle);
            if (++entries_ > limits_.maximumEntries) throw tooManyEntries();
            if (std::uint64_t(entries_) > checked) {
                const char* name = archive_entry_pathname(entry);
                refuseEntry(name ? name : "", "не указан в оглавлении пакета");
            }
            unpackEntry(reader.handle, entry);
        }
        requireLinksInside(root_, root_);
        for (const auto& folder : folders_) platform::synchronizeDirectory(folder);
        platform::synchronizeDirectory(root_);
    }

private:
    static UpdateInstallerError tooManyEntries() {
        return UpdateInstallerError::replacementFailed("в пакете слишком много элементов");
    }

    [[noreturn]] static void archiveFailure(archive* handle) {
        throw UpdateInstallerError::replacementFailed("пакет не читается: " + libraryError(handle, "ZIP"));
    }

    // A warning of the library (a wrong checksum, a size that is not the declared one) is a
    // damaged entry, never a success.
    [[noreturn]] static void refuseDamaged(archive* handle, archive_entry* entry) {
        const char* name = archive_entry_pathname(entry);
        refuseEntry(name ? name : "", "повреждён: " + libraryError(handle, "ZIP"));
    }

    void unpackEntry(archive* handle, archive_entry* entry) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const fs::path relative = safeRelativeName(name);
        if (!names_.insert(relative).second) refuseEntry(name, "встречается дважды");
        if (archive_entry_hardlink(entry)) refuseEntry(name, "является жёсткой ссылкой");
        const fs::path target = root_ / relative;
        const mode_t mode = archive_entry_perm(entry);
        makeParent(name, relative);
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                platform::createDirectoriesBelow(root_, target);
                if (::chmod(target.c_str(), safeMode(mode) | S_IRWXU) != 0) throw FileSystemError(errno, "chmod", target);
                folders_.insert(target);
                return;
            case AE_IFLNK: {
                const char* linkTarget = archive_entry_symlink(entry);
                if (!linkTarget || !linkStaysInside(relative, linkTarget)) refuseEntry(name, "ссылается за пределы папки");
                if (::symlink(linkTarget, target.c_str()) != 0) throw FileSystemError(errno, "symlink", target);
                return;
            }
            case AE_IFREG:
                writeFile(handle, entry, name, target, mode);
                return;
            default:
                refuseEntry(name, "не файл, не папка и не ссылка");
        }
    }

    void makeParent(const std::string& name, const fs::path& relative) {
        if (!relative.has_parent_path()) return;
        const fs::path parent = root_ / relative.parent_path();
        try {
            platform::createDirectoriesBelow(root_, parent);
        } catch (const FileSystemError& error) {
            if (error.code() == ELOOP || error.code() == ENOTDIR) refuseEntry(name, "лежит не в папке");
            throw;
        }
        folders_.insert(parent);
    }

    // The file's bytes, never more than its declared size (a bomb is stopped at its first
    // block past it) and the declared sizes together never more than the limit (checked
    // before the file is made).
    void writeFile(archive* handle, archive_entry* entry, const std::string& name, const fs::path& target,
                   mode_t mode) {
        if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
            refuseEntry(name, "не объявляет свой размер");
        const std::int64_t declared = archive_entry_size(entry);
        declaredBytes_ += declared;
        if (declaredBytes_ > limits_.maximumBytes) refuseEntry(name, kTooLarge);
        OpenFile file{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) throw FileSystemError(errno, "open", target);
        std::int64_t written = 0;
        for (;;) {
            const void* data = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(handle, &data, &size, &offset);
            if (result == ARCHIVE_EOF) break;
            if (result == ARCHIVE_WARN) refuseDamaged(handle, entry);
            if (result != ARCHIVE_OK) refuseEntry(name, "не читается: " + libraryError(handle, "ZIP"));
            const auto length = static_cast<std::int64_t>(size);
            if (offset < 0 || offset > declared - length || written > declared - length)
                refuseEntry(name, "распаковывается больше объявленного размера");
            written += length;
            const char* bytes = static_cast<const char*>(data);
            for (std::size_t done = 0; done < size;) {
                const ssize_t wrote = ::pwrite(file.fd, bytes + done, size - done, offset + la_int64_t(done));
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    throw FileSystemError(errno, "write", target);
                }
                done += std::size_t(wrote);
            }
        }
        if (written != declared) refuseEntry(name, "короче объявленного размера");
        if (::fchmod(file.fd, safeMode(mode)) != 0) throw FileSystemError(errno, "chmod", target);
        if (::fsync(file.fd) != 0) throw FileSystemError(errno, "fsync", target);
    }

    fs::path root_;
    PackageLimits limits_;
    std::int64_t entries_ = 0;
    std::int64_t declaredBytes_ = 0;
    std::set<fs::path> names_;
    std::set<fs::path> folders_;
};

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

std::optional<fs::path> searchCandidate(const fs::path& folder, std::string_view identifier, int depth) {
    if (depth > 32) return std::nullopt;
    std::error_code error;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) continue;
        if (it->is_directory(error) && !it->is_symlink(error)) children.push_back(it->path());
    }
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        auto info = readProgramInfo(child);
        if (info && info->identifier == identifier && isExecutableFile(child / "bin" / "vandrel")) return child;
        if (info) continue;  // a program folder of another kind: not searched inside
        if (auto found = searchCandidate(child, identifier, depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

void unpackVerifiedPackage(const fs::path& package, std::string_view expectedSha256, const fs::path& destination,
                           const PackageLimits& limits) {
    OpenFile file{::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) throw FileSystemError(errno, "open", package);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw FileSystemError(errno, "fstat", package);
    if (!S_ISREG(info.st_mode)) throw FileSystemError(EINVAL, "open", package);
    std::string expected(expectedSha256);
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (sha256HexOfDescriptor(file.fd, package) != expected) throw UpdateInstallerError(Kind::signatureInvalid);
    if (::lseek(file.fd, 0, SEEK_SET) != 0) throw FileSystemError(errno, "lseek", package);
    Unpacker(destination, limits).run(file.fd);
}

void requireLinksInside(const fs::path& root, const fs::path& namesFrom) {
    std::vector<fs::path> links;
    collectLinks(root, links);
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        std::error_code error;
        const fs::path target = fs::read_symlink(link, error);
        std::vector<std::string> at;
        for (const auto& component : link.parent_path().lexically_relative(root)) {
            if (!component.empty() && component != ".") at.push_back(component.string());
        }
        int followed = 0;
        if (error || !resolvesInside(root, at, target.string(), followed))
            refuseEntry(link.lexically_relative(namesFrom).string(), "ссылается за пределы папки");
    }
}

std::optional<ProgramInfo> readProgramInfo(const fs::path& programFolder) {
    const fs::path file = programFolder / "Info.json";
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 65'536) return std::nullopt;
    try {
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        OpenFile open{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (open.fd < 0 || ::read(open.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return std::nullopt;
        const json object = jsonutil::parse(text);
        if (!object.is_object()) return std::nullopt;
        return ProgramInfo{jsonutil::requireString(object, "identifier"), jsonutil::requireString(object, "version"),
                           jsonutil::requireString(object, "build")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> findCandidateApplication(const fs::path& folder, std::string_view identifier) {
    return searchCandidate(folder, identifier, 0);
}

}  // namespace vandrel
