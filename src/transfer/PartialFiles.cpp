/*
 * Derives the names of partial files and of files set aside, and searches a folder tree for a
 * partial file that has moved. The naming functions work on the path or text alone, except
 * freeName, which asks the disk whether the path is taken. findRelocatedPartial first turns away
 * lengths and folders not worth searching, then runs one RelocationSearch, whose recursion shares
 * a single candidate list across the folders.
 */
#include "transfer/PartialFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "model/TransferContracts.h"
#include "platform/FileOps.h"
#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// The state of one search. After visitFolder returns normally, candidates_ holds at most one path,
// since a second one throws out of the whole recursion.
class RelocationSearch {
public:
    RelocationSearch(const std::filesystem::path& expectedPartial, std::int64_t durableLength)
        : name_(expectedPartial.filename()),
          expected_(expectedPartial.lexically_normal()),
          length_(durableLength) {}

    void visitFolder(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) return;  // unreadable folders are passed over
        std::vector<std::filesystem::path> entries;
        for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            entries.push_back(it->path());
        }
        // Directory iteration has no defined order; sorting makes the visit, and so the order of
        // the two paths in the error, repeatable.
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            if (name.empty() || name.front() == '.') continue;
            struct stat info {};
            // lstat describes a link itself, so a link matches neither branch below and cannot
            // lead the recursion into a loop. An entry that vanished since the listing is skipped.
            if (::lstat(entry.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                visitFolder(entry);
            } else if (S_ISREG(info.st_mode) && entry.filename() == name_ &&
                       entry.lexically_normal() != expected_ && static_cast<std::int64_t>(info.st_size) == length_) {
                candidates_.push_back(entry);
                if (candidates_.size() > 1) {
                    std::vector<std::string> paths;
                    for (const auto& candidate : candidates_) paths.push_back(candidate.string());
                    throw TransferEngineError::ambiguousPartialRecovery(std::move(paths));
                }
            }
        }
    }

    std::optional<std::filesystem::path> result() const {
        if (candidates_.empty()) return std::nullopt;
        return candidates_.front();
    }

private:
    std::filesystem::path name_;
    std::filesystem::path expected_;
    std::int64_t length_;
    std::vector<std::filesystem::path> candidates_;
};

constexpr std::size_t kLongestKeptExtension = 16;
constexpr std::size_t kNameDigestDigits = 16;

// The longest beginning of `text` of at most `bytes` bytes that does not end inside a
// UTF-8 sequence.
std::string_view characterPrefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // character and moves back. Example: "aé" (61 C3 A9) cut to 2 bytes sees A9, steps back to C3
    // and keeps "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::filesystem::path partialFileURL(const std::filesystem::path& finalURL) {
    const std::string name = finalURL.filename().native();
    // The suffix takes 8 bytes, so names up to 247 bytes and those above 255 get it appended
    // unchanged; only 248 to 255 go on to be shortened.
    if (name.size() + kPartialFileSuffix.size() <= kLongestPartialFileName || name.size() > kLongestPartialFileName) {
        std::filesystem::path partial = finalURL;
        partial += std::string(kPartialFileSuffix);
        return partial;
    }
    std::string_view stem = name;
    std::string_view extension;
    if (const std::size_t dot = name.rfind('.');
        dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestKeptExtension + 1) {
        stem = std::string_view(name).substr(0, dot);
        extension = std::string_view(name).substr(dot);
    }
    const Sha256Digest digest = sha256(name.data(), name.size());
    const std::string tag = "~" + hexEncode(digest.data(), digest.size()).substr(0, kNameDigestDigits);
    // Example: a 250-byte name ending in ".mp4" leaves 255 - 17 - 4 - 8 = 226 bytes for the stem.
    // The longest kept extension, 17 bytes with its dot, still leaves 213, so the subtraction
    // cannot wrap.
    const std::size_t room = kLongestPartialFileName - tag.size() - extension.size() - kPartialFileSuffix.size();
    std::string shortName(characterPrefix(stem, room));
    shortName += tag;
    shortName += extension;
    shortName += kPartialFileSuffix;
    return finalURL.parent_path() / shortName;
}

bool isPartialFileName(std::string_view path) { return path.ends_with(kPartialFileSuffix); }

std::optional<std::filesystem::path> findRelocatedPartial(const std::filesystem::path& expectedPartial,
                                                          const std::filesystem::path& searchFolder,
                                                          std::int64_t durableLength, std::int64_t expectedSize) {
    if (durableLength <= 0 || durableLength >= expectedSize) return std::nullopt;
    // Normalising first means that a spelling such as "/data/.." is also recognised as the root.
    if (searchFolder.lexically_normal() == "/" || searchFolder.empty()) return std::nullopt;
    RelocationSearch search(expectedPartial, durableLength);
    search.visitFolder(searchFolder);
    return search.result();
}

std::filesystem::path freeName(const std::filesystem::path& path) {
    bool taken = true;
    try {
        taken = platform::itemExists(path);
    } catch (const std::exception&) {
        // An item that cannot be examined may still exist, so a failed check leads to the UUID
        // name.
        taken = true;  // unknown: never reuse the name
    }
    if (!taken) return path;
    return withAddedExtension(path, uuidString());
}

std::string quarantineExtension(std::string_view revision) {
    std::string kept;
    std::size_t count = 0;
    // The limit counts code points, not bytes, so non-ASCII letters can make the result longer
    // than 32 bytes. Slashes and dots are dropped: "a/b.1-x" gives "conflict-ab1-x".
    for (char32_t scalar : unicode::toUtf32(revision)) {
        if (count == 32) break;
        if (unicode::isLetter(scalar) || unicode::isDecimalDigit(scalar) || scalar == U'-' || scalar == U'_') {
            kept += unicode::fromCodePoint(scalar);
            ++count;
        }
    }
    return "conflict-" + kept;
}

std::filesystem::path withAddedExtension(const std::filesystem::path& path, std::string_view extension) {
    // Appending keeps the existing extension, which replace_extension would remove:
    // "clip.mp4.partial" plus "x" gives "clip.mp4.partial.x", a name isPartialFileName no longer
    // accepts.
    std::filesystem::path out = path;
    out += ".";
    out += std::string(extension);
    return out;
}

}  // namespace vandrel
