#include "transfer/PartialFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "model/TransferContracts.h"
#include "platform/FileOps.h"
#include "support/Codec.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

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
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            if (name.empty() || name.front() == '.') continue;
            struct stat info {};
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

}  // namespace

std::optional<std::filesystem::path> findRelocatedPartial(const std::filesystem::path& expectedPartial,
                                                          const std::filesystem::path& searchFolder,
                                                          std::int64_t durableLength, std::int64_t expectedSize) {
    if (durableLength <= 0 || durableLength >= expectedSize) return std::nullopt;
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
        taken = true;  // unknown: never reuse the name
    }
    if (!taken) return path;
    return withAddedExtension(path, uuidString());
}

std::string quarantineExtension(std::string_view revision) {
    std::string kept;
    std::size_t count = 0;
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
    std::filesystem::path out = path;
    out += ".";
    out += std::string(extension);
    return out;
}

}  // namespace vandrel
