// A staged download verified and committed: the destination still the expected disk, the
// partial file's size and content hash equal to the cloud's, a video probed, the partial
// moved to its final name without replacing anything, and the file recorded as verified.
// A final file whose commit was lost is verified where it lies and committed.
//
// Rules kept here: nothing outside the resolved destination folder is read, moved or
// truncated; a file already at the final path is never replaced, moved or removed; a
// disk that cannot be used and any failure after the move leave the verification pending
// with its attempts (the next pass finishes it); only a failure of the file itself counts
// as a verification attempt.
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "destinations/DestinationCoordinator.h"
#include "engine/VandrelCore.h"
#include "platform/CocoaFileError.h"
#include "platform/FileAttributes.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "transfer/ContentHasher.h"
#include "transfer/PlayabilityProbe.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPostfactumReason = "downloaded_and_verified_postfactum";

// A failure after the file took its final name (or of the commit of a final file found in
// place): the file is right where it belongs, only its records are missing.
class CommitFailure : public std::exception {
public:
    explicit CommitFailure(std::string reason) : reason_(std::move(reason)) {}
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

bool isFileError(const std::exception& error) {
    return dynamic_cast<const FileSystemError*>(&error) != nullptr ||
           dynamic_cast<const CocoaFileError*>(&error) != nullptr;
}

bool isDiskNotUsable(const std::exception& error) {
    const auto* engine = dynamic_cast<const TransferEngineError*>(&error);
    return engine != nullptr && (engine->kind() == TransferEngineError::Kind::diskUnavailable ||
                                 engine->kind() == TransferEngineError::Kind::insufficientSpace);
}

// One verification: the staged file, its resolved destination and the engine parts it uses.
class StagedVerification {
public:
    StagedVerification(const StagedTransfer& staged, SQLiteStore& store, VolumeIOScheduler& scheduler,
                       DestinationCoordinator& coordinator, const PlayabilityProbeSettings& probe, fs::path root)
        : staged_(staged),
          file_(staged.transfer.file),
          identity_(staged.transfer.destination),
          store_(store),
          scheduler_(scheduler),
          coordinator_(coordinator),
          probe_(probe),
          root_(std::move(root)) {}

    // Steps 2 and 3 and the path chosen; throws the failure that ends it.
    fs::path run() {
        coordinator_.verifyVolume(root_, identity_, 0);
        for (const fs::path& path : {staged_.partialURL, staged_.finalURL})
            if (!platform::isStrictlyBelow(path, root_)) throw FileSystemError(EXDEV, "confine to destination", path);
        if (!platform::itemExists(staged_.partialURL) && platform::itemExists(staged_.finalURL)) return finalInPlace();
        return movePartial();
    }

    // D: the outcome of a failure after the destination was resolved.
    DeferredVerificationOutcome fail(const std::exception& error) {
        const std::string reason = error.what();
        if (dynamic_cast<const CommitFailure*>(&error) != nullptr || isDiskNotUsable(error) ||
            (isFileError(error) && diskGone()))
            return deferForDisk(reason);
        const bool final = staged_.verificationAttempts > 0;
        if (!final && pathsConfined() && existsQuietly(staged_.partialURL)) {
            try {
                VolumeIOGrant grant(scheduler_, identity_.volumeUUID, VolumeIOOperation::writer);
                platform::PosixFile partial = platform::PosixFile::openForUpdate(staged_.partialURL, false);
                partial.truncate(0);
                partial.synchronize();
                partial.close();
            } catch (const std::exception& truncation) {
                return deferForDisk(truncation.what());
            }
        }
        try {
            store_.recordVerificationFailure(staged_, reason, final);
        } catch (const std::exception&) {
            // The outcome stands; the file is looked at again when its row is.
        }
        return final ? DeferredVerificationOutcome::blocked(reason) : DeferredVerificationOutcome::retryRequired(reason);
    }

    DeferredVerificationOutcome deferForDisk(const std::string& reason) {
        deferVerificationForDisk(store_, staged_, reason);
        return DeferredVerificationOutcome::blocked(reason);
    }

    static void deferVerificationForDisk(SQLiteStore& store, const StagedTransfer& staged, const std::string& reason) {
        try {
            store.deferVerificationForDisk(staged, reason);
        } catch (const std::exception&) {
            // The verification stays pending either way.
        }
    }

private:
    // Path A: the downloaded partial file.
    fs::path movePartial() {
        const fs::path& partial = staged_.partialURL;
        const fs::path& final = staged_.finalURL;
        requireCloudSizeAndHash(partial);
        const std::optional<std::string> probeOutput = probe(partial);
        coordinator_.verifyVolume(root_, identity_, 0);
        if (platform::itemExists(final)) return adoptEqualFinal(probeOutput);
        try {
            platform::moveItemNoReplace(partial, final);
        } catch (const FileSystemError& error) {
            // Another item appeared at the final path after the look.
            if (error.code() == EEXIST) return adoptEqualFinal(probeOutput);
            throw;
        }
        try {
            platform::synchronizeDirectory(final.parent_path());
            if (partial.parent_path() != final.parent_path()) platform::synchronizeDirectory(partial.parent_path());
        } catch (const std::exception& error) {
            throw CommitFailure(error.what());
        }
        // The verification's events go with the verified rows, in their transaction.
        std::vector<SQLiteStore::VerificationEvent> events{
            {std::string(transfer_event::kDiskHashVerified), file_.size,
             std::string(transfer_event::kDiskHashVerifiedReason)}};
        if (probeOutput) {
            events.push_back({std::string(transfer_event::kSourceUnplayable), file_.size,
                              std::string(transfer_event::kSourceUnplayablePrefix) + *probeOutput});
        }
        return commit(events);
    }

