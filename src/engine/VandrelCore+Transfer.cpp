// One queued file onto its disk: destination resolved and checked, the file's place found
// (a damaged folder entry detoured), a copy already on the disk accepted without download,
// the capacity gate of a project that has not started, the download through a fresh
// RangeTransferEngine per attempt into the partial file, transient failures retried in
// place, and the partial file staged for its deferred verification. Every failure is
// stored as a state of the file and its job before it leaves.
#include <climits>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "cloud/DropboxErrors.h"
#include "destinations/DestinationCoordinator.h"
#include "engine/ApplicationEvents.h"
#include "engine/StoredPauseJournal.h"
#include "engine/TransferRetryPolicy.h"
#include "engine/VandrelCore.h"
#include "model/ArchivePaths.h"
#include "platform/CocoaFileError.h"
#include "platform/FileAttributes.h"
#include "platform/FileSystemError.h"
#include "platform/SleepInhibitor.h"
#include "reconcile/LocalArchiveCatalogService.h"
#include "transfer/CloudStreamingRangeTransport.h"
#include "transfer/ContentHasher.h"
#include "transfer/PartialFiles.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel {

namespace {

constexpr std::string_view kPausedAtCheckpointReason = "Пауза сохранена на последнем durable checkpoint.";
constexpr std::string_view kRetryWaitCancelledReason = "Автоматическая повторная попытка отменена.";
constexpr std::string_view kKeepAwakeReason = "Vandrel active Dropbox transfer";
constexpr int kMaximumRetries = 3;

std::string waitingForDiskReason(MediaTrack track) {
    return std::string("Ожидает диск с сохранённым UUID для ") + (track == MediaTrack::video ? "видео" : "фото") + ".";
}

// The state a failed attempt leaves the file and its job in, and whether it is a failure
// that needs the manager. File-system errors are not asked here (see placeFailure).
std::pair<TransferState, bool> stateAfterFailure(const std::exception& error) {
    if (dynamic_cast<const TransferControlError*>(&error) != nullptr) return {TransferState::paused, false};
    if (isTransientTransferError(error)) return {TransferState::waiting_for_network, false};
    if (const auto* engine = dynamic_cast<const TransferEngineError*>(&error)) {
        const bool disk = engine->kind() == TransferEngineError::Kind::diskUnavailable ||
                          engine->kind() == TransferEngineError::Kind::insufficientSpace;
        return disk ? std::pair{TransferState::waiting_for_disk, false}
                    : std::pair{TransferState::failed_needs_attention, true};
    }
    return {TransferState::failed_needs_attention, true};
}

// The errno of a file-system error (ours or the standard library's); nullopt for anything else.
std::optional<int> fileSystemErrno(const std::exception& error) {
    if (const auto* fileSystem = dynamic_cast<const FileSystemError*>(&error)) return fileSystem->code();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_category& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category()) return system->code().value();
    }
    return std::nullopt;
}

// The first name of `path` below `folder` longer than the folder's file system allows, with
// that limit; nullopt when every name fits.
std::optional<std::pair<std::string, long>> overlongName(const std::filesystem::path& folder,
                                                         const std::filesystem::path& path) {
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    for (const auto& name : path.lexically_relative(folder))
        if (static_cast<long>(name.native().size()) > limit) return std::pair{name.string(), limit};
    return std::nullopt;
}

// The path a file-system error names, when it names one.
std::optional<std::filesystem::path> failedPath(const std::exception& error) {
    if (const auto* fileSystem = dynamic_cast<const FileSystemError*>(&error)) return fileSystem->path();
    if (const auto* standard = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
        standard != nullptr && !standard->path1().empty())
        return standard->path1();
    return std::nullopt;
}

