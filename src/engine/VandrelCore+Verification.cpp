// A staged download verified and committed: the destination still the expected disk, the
// partial file's size and content hash equal to the cloud's, a video probed, the partial
// moved to its final name without replacing anything, and the file recorded as verified.
// A final file whose commit was lost is verified where it lies and committed. A group of
// staged files shares the syncs of its folders and one commit.
//
// Rules kept here: nothing outside the resolved destination folder is read, moved or
// truncated; a file already at the final path is never replaced, moved or removed; a
// disk that cannot be used and any failure after the move leave the verification pending
// with its attempts (the next pass finishes it); only a failure of the file itself counts
// as a verification attempt.
#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <memory>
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

    // Steps 2 and 3 and the path chosen; throws the failure that ends it. The committed
    // path, or nullopt when the partial took its final name and waits for the sync of its
    // folders (foldersToSync) and its commit (verifiedCommit, then committed).
    std::optional<fs::path> run() {
        coordinator_.verifyVolume(root_, identity_, 0);
        for (const fs::path& path : {staged_.partialURL, staged_.finalURL})
            if (!platform::isStrictlyBelow(path, root_)) throw FileSystemError(EXDEV, "confine to destination", path);
        if (!platform::itemExists(staged_.partialURL) && platform::itemExists(staged_.finalURL)) return finalInPlace();
        return movePartial();
    }

    // The folders whose entries the move changed.
    std::vector<fs::path> foldersToSync() const {
        std::vector<fs::path> folders{staged_.finalURL.parent_path()};
        if (staged_.partialURL.parent_path() != staged_.finalURL.parent_path())
            folders.push_back(staged_.partialURL.parent_path());
        return folders;
    }

    // After its folders were synchronised: what commits the moved file, with the
    // verification's events. A failure to read the final file is a CommitFailure (after
    // the events were recorded on their own).
    SQLiteStore::VerifiedStagedCommit verifiedCommit() {
        std::vector<SQLiteStore::VerificationEvent> events{
            {std::string(transfer_event::kDiskHashVerified), file_.size,
             std::string(transfer_event::kDiskHashVerifiedReason)}};
        if (probeOutput_) {
            events.push_back({std::string(transfer_event::kSourceUnplayable), file_.size,
                              std::string(transfer_event::kSourceUnplayablePrefix) + *probeOutput_});
        }
        return commitOf(std::move(events));
    }

    // The outcome of the commit: the final path, or (`error` set) the events recorded on
    // their own and the CommitFailure thrown.
    fs::path committed(const SQLiteStore::VerifiedStagedCommit& commit, std::exception_ptr error) {
        if (!error) return staged_.finalURL;
        recordEventsAlone(commit.events);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            throw CommitFailure(failure.what());
        }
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
    // Path A: the downloaded partial file, up to its move.
    std::optional<fs::path> movePartial() {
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
        probeOutput_ = probeOutput;
        return std::nullopt;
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

    // C: the file recorded as verified, with its index row and the verification's events,
    // in one transaction. When that fails, the events are still recorded on their own (as
    // they are before a commit that fails), then the failure is thrown.
    fs::path commit() {
        const SQLiteStore::VerifiedStagedCommit request = commitOf({});
        std::exception_ptr error;
        try {
            store_.commitVerifiedStagedFile(staged_, request.localSize, request.localModificationTime,
                                            request.rootPath, request.reason, request.events);
        } catch (const std::exception&) {
            error = std::current_exception();
        }
        return committed(request, error);
    }

    SQLiteStore::VerifiedStagedCommit commitOf(std::vector<SQLiteStore::VerificationEvent> events) {
        try {
            const platform::FileAttributes attributes =
                platform::FileAttributeReader::system().attributesOfItem(staged_.finalURL);
            return {&staged_, attributes.size, attributes.modificationTime, root_.string(),
                    std::string(kPostfactumReason), std::move(events)};
        } catch (const std::exception& error) {
            recordEventsAlone(events);
            throw CommitFailure(error.what());
        }
    }

    void recordEventsAlone(const std::vector<SQLiteStore::VerificationEvent>& events) noexcept {
        try {
            for (const SQLiteStore::VerificationEvent& event : events)
                store_.recordTransferEvent(file_.id, event.event, event.bytes, event.reason);
        } catch (const std::exception&) {
            // The commit's failure is the one that counts.
        }
    }

    // A1–A3 and B1–B2.
    void requireCloudSizeAndHash(const fs::path& path) {
        const platform::FileAttributes attributes = platform::FileAttributeReader::system().attributesOfItem(path);
        if (attributes.size != file_.size) throw TransferEngineError::invalidPartial();
        if (scheduledContentHash(path, &scheduler_, identity_.volumeUUID) != file_.contentHash)
            throw TransferEngineError::hashMismatch();
    }

    // The probe under the volume's verifier grant: ffprobe's output when it rejects the file.
    // A file the probe passes over (a photo, an audio file) reads nothing from the disk, so
    // it does not wait for a turn of the volume's writers.
    std::optional<std::string> probe(const fs::path& path) {
        if (!isPlayabilityProbed(path)) return std::nullopt;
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
    std::optional<std::string> probeOutput_;  // path A: what the probe said of a moved video
};

// One file of a group: its destination held and its verification, until the group ends.
struct GroupMember {
    explicit GroupMember(StagedTransfer file, platform::VolumeInfo& volumes)
        : staged(std::move(file)), coordinator(volumes) {}
    StagedTransfer staged;
    DestinationCoordinator coordinator;
    std::optional<DestinationAccess> access;
    std::unique_ptr<StagedVerification> verification;
    std::optional<DeferredVerificationOutcome> outcome;  // absent: moved, waiting for the group's sync and commit
    bool synced = false;
};

bool isBlocked(const std::optional<DeferredVerificationOutcome>& outcome) {
    return outcome && outcome->kind() == DeferredVerificationOutcome::Kind::blocked;
}

}  // namespace

