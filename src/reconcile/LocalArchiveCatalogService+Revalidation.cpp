// The light revalidation of archived files and the reverification of one of them from
// another copy on its volume. Metadata decides; content is read only for a file whose size
// agrees and whose time moved (and, when allowed, for copies without a valid stored hash).
//
// Rules kept here:
// - Nothing is reset while the listing runs: the withholding rule sees whole volumes, and a
//   failure or cancellation during the listing resets nothing.
// - A volume that looks wrong as a whole (many problems, at least half of its checked files)
//   is withheld: its problems are counted and audited, never reset.
// - A stored hash proves a copy only while the copy is still the file it was computed for.
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/ArchivePaths.h"
#include "reconcile/LocalArchiveCatalogService.h"

namespace vandrel {

namespace {

struct RevalidationProblem {
    std::string fileID;
    std::string volumeUUID;
    bool changed = false;  // else missing
};

constexpr double kWithholdShare = 0.5;

}  // namespace

LocalArchiveRevalidationSummary LocalArchiveCatalogService::revalidateArchivedFiles(
    MediaTrack track, int pageSize, const std::optional<std::filesystem::path>& destinationRoot,
    const std::optional<std::string>& expectedVolumeUUID, bool hashUnhashedCandidates, int withholdThreshold,
    const CancelToken& cancel) {
    if (destinationRoot && expectedVolumeUUID) checkDestinationRoot(*destinationRoot, *expectedVolumeUUID);
    const std::set<std::string> mounted = mountedVolumeUUIDs_ ? mountedVolumeUUIDs_() : std::set<std::string>();
    const std::map<std::string, std::string> mountPaths = platform::mountedVolumePaths(volumes_);

    LocalArchiveRevalidationSummary summary;
    std::map<std::string, std::int64_t> checkedPerVolume;
    std::vector<RevalidationProblem> problems;
    std::optional<std::string> cursor;
    for (;;) {
        const std::vector<LocalVerificationReference> page =
            store_.loadVerifiedFilesForRevalidation(track, cursor, pageSize);
        for (const LocalVerificationReference& reference : page) {
            cancel.check();
            if (isTransferLeftover(reference.absolutePath)) continue;
            if (!reference.volumeUUID.empty() && !mounted.contains(reference.volumeUUID)) {
                ++summary.offlineVolumeFiles;
                continue;
            }
            ++summary.checkedFiles;
            ++checkedPerVolume[reference.volumeUUID];
            std::optional<std::string> mountPath;
            if (const auto found = mountPaths.find(reference.volumeUUID); found != mountPaths.end())
                mountPath = found->second;
            const std::string path = rebaseOntoMountPoint(reference.absolutePath, mountPath);

            std::optional<bool> changed;  // a problem unless found again: true changed, false missing
            platform::FileAttributes attributes;
            try {
                attributes = files_.attributesOfItem(path);
            } catch (const std::exception&) {
                changed = false;
            }
            if (!changed && attributes.type != platform::FileType::regular) changed = false;
            if (!changed && attributes.size != reference.expectedSize) changed = true;
            if (!changed && reference.cachedModificationTime &&
                std::abs(*reference.cachedModificationTime - attributes.modificationTime) > kUnchangedTimeWindow) {
                if (contentHashOffActor(path, shouldStopHashing_) == reference.expectedHash) {
                    // Still the archived content: its new time is the one to compare with next time.
                    try {
                        store_.recordVerifiedLocalModificationTime(reference.fileID, attributes.modificationTime);
                    } catch (const std::exception&) {
                        // Bookkeeping only; the file is fine either way.
                    }
                } else {
                    changed = true;
                }
            }
            if (!changed) continue;
            if (reverifyArchivedFile(reference, hashUnhashedCandidates)) continue;
            problems.push_back({reference.fileID, reference.volumeUUID, *changed});
        }
        if (page.empty() || static_cast<int>(page.size()) < pageSize) break;
        cursor = page.back().fileID;
    }

    std::map<std::string, std::int64_t> problemsPerVolume;
    for (const RevalidationProblem& problem : problems) ++problemsPerVolume[problem.volumeUUID];
    std::set<std::string> withheld;
    for (const auto& [volume, count] : problemsPerVolume) {
        const std::int64_t checked = checkedPerVolume[volume];
        if (count >= withholdThreshold && checked > 0 &&
            static_cast<double>(count) >= static_cast<double>(checked) * kWithholdShare)
            withheld.insert(volume);
    }
    for (const RevalidationProblem& problem : problems) {
        if (withheld.contains(problem.volumeUUID)) {
            ++summary.withheldFiles;
            continue;
        }
        store_.inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_.revokeLocalVerification(tx, problem.fileID); });
        ++(problem.changed ? summary.changedFiles : summary.missingFiles);
    }
    summary.withheldVolumeUUIDs.assign(withheld.begin(), withheld.end());
    if (summary.withheldFiles > 0) store_.recordRevalidationWithheld(summary.withheldFiles, summary.withheldVolumeUUIDs);
    if (summary.missingFiles + summary.changedFiles > 0) {
        store_.requeueVerifiedJobsWithUnverifiedFiles();
        store_.recordRevalidationChanges(summary.checkedFiles, summary.missingFiles, summary.changedFiles);
    }
    return summary;
}

bool LocalArchiveCatalogService::reverifyArchivedFile(const LocalVerificationReference& reference,
                                                      bool hashUnhashedCandidates) {
    const std::filesystem::path knownURL(reference.absolutePath);
    for (const LocalArchiveHashCandidate& copy : copiesOf(reference.volumeUUID, knownURL.filename().string(),
                                                          reference.expectedSize, reference.absolutePath)) {
        if (isSameArchivePlace(copy.absolutePath, knownURL)) continue;  // the known place never counts
        // A stored hash describes the copy only while it is unchanged since it was indexed; a
        // copy without one must at least still be a regular file of the expected size.
        const double window = copy.cachedHash ? kUnchangedTimeWindow : std::numeric_limits<double>::infinity();
        const std::optional<platform::FileAttributes> attributes =
            unchangedRegularFile(copy.absolutePath, reference.expectedSize, copy.modificationTime, window);
        if (!attributes) continue;
        std::string hash;
        if (copy.cachedHash) {
            hash = *copy.cachedHash;
        } else {
            if (!hashUnhashedCandidates) continue;
            hash = contentHashOffActor(copy.absolutePath, shouldStopHashing_);
        }
        if (hash != reference.expectedHash) continue;
        store_.reverifyFromSameVolumeCopy(reference.fileID, reference.expectedRev, reference.expectedSize,
                                          attributes->modificationTime, hash, copy.absolutePath);
        return true;
    }
    return false;
}

}  // namespace vandrel
