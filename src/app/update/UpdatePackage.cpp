/*
 * Checks a ZIP package against an expected digest, unpacks it, and separately finds a program
 * folder inside a tree. One open descriptor goes from hashing to the Unpacker, whose loop hands
 * each archive header to a step that settles the name, the parent folder and the type before
 * writing. Entry and byte counts, names seen and folders touched are kept across entries, so the
 * limits cover the whole archive and one Unpacker serves one run. Folders are synchronised only
 * after the last entry. The search reads Info.json level by level and shares no state with
 * unpacking.
 */
#include "app/update/UpdatePackage.h"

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

#include "app/update/UpdateInstallerError.h"
#include "app/update/UpdateService.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Json.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Kind = UpdateInstallerError::Kind;

[[noreturn]] void refuseEntry(std::string_view name, std::string_view why) {
    throw UpdateInstallerError::replacementFailed("элемент пакета \"" + std::string(name) + "\" " + std::string(why));
}

// Closes a descriptor on every way out.
struct OpenFile {
    // Negative means nothing to close. Instances are built in place and not copied: a copy would
    // close the same descriptor twice.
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
    // Rebuilding the name part by part gives one spelling per entry: "./bin//vandrel" and
    // "bin/vandrel" both become "bin/vandrel", which the duplicate check relies on.
    for (const auto& component : fs::path(std::string(name))) {
        const std::string part = component.string();
        if (part.empty() || part == ".") continue;
        if (part == "..") refuseEntry(name, "выходит за пределы папки");
        relative /= part;
    }
    // Names such as "." or "./" are not empty at the start but have no component left here, so
    // they are refused too.
    if (relative.empty()) refuseEntry(name, "без имени");
    return relative;
}

// A relative link target that stays inside the tree when followed from `linkName`'s folder.
bool linkStaysInside(const fs::path& linkName, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth counts the folders between the root and the current point. For the link "bin/tool" it
    // starts at 1: "../lib/x" goes 0, 1, 2 and passes, while "../../x" goes 0, -1 and is refused
    // at once, even if later parts would lead back in.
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

// Keeps the plain permission bits and clears write for group and others: 04777 becomes 0755, and
// 0664 becomes 0644.
mode_t safeMode(mode_t mode) {
    return mode & 0777 & ~mode_t(S_IWGRP | S_IWOTH);
}

// Frees the libarchive handle on every way out, including exceptions. The descriptor given to
// archive_read_open_fd is not closed with it and stays with the caller.
struct ArchiveReader {
    archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

class Unpacker {
public:
    Unpacker(const fs::path& destination, const PackageLimits& limits) : root_(destination), limits_(limits) {}

    void run(int fd) {
        ArchiveReader reader;
        if (!reader.handle) throw std::bad_alloc();
        // Only the ZIP reader is enabled, so libarchive recognises no other format here.
        archive_read_support_format_zip(reader.handle);
        if (archive_read_open_fd(reader.handle, fd, 1 << 20) != ARCHIVE_OK) archiveFailure(reader.handle);
        for (;;) {
            archive_entry* entry = nullptr;
            const int result = archive_read_next_header(reader.handle, &entry);
            if (result == ARCHIVE_EOF) break;
            // A warning still yields a usable header, so only results other than OK and WARN stop
            // the unpacking.
            if (result != ARCHIVE_OK && result != ARCHIVE_WARN) archiveFailure(reader.handle);
            // Counted before the entry is handled: with a limit of 100,000, entry 100,001 throws
            // and nothing of it is written.
            if (++entries_ > limits_.maximumEntries)
                throw UpdateInstallerError::replacementFailed("в пакете слишком много элементов");
            unpackEntry(reader.handle, entry);
        }
        // Done last because later entries may still add names to a folder; syncing a file does not
        // by itself make its directory entry durable.
        for (const auto& folder : folders_) platform::synchronizeDirectory(folder);
        platform::synchronizeDirectory(root_);
    }

private:
    [[noreturn]] static void archiveFailure(archive* handle) {
        // libarchive may have no message for the failure, hence the fallback text.
        const char* text = archive_error_string(handle);
        throw UpdateInstallerError::replacementFailed(std::string("пакет не читается: ") + (text ? text : "ZIP"));
    }

    void unpackEntry(archive* handle, archive_entry* entry) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const fs::path relative = safeRelativeName(name);
        // The normalised path is recorded, not the raw name, so "bin/" and "./bin" count as the
        // same entry. The check comes before anything is created for this entry.
        if (!names_.insert(relative).second) refuseEntry(name, "встречается дважды");
        if (archive_entry_hardlink(entry)) refuseEntry(name, "является жёсткой ссылкой");
        const fs::path target = root_ / relative;
        const mode_t mode = archive_entry_perm(entry);
        // The parent is made for every type first, as an archive may list a file without listing
        // its folder.
        makeParent(name, relative);
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                platform::createDirectoriesBelow(root_, target);
                // Owner access is forced on so that later entries can be created inside: a
                // recorded 0555 becomes 0755. An explicit chmod is used because the umask does not
                // affect it.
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
                writeFile(handle, name, target, mode);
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
            // These two codes mean that part of the parent path is a link or not a folder, so the
            // entry is at fault and is named in the message; other failures pass on unchanged.
            if (error.code() == ELOOP || error.code() == ENOTDIR) refuseEntry(name, "лежит не в папке");
            throw;
        }
        folders_.insert(parent);
    }

    void writeFile(archive* handle, const std::string& name, const fs::path& target, mode_t mode) {
        // O_EXCL makes an existing file or link at the target an error instead of writing over or
        // through it. The file starts as 0600 and gets its recorded mode once the data is
        // complete.
        OpenFile file{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd < 0) throw FileSystemError(errno, "open", target);
        for (;;) {
            const void* data = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(handle, &data, &size, &offset);
            if (result == ARCHIVE_EOF) break;
            if (result != ARCHIVE_OK && result != ARCHIVE_WARN) archiveFailure(handle);
            // The total runs over all files and is checked before the block is written, so the
            // limit applies to the data actually unpacked, not to sizes the archive declares.
            bytes_ += static_cast<std::int64_t>(size);
            if (bytes_ > limits_.maximumBytes)
                throw UpdateInstallerError::replacementFailed("распакованный пакет слишком большой");
            const char* bytes = static_cast<const char*>(data);
            for (std::size_t done = 0; done < size;) {
                // Each block carries its own offset, so gaps between blocks are kept as holes. The
                // loop continues after a short write at offset plus done.
                const ssize_t wrote = ::pwrite(file.fd, bytes + done, size - done, offset + la_int64_t(done));
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    throw FileSystemError(errno, "write", target);
                }
                done += std::size_t(wrote);
            }
        }
        if (::fchmod(file.fd, safeMode(mode)) != 0) throw FileSystemError(errno, "chmod", target);
        // Synced after fchmod, so that the final mode is covered along with the data.
        if (::fsync(file.fd) != 0) throw FileSystemError(errno, "fsync", target);
        (void)name;
    }

    fs::path root_;
    PackageLimits limits_;
    std::int64_t entries_ = 0;
    std::int64_t bytes_ = 0;
    std::set<fs::path> names_;
    std::set<fs::path> folders_;
};

