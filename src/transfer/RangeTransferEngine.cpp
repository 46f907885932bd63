/*
 * Brings one remote file onto disk: transfer reconciles an existing partial file with the journal,
 * fills in the missing bytes, then finishes the file. startTransfer leaves the partial exactly as
 * long as the resume offset, and that offset is handed to either the stream or the ranged loop,
 * whose returned end offset goes to finish. The parts_ given at construction (transport, journal,
 * pause control, limiter, disk scheduler) are shared by these steps, while the open file handle
 * belongs to transfer. Disk state is synchronised before the journal is told of it, so an
 * interruption between the two leaves a mismatch that the next startTransfer can settle. Failures
 * leave as exceptions, and the engine does not retry a range itself.
 */
#include <algorithm>
#include "transfer/RangeTransferEngine.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "cloud/DropboxErrors.h"
#include "cloud/HttpSession.h"
#include "platform/FileSystemError.h"
#include "platform/FolderSyncLedger.h"
#include "support/Numbers.h"
#include "transfer/ContentHasher.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/PartialFiles.h"
#include "transfer/PlayabilityProbe.h"
#include "transfer/RangeBuffers.h"
#include "transfer/TransferControl.h"

namespace vandrel {

namespace {

// Reason texts stored in the journal beside the event names: the first three by startTransfer, the
// last by finish when verification is deferred.
constexpr const char* kRelocatedReason = "Destination folder was renamed; resumed the existing partial in place.";
constexpr const char* kQuarantinedReason = "checkpoint identity changed";
constexpr const char* kTruncatedReason = "physical bytes exceeded durable checkpoint";
constexpr const char* kStagedReason = "bounded_pipeline";

// Integer division, so 67,108,864 gives index 64 and 1,500,000 gives index 1. Ranges starting
// within the same MiB share an index.
std::int64_t chunkIndex(std::int64_t offset) { return offset / kChunkIndexUnit; }

double bytesPerSecond(std::int64_t bytes, std::int64_t nanoseconds) {
    // The duration must not be zero; the callers in this engine raise it to at least 1 ns. For
    // example, 67,108,864 bytes in 500,000,000 ns give 134,217,728 bytes per second.
    return static_cast<double>(bytes) / (static_cast<double>(nanoseconds) / 1'000'000'000.0);
}

// The identity fields a checkpoint is bound to.
bool sameCheckpointIdentity(const RemoteFileIdentity& stored, const RemoteFileIdentity& file) {
    // All four fields must agree. A difference in any one makes startTransfer treat the bytes on
    // disk as belonging to another revision.
    return stored.id == file.id && stored.rev == file.rev && stored.size == file.size &&
           stored.contentHash == file.contentHash;
}

// The partial file's size as its attributes give it; an unreadable item fails.
std::int64_t itemSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec) throw FileSystemError(ec.value(), "lstat", path);
    // The link itself is examined, not its target, so a symbolic link or a folder yields -1. No
    // real file size equals that, and finish rejects it as an invalid partial.
    if (!std::filesystem::is_regular_file(status)) return -1;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw FileSystemError(ec.value(), "stat", path);
    return static_cast<std::int64_t>(size);
}

// The error code tells the two refusals apart: EXDEV when a root was given and the path is not
// below it, EINVAL when there is no root and the path is not plain and absolute.
void requireConfined(const std::filesystem::path& path, const std::optional<std::filesystem::path>& root) {
    if (root) {
        if (!platform::isStrictlyBelow(path, *root)) throw FileSystemError(EXDEV, "confine to destination", path);
    } else if (!platform::isPlainAbsolutePath(path)) {
        throw FileSystemError(EINVAL, "confine to destination", path);
    }
}

std::string_view kindName(TransferEngineError::Kind kind) {
    // There is no default branch, so a compiler can warn when a new kind is not listed here. The
    // return after the switch covers a value outside the enumeration.
    switch (kind) {
        case TransferEngineError::Kind::remoteMetadataMismatch: return "remoteMetadataMismatch";
        case TransferEngineError::Kind::rangeETagMismatch: return "rangeETagMismatch";
        case TransferEngineError::Kind::insufficientSpace: return "insufficientSpace";
        case TransferEngineError::Kind::ambiguousPartialRecovery: return "ambiguousPartialRecovery";
        case TransferEngineError::Kind::existingFinalConflict: return "existingFinalConflict";
        case TransferEngineError::Kind::ffprobeFailed: return "ffprobeFailed";
        case TransferEngineError::Kind::identityChanged: return "identityChanged";
        case TransferEngineError::Kind::diskUnavailable: return "diskUnavailable";
        case TransferEngineError::Kind::hashMismatch: return "hashMismatch";
        case TransferEngineError::Kind::invalidPartial: return "invalidPartial";
    }
    return "unknown";
}

}  // namespace

