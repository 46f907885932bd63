// Hash-and-match: is a copy of one expected cloud file already on its volume? Files are
// only read (attributes, and contents when hashed); only the database is written. The
// name decides which files are looked at first, never whether one is a copy: that takes
// the same size and the same content hash.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/LocalArchiveCatalogService.h"

namespace vandrel {

namespace {

// The cloud file as the store's match records describe it.
LocalFileCandidate expectedFile(const PendingTransfer& transfer) {
    LocalFileCandidate file;
    file.fileID = transfer.file.id;
    file.projectID = transfer.projectID;
    file.projectName = transfer.projectName;
    file.sourceLabel = transfer.sourceLabel;
    file.relativePath = transfer.relativePath;
    file.expectedSize = transfer.file.size;
    file.expectedHash = transfer.file.contentHash;
    file.expectedRev = transfer.file.rev;
    file.verificationState = "discovered";
    file.destinationPath = transfer.destination.destinationPath;
    return file;
}

// Stored hashes that are still valid first, each group in the order of its query.
std::vector<LocalArchiveHashCandidate> inTrialOrder(std::vector<LocalArchiveHashCandidate> candidates) {
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const LocalArchiveHashCandidate& c) { return c.cachedHash.has_value(); });
    return candidates;
}

}  // namespace

bool LocalArchiveCatalogService::hashAndMatchCandidates(const PendingTransfer& transfer,
                                                        const std::filesystem::path& expectedURL,
                                                        bool refreshJobStates) {
    const std::string& volumeUUID = transfer.destination.volumeUUID;
    const RemoteFileIdentity& cloud = transfer.file;

    std::vector<LocalArchiveHashCandidate> candidates = store_.findLocalFilesByNameAndSize(
        volumeUUID, expectedURL.filename().string(), cloud.size, expectedURL.string());
    bool mayHash = true;
    if (candidates.empty()) {
        // Files of other names are looked at only when none of this name and size exists.
        candidates = store_.findLocalFilesBySize(volumeUUID, cloud.size);
        const auto unhashed = std::count_if(candidates.begin(), candidates.end(),
                                            [](const LocalArchiveHashCandidate& c) { return !c.cachedHash; });
        mayHash = unhashed <= kMaximumHashedFallbackCandidates;
    }

    for (const LocalArchiveHashCandidate& candidate : inTrialOrder(std::move(candidates))) {
        // The file must still be what the index says it is.
        if (!unchangedRegularFile(candidate.absolutePath, candidate.size, candidate.modificationTime, 0)) continue;

        std::string hash;
        if (candidate.cachedHash) {
            hash = *candidate.cachedHash;
        } else {
            if (!mayHash) continue;
            hash = contentHashOffActor(candidate.absolutePath, shouldStopHashing_);
            try {
                store_.recordArchiveFileHash(candidate.volumeUUID, candidate.absolutePath, candidate.size,
                                             candidate.modificationTime, hash);
            } catch (const std::exception&) {
                // The hash is only a saving for later calls; the comparison below still holds.
            }
        }
        if (hash != cloud.contentHash) continue;

        const bool atExpectedPath = isSameArchivePlace(candidate.absolutePath, expectedURL);
        const MatchPlaceRecord place = matchPlaceRecord(atExpectedPath);
        const LocalFileCandidate file = expectedFile(transfer);
        store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store_.markLocalFileVerifiedAnyPath(tx, true, file, candidate, hash, place.status, place.kind);
        });
        if (refreshJobStates) {
            store_.inImmediateTransaction(
                [&](SQLiteStore::Tx& tx) { store_.refreshJobStatesForVolume(tx, volumeUUID); });
        }
        return true;
    }
    return false;
}

}  // namespace vandrel
