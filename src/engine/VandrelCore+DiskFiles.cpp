// Files already on a disk: before a queue is planned, the place where each unverified
// cloud file is expected is looked at, and what lies there is settled without reading it.
#include <cerrno>
#include <exception>
#include <map>

#include "engine/VandrelCore.h"
#include "model/ArchivePaths.h"
#include "platform/FileAttributes.h"
#include "platform/FileSystemError.h"

namespace vandrel {
namespace {

// What one candidate comes to. `unchanged` writes nothing.
enum class ExistingFileOutcome { unchanged, verified, conflict, missing };

// The candidate is borrowed, not copied: it points into the list loaded by
// verifyExistingLocalFiles, which must stay alive and unresized until the write is flushed. The
// optional facts are filled only as far as the check got.
struct ExistingFileWrite {
    const LocalFileCandidate* candidate = nullptr;
    ExistingFileOutcome outcome = ExistingFileOutcome::unchanged;
    std::string expectedPath;
    std::optional<std::int64_t> localSize;
    std::optional<double> localModificationTime;
    std::optional<std::string> localHash;
};

// Nothing at all at the path (a dangling link is something): lstat's ENOENT or ENOTDIR.
bool isMissingEntry(const std::exception& error) {
    return hasPOSIXErrorCode(error, ENOENT) || hasPOSIXErrorCode(error, ENOTDIR);
}

// Checks run from cheap to decisive: presence, file type, size, then the hash remembered from an
// earlier read. The first one that settles the matter returns. Falling through without a usable
// hash leaves the outcome at unchanged, so nothing is claimed about the content.
ExistingFileWrite settleExistingFile(const LocalFileCandidate& candidate,
                                     const platform::FileAttributeReader& reader) {
    ExistingFileWrite write;
    write.candidate = &candidate;
    const std::filesystem::path expected = expectedArchiveFileURL(candidate.destinationPath, candidate.projectName,
                                                                  candidate.sourceLabel, candidate.relativePath);
    write.expectedPath = expected.string();
    platform::FileAttributes attributes;
    try {
        attributes = reader.attributesOfItem(expected);
    } catch (const FileSystemError& error) {
        // Only a proven absence may count as missing. Any other error, such as a denied
        // permission, says nothing about the file and goes up to end the run.
        if (!isMissingEntry(error)) throw;
        write.outcome = ExistingFileOutcome::missing;
        return write;
    }
    if (attributes.type != platform::FileType::regular) {
        write.outcome = ExistingFileOutcome::conflict;  // no local facts
        return write;
    }
    // Set before the size check, so a conflict of size carries the time too, and a verified
    // outcome can rely on it being there.
    write.localModificationTime = attributes.modificationTime;
    if (attributes.size != candidate.expectedSize) {
        write.outcome = ExistingFileOutcome::conflict;
        write.localSize = attributes.size;
        return write;
    }
    // The remembered hash speaks for this file only while size and time are unchanged. With an
    // expected size of 1000, a cached size of 1000 and a cached time of 50, a file of 1000 bytes
    // dated 50 is judged by its hash; dated 51, it is left unchanged.
    const bool cachedFactsHold = candidate.cachedSize == candidate.expectedSize &&
                                 candidate.cachedModificationTime == attributes.modificationTime;
    if (!cachedFactsHold || !candidate.cachedHash) return write;
    write.localSize = candidate.expectedSize;
    write.localHash = candidate.cachedHash;
    write.outcome = *candidate.cachedHash == candidate.expectedHash ? ExistingFileOutcome::verified
                                                                    : ExistingFileOutcome::conflict;
    return write;
}

}  // namespace

void VandrelCore::verifyExistingLocalFiles() {
    const std::vector<LocalFileCandidate> candidates = store_->loadLocalFileCandidates();
    if (candidates.empty()) return;
    const platform::FileAttributeReader& reader = platform::FileAttributeReader::system();

    std::vector<ExistingFileWrite> batch;
    batch.reserve(kExistingFileWriteBatch);
    // Writes a whole batch in one transaction. The batch is cleared only after that returns, so
    // writes of a flush that threw in the loop are still there for the flush in the catch block.
    const auto flush = [&] {
        if (batch.empty()) return;
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            for (const ExistingFileWrite& write : batch) {
                const LocalFileCandidate& candidate = *write.candidate;
                switch (write.outcome) {
                    case ExistingFileOutcome::verified:
                        // Both dereferences hold because settleExistingFile sets time and hash
                        // before it gives this outcome.
                        store_->markFileVerifiedByExistingCopy(
                            tx, candidate.fileID, candidate.expectedRev, candidate.expectedSize,
                            *write.localModificationTime, *write.localHash, write.expectedPath, write.expectedPath,
                            std::string(kExistingCopyVerifiedReason));
                        break;
                    case ExistingFileOutcome::conflict:
                        // How much is known depends on the conflict: nothing for an entry that is
                        // no regular file, size and time for a wrong size, all three for a
                        // differing hash.
                        store_->markLocalFileConflict(tx, candidate.fileID, write.localSize,
                                                      write.localModificationTime, write.localHash, true);
                        break;
                    case ExistingFileOutcome::missing:
                        store_->revokeLocalVerification(tx, candidate.fileID);
                        break;
                    case ExistingFileOutcome::unchanged:
                        break;
                }
            }
        });
        batch.clear();
    };

    // Whether each destination root is there, asked once per root: a disk that is not
    // plugged in says nothing about its files.
    std::map<std::string, bool> rootPresent;
    try {
        for (const LocalFileCandidate& candidate : candidates) {
            auto [root, inserted] = rootPresent.try_emplace(candidate.destinationPath, false);
            if (inserted) {
                // With an error code the query does not throw on a file system error; an
                // unreadable root counts as absent.
                std::error_code error;
                root->second = std::filesystem::is_directory(candidate.destinationPath, error);
            }
            // Without this skip, each file of an unplugged disk would look missing and have its
            // verification revoked.
            if (!root->second) continue;
            ExistingFileWrite write = settleExistingFile(candidate, reader);
            if (write.outcome == ExistingFileOutcome::unchanged) continue;
            batch.push_back(std::move(write));
            if (batch.size() >= kExistingFileWriteBatch) flush();
        }
    } catch (...) {
        // What was settled before the failing read keeps its new state.
        std::exception_ptr failure = std::current_exception();
        flush();
        std::rethrow_exception(failure);
    }
    // Writes the last batch, which the size check in the loop left unfilled.
    flush();
}

}  // namespace vandrel