std::string describeTransferFailure(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
    if (!error) return "unknown error";
    // The pointer hides the type, so the error is thrown again and sorted by the handlers in
    // order. The specific types must stay ahead of std::exception, or their codes would be lost
    // from the text. A file error with code 28, for example, begins "FileSystemError(errno 28): ".
    try {
        std::rethrow_exception(error);
    } catch (const TransferEngineError& e) {
        return "TransferEngineError." + std::string(kindName(e.kind())) + ": " + e.what();
    } catch (const TransferControlError& e) {
        return e.what();
    } catch (const DropboxAPIError& e) {
        return "DropboxAPIError(status " + numbers::formatInt(e.statusCode()) + "): " + e.what();
    } catch (const DropboxNetworkError& e) {
        return "DropboxNetworkError(code " + numbers::formatInt(e.code()) + "): " + e.what();
    } catch (const DropboxEndpointPolicyError& e) {
        return "DropboxEndpointPolicyError.blocked(" + e.route() + "): " + e.what();
    } catch (const UrlError& e) {
        return "URLError(code " + numbers::formatInt(e.code()) + "): " + e.what();
    } catch (const FileSystemError& e) {
        return "FileSystemError(errno " + numbers::formatInt(e.code()) + "): " + e.what();
    } catch (const CancelledError&) {
        return "CancelledError";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

RangeTransferEngine::RangeTransferEngine(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.transport || !parts_.journal) throw std::invalid_argument("RangeTransferEngine: transport and journal are required");
    // A zero size would give empty ranges, and runChunkLoop would never advance its offset.
    if (parts_.networkChunkSize <= 0) throw std::invalid_argument("RangeTransferEngine: networkChunkSize must be positive");
    // Absent clock and probe are replaced once here, so later code calls both without testing
    // them.
    if (!parts_.clock) parts_.clock = Clock::system();
    if (!parts_.playabilityProbe) parts_.playabilityProbe = [](const std::filesystem::path& file) { probePlayability(file); };
}

// Without a control object a transfer never counts as paused.
bool RangeTransferEngine::pauseHolds() const { return parts_.control != nullptr && parts_.control->holdsWork(); }

std::int64_t RangeTransferEngine::nowNanoseconds() const {
    // Only differences between two readings are used, so the clock's starting point does not
    // matter.
    return static_cast<std::int64_t>(parts_.clock->monotonicNow().count());
}

void RangeTransferEngine::acquireVolumeIO(VolumeIOOperation operation, std::optional<double> bufferFill) {
    if (!hasVolumeTurns()) return;
    parts_.cancel.check();
    // Waiting for the turn is not cancellable: a transfer cancelled meanwhile gives the
    // grant back at once instead of writing a whole range.
    parts_.diskScheduler->acquire(*parts_.volumeUUID, operation, bufferFill);
    // The grant has to go back here: callers start their own release handling only after this call
    // returns normally.
    if (parts_.cancel.isCancelled()) {
        parts_.diskScheduler->release(*parts_.volumeUUID);
        throw CancelledError();
    }
}

void RangeTransferEngine::releaseVolumeIO() {
    // Tests the same condition as acquireVolumeIO, so a release without volume turns does nothing,
    // just as the acquire did.
    if (hasVolumeTurns()) parts_.diskScheduler->release(*parts_.volumeUUID);
}

// RangeTransferEngine::streamRemainder: RangeTransferEngine+Streaming.cpp.

// ---- transfer -------------------------------------------------------------------------------

std::filesystem::path RangeTransferEngine::transfer(const RemoteFileIdentity& file,
                                                    const std::filesystem::path& partialURL,
                                                    const std::filesystem::path& finalURL,
                                                    const std::optional<std::filesystem::path>& searchFolder,
                                                    bool deferVerification, const DestinationCheck& destinationCheck) {
    requireConfined(partialURL, searchFolder);
    requireConfined(finalURL, searchFolder);
    // An empty check becomes one that accepts everything, so the later steps can call it
    // unconditionally.
    const DestinationCheck check = destinationCheck ? destinationCheck : DestinationCheck([](std::int64_t) {});

    platform::PosixFile handle;  // closed on every way out, an error of that close ignored
    std::int64_t resumeOffset = 0;
    // The paths returned may differ from those passed in, when an older partial was found
    // elsewhere. Everything below must use them and not the arguments.
    const Paths paths = startTransfer(file, Paths{partialURL, finalURL}, searchFolder, check, handle, resumeOffset);

    // A limiter with no limit set still allows streaming. The choice is made once per transfer,
    // but the ranged loop reads the limit again for each range.
    const bool streamingAllowed =
        parts_.bandwidthLimiter == nullptr || !parts_.bandwidthLimiter->megabitsPerSecond().has_value();
    auto* streaming = dynamic_cast<StreamingRangeTransport*>(parts_.transport);
    std::int64_t finalOffset;
    // A complete partial, or an empty file (0 >= 0), skips both ways of downloading and goes
    // straight to finish. The ranged loop is therefore entered only with bytes missing.
    if (streamingAllowed && streaming != nullptr && resumeOffset < file.size) {
        finalOffset = streamRemainder(file, *streaming, handle, paths.partial, resumeOffset, check);
    } else if (resumeOffset >= file.size) {
        finalOffset = resumeOffset;
    } else {
        finalOffset = runChunkLoop(file, handle, paths.partial, resumeOffset, check);
    }
    return finish(file, handle, paths, finalOffset, deferVerification, check);
}

// ---- Start: reconcile the partial file with the journal ------------------------------------

RangeTransferEngine::Paths RangeTransferEngine::startTransfer(const RemoteFileIdentity& file, Paths paths,
                                                              const std::optional<std::filesystem::path>& searchFolder,
                                                              const DestinationCheck& destinationCheck,
                                                              platform::PosixFile& handle,
                                                              std::int64_t& resumeOffset) {
    // On return the open file's length equals resumeOffset, which both download paths rely on when
    // they write from that offset.
    TransferJournal& journal = *parts_.journal;

    // 1. Nothing on disk or in the journal changes when the destination cannot take the file.
    // A partial already there holds its bytes on the disk: only the rest must still fit (a
    // resumed clip on a nearly full disk is not refused for the part it already wrote).
    const std::int64_t currentLength = platform::regularFileSize(paths.partial).value_or(0);
    // With a size of 100 and 30 bytes on disk the check is asked about 70. A leftover of 120 bytes
    // is clamped to 100 and asks about 0, never a negative number.
    destinationCheck(file.size - std::clamp<std::int64_t>(currentLength, 0, file.size));

    // 2-3. A partial shorter than its checkpoint may have been left behind under an old
    // folder name: resume that one where it lies.
    const std::int64_t firstDurable = journal.durableOffset(file.id, paths.partial.string());
    if (currentLength < firstDurable && searchFolder) {
        if (auto found = findRelocatedPartial(paths.partial, *searchFolder, firstDurable, file.size)) {
            // The final file follows the partial into the folder where it was found and keeps its
            // requested file name.
            std::filesystem::path finalName = found->parent_path() / paths.final.filename();
            // Tested before the journal is changed, so a conflict leaves the checkpoint under its
            // old path.
            if (platform::itemExists(finalName)) throw TransferEngineError::existingFinalConflict(finalName.string());
            journal.relocateCheckpoint(file.id, paths.partial.string(), found->string());
            journal.recordTransferEvent(file.id, transfer_event::kPartialCheckpointRelocated, firstDurable,
                                        std::string(kRelocatedReason));
            paths = Paths{*found, finalName};
        }
    }

    // 4. The partial file's folder.
    const std::filesystem::path folder = paths.partial.parent_path();
    if (searchFolder) {
        platform::createDirectoriesBelow(*searchFolder, folder);
    } else {
        std::error_code ec;
        // A folder that already exists is not an error here; only ec reports a failure.
        std::filesystem::create_directories(folder, ec);
        if (ec) throw FileSystemError(ec.value(), "mkdir", folder);
    }

    // 5. Checkpoints of another revision: set the old bytes aside, never delete them.
    if (auto stored = journal.checkpointIdentity(file.id, paths.partial.string());
        stored && !sameCheckpointIdentity(*stored, file)) {
        // The journal may hold a checkpoint whose file is gone. Then there is nothing to move and
        // only the record is reset.
        if (platform::itemExists(paths.partial)) {
            const std::filesystem::path wanted = withAddedExtension(paths.partial, quarantineExtension(stored->rev));
            const std::filesystem::path aside = freeName(wanted);
            try {
                platform::moveItemNoReplace(paths.partial, aside);
            } catch (const FileSystemError& error) {
                if (error.code() != EEXIST) throw;
                // Taken between the look and the move: a fresh UUID name.
                platform::moveItemNoReplace(paths.partial, withAddedExtension(wanted, uuidString()));
            }
            // The rename must be durable before the checkpoint is reset. Otherwise a crash could
            // bring the old file back under the partial's name with no checkpoint to cover it, and
            // step 9 would cut its bytes off.
            platform::synchronizeDirectory(folder);
        }
        journal.recordTransferEvent(file.id, transfer_event::kRevisionConflictQuarantined, 0,
                                    std::string(kQuarantinedReason));
        journal.resetCheckpoint(file.id, paths.partial.string());
    }

    // 6. Open (creating an empty file when there is none). A new file's entry is made
    // durable outside any disk turn, before a checkpoint can name it: the journal says
    // when (at once, or just before it writes the checkpoints it held back), and a sync
    // of the folder that started after the creation spares a sync of its own.
    const bool existed = platform::itemExists(paths.partial);
    handle = platform::PosixFile::openForUpdate(paths.partial, true);
    if (!existed) {
        const platform::FolderChange created = platform::noteFolderChange(folder);
        // The change is captured by value because the journal may run this callback after
        // startTransfer has returned.
        journal.partialCreated([created] { platform::makeFolderChangeDurable(created); });
    }
    const std::int64_t physical = handle.seekToEnd();

    // 7-8.
    const std::int64_t durable = journal.durableOffset(file.id, paths.partial.string());
    if (file.size < durable) throw TransferEngineError::invalidPartial();

    // 9. The file must hold exactly the durable bytes.
    if (physical < durable) {
        // With 40 MiB on disk and a checkpoint at 64 MiB, the record promises bytes that are
        // missing, so none are kept. The file is emptied before the checkpoint is reset: a crash
        // in between leaves it still shorter than its checkpoint, and the next start takes this
        // branch again.
        handle.truncate(0);
        handle.synchronize();
        journal.resetCheckpoint(file.id, paths.partial.string());
        journal.recordTransferEvent(file.id, transfer_event::kPartialCheckpointRestarted, physical,
                                    "physical bytes " + numbers::formatInt(physical) + " were below durable checkpoint " +
                                        numbers::formatInt(durable) + "; current file restarted from byte zero");
        resumeOffset = 0;
    } else if (physical > durable) {
        // With 70 MiB on disk and a checkpoint at 64 MiB, the last 6 MiB were never recorded as
        // durable and are downloaded again.
        handle.truncate(durable);
        handle.synchronize();
        journal.recordTransferEvent(file.id, transfer_event::kPartialTailTruncated, durable,
                                    std::string(kTruncatedReason));
        resumeOffset = durable;
    } else {
        resumeOffset = durable;
    }
    return paths;
}

// ---- The ranged chunk loop ------------------------------------------------------------------

std::int64_t RangeTransferEngine::runChunkLoop(const RemoteFileIdentity& file, platform::PosixFile& handle,
                                               const std::filesystem::path& partialURL, std::int64_t offset,
                                               const DestinationCheck& destinationCheck) {
    TransferJournal& journal = *parts_.journal;
    const std::string partialPath = partialURL.string();
    auto* progressing = dynamic_cast<ProgressReportingRangeTransport*>(parts_.transport);
    // The first ETag received in this call becomes the reference for the later ranges. A response
    // without one is accepted and leaves the reference unchanged.
    std::optional<std::string> expectedETag;

    for (;;) {
        parts_.cancel.check();
        // Asked before the range gets its journal row, so a pause here leaves no row marked as
        // downloading for it.
        if (pauseHolds()) throw TransferControlError::pausedSafely();

        const std::int64_t remaining = file.size - offset;
        destinationCheck(remaining);

        // A 150 MiB file with the default chunk size is fetched as 64, 64 and 22 MiB, under
        // indexes 0, 64 and 128. The limit is read for each range, so one set during the transfer
        // shrinks the next range to at most 1 MiB.
        std::int64_t length = std::min(remaining, parts_.networkChunkSize);
        if (parts_.bandwidthLimiter && parts_.bandwidthLimiter->megabitsPerSecond())
            length = std::min(length, kLimitedRangeBytes);
        const std::int64_t index = chunkIndex(offset);
        const std::int64_t end = offset + length;

        journal.recordChunk(file, partialPath, index, offset, length, TransferState::downloading, 0, std::nullopt);
        // Taken before the limiter's wait, so the recorded network speed includes pacing.
        const std::int64_t rangeStart = nowNanoseconds();

        bool durable = false;  // the range's bytes are synchronised (steps after the write)
        try {
            if (parts_.bandwidthLimiter) parts_.bandwidthLimiter->acquire(length, parts_.cancel);
            // Asked again because the limiter may have held this thread for a long time.
            if (pauseHolds()) throw TransferControlError::pausedSafely();

            RangePayload payload;
            if (progressing) {
                const std::int64_t durableBytes = offset;
                // Most locals are captured by reference, so the callback is valid only while this
                // range is being fetched.
                ProgressReportingRangeTransport::Progress progress = [&, durableBytes](std::int64_t received) {
                    const std::int64_t elapsed = std::max<std::int64_t>(nowNanoseconds() - rangeStart, 1);
                    try {
                        journal.recordNetworkProgress(file.id, durableBytes, received, bytesPerSecond(received, elapsed));
                    } catch (...) {
                        // Telemetry only.
                    }
                };
                payload = progressing->fetchRange(file, offset, length, progress, parts_.cancel);
            } else {
                payload = parts_.transport->fetchRange(file, offset, length, parts_.cancel);
            }

            // Identity, ETag and length are all checked before the first byte is written, so a
            // wrong response never reaches the partial file.
            requireRemoteIdentityMatch(file, payload.identity);
            if (payload.etag) {
                if (!expectedETag) {
                    expectedETag = payload.etag;
                } else if (*expectedETag != *payload.etag) {
                    throw TransferEngineError::rangeETagMismatch({*expectedETag, *payload.etag});
                }
            }
            // Shorter and longer responses both fail with this code. The checkpoint offset is
            // computed from the requested length, so the two must match exactly.
            if (static_cast<std::int64_t>(payload.data.size()) != length) throw UrlError(urlerror::dataLengthExceedsMaximum);

            // The fetch can take long, and the destination may have changed since the check at the
            // top of the loop.
            destinationCheck(remaining);

            // Stays outside the inner try: if it throws, no grant is held and releaseVolumeIO must
            // not run.
            acquireVolumeIO(VolumeIOOperation::writer, std::nullopt);
            std::int64_t writeNanoseconds;
            try {
                const std::int64_t writeStart = nowNanoseconds();
                handle.writeAll(offset, payload.data.data(), payload.data.size());
                // Synchronised while the volume turn is still held. The measured time covers the
                // write and this sync, but not the wait for the turn.
                handle.synchronize();
                writeNanoseconds = std::max<std::int64_t>(nowNanoseconds() - writeStart, 1);
            } catch (...) {
                releaseVolumeIO();
                throw;
            }
            releaseVolumeIO();
            // At most one range in memory: the buffer goes back to the source or is freed.
            if (auto* recycler = dynamic_cast<RangeBufferRecycler*>(parts_.transport)) {
                recycler->recycle(std::move(payload.data));
            }
            // Swapping with an empty temporary gives up the capacity as well, which clear() would
            // not do.
            Bytes().swap(payload.data);

            // If this check throws, durable is still false and the range just written is cut off
            // again.
            destinationCheck(remaining);

            // Set before the journal calls: if one of them fails, the synchronised bytes stay in
            // the file.
            durable = true;
            journal.recordCheckpoint(file, partialPath, index, end, length, transfer_event::kChunkCompleted,
                                     std::nullopt);
            const std::int64_t elapsed = std::max<std::int64_t>(nowNanoseconds() - rangeStart, 1);
            // Two rates from one range: 64 MiB taking 2 s overall, 0.5 s of it on disk, give
            // 33,554,432 and 134,217,728 bytes per second.
            journal.recordSpeedSample(file.id, bytesPerSecond(length, elapsed));
            journal.recordDurableWriteRate(file.id, bytesPerSecond(length, writeNanoseconds));
        } catch (const TransferControlError&) {
            // The pause test inside this try comes before the fetch, so there are no new bytes to
            // cut and no retry is recorded.
            throw;
        } catch (...) {
            // Kept first, so that the original error can be described and rethrown after the
            // clean-up.
            const std::exception_ptr error = std::current_exception();
            // For a range from 64 to 128 MiB, a failure before durable is set cuts back to 64 MiB,
            // and a later one keeps 128 MiB. A cancellation during the range takes this path too.
            const std::int64_t cutAt = durable ? end : offset;
            handle.truncate(cutAt);
            handle.synchronize();
            journal.recordChunk(file, partialPath, index, cutAt, length, TransferState::retry_backoff, 1,
                                describeTransferFailure(error));
            std::rethrow_exception(error);
        }

        // The range is checkpointed by now, so stopping here loses nothing. It comes before the
        // end test, so a pause can also take effect after the last range.
        if (parts_.control) parts_.control->stopIfPauseRequested();
        if (end >= file.size) return end;
        offset = end;
    }
}

// ---- Finishing ------------------------------------------------------------------------------

std::filesystem::path RangeTransferEngine::finish(const RemoteFileIdentity& file, platform::PosixFile& handle,
                                                  const Paths& paths, std::int64_t finalOffset, bool deferVerification,
                                                  const DestinationCheck& destinationCheck) {
    TransferJournal& journal = *parts_.journal;

    if (pauseHolds()) throw TransferControlError::pausedSafely();
    // The index is one past the final offset's own, so it cannot collide with a range's row: a
    // file ending at 150 MiB gets 151, while its ranges started below that.
    journal.recordChunk(file, paths.partial.string(), chunkIndex(finalOffset) + 1, finalOffset, 0,
                        TransferState::verifying, 0, std::nullopt);
    // The ranged loop and the stream synchronise every range before its checkpoint, the
    // last one included: a file synchronised since its last write is not synchronised again.
    if (!handle.isSynchronized()) handle.synchronize();
    // The remaining steps reach the file by its path, not through this handle.
    handle.close();

    if (itemSize(paths.partial) != file.size) throw TransferEngineError::invalidPartial();
    if (deferVerification) {
        // Here the content has not been hashed or probed and the file keeps its partial name; only
        // its size was compared.
        journal.recordTransferEvent(file.id, transfer_event::kDownloadStagedForVerification, file.size,
                                    std::string(kStagedReason));
        return paths.partial;
    }

    // Immediate verification: size, hash, probe, destination, conflict, move, events.
    if (itemSize(paths.partial) != file.size) throw TransferEngineError::invalidPartial();
    // The scheduler is handed to the hashing call, so no volume turn is held around it.
    const std::string hash = scheduledContentHash(paths.partial, parts_.diskScheduler, parts_.volumeUUID, parts_.cancel);
    if (hash != file.contentHash) throw TransferEngineError::hashMismatch();

    std::optional<std::string> probeFailure;
    try {
        std::optional<VolumeIOGrant> grant;
        // The grant lives only inside this try block, so it ends before the handlers run and
        // before the move.
        if (hasVolumeTurns()) grant.emplace(*parts_.diskScheduler, *parts_.volumeUUID, VolumeIOOperation::verifier);
        parts_.playabilityProbe(paths.partial);
    } catch (const TransferEngineError& error) {
        // A file that does not play is still moved into place, because its hash already matched
        // the remote content. The detail is kept for an event below, and errors of another kind
        // end the transfer.
        if (error.kind() != TransferEngineError::Kind::ffprobeFailed) throw;
        probeFailure = error.detail();
    }

    // No bytes are left to write; this asks only whether the destination still accepts the file.
    destinationCheck(0);

    // An early look that reports the conflict plainly. The move below is what keeps an existing
    // file from being replaced.
    if (platform::itemExists(paths.final)) throw TransferEngineError::existingFinalConflict(paths.final.string());
    try {
        platform::moveItemNoReplace(paths.partial, paths.final);
    } catch (const FileSystemError& error) {
        // Another item appeared at the final path after the look: it is not replaced.
        if (error.code() == EEXIST) throw TransferEngineError::existingFinalConflict(paths.final.string());
        throw;
    }
    // The new name is made durable before the events are recorded. When the partial lay in another
    // folder, that folder changed as well and needs its own sync.
    platform::synchronizeDirectory(paths.final.parent_path());
    if (paths.partial.parent_path() != paths.final.parent_path())
        platform::synchronizeDirectory(paths.partial.parent_path());

    journal.recordTransferEvent(file.id, transfer_event::kDiskHashVerified, file.size,
                                std::string(transfer_event::kDiskHashVerifiedReason));
    if (probeFailure) {
        // Recorded in addition to the hash event, never instead of it.
        journal.recordTransferEvent(file.id, transfer_event::kSourceUnplayable, file.size,
                                    std::string(transfer_event::kSourceUnplayablePrefix) + *probeFailure);
    }
    return paths.final;
}

}  // namespace vandrel
