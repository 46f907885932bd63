/*
 * Turns scan, disk and folder records into the finished texts, bars and row order of the catalog
 * card. The functions keep no state, so equal input gives equal output, apart from the locale's
 * part in the time text. Folder search works in two steps: archiveFolderLook stores comparison
 * forms in each row, and folderMatches looks for a query in them. Both sides must go through the
 * same normalisation, or equal texts would not match.
 */
#include "ui/sections/LocalArchiveCatalogDerivations.h"

#include "support/ByteCountFormat.h"
#include "support/Unicode.h"
#include "ui/design/Formatters.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace vandrel {

namespace {

std::string number(std::int64_t n) { return std::to_string(n); }

// Composition comes last, so the result is NFC whatever lower-casing produced: "И" followed by a
// combining breve ends as the single letter "й", the same as a typed "Й".
std::string searchForm(std::string_view text) { return unicode::nfc(unicode::lowercased(text)); }

// The total must not be negative, as clamp needs ordered limits; both callers pass at least 1. A
// count that runs ahead, such as 12 of 10, shows as a full bar of 10.
CatalogProgressBar determinateBar(std::int64_t value, std::int64_t total) {
    const double shownTotal = static_cast<double>(total);
    return {true, std::clamp(static_cast<double>(value), 0.0, shownTotal), shownTotal};
}

} // namespace

CatalogCheckHeader catalogCheckHeader(bool fullScanRunning, bool quickCheckRunning) {
    if (fullScanRunning)
        return CatalogCheckHeader::full;
    return quickCheckRunning ? CatalogCheckHeader::quick : CatalogCheckHeader::idle;
}

std::string autoCheckLine(const std::optional<SystemTime>& lastRevalidatedAt,
                          const std::optional<LocalArchiveRevalidationSummary>& summary) {
    // The time alone decides: a summary without a time is not shown.
    if (!lastRevalidatedAt)
        return std::string(kAutoCheckStandingText);
    const LocalArchiveRevalidationSummary counts = summary.value_or(LocalArchiveRevalidationSummary{});
    return "Автопроверка " + shortTimeText(*lastRevalidatedAt) + ": " + number(counts.checkedFiles) +
           " проверено, " + number(counts.missingFiles) + " отсутствует, " + number(counts.changedFiles) +
           " изменено. Активная загрузка не останавливается.";
}

// With no files the bar reads 0 of 1, determinate and empty, while quickCheckLine still prints the
// real total of 0.
CatalogProgressBar quickCheckBar(const LocalArchiveQuickCheckProgress& progress) {
    return determinateBar(progress.examinedFiles, std::max<std::int64_t>(progress.totalFiles, 1));
}

std::string quickCheckLine(const LocalArchiveQuickCheckProgress& progress) {
    return "Быстрая проверка: " + number(progress.examinedFiles) + " из " + number(progress.totalFiles) +
           " • найдено в каталоге " + number(progress.matchedFiles);
}

CatalogProgressBar fullScanBar(const LocalArchiveScanProgress& progress) {
    // Outside hashing, or without a positive total, there is no meaningful share to show, so the
    // default indeterminate bar is returned.
    if (progress.phase != LocalArchiveScanProgress::Phase::hashing || progress.totalCloudFiles <= 0)
        return {};
    return determinateBar(progress.processedCloudFiles, progress.totalCloudFiles);
}

std::string fullScanCountsLine(const LocalArchiveScanProgress& progress) {
    return number(progress.discoveredFiles) + " файлов • " + formatByteCountAtLeastZero(progress.discoveredBytes) +
           " • " + number(progress.matchedCloudFiles) + " совпадений • " + number(progress.hashedFiles) +
           " новых хешей";
}

std::string catalogResultLine(const LocalArchiveReconciliationSummary& summary) {
    return "Повторная загрузка предотвращена для " + number(summary.matchedCloudFiles) + " файлов; осталось скачать " +
           number(summary.remainingCloudFiles) + ".";
}

ArchiveDiskLook archiveDiskLook(const ArchiveVolumeSnapshot& volume, std::string draft) {
    ArchiveDiskLook look;
    look.volumeUUID = volume.volumeUUID;
    look.title = volumeDisplayTitle(volume.stickerNumber, volume.displayName);
    look.mountLine = volume.mountPath + " • " + volume.filesystem;
    look.mountPath = volume.mountPath;
    look.countsLine = number(volume.presentFiles) + " файлов • " + formatByteCountAtLeastZero(volume.presentBytes) +
                      " • " + number(volume.matchedCloudFiles) + " файлов сопоставлено с Dropbox";
    look.draft = std::move(draft);
    return look;
}

// Each disk is ranked by its place in `shown`, and an unknown one gets the rank just past the end.
// With shown A, B and current C, B, D, A the ranks are 2, 1, 2, 0, so the result is 3, 1, 0, 2: A,
// B, C, D.
std::vector<std::size_t> keptDiskOrder(const std::vector<std::string>& shown, const std::vector<std::string>& current) {
    // The keys are views into `shown`, which outlives the map; emplace keeps the first place of a
    // repeated UUID.
    std::unordered_map<std::string_view, std::size_t> rank;
    for (std::size_t i = 0; i < shown.size(); ++i)
        rank.emplace(shown[i], i);
    std::vector<std::size_t> order(current.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort must be stable: all new disks share one rank, and only stability keeps them in the
    // model's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ra = rank.find(current[a]), rb = rank.find(current[b]);
        const std::size_t left = ra == rank.end() ? shown.size() : ra->second;
        const std::size_t right = rb == rank.end() ? shown.size() : rb->second;
        return left < right;
    });
    return order;
}

ArchiveFolderLook archiveFolderLook(const ArchiveFolderSnapshot& folder) {
    ArchiveFolderLook look;
    look.id = folder.identity();
    look.name = folder.folderName;
    look.diskTitle = volumeDisplayTitle(folder.stickerNumber, folder.volumeDisplayName);
    look.countsLine = number(folder.fileCount) + " файлов · " + formatByteCountAtLeastZero(folder.totalBytes);
    // The forms are made once per row, so a search only has to look for a substring. The root path
    // is kept in this form alone.
    look.nameForm = searchForm(look.name);
    look.diskForm = searchForm(look.diskTitle);
    look.rootForm = searchForm(folder.rootPath);
    return look;
}

// A query of white space alone becomes empty, which folderMatches takes as "keep everything".
std::string folderSearchQuery(std::string_view text) { return searchForm(unicode::trimmed(text)); }

// The query must come from folderSearchQuery, since a capital letter left in it would not be found
// in the lower-cased forms. It has to lie within one form; a match cannot run from the name into
// the disk title.
bool folderMatches(const ArchiveFolderLook& folder, std::string_view preparedQuery) {
    return preparedQuery.empty() || folder.nameForm.find(preparedQuery) != std::string::npos ||
           folder.diskForm.find(preparedQuery) != std::string::npos ||
           folder.rootForm.find(preparedQuery) != std::string::npos;
}

} // namespace vandrel
