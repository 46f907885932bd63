/*
 * Downloads one cloud file in two attempts over the same engine, transport, journal and partial
 * path, so that the second has to continue from where a forced network failure stopped the first.
 * Every name is made fit for the disk and checked before a folder is created. The transport's
 * request count carries over between the attempts, which keeps the failure from happening again,
 * and the journal's offset shows that data had been recorded before it. The size, content hash and
 * volume in the report are read from the finished file after the engine has returned.
 */
#include "acceptance/DownloadAcceptance.h"

#include <unistd.h>

#include <cerrno>

#include "acceptance/AcceptanceEnvelope.h"
#include "acceptance/DualVolumeRecords.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/AppInfo.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Codec.h"
#include "support/Unicode.h"
#include "support/UrlError.h"
#include "transfer/CloudRangeTransport.h"
#include "transfer/ContentHasher.h"
#include "transfer/PartialFiles.h"
#include "transfer/RangeTransferEngine.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAcceptanceFolder = ".vandrel-acceptance";
// The fixture has to be larger than one range, or no second request is made and nothing fails. A
// file of 10,000,000 bytes takes three ranges, starting at 0, 4194304 and 8388608, and the request
// for the second is the one cut off.
constexpr std::int64_t kAcceptanceRangeBytes = 4'194'304;
constexpr const char* kDevelopmentVersion = "development";

// The last component of a cloud path ("" for a path ending in "/").
std::string lastComponent(const std::string& cloudPath) {
    const std::size_t slash = cloudPath.rfind('/');
    return slash == std::string::npos ? cloudPath : cloudPath.substr(slash + 1);
}

// The longest name the file system of `folder` takes (255 when it does not say).
std::size_t longestName(const fs::path& folder) {
    // pathconf returns -1 both on failure and when there is no fixed limit, and both cases fall
    // back to 255.
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

// Refuses a name that cannot stand as one entry in `parent`: "", ".", "..", or longer
// than the file system takes once `suffix` is added.
void requireEntryName(const std::string& name, std::string_view suffix, const fs::path& parent,
                      std::size_t longest) {
    int error = 0;
    if (name.empty() || name == "." || name == "..") {
        // sanitizedFixtureName leaves dots alone, so these names can arrive here. As a path
        // component "." would mean the parent itself and ".." the folder above it, which would
        // take the run out of its own folder.
        error = EINVAL;
    } else if (name.size() + suffix.size() > longest) {
        // Both sides count bytes, not characters. With a limit of 255 and the 8 bytes of
        // ".partial", a name may have 247 bytes: 124 Cyrillic letters make 248 in UTF-8 and are
        // refused.
        error = ENAMETOOLONG;
    }
    if (error != 0) throw FileSystemError(error, "fixture name \"" + name + "\" in", parent);
}

// verifyVolume, with a folder that can no longer be reached (its disk unplugged: the mount
// folder left empty) counted as the missing volume it is.
void verifyAcceptanceVolume(DestinationCoordinator& coordinator, const fs::path& folder,
                            const DestinationIdentity& destination, std::int64_t bytes) {
    try {
        coordinator.verifyVolume(folder, destination, bytes);
    } catch (const FileSystemError& error) {
        if (error.code() == ENOENT || error.code() == ENOTDIR) throw TransferEngineError::diskUnavailable();
        // Other codes, such as a refused permission, keep their own error and are not reported as
        // a missing disk.
        throw;
    }
}

// A file an earlier run left at `finalFile`, moved to a free name beside it.
void setEarlierFinalAside(const fs::path& finalFile) {
    if (!platform::itemExists(finalFile)) return;
    // The free name is chosen before the move, so something could take it in between; the move
    // then fails instead of overwriting it.
    platform::moveItemNoReplace(finalFile, freeName(withAddedExtension(finalFile, "earlier")));
    // A rename changes the folder's entries, so the folder is what has to reach the disk for the
    // move to survive a crash.
    platform::synchronizeDirectory(finalFile.parent_path());
}

}  // namespace

std::string acceptanceAppVersion() {
    const std::string& version = platform::AppInfo::current().version;
    return version.empty() ? kDevelopmentVersion : version;
}

// ---------------------------------------------------------------------------------
// AcceptanceError

AcceptanceError::AcceptanceError(Kind kind)
    : kind_(kind),
      text_("Не удалось завершить операцию. (" + std::string(kDomain) + ", ошибка " +
            std::to_string(static_cast<int>(kind)) + ".)") {}

