// The self-test's transfer engine phase: the real transfer engine against the doubles — resume,
// revision conflict, crash between write and checkpoint, destination gone, partial of an
// older revision — and the bandwidth limiter's acceptance of a limit.
#include <fstream>
#include <memory>
#include <system_error>

#include "acceptance/SelfTestFixtures.h"
#include "acceptance/SelfTestScenario.h"
#include "transfer/ContentHasher.h"
#include "transfer/GlobalBandwidthLimiter.h"
#include "transfer/PartialFiles.h"

namespace vandrel::selftest {

namespace {

// Passed to the engine as its chunk size, and also the partial length the checks below expect
// after one written range.
constexpr std::int64_t kRange = 1'048'576;
// Three full ranges and a 17-byte tail, 3,145,745 bytes in all, so a whole download takes four
// ranges and ends on a short one.
constexpr std::int64_t kFixtureSize = 3 * kRange + 17;

// Writes the first `count` bytes and replaces any earlier file; `count` must not exceed
// `bytes.size()`, which is not checked here.
void writeBytes(const std::filesystem::path& file, const Bytes& bytes, std::int64_t count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
    // Closing flushes the buffer, so the stream is tested only afterwards; a write that fails at
    // the flush would otherwise go unnoticed.
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), file.string());
}

// One attempt: a new transport and engine, the scenario's expected identity.
void attempt(const Scenario& scenario, const RemoteFileIdentity& served, std::optional<std::int64_t> failOnCall,
             FixtureJournal& journal, std::string_view name, const DestinationCheck& check) {
    // The transport answers as `served`, while the engine below is asked for the scenario's own
    // identity. Passing a different `served` is how a caller stages a revision change. Only the
    // journal and the files on disk outlive this call, so a second attempt can resume from nothing
    // else.
    FixtureTransport transport(scenario.transferFixtureBytes, served, failOnCall);
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kRange;
    parts.transport = &transport;
    parts.journal = &journal;
    parts.networkPrefetchWorkers = 1;
    parts.cancel = scenario.cancel;
    RangeTransferEngine engine(std::move(parts));
    const std::filesystem::path final = scenario.file(name);
    engine.transfer(scenario.transferFixtureIdentity, partialFileURL(final), final, std::nullopt, false, check);
}

// Whether the attempt threw (any error).
bool attemptFails(const Scenario& scenario, const RemoteFileIdentity& served, std::optional<std::int64_t> failOnCall,
                  FixtureJournal& journal, std::string_view name, const DestinationCheck& check) {
    try {
        attempt(scenario, served, failOnCall, journal, name, check);
    } catch (...) {
        // A cancelled run lands in this handler too; checking the token first keeps a cancellation
        // from counting as the failure the scenario expects.
        scenario.cancel.check();
        return true;
    }
    return false;
}

// Looks at the entry itself without following links, so a dangling symlink counts as present. A
// status that cannot be read counts as absent.
bool itemExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The size from the file system's attributes; nullopt when they cannot be read.
std::optional<std::int64_t> fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// Looks at the folder's direct entries only, and throws when the folder cannot be opened.
bool hasEntryStartingWith(const std::filesystem::path& folder, std::string_view prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) return true;
    }
    return false;
}

