// The quick check of pending files: unverified cloud files whose copy already lies on the
// disk, proven by a stored hash that still describes an unchanged file, are recorded
// verified without reading any file's content.
#include <string>
#include <vector>

#include "model/ArchivePaths.h"
#include "reconcile/LocalArchiveCatalogService.h"

namespace vandrel {

namespace {

// Walks the unverified cloud files page by page and looks up indexed copies of each on the
// destination volume, accepting a copy only when its stored hash and its current attributes both
// agree. Each match is committed in its own transaction as soon as it is found, while the volume's
// job states are refreshed once after the last page. The root check must come first, since
// everything later relies on the right disk being mounted there.
constexpr std::int64_t kQuickCheckPageSize = 500;
constexpr std::int64_t kQuickCheckReportEvery = 50;

}  // namespace

LocalArchiveQuickCheckSummary LocalArchiveCatalogService::quickCheckPendingFiles(
    const DestinationIdentity& identity, const std::optional<std::filesystem::path>& destinationRoot,
    const CancelToken& cancel) {
    return quickCheckPendingFiles(identity, destinationRoot, QuickCheckProgressReceiver(), cancel);
}

LocalArchiveQuickCheckSummary LocalArchiveCatalogService::quickCheckPendingFiles(
    const DestinationIdentity& identity, const std::optional<std::filesystem::path>& destinationRoot,
    const QuickCheckProgressReceiver& progressReceiver, const CancelToken& cancel) {
    checkDestinationRoot(destinationRoot.value_or(std::filesystem::path(identity.destinationPath)),
                         identity.volumeUUID);
    // Taken once, before any match is recorded, so progress is measured against a fixed total.
    const std::int64_t total = store_.countReconciliationCandidates(std::nullopt);
    LocalArchiveQuickCheckSummary summary;
    std::optional<std::string> cursor;
    for (;;) {
        const std::vector<LocalFileCandidate> page =
            store_.loadReconciliationCandidatesPage(std::nullopt, std::nullopt, cursor, kQuickCheckPageSize);
        if (page.empty()) break;
        for (const LocalFileCandidate& file : page) {
            cancel.check();
            // Moved before the file is matched. Paging continues after a file id, not an offset,
            // so files that stop being candidates once verified cannot shift later ones out of the
            // next page.
            cursor = file.fileID;
            const std::filesystem::path expectedURL =
                expectedArchiveFileURL(file.destinationPath, file.projectName, file.sourceLabel, file.relativePath);
            const std::string expectedName = std::filesystem::path(file.relativePath).filename().string();
            for (const LocalArchiveHashCandidate& disk :
                 copiesOf(identity.volumeUUID, expectedName, file.expectedSize, expectedURL.string())) {
                if (!disk.cachedHash || *disk.cachedHash != file.expectedHash) continue;
                // The stored hash was computed for the indexed state, so the file must still have
                // it: a time indexed as 100.0 and read as 100.0005 passes, 100.002 does not.
                if (!unchangedRegularFile(disk.absolutePath, disk.size, disk.modificationTime, kUnchangedTimeWindow))
                    continue;
                const bool atExpectedPath = isSameArchivePlace(disk.absolutePath, expectedURL);
                const MatchPlaceRecord place = matchPlaceRecord(atExpectedPath);
                store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                    store_.markLocalFileVerifiedAnyPath(tx, true, file, disk, *disk.cachedHash, place.status, place.kind);
                });
                ++summary.matchedFiles;
                // One proving copy is enough; going on would record and count the same file again.
                break;
            }
            ++summary.examinedFiles;
            // With 120 files this reports at 50, 100 and 120.
            if (progressReceiver &&
                (summary.examinedFiles == total || summary.examinedFiles % kQuickCheckReportEvery == 0)) {
                progressReceiver({summary.examinedFiles, total, summary.matchedFiles, file.relativePath});
            }
        }
    }
    // Runs even when nothing matched; a cancellation or failure in the loop skips it, though
    // matches already committed stay.
    store_.inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store_.refreshJobStatesForVolume(tx, identity.volumeUUID); });
    summary.remainingFiles = store_.countReconciliationCandidates(std::nullopt);
    return summary;
}

}  // namespace vandrel
