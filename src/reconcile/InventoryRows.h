#pragma once
// The disk side of an inventory and its rows: the top-level folders of an archive
// destination totalled (the quick disk check), and the per-project cloud summaries joined
// with those totals into the inventory rows with their status texts, in display order.
// Plain functions without state; any thread.
//
// Folder names compare exactly (letter case counts) with canonically equivalent spellings
// equal: a disk folder "2024-05-17 свадьба" is not the cloud project "2024-05-17 Свадьба".
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/MediaTrack.h"
#include "store/InventoryRow.h"

// The statuses "Не скачано", "Требует hash verification" and "Частично" are the store's
// (SQLiteStore::kInventoryStatus...).

namespace vandrel {

inline constexpr std::string_view kInventoryStatusExcludedNoMedia = "Исключено: нет файлов выбранных media-профилей";
inline constexpr std::string_view kInventoryStatusNeedsMatching = "Требует сопоставления";
inline constexpr std::string_view kInventoryStatusLocalOnly = "Только локально";
inline constexpr std::string_view kLocalOnlySourceLabel = "Local only";
inline constexpr std::string_view kLocalOnlyIDPrefix = "local:";
inline constexpr std::string_view kFileRequestsLabelPrefix = "File Requests";

struct FolderTotal {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const FolderTotal&) const = default;
};

// Top-level folder name, spelled as on the disk -> its totals.
using DiskTotals = std::map<std::string, FolderTotal>;

// The top-level folders of `root`: hidden entries at the top level, files lying directly
// in the root and anything that is not a directory itself (a symbolic link to one
// included) are left out. Each folder's whole subtree is walked without following symbolic
// links, hidden items included; every regular file counts with its size, except names
// ending in ".crdownload" (".partial" files count). An unreadable root gives an empty map;
// an unreadable folder or item counts nothing and the walk goes on (an empty or unreadable
// folder is (0, 0)). Reads names and lstat values only; never opens a file. Never throws.
DiskTotals hddTopLevelFolderTotals(const std::filesystem::path& root) noexcept;

// Adds `from` into `into`; canonically equivalent names are one folder (the first
// spelling stays).
void mergeDiskTotals(DiskTotals& into, const DiskTotals& from);

// One row per summary (in the given order) with its disk folder's totals and status, then
// one "Только локально" row per disk folder no summary named; sorted: dated rows first by
// date, then undated ones by name ignoring case in the user's collation (a stable sort).
// An undated summary takes the date its name begins with ("2024.05.17 Свадьба" or
// "2024-05-17 ...", midnight UTC) when that is a valid calendar date.
std::vector<InventoryRow> buildInventoryRows(const std::vector<InventoryCloudSummary>& summaries,
                                             const DiskTotals& diskTotals);

}  // namespace vandrel