// Fills in the scenario's fixture bytes, hash and identity before the first attempt, since every
// attempt reads them from the scenario.
void runResumeConflictCrash(Scenario& scenario) {
    scenario.transferFixtureBytes = Bytes(kFixtureSize);
    fillFixtureBytes(scenario.transferFixtureBytes);
    writeBytes(scenario.file("source.bin"), scenario.transferFixtureBytes, kFixtureSize);
    scenario.transferFixtureHash = contentHash(scenario.file("source.bin"));
    scenario.transferFixtureIdentity = {"id:fixture", "r1", kFixtureSize, scenario.transferFixtureHash,
                                        "/fixture/audio.wav", "fixture-team"};
    const RemoteFileIdentity& identity = scenario.transferFixtureIdentity;

    FixtureJournal resume;
    // The second fetch is made to fail, so one range is on disk when the attempt ends.
    scenario.require("interrupted download fails", [&] {
        return attemptFails(scenario, identity, 2, resume, "audio.wav", passingDestinationCheck());
    });
    scenario.require("no final after the interruption", [&] {
        return !itemExists(scenario.file("audio.wav"));
    });
    scenario.require("partial holds the first range", [&] {
        return fileSize(scenario.file("audio.wav.partial")) == kRange;
    });
    // Uses the same journal and file name as the interrupted attempt, which is what makes this a
    // resume. An error here is not caught and ends the phase.
    attempt(scenario, identity, std::nullopt, resume, "audio.wav", passingDestinationCheck());
    scenario.require("resumed download finalised", [&] {
        return itemExists(scenario.file("audio.wav")) && !itemExists(scenario.file("audio.wav.partial"));
    });
    scenario.require("resumed file hash", [&] {
        return contentHash(scenario.file("audio.wav")) == scenario.transferFixtureHash;
    });

    // Only the served revision differs: the engine asks for r1 and the transport answers as r2.
    // The fresh file name keeps the finished audio.wav out of this case.
    RemoteFileIdentity changed = identity;
    changed.rev = "r2";
    scenario.require("changed revision refused", [&] {
        return attemptFails(scenario, changed, std::nullopt, resume, "conflict.wav", passingDestinationCheck());
    });
    scenario.require("no final for a changed revision", [&] {
        return !itemExists(scenario.file("conflict.wav"));
    });

    FixtureJournal crash;
    crash.setFailNextDurableCheckpoint(true);
    scenario.require("failed checkpoint fails the attempt", [&] {
        return attemptFails(scenario, identity, std::nullopt, crash, "crash.wav", passingDestinationCheck());
    });
    // The range reached the partial before its checkpoint failed, so exactly 1,048,576 bytes are
    // expected to remain.
    scenario.require("partial kept at the last checkpoint", [&] {
        return fileSize(scenario.file("crash.wav.partial")) == kRange;
    });
    scenario.require("no final after the failed checkpoint", [&] {
        return !itemExists(scenario.file("crash.wav"));
    });
    // The failure switch is not reset here, so this retry relies on it affecting a single
    // checkpoint.
    attempt(scenario, identity, std::nullopt, crash, "crash.wav", passingDestinationCheck());
    scenario.require("retried file hash", [&] {
        return contentHash(scenario.file("crash.wav")) == scenario.transferFixtureHash;
    });
}

void runMountRevisionPacing(Scenario& scenario) {
    const RemoteFileIdentity& identity = scenario.transferFixtureIdentity;

    FixtureJournal mount;
    FixtureDestinationGate gate(4);
    scenario.require("destination gone fails the attempt", [&] {
        return attemptFails(scenario, identity, std::nullopt, mount, "mount.wav", gatedDestinationCheck(gate));
    });
    scenario.require("no final while the destination is gone", [&] {
        return !itemExists(scenario.file("mount.wav"));
    });
    // The partial must exist and be empty: a missing one gives nullopt, which does not equal 0 and
    // fails the check.
    scenario.require("nothing written while the destination is gone", [&] {
        return fileSize(scenario.file("mount.wav.partial")) == 0;
    });

    FixtureJournal revision;
    RemoteFileIdentity old = identity;
    old.rev = "old-r0";
    // These bytes are a true prefix of the fixture, so the final hash would match even if the
    // stale partial were reused. Only the check for the set-aside file tells the two apart.
    writeBytes(scenario.file("revision.wav.partial"), scenario.transferFixtureBytes, kRange);
    // The journal entry must name the same partial path and carry the old revision, so that file
    // and record agree on one range of old-r0.
    revision.recordChunk(old, scenario.file("revision.wav.partial").string(), 0, kRange, kRange,
                         TransferState::queued, 0, std::nullopt);
    attempt(scenario, identity, std::nullopt, revision, "revision.wav", passingDestinationCheck());
    scenario.require("old revision partial set aside", [&] {
        return hasEntryStartingWith(scenario.workspace, "revision.wav.partial.conflict-old-r0");
    });
    scenario.require("file of the new revision hash", [&] {
        return contentHash(scenario.file("revision.wav")) == scenario.transferFixtureHash;
    });

    // Checks only that a limit is reported, not its value; the limiter is not attached to any
    // transfer.
    const GlobalBandwidthLimiter limiter(25.0);
    scenario.require("bandwidth limit set", [&] { return limiter.megabitsPerSecond().has_value(); });
}

}  // namespace

void runTransferEnginePhase(Scenario& scenario) {
    // Must come first: the second group reuses the fixture bytes, hash and identity that this one
    // stores in the scenario.
    runResumeConflictCrash(scenario);
    runMountRevisionPacing(scenario);
}

}  // namespace vandrel::selftest
