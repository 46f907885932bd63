#pragma once
// The download acceptance: one cloud file (the fixture) downloaded with the production
// range transfer engine into a run folder of its own on the archive disk, with exactly one
// range request forced to fail, resumed from its durable checkpoint and verified by size,
// content hash and volume. The cloud is only read; the run folder stays for review.
//
// Disk layout below the destination folder D:
//   D/.vandrel-acceptance/<run>/<fixture>           the verified fixture
//   D/.vandrel-acceptance/<run>/<fixture>.partial   while incomplete
// <run> is sanitizedFixtureName(run name), or a new upper-case UUID without a name;
// <fixture> is sanitizedFixtureName of the cloud path's last component. A name that comes
// out "", "." or ".." or is too long for the disk (with ".partial") fails naming it
// (FileSystemError EINVAL / ENAMETOOLONG) before anything is written; it is never shortened.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/DropboxClient.h"
#include "model/AcceptanceRecords.h"
#include "model/TransferContracts.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "transfer/PlayabilityProbe.h"

namespace vandrel {

class DestinationCoordinator;

// The run's own failures. They carry no text of their own: what() is the generic
// "Не удалось завершить операцию. (Vandrel.AcceptanceError, ошибка N.)".
class AcceptanceError : public std::exception {
public:
    enum class Kind { noSmallFixture = 0, interruptionDidNotOccur = 1, finalAppearedEarly = 2 };
    static constexpr std::string_view kDomain = "Vandrel.AcceptanceError";

    explicit AcceptanceError(Kind kind);
    Kind kind() const noexcept { return kind_; }
    std::string_view domain() const noexcept { return kDomain; }
    int code() const noexcept { return static_cast<int>(kind_); }
    const char* what() const noexcept override { return text_.c_str(); }
    bool operator==(const AcceptanceError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::string text_;
};

// A TransferJournal in memory for one run: the last durable offset (chunks in state
// queued) and the identity of the last chunk; a log of chunk and transfer events that
// nothing reads. The file and partial path are not consulted. Thread-safe.
class AcceptanceJournal final : public TransferJournal {
public:
    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    // identity := the file; offset := `offset` for the state queued; logs
    // "<index>:<offset>:<state raw value>".
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    // Logs "<event>:<bytes>".
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;

    std::vector<std::string> events() const;

private:
    mutable std::mutex mutex_;
    std::int64_t offset_ = 0;
    std::optional<RemoteFileIdentity> identity_;
    std::vector<std::string> events_;
};

// A plain range source (no progress reporting, no streaming, so the engine reads it with
// ranged requests) over `upstream`: the second request it receives fails at once with
// UrlError networkConnectionLost without reaching upstream; every other request goes to
// upstream, its payload or error unchanged. Requests are counted whether served or not.
class OneShotInterruptingTransport final : public RangeTransport {
public:
    explicit OneShotInterruptingTransport(RangeTransport& upstream) : upstream_(upstream) {}

    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken& cancel) override;

    int calls() const noexcept { return calls_.load(); }
    bool interrupted() const noexcept { return interrupted_.load(); }

private:
    RangeTransport& upstream_;
    std::atomic<int> calls_{0};
    std::atomic<bool> interrupted_{false};
};

// Every character of <>:"/\|?* and every control or format character (Cc, Cf) becomes one
// "_"; all others stay.
std::string sanitizedFixtureName(std::string_view name);

// The program's version for acceptance reports, "development" when it has none.
std::string acceptanceAppVersion();

// How a run reaches the cloud and what it measures with. Defaults: the shared session and
// the configured endpoints, the system clock, ffprobe at its default path.
struct DownloadAcceptanceParts {
    DropboxClientOptions client;     // the run's client (its refresh is never used)
    CancelToken cancel;              // the caller's: checked before every range
    std::shared_ptr<Clock> clock;    // the report's time
    PlayabilityProbeSettings probe;  // for a video fixture
    // A named run folder is reused by a repeated run of the same fixture: when set, a file
    // an earlier run left at the final name is moved aside first (to "<fixture>.earlier",
    // or that name with a UUID extension when it is taken), never deleted.
    bool setEarlierFinalAside = false;
};

// The run (see above). In order: the destination resolved (its error ends the run before
// anything is written); the names checked; the run folder made below D without following
// links; an earlier final set aside when the parts ask for it; a first attempt with 4 MiB
// ranges through OneShotInterruptingTransport over a client whose every request carries `accessToken` (a 401 is final); it must end with the
// transport's own interruption (returning normally: interruptionDidNotOccur; any other
// error, a real network or length failure included, is passed on unchanged); nothing may
// stand at the final name (finalAppearedEarly); the journal's durable offset must be above
// 0 (interruptionDidNotOccur); the second attempt resumes and finishes (verified by the
// engine and moved to its final name); then size, content hash and volume UUID of the
// final file are measured and the report assembled ("passed" when all three match, else
// "failed", no error). Every destination check is verifyVolume on D (D no longer reachable:
// TransferEngineError diskUnavailable, as for a missing volume). `journal` absent: a
// new AcceptanceJournal. The destination's access ends on every way out; the run folder
// and what it holds stay.
AcceptanceReport runDownloadAcceptance(const PendingTransfer& transfer, const std::string& accessToken,
                                       DestinationCoordinator& coordinator, TransferJournal* journal = nullptr,
                                       const std::optional<std::string>& runName = std::nullopt,
                                       const DownloadAcceptanceParts& parts = {});

// The three notes of every report, in order.
const std::vector<std::string>& acceptanceReportNotes();

}  // namespace vandrel
