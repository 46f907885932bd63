// The self-test's doubles of a cloud source, a transfer journal and a destination disk.
#include "acceptance/SelfTestFixtures.h"

#include <algorithm>
#include <system_error>

#include "model/TransferState.h"
#include "support/UrlError.h"

namespace vandrel {

// Stands in for the cloud, the journal and the disk while the real engine runs, and makes one of
// them fail at a chosen moment. The transport cuts ranges out of a constant buffer, the journal
// keeps offsets and identities by file id plus a log of events, and the gate counts checks.
// Counters and maps change under each object's mutex, which is also released when a configured
// failure throws. The destination checks are small closures, one of them forwarding to a gate.
FixtureTransport::FixtureTransport(Bytes bytes, RemoteFileIdentity identity, std::optional<std::int64_t> failOnCall)
    : bytes_(std::move(bytes)), identity_(std::move(identity)), failOnCall_(failOnCall) {}

RangePayload FixtureTransport::fetchRange(const RemoteFileIdentity&, std::int64_t offset, std::int64_t length,
                                          const CancelToken&) {
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        // The count is raised before the comparison: with failOnCall 2 the second fetch throws,
        // and the third finds calls_ at 3 and is served.
        if (failOnCall_ && *failOnCall_ == calls_) throw UrlError(urlerror::networkConnectionLost);
    }
    const auto size = static_cast<std::int64_t>(bytes_.size());
    // With 10 bytes held, offset 8 and length 5 give begin 8 and end 10, so two bytes. Offset 20
    // gives 10 and 10, an empty payload; a negative length is empty too, and a negative offset
    // starts at 0.
    const std::int64_t begin = std::clamp<std::int64_t>(offset, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(begin + std::max<std::int64_t>(length, 0), begin, size);
    return RangePayload{Bytes(bytes_.begin() + begin, bytes_.begin() + end), std::string(kETag), identity_};
}

std::int64_t FixtureTransport::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::int64_t FixtureJournal::durableOffset(const std::string& fileID, const std::string&) {
    std::lock_guard lock(mutex_);
    const auto found = offsets_.find(fileID);
    // An unknown file reads as 0, the same as a checkpoint at the very start.
    return found == offsets_.end() ? 0 : found->second;
}

std::optional<RemoteFileIdentity> FixtureJournal::checkpointIdentity(const std::string& fileID, const std::string&) {
    std::lock_guard lock(mutex_);
    const auto found = identities_.find(fileID);
    if (found == identities_.end()) return std::nullopt;
    return found->second;
}

void FixtureJournal::resetCheckpoint(const std::string& fileID, const std::string&) {
    std::lock_guard lock(mutex_);
    // Offset and identity go together, so no offset survives without its identity; the event log
    // is kept.
    offsets_.erase(fileID);
    identities_.erase(fileID);
}

void FixtureJournal::recordChunk(const RemoteFileIdentity& file, const std::string&, std::int64_t chunkIndex,
                                 std::int64_t offset, std::int64_t, TransferState state, std::int64_t,
                                 const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    // Replaces an identity stored earlier under the same id, whatever the state of the chunk.
    identities_.insert_or_assign(file.id, file);
    if (state == TransferState::queued) {
        if (failNextDurableCheckpoint_) {
            // Cleared before the throw, so the next queued chunk gets through.
            failNextDurableCheckpoint_ = false;
            throw UrlError(urlerror::cannotWriteToFile);
        }
        offsets_[file.id] = offset;
    }
    events_.push_back(std::to_string(chunkIndex) + ":" + std::to_string(offset) + ":" +
                      std::string(rawValue(state)));
}

void FixtureJournal::recordTransferEvent(const std::string&, const std::string& event, std::int64_t bytes,
                                         const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    // Offsets and identities stay untouched; this is a log entry, not a checkpoint.
    events_.push_back(event + ":" + std::to_string(bytes));
}

void FixtureJournal::setFailNextDurableCheckpoint(bool fail) {
    std::lock_guard lock(mutex_);
    failNextDurableCheckpoint_ = fail;
}

bool FixtureJournal::failNextDurableCheckpoint() const {
    std::lock_guard lock(mutex_);
    return failNextDurableCheckpoint_;
}

std::vector<std::string> FixtureJournal::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FixtureDestinationGate::check() {
    std::lock_guard lock(mutex_);
    ++checks_;
    if (failOnCheck_ && *failOnCheck_ == checks_) throw TransferEngineError::diskUnavailable();
}

std::int64_t FixtureDestinationGate::checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

DestinationCheck passingDestinationCheck() {
    return [](std::int64_t) {};
}

DestinationCheck gatedDestinationCheck(FixtureDestinationGate& gate) {
    // The number passed in is ignored: failure depends on how often the gate was asked.
    return [&gate](std::int64_t) { gate.check(); };
}

void fillFixtureBytes(Bytes& bytes) { std::fill(bytes.begin(), bytes.end(), std::uint8_t{0x52}); }

void removeTemporaryItem(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    // The error_code overload is needed because a filesystem_error escaping a noexcept function
    // would end the process. A path that does not exist is no error.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace vandrel