// ---------------------------------------------------------------------------------
// AcceptanceJournal

std::int64_t AcceptanceJournal::durableOffset(const std::string&, const std::string&) {
    // The arguments can be ignored because one instance serves one fixture. Shared between two, it
    // would hand the offset of one file to the other.
    std::lock_guard lock(mutex_);
    return offset_;
}

std::optional<RemoteFileIdentity> AcceptanceJournal::checkpointIdentity(const std::string&, const std::string&) {
    std::lock_guard lock(mutex_);
    return identity_;
}

void AcceptanceJournal::resetCheckpoint(const std::string&, const std::string&) {
    std::lock_guard lock(mutex_);
    offset_ = 0;
    identity_.reset();
}

void AcceptanceJournal::recordChunk(const RemoteFileIdentity& file, const std::string&, std::int64_t chunkIndex,
                                    std::int64_t offset, std::int64_t, TransferState state, std::int64_t,
                                    const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    identity_ = file;
    // Other states update the identity and the log but leave the offset alone, so a chunk that is
    // merely under way never moves the point a resume starts from.
    if (state == TransferState::queued) offset_ = offset;
    events_.push_back(std::to_string(chunkIndex) + ":" + std::to_string(offset) + ":" + std::string(rawValue(state)));
}

void AcceptanceJournal::recordTransferEvent(const std::string&, const std::string& event, std::int64_t bytes,
                                            const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    events_.push_back(event + ":" + std::to_string(bytes));
}

std::vector<std::string> AcceptanceJournal::events() const {
    // Returns a copy made under the lock, so the caller can read it while chunks are still being
    // recorded.
    std::lock_guard lock(mutex_);
    return events_;
}

// ---------------------------------------------------------------------------------
// OneShotInterruptingTransport

RangePayload OneShotInterruptingTransport::fetchRange(const RemoteFileIdentity& file, std::int64_t offset,
                                                      std::int64_t length, const CancelToken& cancel) {
    // The atomic increment gives each request its own number, even with several threads, so
    // exactly one of them sees 2. The request that repeats the failed range has a higher number
    // and goes through.
    const int call = ++calls_;
    bool expected = false;
    // The flag is set before the throw, so the run can tell this failure from a real lost
    // connection that carries the same code.
    if (call == 2 && interrupted_.compare_exchange_strong(expected, true)) {
        throw UrlError(urlerror::networkConnectionLost);
    }
    return upstream_.fetchRange(file, offset, length, cancel);
}

// ---------------------------------------------------------------------------------
// The run

std::string sanitizedFixtureName(std::string_view name) {
    static constexpr std::u32string_view kRefused = U"<>:\"/\\|?*";
    // Working on code points makes each refused character one "_", however many bytes it had.
    // Replacing the slash also keeps a name to a single path component: "../x" becomes ".._x".
    std::u32string characters = unicode::toUtf32(name);
    for (char32_t& c : characters) {
        if (kRefused.find(c) != std::u32string_view::npos || unicode::isControlOrFormat(c)) c = U'_';
    }
    return unicode::fromUtf32(characters);
}

const std::vector<std::string>& acceptanceReportNotes() {
    static const std::vector<std::string> notes{
        "Cloud source was read-only.",
        "Verified fixture is retained under .vandrel-acceptance for manager review.",
        "Physical detach/reattach remains a separate manual checklist step.",
    };
    return notes;
}