DeferredVerificationOutcome VandrelCore::verifyAndCommitStaged(const StagedTransfer& staged) noexcept {
    bool given = false;
    std::vector<DeferredVerificationOutcome> outcomes = verifyAndCommitStagedGroup([&]() -> std::optional<StagedTransfer> {
        if (given) return std::nullopt;
        given = true;
        return staged;
    });
    if (outcomes.empty()) return DeferredVerificationOutcome::blocked("verification not started");
    return std::move(outcomes.front());
}

std::vector<DeferredVerificationOutcome> VandrelCore::verifyAndCommitStagedGroup(
    const std::function<std::optional<StagedTransfer>()>& next) noexcept {
    std::vector<std::unique_ptr<GroupMember>> members;
    PlayabilityProbeSettings probe;
    try {
        if (parts_.ffprobePath) probe.ffprobePath = *parts_.ffprobePath;
        // Each file up to its move (or to its own end), until one blocks.
        while (members.empty() || !isBlocked(members.back()->outcome)) {
            std::optional<StagedTransfer> staged = next();
            if (!staged) break;
            GroupMember& member = *members.emplace_back(std::make_unique<GroupMember>(std::move(*staged), *parts_.volumes));
            try {
                member.access.emplace(member.coordinator.resolveDestination(member.staged.transfer.destination));
            } catch (const std::exception& error) {
                StagedVerification::deferVerificationForDisk(*store_, member.staged, error.what());
                member.outcome = DeferredVerificationOutcome::blocked(error.what());
                break;
            }
            member.verification = std::make_unique<StagedVerification>(
                member.staged, *store_, *diskScheduler_, member.coordinator, probe, member.access->folder());
            try {
                if (std::optional<fs::path> path = member.verification->run())
                    member.outcome = DeferredVerificationOutcome::verified(*path);
            } catch (const std::exception& error) {
                member.outcome = member.verification->fail(error);
            }
        }

        // The moved files: each folder synchronised once for all the moves into it, then every
        // file whose folders are synchronised recorded in one transaction, each under its own
        // savepoint. A failure of either is the file's own (its verification stays pending).
        std::map<fs::path, std::optional<std::string>> folderFailures;
        for (const auto& member : members) {
            if (member->outcome) continue;
            for (const fs::path& folder : member->verification->foldersToSync()) folderFailures.try_emplace(folder);
        }
        for (auto& [folder, failure] : folderFailures) {
            try {
                platform::synchronizeDirectory(folder);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        std::vector<GroupMember*> committing;
        std::vector<SQLiteStore::VerifiedStagedCommit> commits;
        for (const auto& member : members) {
            if (member->outcome) continue;
            try {
                for (const fs::path& folder : member->verification->foldersToSync())
                    if (const std::optional<std::string>& failure = folderFailures.at(folder))
                        throw CommitFailure(*failure);
                commits.push_back(member->verification->verifiedCommit());
                committing.push_back(member.get());
            } catch (const std::exception& error) {
                member->outcome = member->verification->fail(error);
            }
        }
        const std::vector<std::exception_ptr> errors = store_->commitVerifiedStagedFiles(commits);
        for (std::size_t i = 0; i < committing.size(); ++i) {
            GroupMember& member = *committing[i];
            try {
                member.outcome = DeferredVerificationOutcome::verified(member.verification->committed(commits[i], errors[i]));
            } catch (const std::exception& error) {
                member.outcome = member.verification->fail(error);
            }
        }
    } catch (const std::exception& error) {
        // Only an exhausted process gets here; the verifications stay pending.
        for (const auto& member : members)
            if (!member->outcome) member->outcome = DeferredVerificationOutcome::blocked(error.what());
    }
    std::vector<DeferredVerificationOutcome> outcomes;
    for (const auto& member : members)
        outcomes.push_back(member->outcome.value_or(DeferredVerificationOutcome::blocked("verification not finished")));
    return outcomes;
}

}  // namespace vandrel
