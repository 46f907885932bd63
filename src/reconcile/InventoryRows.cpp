// The quick disk check and the inventory rows. The disk walk works on open folder
// descriptors (openat with O_NOFOLLOW, fstatat without following links), so a symbolic
// link is never entered and a folder swapped for a link mid-walk is not followed either.
#include "reconcile/InventoryRows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/TextHelpers.h"
#include "store/SQLiteStore.h"
#include "support/Time.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// With O_NOFOLLOW the open fails when the last part of the path is a link, and with O_DIRECTORY
// when it is not a folder.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entries of an open folder (not "." and ".."); takes ownership of `fd`. Empty when
// the folder cannot be read.
std::vector<std::string> folderEntries(int fd) {
    std::vector<std::string> names;
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours and must be closed here.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return names;
    }
    // A read error ends the loop just as the end of the folder does, so the names read until then
    // are returned.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// Adds the regular files below the open folder `fd` (taken) to `total`.
void totalSubtree(int fd, FolderTotal& total) {
    // folderEntries closes `fd`, so a duplicate is kept for looking up the names. The listing is
    // finished before going deeper, which leaves one open descriptor for each level of the walk.
    const int dirFD = ::dup(fd);
    const std::vector<std::string> names = folderEntries(fd);
    // This check must come after folderEntries, which closes `fd` even when the duplicate could
    // not be made.
    if (dirFD < 0) return;
    for (const std::string& name : names) {
        struct stat info {};
        // An entry that vanished since the listing is skipped and the walk goes on.
        if (::fstatat(dirFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(dirFD, name.c_str(), kFolderOpenFlags);
            if (child >= 0) totalSubtree(child, total);
        } else if (S_ISREG(info.st_mode) && !text::endsWith(name, ".crdownload")) {
            total.files += 1;
            total.bytes += static_cast<std::int64_t>(info.st_size);
        }
    }
    ::close(dirFD);
}

// An ISO 8601 calendar date "YYYY-MM-DD" at midnight UTC; nothing for any other text or an
// impossible date.
std::optional<SystemTime> calendarDate(std::string_view text) {
    // The length is in bytes and the digits are checked as ASCII below, so digits of other scripts
    // are refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int fields[3] = {0, 0, 0};
    const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = spans[i].first; k < spans[i].first + spans[i].second; ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            fields[i] = fields[i] * 10 + (text[k] - '0');
        }
    }
    const int year = fields[0], month = fields[1], day = fields[2];
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    // Converting to a day count and back returns the same fields only for a real date:
    // "2023-02-30" comes back as a day in March and is refused.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    if (y != year || m != static_cast<unsigned>(month) || d != static_cast<unsigned>(day)) return std::nullopt;
    return SystemTime(std::chrono::seconds(days * 86'400));
}

// The date a project's name begins with: its first 10 characters, "." read as "-".
std::optional<SystemTime> dateFromProjectName(std::string_view name) {
    // "2024.05.17 Anna" gives 17 May 2024. No separator is needed after the date, so
    // "2024-05-17Anna" gives it too.
    return calendarDate(text::replaceAll(unicode::graphemePrefix(name, 10), ".", "-"));
}

bool onlyFileRequestSources(const std::vector<std::string>& labels) {
    // all_of is true for an empty list, so the check for emptiness keeps a project without labels
    // from counting as file requests only.
    return !labels.empty() && std::all_of(labels.begin(), labels.end(), [](const std::string& label) {
               return text::startsWith(label, kFileRequestsLabelPrefix);
           });
}

std::string statusOf(const InventoryCloudSummary& summary, const FolderTotal* folder) {
    // The order matters: a project without included files is excluded whatever lies on disk, and
    // one that comes only from file requests needs matching even when a folder of its name exists.
    if (summary.includedFiles == 0) return std::string(kInventoryStatusExcludedNoMedia);
    if (onlyFileRequestSources(summary.sourceLabels)) return std::string(kInventoryStatusNeedsMatching);
    if (folder == nullptr) return std::string(SQLiteStore::kInventoryStatusNotDownloaded);
    // Both numbers must agree. With 10 files of 500 bytes in the cloud, 10 files of 480 bytes on
    // disk are partial, and so are 11 files, although that is more than expected.
    if (folder->files == summary.includedFiles && folder->bytes == summary.includedBytes)
        return std::string(SQLiteStore::kInventoryStatusNeedsHashVerification);
    return std::string(SQLiteStore::kInventoryStatusPartial);
}

}  // namespace

