// The full scan of one archive volume: the walk that catalogues every file, then the
// matching of cloud files still to be found and the content indexing of unhashed files.
// Only the disk is read and only the database written.
//
// Rules kept here:
// - Presence is mark and sweep: files the walk did not see become absent only in the step
//   that records a complete walk. A walk that fails or is cancelled marks the scan 'failed'
//   and nothing absent; an error after the walk leaves the scan 'reconciling'.
// - Catalogue rows can always be computed again from the disk, so hashes of the content
//   indexing are written a page at a time (one transaction per page of 200, not per file).
// - The content indexing pages on after the last path it was given, so files that cannot be
//   hashed never hold back the files behind them; an empty page ends it.
// - Hashing runs on a thread of its own (ScanHasher), one file at a time, beside the walk,
//   the catalogue reads and the writes. The content indexing hands over the next page's
//   files before it takes the hashes of the page in hand, so the hashing never waits for it.
// - Early hashes: on a volume whose catalogue holds no present file yet (every walked file
//   is then unhashed), walked files are handed to the hasher as the walk finds them, at most
//   kMaximumEarlyHashes of them, and their hashes are kept in memory only. The content
//   indexing takes a file's early hash when the file is still unchanged against its row and
//   the row still has the size and modification time the file had when it was hashed; the
//   matching never sees them, so what it hashes and counts is unchanged. Nothing of them is
//   written before the content indexing, so a scan that ends earlier leaves no trace of them.
// - The disk is read while the database writes: a batch of the walk and a page of hashes
//   commit on a writer thread (WriteBehind) while the next batch is walked or the next page
//   hashed, one commit at a time and in order, so the rows written are those of one thread.
#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/DirectoryWalker.h"
#include "platform/FileSystemError.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "reconcile/ScanHasher.h"
#include "reconcile/WriteBehind.h"
#include "support/Codec.h"