    // Path B: the final file without a partial.
    fs::path finalInPlace() {
        requireCloudSizeAndHash(staged_.finalURL);
        if (const std::optional<std::string> probeOutput = probe(staged_.finalURL)) recordUnplayable(*probeOutput);
        return commit();
    }

    // A final file found where the partial was to go: the cloud's file is taken (the own
    // partial removed first, so that an interruption leaves exactly what path B finishes);
    // anything else is a conflict and stays as it is.
    fs::path adoptEqualFinal(const std::optional<std::string>& probeOutput) {
        const fs::path& final = staged_.finalURL;
        const platform::FileAttributes existing = platform::FileAttributeReader::system().attributesOfItem(final);
        if (existing.type != platform::FileType::regular || existing.size != file_.size ||
            scheduledContentHash(final, &scheduler_, identity_.volumeUUID) != file_.contentHash)
            throw TransferEngineError::existingFinalConflict(final.string());
        fs::remove(staged_.partialURL);
        try {
            platform::synchronizeDirectory(staged_.partialURL.parent_path());
        } catch (const std::exception& error) {
            throw CommitFailure(error.what());
        }
        if (probeOutput) recordUnplayable(*probeOutput);
        return commit();
    }

    // C: the file recorded as verified, with its index row and the verification's `events`,
    // in one transaction. When that fails, the events are still recorded on their own (as
    // they are before a commit that fails), then the failure is thrown.
    fs::path commit(const std::vector<SQLiteStore::VerificationEvent>& events = {}) {
        try {
            const platform::FileAttributes attributes =
                platform::FileAttributeReader::system().attributesOfItem(staged_.finalURL);
            store_.commitVerifiedStagedFile(staged_, attributes.size, attributes.modificationTime, root_.string(),
                                            std::string(kPostfactumReason), events);
        } catch (const std::exception& error) {
            try {
                for (const SQLiteStore::VerificationEvent& event : events)
                    store_.recordTransferEvent(file_.id, event.event, event.bytes, event.reason);
            } catch (const std::exception&) {
                // The commit's failure is the one that counts.
            }
            throw CommitFailure(error.what());
        }
        return staged_.finalURL;
    }

    // A1–A3 and B1–B2.
    void requireCloudSizeAndHash(const fs::path& path) {
        const platform::FileAttributes attributes = platform::FileAttributeReader::system().attributesOfItem(path);
        if (attributes.size != file_.size) throw TransferEngineError::invalidPartial();
        if (scheduledContentHash(path, &scheduler_, identity_.volumeUUID) != file_.contentHash)
            throw TransferEngineError::hashMismatch();
    }

    // The probe under the volume's verifier grant: ffprobe's output when it rejects the file.
    std::optional<std::string> probe(const fs::path& path) {
        VolumeIOGrant grant(scheduler_, identity_.volumeUUID, VolumeIOOperation::verifier);
        try {
            probePlayability(path, probe_);
        } catch (const TransferEngineError& error) {
            if (error.kind() != TransferEngineError::Kind::ffprobeFailed) throw;
            return error.detail();
        }
        return std::nullopt;
    }

    void recordUnplayable(const std::string& output) noexcept {
        try {
            store_.recordTransferEvent(file_.id, transfer_event::kSourceUnplayable, file_.size,
                                       std::string(transfer_event::kSourceUnplayablePrefix) + output);
        } catch (const std::exception&) {
            // The file is committed without the record.
        }
    }

    bool diskGone() noexcept {
        try {
            return coordinator_.isDiskGone(identity_);
        } catch (const std::exception&) {
            return false;
        }
    }
    bool pathsConfined() const {
        return platform::isStrictlyBelow(staged_.partialURL, root_) && platform::isStrictlyBelow(staged_.finalURL, root_);
    }
    static bool existsQuietly(const fs::path& path) noexcept {
        try {
            return platform::itemExists(path);
        } catch (const std::exception&) {
            return false;
        }
    }

    const StagedTransfer& staged_;
    const RemoteFileIdentity& file_;
    const DestinationIdentity& identity_;
    SQLiteStore& store_;
    VolumeIOScheduler& scheduler_;
    DestinationCoordinator& coordinator_;
    const PlayabilityProbeSettings& probe_;
    fs::path root_;
};

}  // namespace

DeferredVerificationOutcome VandrelCore::verifyAndCommitStaged(const StagedTransfer& staged) noexcept {
    try {
        DestinationCoordinator coordinator(*parts_.volumes);
        std::optional<DestinationAccess> access;
        try {
            access.emplace(coordinator.resolveDestination(staged.transfer.destination));
        } catch (const std::exception& error) {
            StagedVerification::deferVerificationForDisk(*store_, staged, error.what());
            return DeferredVerificationOutcome::blocked(error.what());
        }
        PlayabilityProbeSettings probe;
        if (parts_.ffprobePath) probe.ffprobePath = *parts_.ffprobePath;
        StagedVerification verification(staged, *store_, *diskScheduler_, coordinator, probe, access->folder());
        try {
            return DeferredVerificationOutcome::verified(verification.run());
        } catch (const std::exception& error) {
            return verification.fail(error);
        }
    } catch (const std::exception& error) {
        // Only an exhausted process gets here; the verification stays pending.
        return DeferredVerificationOutcome::blocked(error.what());
    }
}

}  // namespace vandrel