DiskTotals hddTopLevelFolderTotals(const std::filesystem::path& root) noexcept {
    DiskTotals totals;
    try {
        // O_NOFOLLOW is left out here: the root itself may be a link and is followed, unlike the
        // folders below it.
        const int rootFD = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFD < 0) return totals;
        // folderEntries closes the duplicate, while rootFD stays open for the lookups by name.
        const int listFD = ::dup(rootFD);
        const std::vector<std::string> names = listFD >= 0 ? folderEntries(listFD) : std::vector<std::string>{};
        for (const std::string& name : names) {
            // Only this level skips dot names; totalSubtree counts hidden files further down.
            if (name.front() == '.') continue;  // hidden at the top level
            struct stat info {};
            if (::fstatat(rootFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
            // The entry is made before the folder is opened, so an empty or unreadable folder is
            // still reported, with zero files. That is how statusOf can tell it from a folder that
            // does not exist.
            FolderTotal& total = totals[name];
            const int child = ::openat(rootFD, name.c_str(), kFolderOpenFlags);
            if (child >= 0) totalSubtree(child, total);
        }
        ::close(rootFD);
    } catch (...) {
        // Only allocation can fail here; what was totalled so far stands.
    }
    return totals;
}

void mergeDiskTotals(DiskTotals& into, const DiskTotals& from) {
    std::unordered_map<std::string, std::string> spelling;  // NFC -> the key in `into`
    for (const auto& [name, total] : into) spelling.emplace(unicode::nfc(name), name);
    for (const auto& [name, total] : from) {
        // emplace leaves an existing spelling alone, so a composed and a decomposed form of one
        // name add up under the key `into` already had, or else under the first one met in `from`.
        const auto [it, fresh] = spelling.emplace(unicode::nfc(name), name);
        FolderTotal& target = into[it->second];
        target.files += total.files;
        target.bytes += total.bytes;
    }
}

std::vector<InventoryRow> buildInventoryRows(const std::vector<InventoryCloudSummary>& summaries,
                                             const DiskTotals& diskTotals) {
    // The iterators stay valid because `diskTotals` is not changed while the rows are built.
    std::vector<DiskTotals::const_iterator> folders;
    std::unordered_map<std::string, std::size_t> byName;  // NFC -> index into folders
    for (auto it = diskTotals.begin(); it != diskTotals.end(); ++it) {
        // The index is taken before the push below, so it is that of the new element. When two
        // folders differ only in composition, the first is matched by name and the second ends as
        // a local-only row.
        byName.emplace(unicode::nfc(it->first), folders.size());
        folders.push_back(it);
    }
    std::vector<bool> used(folders.size(), false);

    std::vector<InventoryRow> rows;
    rows.reserve(summaries.size() + diskTotals.size());
    for (const InventoryCloudSummary& summary : summaries) {
        const FolderTotal* folder = nullptr;
        // A match marks the folder but does not use it up: two projects of the same name both show
        // its totals.
        if (auto found = byName.find(unicode::nfc(summary.projectName)); found != byName.end()) {
            used[found->second] = true;
            folder = &folders[found->second]->second;
        }
        InventoryRow row;
        row.id = summary.projectID;
        row.projectName = summary.projectName;
        // A date in the summary wins; the project name is read only when there is none.
        row.eventDate = summary.eventDate ? summary.eventDate : dateFromProjectName(summary.projectName);
        row.sourceLabels = summary.sourceLabels;
        row.cloudFiles = summary.includedFiles;
        row.cloudBytes = summary.includedBytes;
        row.localFiles = folder ? folder->files : 0;
        row.localBytes = folder ? folder->bytes : 0;
        row.status = statusOf(summary, folder);
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (used[i]) continue;
        const auto it = folders[i];
        // These rows get no event date even when the folder name begins with one, so they are
        // sorted among the undated rows.
        rows.push_back(InventoryRow{std::string(kLocalOnlyIDPrefix) + it->first, it->first, std::nullopt,
                                    {std::string(kLocalOnlySourceLabel)}, 0, 0, it->second.files, it->second.bytes,
                                    std::string(kInventoryStatusLocalOnly)});
    }
    // Dated rows come first, the oldest leading, then undated ones by name. Rows with the same
    // date are not compared by name; the stable sort leaves them in the order of the summaries.
    std::stable_sort(rows.begin(), rows.end(), [](const InventoryRow& a, const InventoryRow& b) {
        if (a.eventDate.has_value() != b.eventDate.has_value()) return a.eventDate.has_value();
        if (a.eventDate) return *a.eventDate < *b.eventDate;
        return text::compareIgnoringCaseLocalized(a.projectName, b.projectName) < 0;
    });
    return rows;
}

}  // namespace vandrel
