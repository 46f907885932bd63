// Reading a ZIP central directory: the end record found from the end of the file, then the
// directory's entries one by one, every field range-checked.
#include "update/ZipCentralDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "update/UpdateInstallerError.h"

namespace vandrel {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::uint64_t kMaximumDirectoryBytes = std::uint64_t(64) << 20;
constexpr unsigned kUnixHost = 3;

[[noreturn]] void unreadable(std::string_view why) {
    throw UpdateInstallerError::replacementFailed("пакет не читается: " + std::string(why));
}

std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// `length` bytes at `offset`, all of them, or unreadable.
std::string readAt(int fd, std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) unreadable("ZIP обрывается");
        done += std::uint64_t(got);
    }
    return bytes;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

constexpr std::string_view kEndSignatureBytes{"PK\x05\x06", 4};
constexpr std::string_view kLocalSignatureBytes{"PK\x03\x04", 4};

// The directory the unpacking library reads is the one that ends where the end record it
// takes begins (its offset field only corrects the entries' offsets); it takes the last end
// signature of the file's tail and, when a ZIP64 locator stands right before it, the ZIP64
// record. Any package on which that choice and this reading could differ is refused: a
// directory that does not end exactly at its end record, a second end signature in the end
// record's comment, a ZIP64 record of more than one volume, bytes before the first local
// header.
Directory findDirectory(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < off_t(kEndSize)) unreadable("нет конца ZIP");
    const auto fileSize = std::uint64_t(info.st_size);
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF);
    const std::uint64_t tailStart = fileSize - tailSize;
    const std::string tail = readAt(fd, tailStart, tailSize);
    // The last end record whose comment reaches exactly to the end of the file.
    std::size_t at = tail.size() - kEndSize + 1;
    bool found = false;
    while (at-- > 0) {
        if (little(tail, at, 4) == kEndSignature && at + kEndSize + little(tail, at + 20, 2) == tail.size()) {
            found = true;
            break;
        }
    }
    if (!found) unreadable("нет конца ZIP");
    if (tail.find(kEndSignatureBytes, at + 4) != std::string::npos) unreadable("второй конец оглавления ZIP");
    const std::uint64_t endAt = tailStart + at;
    Directory directory{little(tail, at + 16, 4), little(tail, at + 12, 4), little(tail, at + 10, 2)};
    std::uint64_t directoryEnd = endAt;  // where the record the directory must end at begins
    const bool sentinel =
        directory.offset == 0xFFFFFFFF || directory.size == 0xFFFFFFFF || directory.entries == 0xFFFF;
    const std::string locator = endAt >= 20 ? readAt(fd, endAt - 20, 20) : std::string();
    if (!locator.empty() && little(locator, 0, 4) == kZip64LocatorSignature) {
        const std::uint64_t zip64At = little(locator, 8, 8);
        if (zip64At > fileSize || fileSize - zip64At < 56) unreadable("нет конца ZIP64");
        const std::string end64 = readAt(fd, zip64At, 56);
        if (little(end64, 0, 4) != kZip64EndSignature) unreadable("нет конца ZIP64");
        if (little(locator, 4, 4) != 0 || little(locator, 16, 4) != 1 || little(end64, 16, 4) != 0 ||
            little(end64, 20, 4) != 0 || little(end64, 24, 8) != little(end64, 32, 8))
            unreadable("ZIP из нескольких томов");
        directory = {little(end64, 48, 8), little(end64, 40, 8), little(end64, 32, 8)};
        directoryEnd = zip64At;
    } else if (sentinel) {
        unreadable("нет конца ZIP64");
    }
    if (directory.size > kMaximumDirectoryBytes || directory.offset > fileSize ||
        directory.size > fileSize - directory.offset)
        unreadable("оглавление ZIP вне файла");
    if (directory.offset + directory.size != directoryEnd) unreadable("оглавление ZIP не кончается у его конца");
    if (directory.offset > 0 && readAt(fd, 0, 4) != kLocalSignatureBytes) unreadable("перед первым элементом ZIP лишние байты");
    return directory;
}

}  // namespace

ZipCentralDirectory readZipCentralDirectory(int fd) {
    const Directory directory = findDirectory(fd);
    const std::string bytes = readAt(fd, directory.offset, directory.size);
    ZipCentralDirectory read;
    read.declaredEntries = directory.entries;
    std::vector<ZipCentralEntry>& entries = read.entries;
    // Every record the directory's bytes hold: an end record that counts fewer hides none.
    std::size_t at = 0;
    while (entries.size() < directory.entries ||
           (bytes.size() - at >= kCentralSize && little(bytes, at, 4) == kCentralSignature)) {
        if (bytes.size() - at < kCentralSize || little(bytes, at, 4) != kCentralSignature)
            unreadable("оглавление ZIP повреждено");
        const auto host = unsigned(little(bytes, at + 4, 2) >> 8);
        const std::size_t nameLength = little(bytes, at + 28, 2);
        const std::size_t extraLength = little(bytes, at + 30, 2);
        const std::size_t rest = nameLength + extraLength + little(bytes, at + 32, 2);
        if (bytes.size() - at - kCentralSize < rest) unreadable("оглавление ZIP повреждено");
        ZipCentralEntry entry;
        entry.name = bytes.substr(at + kCentralSize, nameLength);
        if (host == kUnixHost) entry.unixMode = std::uint32_t(little(bytes, at + 38, 4) >> 16);
        entry.declaredSize = little(bytes, at + 24, 4);
        if (entry.declaredSize == 0xFFFFFFFF) {
            // The ZIP64 extra field gives it (its first value when the record's is 0xFFFFFFFF).
            const std::size_t extraStart = at + kCentralSize + nameLength;
            for (std::size_t field = 0; extraLength - field >= 4;) {
                const std::uint64_t id = little(bytes, extraStart + field, 2);
                const std::size_t length = little(bytes, extraStart + field + 2, 2);
                if (extraLength - field - 4 < length) break;
                if (id == 0x0001 && length >= 8) entry.declaredSize = little(bytes, extraStart + field + 4, 8);
                field += 4 + length;
            }
        }
        entries.push_back(std::move(entry));
        at += kCentralSize + rest;
    }
    return read;
}

}  // namespace vandrel
