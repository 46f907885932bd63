// The expected-file match of a full scan: is one cloud file already among the indexed files
// of the scanned volume? Proven by size and content hash only; the path decides the kind
// of match recorded. Every fresh hash is stored for later scans, match or not.
#include <string>
#include <vector>

#include "model/ArchivePaths.h"
#include "reconcile/FolderNameMatchKey.h"
#include "reconcile/LocalArchiveCatalogService.h"

namespace vandrel {

ExpectedFileMatchOutcome LocalArchiveCatalogService::matchExpectedFile(const LocalFileCandidate& candidate,
                                                                       const DestinationIdentity& identity,
                                                                       const std::string& scanID,
                                                                       bool replacementPreflight) {
    ExpectedFileMatchOutcome outcome;
    if (candidate.expectedHash.empty()) return outcome;

    const std::filesystem::path expectedURL = expectedArchiveFileURL(
        candidate.destinationPath, candidate.projectName, candidate.sourceLabel, candidate.relativePath);
    const std::string expectedName = std::filesystem::path(candidate.relativePath).filename().string();
    std::vector<LocalArchiveHashCandidate> disks =
        copiesOf(identity.volumeUUID, expectedName, candidate.expectedSize, expectedURL.string());
    orderMatchCandidates(disks, candidate);

    for (const LocalArchiveHashCandidate& disk : disks) {
        std::string hash;
        if (disk.cachedHash) {
            hash = *disk.cachedHash;
        } else {
            hash = contentHashOffActor(disk.absolutePath, shouldStopHashing_);
            ++outcome.hashedFiles;
            // Stored for the indexed state the candidate was read with, match or not.
            store_.recordScannedFileHashes(scanID, disk.volumeUUID,
                                           {{disk.absolutePath, disk.size, disk.modificationTime, hash}});
        }
        if (hash != candidate.expectedHash) continue;

        outcome.atExpectedPath = isSameArchivePlace(disk.absolutePath, expectedURL);
        const MatchPlaceRecord place = matchPlaceRecord(outcome.atExpectedPath);
        store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store_.markLocalFileVerifiedAnyPath(tx, !replacementPreflight, candidate, disk, hash, place.status, place.kind);
        });
        outcome.matched = true;
        outcome.matchedBytes = candidate.expectedSize;
        return outcome;
    }
    outcome.atExpectedPath = false;
    return outcome;
}

}  // namespace vandrel
