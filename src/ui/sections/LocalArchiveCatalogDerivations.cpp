#include "ui/sections/LocalArchiveCatalogDerivations.h"

#include "support/ByteCountFormat.h"
#include "support/Unicode.h"
#include "ui/design/Formatters.h"

#include <algorithm>

namespace vandrel {

namespace {

std::string number(std::int64_t n) { return std::to_string(n); }

std::string searchForm(std::string_view text) { return unicode::nfc(unicode::lowercased(text)); }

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
    if (!lastRevalidatedAt)
        return std::string(kAutoCheckStandingText);
    const LocalArchiveRevalidationSummary counts = summary.value_or(LocalArchiveRevalidationSummary{});
    return "Автопроверка " + shortTimeText(*lastRevalidatedAt) + ": " + number(counts.checkedFiles) +
           " проверено, " + number(counts.missingFiles) + " отсутствует, " + number(counts.changedFiles) +
           " изменено. Активная загрузка не останавливается.";
}

CatalogProgressBar quickCheckBar(const LocalArchiveQuickCheckProgress& progress) {
    return determinateBar(progress.examinedFiles, std::max<std::int64_t>(progress.totalFiles, 1));
}

std::string quickCheckLine(const LocalArchiveQuickCheckProgress& progress) {
    return "Быстрая проверка: " + number(progress.examinedFiles) + " из " + number(progress.totalFiles) +
           " • найдено в каталоге " + number(progress.matchedFiles);
}

CatalogProgressBar fullScanBar(const LocalArchiveScanProgress& progress) {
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

ArchiveFolderLook archiveFolderLook(const ArchiveFolderSnapshot& folder) {
    ArchiveFolderLook look;
    look.id = folder.identity();
    look.name = folder.folderName;
    look.diskTitle = volumeDisplayTitle(folder.stickerNumber, folder.volumeDisplayName);
    look.countsLine = number(folder.fileCount) + " файлов · " + formatByteCountAtLeastZero(folder.totalBytes);
    look.nameForm = searchForm(look.name);
    look.diskForm = searchForm(look.diskTitle);
    look.rootForm = searchForm(folder.rootPath);
    return look;
}

std::string folderSearchQuery(std::string_view text) { return searchForm(unicode::trimmed(text)); }

bool folderMatches(const ArchiveFolderLook& folder, std::string_view preparedQuery) {
    return preparedQuery.empty() || folder.nameForm.find(preparedQuery) != std::string::npos ||
           folder.diskForm.find(preparedQuery) != std::string::npos ||
           folder.rootForm.find(preparedQuery) != std::string::npos;
}

} // namespace vandrel