// How a file-system error on the way to the file's place on the disk is stored, wherever it
// was raised (the look for the place, the final or partial file, the folders' creation, the
// partial's opening or setting aside): a name or path the disk refuses for good needs the
// manager, with a reason naming it (the file's own names first, then the one the error
// names); anything else waits for the disk. nullopt: not a file-system error.
std::optional<std::pair<TransferState, std::string>> placeFailure(const std::exception& error,
                                                                  const std::filesystem::path& folder,
                                                                  const std::filesystem::path& place) {
    const std::optional<int> code = fileSystemErrno(error);
    if (!code) {
        if (dynamic_cast<const CocoaFileError*>(&error) == nullptr) return std::nullopt;
        return std::pair{TransferState::waiting_for_disk, std::string(error.what())};
    }
    const std::filesystem::path refused = failedPath(error).value_or(place);
    switch (*code) {
        case ENAMETOOLONG: {
            auto name = overlongName(folder, place);
            if (!name) name = overlongName(folder, refused);
            if (name)
                return std::pair{TransferState::failed_needs_attention,
                                 "Имя «" + name->first + "» слишком длинное для файловой системы архивного диска: " +
                                     std::to_string(name->first.size()) + " байт, допустимо не больше " +
                                     std::to_string(name->second) + ". Файл пропущен."};
            return std::pair{TransferState::failed_needs_attention,
                             "Путь «" + refused.string() +
                                 "» слишком длинный для файловой системы архивного диска. Файл пропущен."};
        }
        case EACCES:
        case EPERM:
            return std::pair{TransferState::failed_needs_attention,
                             "Нет доступа к пути «" + refused.string() + "» на архивном диске. Файл пропущен."};
        case EINVAL:
        case ELOOP:
        case EXDEV:
        case ENOTDIR:
            return std::pair{TransferState::failed_needs_attention,
                             "Файловая система архивного диска не принимает путь «" + refused.string() +
                                 "». Файл пропущен."};
        default:
            return std::pair{TransferState::waiting_for_disk, std::string(error.what())};
    }
}

}  // namespace