// Uses lstat, so a symbolic link does not count even when it points to an executable; the owner's
// execute bit is the one required.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// Looks at the children of the folder, never at the folder itself. The starting folder has depth
// 0, and calls deeper than 32 give up.
std::optional<fs::path> searchCandidate(const fs::path& folder, std::string_view identifier, int depth) {
    if (depth > 32) return std::nullopt;
    std::error_code error;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) continue;
        // is_directory follows links, so the second test is needed to leave out links to folders.
        if (it->is_directory(error) && !it->is_symlink(error)) children.push_back(it->path());
    }
    // Directory order is not defined; sorting makes the same tree give the same result each time.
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
    // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat check below then refuses
    // anything but a regular file.
    OpenFile file{::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) throw FileSystemError(errno, "open", package);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw FileSystemError(errno, "fstat", package);
    if (!S_ISREG(info.st_mode)) throw FileSystemError(EINVAL, "open", package);
    std::string expected(expectedSha256);
    // The comparison is exact, so the expected digest is folded to lower case first: "AB12"
    // becomes "ab12".
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (sha256HexOfDescriptor(file.fd, package) != expected) throw UpdateInstallerError(Kind::signatureInvalid);
    // The archive is read from the descriptor's current position, so it must be back at the start
    // whatever hashing did to it.
    if (::lseek(file.fd, 0, SEEK_SET) != 0) throw FileSystemError(errno, "lseek", package);
    Unpacker(destination, limits).run(file.fd);
}

std::optional<ProgramInfo> readProgramInfo(const fs::path& programFolder) {
    const fs::path file = programFolder / "Info.json";
    struct stat info {};
    // The size cap bounds the allocation below: 65,536 bytes are accepted, 65,537 are not.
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