namespace vandrel {

namespace {

constexpr std::size_t kIndexBatchSize = 500;
constexpr std::int64_t kQueuePassLimit = 20000;
constexpr std::int64_t kCandidatePageSize = 500;
constexpr std::int64_t kContentIndexPageSize = 200;
constexpr std::int64_t kRepairEveryMatches = 25;
constexpr std::int64_t kContentIndexReportEvery = 10;
constexpr Duration kMatchingReportInterval = std::chrono::milliseconds(250);
// Early hashes kept for the content indexing (bounded memory on any disk).
constexpr std::size_t kMaximumEarlyHashes = 20000;

std::string newScanID() {
    std::string uuid = uuidString();
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "local-scan:" + uuid;
}

std::string lastComponent(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The record of a walked file below `rootPath` (the root's text without a trailing "/").
LocalArchiveFileRecord fileRecord(const platform::WalkedFile& file, const std::string& rootPath) {
    LocalArchiveFileRecord record;
    record.absolutePath = file.absolutePath;
    record.rootPath = rootPath;
    std::string relative = file.absolutePath.substr(std::min(rootPath.size(), file.absolutePath.size()));
    const std::size_t first = relative.find_first_not_of('/');
    relative = first == std::string::npos ? std::string() : relative.substr(first);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    record.relativePath = relative;
    record.topLevelFolder = relative.empty() ? "(root)" : relative.substr(0, relative.find('/'));
    // A walked path is its folder's path, "/" and the name as listed (never a "/" in it).
    record.fileName = file.absolutePath.substr(file.absolutePath.rfind('/') + 1);
    record.size = file.size;
    record.modificationTime = file.modificationTime;
    return record;
}

}  // namespace

struct LocalArchiveCatalogService::ScanRun {
    const DestinationIdentity& identity;
    const std::optional<std::string>& previousVolumeUUID;
    const ScanProgressReporter& progress;
    std::filesystem::path root;
    std::string rootPath;
    std::string scanID;
    // The running counters are the summary's own fields (scannedFiles and scannedBytes count
    // what the walk discovered); the scan returns it once the remaining fields are filled in.
    LocalArchiveReconciliationSummary counts = {};
    std::int64_t processedCloudFiles = 0;
    std::optional<Duration> lastProgressAt = std::nullopt;  // monotonic

    // The scan's hashing thread: from the walk on when it hashes early (see the rules
    // above), else from the content indexing on.
    std::unique_ptr<ScanHasher> hasher = nullptr;
    std::size_t earlyHashesTaken = 0;  // files handed over during the walk

    LocalArchiveScanProgress progressRecord(LocalArchiveScanProgress::Phase phase, std::string currentPath) const {
        LocalArchiveScanProgress p;
        p.phase = phase;
        p.currentPath = std::move(currentPath);
        p.discoveredFiles = counts.scannedFiles;
        p.discoveredBytes = counts.scannedBytes;
        return p;
    }
    // The matching's counters on top of the discovery totals.
    LocalArchiveScanProgress matchingRecord(LocalArchiveScanProgress::Phase phase, std::string currentPath) const {
        LocalArchiveScanProgress p = progressRecord(phase, std::move(currentPath));
        p.hashedFiles = counts.hashedLocalFiles;
        p.matchedCloudFiles = counts.matchedCloudFiles;
        p.processedCloudFiles = processedCloudFiles;
        p.totalCloudFiles = counts.cloudCandidates;
        return p;
    }
};

void LocalArchiveCatalogService::report(const ScanRun& run, LocalArchiveScanProgress progress) const {
    if (run.progress) run.progress(progress);
}

LocalArchiveReconciliationSummary LocalArchiveCatalogService::scanArchiveVolume(
    const std::filesystem::path& root, const DestinationIdentity& identity,
    const std::optional<std::string>& previousVolumeUUID, bool hashContents, const ScanProgressReporter& progress,
    const CancelToken& cancel) {
    using Phase = LocalArchiveScanProgress::Phase;
    // Nothing is written before the root proved to be a folder on the expected volume; a
    // disk that fails already is told as such, never as a missing folder.
    requireOpenableFolder(root, folderReads_);
    checkDestinationRoot(root, identity.volumeUUID);
    const platform::VolumeResourceValues values = volumes_.resourceValues(root);
    std::string displayName;
    if (values.volumePath) displayName = lastComponent(*values.volumePath);
    else if (values.volumeName) displayName = *values.volumeName;
    else displayName = lastComponent(identity.expectedMountPoint);

    ScanRun run{identity, previousVolumeUUID, progress, root, {}, {}};
    run.rootPath = root.string();
    while (run.rootPath.size() > 1 && run.rootPath.back() == '/') run.rootPath.pop_back();
    run.scanID = newScanID();
    store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_.beginArchiveScan(tx, identity.volumeUUID, displayName, identity.expectedMountPoint,
                                identity.filesystem, run.scanID, run.rootPath);
    });

    // Early hashes only where the content indexing will hash every walked file.
    if (hashContents && !previousVolumeUUID &&
        store_.archiveVolumeHashCoverage(identity.volumeUUID).first == 0)
        run.hasher = newScanHasher(cancel);
    indexVolume(run, cancel);

    LocalArchiveReconciliationSummary& summary = run.counts;
    summary.volumeUUID = identity.volumeUUID;
    summary.rootPath = run.rootPath;
    summary.cloudCandidates = store_.countReconciliationCandidates(previousVolumeUUID);