std::optional<StagedTransfer> VandrelCore::transferWithCheckpoints(const PendingTransfer& pending,
                                                                   TransferControl& control,
                                                                   std::optional<std::int64_t> prefetchWorkers,
                                                                   const CancelToken& cancel) {
    const std::string& fileID = pending.file.id;
    // 1. A usable token before anything is recorded.
    refreshDropboxToken(false);

    // 2. The destination folder, its access held for the whole call.
    DestinationCoordinator coordinator(*parts_.volumes);
    std::optional<DestinationAccess> access;
    try {
        access.emplace(coordinator.resolveDestination(pending.destination));
    } catch (const std::exception&) {
        store_->holdJob(TransferState::waiting_for_new_disk, waitingForDiskReason(pending.mediaTrack), pending.jobID,
                        std::nullopt, std::nullopt);
        throw DestinationSnapshotUnavailableError(pending.projectName, pending.destination.volumeUUID,
                                                  pending.destination.expectedMountPoint);
    }
    const std::filesystem::path folder = access->folder();

    // A file-system error on the way to the file's place (a name too long for the disk, a
    // folder that may not be entered, a failing disk) is stored as an attempt's failure is.
    // A refusal that lasts stops this file only: the call ends without a value, so that the
    // run goes on with the next file and project. Anything else (the disk itself failing)
    // is thrown after it is stored. Names are never shortened: the layout on the disk stays
    // the one the catalog and the match keys expect. Rethrows what is not a file-system error.
    const auto storePlaceFailure = [&](const PendingTransfer& transfer, const std::filesystem::path& path) {
        const std::exception_ptr failure = std::current_exception();
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            const auto stored = placeFailure(error, folder, path);
            if (!stored) throw;
            store_->finishFileTransfer(transfer, stored->first, stored->second);
            if (stored->first != TransferState::failed_needs_attention) throw;
        }
    };

    // 3. The file's place, around a damaged folder entry.
    const std::filesystem::path expectedURL =
        expectedArchiveFileURL(folder.string(), pending.projectName, pending.sourceLabel, pending.relativePath);
    ArchivePathRecoveryDecision place;
    try {
        place = resolveArchivePathRecovery(folder.string(), pending.projectName, pending.sourceLabel,
                                           pending.relativePath);
    } catch (...) {
        storePlaceFailure(pending, expectedURL);
        return std::nullopt;
    }
    const std::filesystem::path finalURL = place.effectiveURL;
    const std::filesystem::path partialURL = partialFileURL(finalURL);
    if (place.corruptEntryURL) {
        store_->recordLocalPathRecovery(fileID, place.effectiveRelativePath, place.expectedURL.string(),
                                        place.effectiveURL.string(),
                                        "invalid_exfat_directory_entry:" + place.corruptEntryURL->string());
    }

    // 4. A copy already on the disk.
    platform::VolumeInfo& volumes = *parts_.volumes;
    LocalArchiveCatalogService catalog(
        *store_, platform::FileAttributeReader::system(), volumes,
        [&volumes] { return platform::mountedVolumeUUIDs(volumes); },
        [signal = pauseSignal(pending.mediaTrack)] { return signal->read(); });
    // Its hashing stops on a pause of the file's own track only.
    if (catalog.hashAndMatchCandidates(pending, finalURL, true)) return std::nullopt;

    // 5. The capacity gate, before a project starts.
    if (const auto snapshot = store_->loadUnstartedJobCapacitySnapshot(pending.jobID)) {
        const std::int64_t free = coordinator.freeBytes(folder, std::nullopt);
        if (!snapshot->remainingBytes || *snapshot->remainingBytes < 0) {
            store_->holdJob(TransferState::insufficient_space,
                            "Размер проекта неизвестен или устарел. Обновите read-only inventory.", pending.jobID,
                            std::nullopt, free);
            throw MultiDestinationError::staleProjectSize(snapshot->projectName);
        }
        const std::int64_t required = *snapshot->remainingBytes + std::max<std::int64_t>(snapshot->temporaryOverheadBytes, 0) +
                                      std::max<std::int64_t>(snapshot->safetyMarginBytes, 0);
        if (free < required) {
            const std::int64_t shortfall = std::max<std::int64_t>(required - free, 0);
            store_->holdJob(TransferState::insufficient_space,
                            "Проект не начат: не хватает " + std::to_string(shortfall) +
                                " байт с учётом временных данных и safety margin.",
                            pending.jobID, required, std::max<std::int64_t>(free, 0));
            throw MultiDestinationError::insufficientSpace(snapshot->projectName, required,
                                                           std::max<std::int64_t>(free, 0));
        }
    }

    // 6. One cloud client for every attempt of this call.
    DropboxClientOptions clientOptions;
    clientOptions.cancel = cancel;
    auto client = std::make_shared<DropboxClient>(makeDropboxClient(true, clientOptions));
    CloudStreamingRangeTransport transport(client);

    // 7. A final file already there: accepted when it is the cloud's file, never replaced.
    bool finalExists = false;
    platform::FileAttributes existing;
    bool sameFile = false;
    try {
        finalExists = platform::itemExists(finalURL);
        if (finalExists) {
            existing = platform::FileAttributeReader::system().attributesOfItem(finalURL);
            sameFile = existing.type == platform::FileType::regular && existing.size == pending.file.size &&
                       contentHash(finalURL) == pending.file.contentHash;
        }
    } catch (...) {
        storePlaceFailure(pending, finalURL);
        return std::nullopt;
    }
    if (finalExists) {
        if (!sameFile) {
            const auto conflict = TransferEngineError::existingFinalConflict(finalURL.string());
            store_->markLocalFileConflict(fileID, existing.size >= 0 ? std::optional(existing.size) : std::nullopt,
                                          existing.modificationTime, std::nullopt, false);
            // Recorded as needing the manager, so the queue moves on past it.
            store_->finishFileTransfer(pending, TransferState::failed_needs_attention, conflict.text());
            throw conflict;
        }
        store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store_->markFileVerifiedByExistingCopy(tx, fileID, pending.file.rev, existing.size,
                                                   existing.modificationTime, pending.file.contentHash,
                                                   finalURL.string(), finalURL.string(), std::string(kExistingCopyVerifiedReason));
        });
        try {
            store_->indexVerifiedArchiveFile(pending.destination.volumeUUID, folder.string(), finalURL.string(),
                                             existing.modificationTime, existing.size, pending.file.contentHash);
        } catch (const std::exception&) {
            // The index row is a saving for later checks; the verification stands without it.
        }
        store_->finishFileTransfer(pending, TransferState::verified, std::string("existing_local_file_verified"));
        return std::nullopt;
    }

    // 8. and 9. A small file's start shares the store's next commit instead of taking one of
    // its own: its download follows at once, and nothing counts until its first checkpoint.
    const bool small = pending.file.size <= kLargeFileThreshold;
    if (small) {
        store_->handOverDownloadStarted(pending);
    } else {
        store_->markDownloadStarted(pending);
    }
    std::optional<platform::SleepInhibitor::Hold> keepAwake;
    if (preventSleep()) keepAwake.emplace(platform::SleepInhibitor::shared().hold(std::string(kKeepAwakeReason)));

    RemoteFileIdentity identity = pending.file;
    PendingTransfer transferred = pending;
    // A pause another process stores for the job stops the download at a durable checkpoint.
    std::optional<StoredPauseLatch> ownLatch;  // for a control that is not a track's own
    StoredPauseLatch* latch = storedPauseLatchOf(control);
    if (latch == nullptr) latch = &ownLatch.emplace(control);
    // A small file's journal writes go with its staging (one transaction instead of four).
    StoredPauseJournal journal(*store_, pending.jobID, *latch, small);
    int retries = 0;
    for (;;) {
        transferred.file = identity;
        std::exception_ptr failure;
        try {
            // 10. A fresh engine per attempt; it resumes from the partial file's checkpoints.
            RangeTransferEngine::Parts engineParts;
            engineParts.networkChunkSize = kArchiveNetworkChunkSize;
            engineParts.transport = &transport;
            engineParts.journal = &journal;
            engineParts.control = &control;
            engineParts.bandwidthLimiter = bandwidthLimiter_.get();
            engineParts.diskScheduler = diskScheduler_.get();
            engineParts.volumeUUID = pending.destination.volumeUUID;
            engineParts.networkPrefetchWorkers =
                prefetchWorkers ? static_cast<int>(std::clamp<std::int64_t>(*prefetchWorkers, 1, 2)) : 2;
            engineParts.cancel = cancel;
            engineParts.clock = parts_.clock;
            RangeTransferEngine engine(std::move(engineParts));
            const DestinationCheck check = [&coordinator, &folder, &pending](std::int64_t bytes) {
                coordinator.verifyVolume(folder, pending.destination, bytes);
            };
            const std::filesystem::path staged =
                engine.transfer(identity, partialURL, finalURL, folder, true, check);
            // 11. Staged for the deferred verification.
            StagedTransfer result{transferred, staged, staged.parent_path() / finalURL.filename(), parts_.clock->now(),
                                  0};
            result.verificationAttempts = store_->stageForVerification(result, journal.carriedForStaging());
            journal.forgetCarried();
            return result;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }

        // 12. The failed attempt, after what the journal held back (a lost checkpoint costs
        // its range again, never a byte).
        try {
            journal.writeCarried();
        } catch (const std::exception&) {
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            if (isCancellation(error)) {
                // A cancelled attempt stopped at its last durable checkpoint: a pause.
                store_->finishFileTransfer(transferred, TransferState::paused, std::string(kPausedAtCheckpointReason));
                throw CancelledError();
            }
            const bool controlStop = dynamic_cast<const TransferControlError*>(&error) != nullptr;
            const std::optional<double> delay =
                controlStop || retries >= kMaximumRetries || !networkAvailable()
                    ? std::nullopt
                    : transferRetryDelay(error, retries + 1);
            if (delay) {
                // Also records the "network_retry" performance sample of the track.
                store_->scheduleRetryBackoff(transferred,
                                             std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(*delay)), 1),
                                             retries + 1, error.what());
                try {
                    parts_.clock->sleepContinuousFor(
                        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(*delay)),
                        cancel.stopToken());
                } catch (const CancelledError&) {
                    store_->finishFileTransfer(transferred, TransferState::paused,
                                               std::string(kRetryWaitCancelledReason));
                    return std::nullopt;
                }
                if (control.pauseRequested() || control.paused()) {
                    store_->finishFileTransfer(transferred, TransferState::paused,
                                               std::string(kPausedAtCheckpointReason));
                    return std::nullopt;
                }
                store_->markDownloadStarted(transferred);
                ++retries;
                continue;
            }
            if (placeFailure(error, folder, finalURL)) {
                storePlaceFailure(transferred, finalURL);
                return std::nullopt;
            }
            const auto [state, needsManager] = stateAfterFailure(error);
            if (const auto* engine = dynamic_cast<const TransferEngineError*>(&error);
                engine != nullptr && engine->kind() == TransferEngineError::Kind::remoteMetadataMismatch &&
                engine->remote() && engine->remote()->id == identity.id && !engine->remote()->rev.empty() &&
                engine->remote()->size > 0 && !engine->remote()->contentHash.empty()) {
                const RemoteFileIdentity remote = *engine->remote();
                bool adopted = false;
                try {
                    adopted = store_->adoptRemoteRevision(fileID, remote);
                } catch (const std::exception&) {
                }
                if (adopted) {
                    recordApplicationEventBestEffort(*store_, std::string(SQLiteStore::kRevisionAdoptedEvent),
                                                     "file=" + remote.id + " rev=" + remote.rev +
                                                         " size=" + std::to_string(remote.size));
                    identity = remote;
                    transferred.file = identity;
                    store_->markDownloadStarted(transferred);
                    continue;
                }
            }
            store_->finishFileTransfer(transferred, state, std::string(error.what()));
            if (needsManager) {
                if (const auto* api = dynamic_cast<const DropboxAPIError*>(&error);
                    api != nullptr && api->statusCode() == 409 && store_->rebindExactContentSuccessors() > 0)
                    return std::nullopt;
            }
            if (controlStop) return std::nullopt;
            throw;
        }
    }
}

}  // namespace vandrel
