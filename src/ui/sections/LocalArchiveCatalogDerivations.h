#pragma once
// What the archive disks' catalog card of the destinations screen shows, decided from plain
// values of the model (Qt-free pure functions; nothing is cached): its header by the two
// check flags, the automatic-check line, the quick check's and the full scan's bars and
// lines, the result line, a disk row's texts, the disk rows' order and a folder row's texts
// with the forms the folder search compares. DestinationsViewPresenter feeds the card from
// these; the QML recomputes none of it.
//
// Counts are plain digits; byte counts are formatByteCountAtLeastZero.
#include "model/ArchiveVolume.h"
#include "reconcile/DiskScanRecords.h"
#include "support/Time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// ---- Header ---------------------------------------------------------------------------------

// A full scan (only "Остановить безопасно") wins over a quick check (both check buttons
// disabled, the quick one busy); else idle (both enabled).
enum class CatalogCheckHeader { idle, quick, full };
CatalogCheckHeader catalogCheckHeader(bool fullScanRunning, bool quickCheckRunning);

// ---- Automatic-check line -------------------------------------------------------------------

// No check yet: the standing text, with the model's real pace (every 10 minutes, once a day
// while the queue holds an unfinished project). After one: "Автопроверка <short time>: N
// проверено, M отсутствует, K изменено. Активная загрузка не останавливается." with the time
// in the user's locale (shortTimeText) and 0 for each count without a summary.
std::string autoCheckLine(const std::optional<SystemTime>& lastRevalidatedAt,
                          const std::optional<LocalArchiveRevalidationSummary>& summary);
inline constexpr std::string_view kAutoCheckStandingText =
    "Автопроверка включена: ранее проверенные файлы сверяются раз в 10 минут, а пока в очереди есть незавершённые "
    "проекты — раз в сутки; активные .partial игнорируются.";

// ---- Progress -------------------------------------------------------------------------------

// A bar: determinate with `value` of `total` (value clamped to 0…total), else indeterminate
// (value and total 0).
struct CatalogProgressBar {
    bool determinate = false;
    double value = 0;
    double total = 0;
    bool operator==(const CatalogProgressBar&) const = default;
};
// Determinate over the larger of totalFiles and 1.
CatalogProgressBar quickCheckBar(const LocalArchiveQuickCheckProgress& progress);
// "Быстрая проверка: E из T • найдено в каталоге M".
std::string quickCheckLine(const LocalArchiveQuickCheckProgress& progress);
// Determinate only in hashing with cloud files to compare (processed of total).
CatalogProgressBar fullScanBar(const LocalArchiveScanProgress& progress);
// "N файлов • <bytes> • M совпадений • H новых хешей".
std::string fullScanCountsLine(const LocalArchiveScanProgress& progress);

// "Повторная загрузка предотвращена для N файлов; осталось скачать M."
std::string catalogResultLine(const LocalArchiveReconciliationSummary& summary);

// ---- Disks ----------------------------------------------------------------------------------

struct ArchiveDiskLook {
    std::string volumeUUID;
    std::string title;      // volumeDisplayTitle of the sticker and the display name
    std::string mountLine;  // "<mount path> • <file system>"
    std::string mountPath;  // the line's help text
    std::string countsLine; // "N файлов • <bytes> • M файлов сопоставлено с Dropbox"
    std::string draft;      // the sticker field's text ("" without a draft)
    bool operator==(const ArchiveDiskLook&) const = default;
};
ArchiveDiskLook archiveDiskLook(const ArchiveVolumeSnapshot& volume, std::string draft);
// The rows' order while the card stays, as indexes into `current` (the disks' UUIDs in the
// model's order, which puts the disk seen last first, and saving a sticker counts as seeing
// it): the disks of `shown` keep their order, the others follow in the model's order; a disk
// no longer listed leaves.
std::vector<std::size_t> keptDiskOrder(const std::vector<std::string>& shown, const std::vector<std::string>& current);

// ---- Folders and their search ---------------------------------------------------------------

struct ArchiveFolderLook {
    std::string id;          // the folder's identity
    std::string name;        // folderName
    std::string diskTitle;   // volumeDisplayTitle of the sticker and the disk's name
    std::string countsLine;  // "N файлов · <bytes>"
    // What a query is looked for in: the NFC lower-cased name, disk title and root path.
    std::string nameForm, diskForm, rootForm;
    bool operator==(const ArchiveFolderLook&) const = default;
};
ArchiveFolderLook archiveFolderLook(const ArchiveFolderSnapshot& folder);
// The query as compared: trimmed of Unicode white space, lower-cased, NFC ("" lists all).
std::string folderSearchQuery(std::string_view text);
// The prepared query is empty or contained in one of the three forms.
bool folderMatches(const ArchiveFolderLook& folder, std::string_view preparedQuery);

} // namespace vandrel