    if (!hashContents) {
        const auto [probable, probableBytes] =
            store_.countNameSizeMatches(identity.volumeUUID, previousVolumeUUID.value_or(identity.volumeUUID));
        store_.inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_.completeArchiveScan(tx, run.scanID, 0, 0); });
        LocalArchiveScanProgress done = run.progressRecord(Phase::completed, run.rootPath);
        done.processedCloudFiles = summary.cloudCandidates;
        done.totalCloudFiles = summary.cloudCandidates;
        report(run, done);
        summary.remainingCloudFiles = summary.cloudCandidates;
        summary.probableMatches = probable;
        summary.probableBytes = probableBytes;
        summary.hashingSkipped = true;
        return summary;
    }

    matchCloudCandidates(run, cancel);
    report(run, run.matchingRecord(Phase::repairingQueue, run.rootPath));
    if (!previousVolumeUUID) {
        indexContents(run, cancel);
        store_.inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_.refreshJobStatesForVolume(tx, identity.volumeUUID); });
    }
    store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        store_.completeArchiveScan(tx, run.scanID, summary.hashedLocalFiles, summary.matchedCloudFiles);
    });
    summary.remainingCloudFiles = previousVolumeUUID
                                      ? std::max<std::int64_t>(summary.cloudCandidates - summary.matchedCloudFiles, 0)
                                      : store_.countReconciliationCandidates(std::nullopt);
    report(run, run.matchingRecord(Phase::completed, run.rootPath));
    summary.duplicateDownloadPrevented = summary.matchedCloudFiles > 0;
    return summary;
}

std::unique_ptr<ScanHasher> LocalArchiveCatalogService::newScanHasher(const CancelToken& cancel) const {
    return std::make_unique<ScanHasher>(
        [](const UnhashedLocalFile& file, const platform::FileAttributes& opened, double window) {
            return unchangedAttributes(opened, file.size, file.modificationTime, window);
        },
        [this, &cancel] { return cancel.isCancelled() || (shouldStopHashing_ && shouldStopHashing_()); });
}

void LocalArchiveCatalogService::indexVolume(ScanRun& run, const CancelToken& cancel) {
    // A batch commits while the walk goes on; its report follows once it has committed.
    WriteBehind writes;
    std::optional<LocalArchiveScanProgress> committingReport;
    const auto write = [&](std::vector<LocalArchiveFileRecord> batch) {
        writes.finish();
        if (committingReport) report(run, *std::exchange(committingReport, std::nullopt));
        writes.submit([this, &run, batch = std::move(batch)] { store_.recordDiscoveredArchiveFiles(run.scanID, batch); });
    };
    try {
        std::vector<LocalArchiveFileRecord> batch;
        batch.reserve(kIndexBatchSize);
        try {
            platform::walkRegularFiles(
                run.root,
                [&](const platform::WalkedFile& file) {
                    if (isTransferLeftover(file.absolutePath)) return;  // judged by the name's ending
                    batch.push_back(fileRecord(file, run.rootPath));
                    if (run.hasher && run.earlyHashesTaken < kMaximumEarlyHashes) {
                        // Exactly as walked: hashed only while the file is still so.
                        run.hasher->submit({file.absolutePath, file.size, file.modificationTime}, 0);
                        ++run.earlyHashesTaken;
                    }
                    ++run.counts.scannedFiles;
                    run.counts.scannedBytes += file.size;
                    if (batch.size() < kIndexBatchSize) return;
                    LocalArchiveScanProgress progress =
                        run.progressRecord(LocalArchiveScanProgress::Phase::indexing, batch.back().absolutePath);
                    write(std::exchange(batch, {}));
                    committingReport = std::move(progress);
                    batch.reserve(kIndexBatchSize);
                },
                cancel, folderReads_);
        } catch (const FileSystemError& error) {
            // The root itself could not be listed: the system's message says why.
            if (error.path() == run.root || error.path() == run.rootPath)
                throw LocalArchiveCatalogError::scanUnavailable(error.what());
            throw;
        }
        write(std::move(batch));
        writes.finish();
        store_.markArchiveScanReconciling(run.scanID, run.counts.scannedFiles, run.counts.scannedBytes);
    } catch (const std::exception& error) {
        try {
            writes.finish();
        } catch (const std::exception&) {
            // The first error is the one to report.
        }
        try {
            store_.markArchiveScanFailed(run.scanID, error.what());
        } catch (const std::exception&) {
            // The walk's own error is the one to report.
        }
        throw;
    }
}