AcceptanceReport runDownloadAcceptance(const PendingTransfer& transfer, const std::string& accessToken,
                                       DestinationCoordinator& coordinator, TransferJournal* journal,
                                       const std::optional<std::string>& runName, const DownloadAcceptanceParts& parts) {
    const RemoteFileIdentity& file = transfer.file;
    const DestinationIdentity& destination = transfer.destination;
    // Held until the function returns, because the folder path and the destination checks of both
    // attempts depend on it.
    const DestinationAccess access = coordinator.resolveDestination(destination);
    const fs::path& folder = access.folder();

    auto client = std::make_shared<DropboxClient>([accessToken] { return accessToken; }, nullptr, parts.client);
    CloudRangeTransport cloud(client);
    OneShotInterruptingTransport transport(cloud);
    AcceptanceJournal ownJournal;
    // The engine writes to the same journal from which the resume offset is read below, whether it
    // is the caller's or the local one.
    TransferJournal& runJournal = journal ? *journal : ownJournal;

    const fs::path acceptanceFolder = folder / kAcceptanceFolder;
    // Asked of the destination folder because the run folder does not exist yet.
    const std::size_t longest = longestName(folder);
    const std::string runFolderName = runName ? sanitizedFixtureName(*runName) : uuidString();
    requireEntryName(runFolderName, "", acceptanceFolder, longest);
    const fs::path runFolder = acceptanceFolder / runFolderName;
    const std::string fixtureName = sanitizedFixtureName(lastComponent(file.path));
    // The partial file has the longer of the two names, so its suffix is counted here; the run
    // folder above gets none.
    requireEntryName(fixtureName, kPartialFileSuffix, runFolder, longest);
    const fs::path finalFile = runFolder / fixtureName;
    const fs::path partialFile = partialFileURL(finalFile);
    platform::createDirectoriesBelow(folder, runFolder);
    // This has to come before the first attempt, since anything found at the final name after the
    // interruption ends the run with finalAppearedEarly.
    if (parts.setEarlierFinalAside) setEarlierFinalAside(finalFile);

    RangeTransferEngine::Parts engineParts;
    engineParts.networkChunkSize = kAcceptanceRangeBytes;
    engineParts.transport = &transport;
    engineParts.journal = &runJournal;
    // Ranges fetched side by side could let the second request fail before the first range is
    // durable, and the offset check below would then end the run.
    engineParts.networkPrefetchWorkers = 1;
    engineParts.cancel = parts.cancel;
    engineParts.playabilityProbe = [probe = parts.probe](const fs::path& path) { probePlayability(path, probe); };
    RangeTransferEngine engine(std::move(engineParts));
    const DestinationCheck check = [&](std::int64_t bytes) {
        verifyAcceptanceVolume(coordinator, folder, destination, bytes);
    };

    try {
        engine.transfer(file, partialFile, finalFile, runFolder, false, check);
        // Reached when the first attempt finishes undisturbed, as with a fixture that fits in one
        // range. The handler below catches only UrlError, so this error passes it by.
        throw AcceptanceError(AcceptanceError::Kind::interruptionDidNotOccur);
    } catch (const UrlError& error) {
        // Only the transport's own interruption lets the run go on; a real failure of the
        // first range is the run's failure.
        if (!transport.interrupted() || error.code() != urlerror::networkConnectionLost) throw;
    }
    if (platform::itemExists(finalFile)) throw AcceptanceError(AcceptanceError::Kind::finalAppearedEarly);
    // The key must be the file id and partial path the engine was given, or a journal that looks
    // them up finds no checkpoint.
    const std::int64_t resumeOffset = runJournal.durableOffset(file.id, partialFile.string());
    // From offset 0 the second attempt would be a fresh download and would prove nothing about
    // resuming. With the first 4 MiB range recorded the value is 4194304.
    if (resumeOffset <= 0) throw AcceptanceError(AcceptanceError::Kind::interruptionDidNotOccur);

    // The arguments are those of the first attempt, so the engine meets its own partial file and
    // checkpoint. The request count is already at 2 or more, so each request now reaches the
    // cloud.
    engine.transfer(file, partialFile, finalFile, runFolder, false, check);

    const std::optional<std::int64_t> size = platform::regularFileSize(finalFile);
    const std::string hash = contentHash(finalFile);
    const std::optional<std::string> volumeUUID = coordinator.volumes().resourceValues(finalFile).volumeUUID;

    const std::shared_ptr<Clock> clock = parts.clock ? parts.clock : Clock::system();
    AcceptanceReport report;
    report.generatedAt = formatIso8601(clock->now());
    report.appVersion = acceptanceAppVersion();
    report.fixtureIDHash = acceptanceSHA256Hex(file.id);
    report.fixtureBytes = file.size;
    // A constant is enough here and for noFinalBeforeVerification, because the checks above throw
    // before this point when either does not hold.
    report.rangeInterruptionForced = true;
    report.resumedFromOffset = resumeOffset;
    report.noFinalBeforeVerification = true;
    // An empty size compares unequal to any number, so a final file without a readable size counts
    // as not verified.
    report.sizeVerified = size == file.size;
    report.dropboxContentHashVerified = hash == file.contentHash;
    report.volumeUUIDMatched = volumeUUID == destination.volumeUUID;
    report.result = std::string(report.sizeVerified && report.dropboxContentHashVerified && report.volumeUUIDMatched
                                    ? AcceptanceReport::kPassed
                                    : AcceptanceReport::kFailed);
    report.notes = acceptanceReportNotes();
    return report;
}

}  // namespace vandrel
