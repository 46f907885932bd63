// Phase G of the self-test: the real transfer engine against the doubles — resume,
// revision conflict, crash between write and checkpoint, destination gone, partial of an
// older revision — and the bandwidth limiter's acceptance of a limit.
#include <fstream>
#include <memory>
#include <system_error>

#include "acceptance/SelfTestFixtures.h"
#include "acceptance/SelfTestScenario.h"
#include "transfer/ContentHasher.h"
#include "transfer/GlobalBandwidthLimiter.h"

namespace vandrel::selftest {

namespace {

constexpr std::int64_t kRange = 1'048'576;
constexpr std::int64_t kFixtureSize = 3 * kRange + 17;

void writeBytes(const std::filesystem::path& file, const Bytes& bytes, std::int64_t count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), file.string());
}

// One attempt: a new transport and engine, the scenario's expected identity.
void attempt(const Scenario& scenario, const RemoteFileIdentity& served, std::optional<std::int64_t> failOnCall,
             FixtureJournal& journal, std::string_view name, const DestinationCheck& check) {
    FixtureTransport transport(scenario.transferFixtureBytes, served, failOnCall);
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kRange;
    parts.transport = &transport;
    parts.journal = &journal;
    parts.networkPrefetchWorkers = 1;
    parts.cancel = scenario.cancel;
    RangeTransferEngine engine(std::move(parts));
    const std::filesystem::path final = scenario.file(name);
    engine.transfer(scenario.transferFixtureIdentity, final.string() + ".partial", final, std::nullopt, false, check);
}

// Whether the attempt threw (any error).
bool attemptFails(const Scenario& scenario, const RemoteFileIdentity& served, std::optional<std::int64_t> failOnCall,
                  FixtureJournal& journal, std::string_view name, const DestinationCheck& check) {
    try {
        attempt(scenario, served, failOnCall, journal, name, check);
    } catch (...) {
        scenario.cancel.check();
        return true;
    }
    return false;
}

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

bool hasEntryStartingWith(const std::filesystem::path& folder, std::string_view prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) return true;
    }
    return false;
}

void runResumeConflictCrash(Scenario& scenario) {
    scenario.transferFixtureBytes = Bytes(kFixtureSize);
    fillFixtureBytes(scenario.transferFixtureBytes);
    writeBytes(scenario.file("source.bin"), scenario.transferFixtureBytes, kFixtureSize);
    scenario.transferFixtureHash = contentHash(scenario.file("source.bin"));
    scenario.transferFixtureIdentity = {"id:fixture", "r1", kFixtureSize, scenario.transferFixtureHash,
                                        "/fixture/audio.wav", "fixture-team"};
    const RemoteFileIdentity& identity = scenario.transferFixtureIdentity;

    FixtureJournal resume;
    scenario.require(attemptFails(scenario, identity, 2, resume, "audio.wav", passingDestinationCheck()), "interrupted download fails");
    scenario.require(!itemExists(scenario.file("audio.wav")), "no final after the interruption");
    scenario.require(fileSize(scenario.file("audio.wav.partial")) == kRange, "partial holds the first range");
    attempt(scenario, identity, std::nullopt, resume, "audio.wav", passingDestinationCheck());
    scenario.require(itemExists(scenario.file("audio.wav")) && !itemExists(scenario.file("audio.wav.partial")), "resumed download finalised");
    scenario.require(contentHash(scenario.file("audio.wav")) == scenario.transferFixtureHash, "resumed file hash");

    RemoteFileIdentity changed = identity;
    changed.rev = "r2";
    scenario.require(attemptFails(scenario, changed, std::nullopt, resume, "conflict.wav", passingDestinationCheck()),
                     "changed revision refused");
    scenario.require(!itemExists(scenario.file("conflict.wav")), "no final for a changed revision");

    FixtureJournal crash;
    crash.setFailNextDurableCheckpoint(true);
    scenario.require(attemptFails(scenario, identity, std::nullopt, crash, "crash.wav", passingDestinationCheck()),
                     "failed checkpoint fails the attempt");
    scenario.require(fileSize(scenario.file("crash.wav.partial")) == kRange, "partial kept at the last checkpoint");
    scenario.require(!itemExists(scenario.file("crash.wav")), "no final after the failed checkpoint");
    attempt(scenario, identity, std::nullopt, crash, "crash.wav", passingDestinationCheck());
    scenario.require(contentHash(scenario.file("crash.wav")) == scenario.transferFixtureHash, "retried file hash");
}

void runMountRevisionPacing(Scenario& scenario) {
    const RemoteFileIdentity& identity = scenario.transferFixtureIdentity;

    FixtureJournal mount;
    FixtureDestinationGate gate(4);
    scenario.require(attemptFails(scenario, identity, std::nullopt, mount, "mount.wav", gatedDestinationCheck(gate)),
                     "destination gone fails the attempt");
    scenario.require(!itemExists(scenario.file("mount.wav")), "no final while the destination is gone");
    scenario.require(fileSize(scenario.file("mount.wav.partial")) == 0, "nothing written while the destination is gone");

    FixtureJournal revision;
    RemoteFileIdentity old = identity;
    old.rev = "old-r0";
    writeBytes(scenario.file("revision.wav.partial"), scenario.transferFixtureBytes, kRange);
    revision.recordChunk(old, scenario.file("revision.wav.partial").string(), 0, kRange, kRange,
                         TransferState::queued, 0, std::nullopt);
    attempt(scenario, identity, std::nullopt, revision, "revision.wav", passingDestinationCheck());
    scenario.require(hasEntryStartingWith(scenario.workspace, "revision.wav.partial.conflict-old-r0"), "old revision partial set aside");
    scenario.require(contentHash(scenario.file("revision.wav")) == scenario.transferFixtureHash, "file of the new revision hash");

    const GlobalBandwidthLimiter limiter(25.0);
    scenario.require(limiter.megabitsPerSecond().has_value(), "bandwidth limit set");
}

}  // namespace

void runTransferEnginePhase(Scenario& scenario) {
    runResumeConflictCrash(scenario);
    runMountRevisionPacing(scenario);
}

}  // namespace vandrel::selftest