void LocalArchiveCatalogService::matchCloudCandidates(ScanRun& run, const CancelToken& cancel) {
    std::optional<std::string> destinationRootOverride;
    if (run.previousVolumeUUID) destinationRootOverride = run.identity.destinationPath;
    std::set<std::string> processedFileIDs;
    // The files matched since the last repair: only their jobs can have changed (the repair
    // at the end of the scan covers every job of the volume).
    std::vector<std::string> matchedSinceRepair;

    const auto handOver = [&](const LocalFileCandidate& candidate) {
        ++run.processedCloudFiles;
        const ExpectedFileMatchOutcome outcome =
            matchExpectedFile(candidate, run.identity, run.scanID, run.previousVolumeUUID.has_value());
        LocalArchiveReconciliationSummary& counts = run.counts;
        counts.hashedLocalFiles += outcome.hashedFiles;
        if (outcome.matched) {
            ++counts.matchedCloudFiles;
            counts.matchedBytes += outcome.matchedBytes;
            ++(outcome.atExpectedPath ? counts.exactExpectedPathMatches : counts.elsewhereOnVolumeMatches);
            if (!run.previousVolumeUUID) matchedSinceRepair.push_back(candidate.fileID);
            if (counts.matchedCloudFiles % kRepairEveryMatches == 0 && !run.previousVolumeUUID) {
                store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                    store_.refreshJobStatesOfFiles(tx, run.identity.volumeUUID, matchedSinceRepair);
                });
                matchedSinceRepair.clear();
            }
        }
        const Duration now = clock_->monotonicNow();
        if (!run.lastProgressAt || now - *run.lastProgressAt >= kMatchingReportInterval ||
            run.processedCloudFiles == counts.cloudCandidates) {
            run.lastProgressAt = now;
            report(run, run.matchingRecord(LocalArchiveScanProgress::Phase::hashing, candidate.relativePath));
        }
    };

    for (const LocalFileCandidate& candidate : store_.loadReconciliationCandidatesByQueueOrder(
             run.previousVolumeUUID, destinationRootOverride, kQueuePassLimit)) {
        if (!processedFileIDs.insert(candidate.fileID).second) continue;
        handOver(candidate);
    }
    std::optional<std::string> cursor;
    for (;;) {
        const std::vector<LocalFileCandidate> page = store_.loadReconciliationCandidatesPage(
            run.previousVolumeUUID, destinationRootOverride, cursor, kCandidatePageSize);
        if (page.empty()) break;
        cursor = page.back().fileID;
        for (const LocalFileCandidate& candidate : page) {
            if (!processedFileIDs.insert(candidate.fileID).second) continue;
            cancel.check();
            handOver(candidate);
        }
    }
}

void LocalArchiveCatalogService::indexContents(ScanRun& run, const CancelToken& cancel) {
    const std::string& volumeUUID = run.identity.volumeUUID;
    const auto [presentFiles, hashedFiles] = store_.archiveVolumeHashCoverage(volumeUUID);
    std::int64_t contentIndexedFiles = hashedFiles;
    const std::int64_t contentIndexTotal = presentFiles;
    const auto contentRecord = [&](std::string currentPath) {
        LocalArchiveScanProgress p =
            run.matchingRecord(LocalArchiveScanProgress::Phase::contentIndexing, std::move(currentPath));
        p.processedCloudFiles = 0;
        p.totalCloudFiles = 0;
        p.contentIndexedFiles = contentIndexedFiles;
        p.contentIndexTotal = contentIndexTotal;
        return p;
    };
    if (presentFiles > hashedFiles) report(run, contentRecord(run.rootPath));

    const auto stopped = [&] { return shouldStopHashing_ && shouldStopHashing_(); };
    // A page's hashes commit on the writer while the next page is hashed. The next page is
    // read before they are handed over (the read would otherwise wait for their commit).
    WriteBehind writes;
    std::vector<ScannedFileHash> hashes;  // of the page being hashed, or of the page before
    const auto handOver = [&] {
        if (hashes.empty()) return;
        writes.submit([this, &run, &volumeUUID, page = std::exchange(hashes, {})] {
            store_.recordScannedFileHashes(run.scanID, volumeUUID, page);
        });
    };
    // A cancellation or failure keeps every hash computed before it.
    struct FlushOnError {
        SQLiteStore& store;
        const std::string& scanID;
        const std::string& volumeUUID;
        WriteBehind& writes;
        std::vector<ScannedFileHash>& hashes;
        const int uncaught = std::uncaught_exceptions();
        ~FlushOnError() {
            if (std::uncaught_exceptions() <= uncaught) return;
            try {
                writes.finish();
            } catch (const std::exception&) {
                // The error that ends the pass is the one reported.
            }
            try {
                store.recordScannedFileHashes(scanID, volumeUUID, hashes);
            } catch (const std::exception&) {
                // The error that ends the pass is the one reported.
            }
        }
    } flushOnError{store_, run.scanID, volumeUUID, writes, hashes};

    // A page of unhashed files, each handed to the hasher unless it holds it already (an
    // early hash); those handed over here are checked by the hasher just before it reads them.
    struct Page {
        std::vector<UnhashedLocalFile> files;
        std::vector<bool> handedOverHere;
    };
    if (!run.hasher) run.hasher = newScanHasher(cancel);
    ScanHasher& hasher = *run.hasher;
    std::string cursor;  // the last path loaded: pages never repeat a file
    const auto loadPage = [&] {
        Page page;
        page.files = store_.loadUnhashedArchiveFilesAfter(volumeUUID, cursor, kContentIndexPageSize);
        if (!page.files.empty()) cursor = page.files.back().absolutePath;
        for (const UnhashedLocalFile& file : page.files) {
            const bool here = !hasher.holds(file.absolutePath);
            if (here) hasher.submit(file, kUnchangedTimeWindow);
            page.handedOverHere.push_back(here);
        }
        return page;
    };
    // The hash of the page's file at `index`, or nullopt (changed, unreadable or stopped).
    const auto hashOf = [&](const Page& page, std::size_t index) -> std::optional<std::string> {
        const UnhashedLocalFile& file = page.files[index];
        std::optional<ScanHasher::Result> result = hasher.take(file.absolutePath, cancel);
        if (page.handedOverHere[index]) return result ? std::move(result->contentHash) : std::nullopt;
        // An early hash: the file may have changed since it was hashed.
        if (!unchangedRegularFile(file.absolutePath, file.size, file.modificationTime, kUnchangedTimeWindow))
            return std::nullopt;
        if (result && result->contentHash && result->file.size == file.size &&
            result->file.modificationTime == file.modificationTime)
            return std::move(result->contentHash);
        hasher.submit(file, kUnchangedTimeWindow);
        result = hasher.take(file.absolutePath, cancel);
        return result ? std::move(result->contentHash) : std::nullopt;
    };

    Page page;
    if (contentIndexedFiles < contentIndexTotal && !stopped()) page = loadPage();
    while (!page.files.empty()) {
        cancel.check();
        if (stopped()) break;
        // The next page is handed over before this one is taken, so that the hasher goes on
        // while this page's hashes are collected and written.
        Page next;
        if (contentIndexedFiles + static_cast<std::int64_t>(page.files.size()) < contentIndexTotal)
            next = loadPage();
        handOver();
        hasher.await(page.files.back().absolutePath, cancel);
        bool stopRequested = false;
        for (std::size_t index = 0; index < page.files.size(); ++index) {
            const UnhashedLocalFile& file = page.files[index];
            cancel.check();
            if (stopped()) {
                stopRequested = true;
                break;
            }
            std::optional<std::string> hash = hashOf(page, index);
            if (!hash) continue;
            // The row's size and time, not the new look at the file.
            hashes.push_back({file.absolutePath, file.size, file.modificationTime, std::move(*hash)});
            ++contentIndexedFiles;
            ++run.counts.hashedLocalFiles;  // every hash the scan stores counts, not only the matching's
            if (contentIndexedFiles % kContentIndexReportEvery == 0 || contentIndexedFiles == contentIndexTotal)
                report(run, contentRecord(lastComponent(file.absolutePath)));
        }
        if (stopRequested) break;
        if (next.files.empty() && contentIndexedFiles < contentIndexTotal && !stopped()) next = loadPage();
        page = std::move(next);
    }
    handOver();
    writes.finish();
}

}  // namespace vandrel
