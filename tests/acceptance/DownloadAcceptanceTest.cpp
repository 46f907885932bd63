// The download acceptance against the loopback fake cloud onto a simulated archive disk:
// the forced interruption and resume, the names on the disk, and every way a run fails.
#include <gtest/gtest.h>

#include "AcceptanceTestSupport.h"
#include "cloud/DropboxErrors.h"
#include "platform/FileSystemError.h"
#include "support/Crypto.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using Fault = FakeCloudServer::Fault;

// Keeps the order of the server's log, so a test can compare a whole sequence of ranges at once.
std::vector<std::int64_t> firstBytes(const std::vector<FakeCloudServer::LoggedRequest>& requests) {
    std::vector<std::int64_t> out;
    for (const auto& request : requests) out.push_back(request.firstRequestedByte());
    return out;
}

TEST_F(DownloadAcceptanceTest, TenMiBAreInterruptedOnceResumedAndVerified) {
    // With ranges of 4 MiB the file takes three: 4, 4 and 2 MiB. The forced failure hits the
    // second, so one range is durable and the resume starts at 4,194,304.
    const PendingTransfer transfer = fixture("/Shoots/2026-05-01 Свадьба/clip.wav", 10 * kMiB);
    AcceptanceJournal journal;
    const AcceptanceReport report = run(transfer, &journal);

    AcceptanceReport expected;
    expected.generatedAt = "2027-01-15T08:00:00Z";
    // Taken from the report itself because it depends on the build; that it is not empty is
    // checked separately below.
    expected.appVersion = report.appVersion;
    expected.fixtureIDHash = sha256Hex(transfer.file.id);
    expected.fixtureBytes = 10 * kMiB;
    expected.rangeInterruptionForced = true;
    expected.resumedFromOffset = 4'194'304;
    expected.sizeVerified = expected.dropboxContentHashVerified = expected.volumeUUIDMatched = true;
    expected.noFinalBeforeVerification = true;
    expected.result = "passed";
    expected.notes = {"Cloud source was read-only.",
                      "Verified fixture is retained under .vandrel-acceptance for manager review.",
                      "Physical detach/reattach remains a separate manual checklist step."};
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(report.appVersion.empty());

    // The first range served, the second never sent, the rest from the checkpoint.
    EXPECT_EQ(firstBytes(cloud_.requestsFor("files/download")),
              (std::vector<std::int64_t>{0, 4 * kMiB, 8 * kMiB}));
    const std::vector<std::string> tree = acceptanceTree();
    // Exactly the run's folder and the final file: a leftover partial file would make three. It is
    // an ASSERT because the next lines index the list.
    ASSERT_EQ(tree.size(), 2u);
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(tree[0].size(), 36u);  // a new upper-case UUID
    EXPECT_EQ(tree[0].find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(tree[1], tree[0] + "/clip.wav");
    // The fixture's default seed 0 must generate the same bytes as this call without a seed.
    EXPECT_EQ(readFile(acceptanceFolder() / tree[1]), pseudoRandomBytes(10 * kMiB));
    // The empty path still finds the offset, because the journal keeps a single checkpoint and
    // ignores whom it is asked about.
    EXPECT_EQ(journal.durableOffset(transfer.file.id, ""), 10 * kMiB);
    // The run must have given back its access to the destination by the time it returns.
    EXPECT_EQ(DestinationAccess::liveCount(), 0);

    // Nothing that identifies the file, the disk or the account is in the report.
    const std::string text = json(report).dump();
    for (const std::string& secret : {transfer.file.id, std::string(kUUID), std::string("fake-access-token")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(DownloadAcceptanceTest, NamesOnTheDiskAreSanitisedNeverShortened) {
    // Run name, cloud path and resulting file. Each refused character becomes one underscore and
    // neighbours are not merged: in "a<b>|c.wav" the ">" and "|" give "a_b__c.wav". A slash in the
    // run name is replaced as well, so it cannot create a subfolder.
    const std::vector<std::tuple<std::optional<std::string>, std::string, std::string>> cases = {
        {"dual-photo-0a1b", "/Shoots/clip:01?.wav", "dual-photo-0a1b/clip_01_.wav"},
        {"photo/run", "/Shoots/a<b>|c.wav", "photo_run/a_b__c.wav"},
        {"a::b", "/Съёмка/Кадр «1».wav", "a__b/Кадр «1».wav"},
    };
    for (const auto& [runName, cloudPath, finalFile] : cases) {
        SCOPED_TRACE(cloudPath);
        // 5 MiB is more than one 4 MiB range, so there is a second request to interrupt; a smaller
        // file could not pass.
        EXPECT_EQ(run(fixture(cloudPath, 5 * kMiB), nullptr, runName).result, "passed");
        EXPECT_TRUE(fs::is_regular_file(acceptanceFolder() / finalFile));
        EXPECT_FALSE(fs::exists(acceptanceFolder() / (finalFile + ".partial")));
    }
    // The replacement works by character and not by byte: U+0085 takes two bytes in UTF-8 and
    // U+200B three, yet each gives one underscore. Cyrillic letters and «» stay. An empty name
    // stays empty here, and it is the run that refuses it.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"clip:01?.mov", "clip_01_.mov"},  {"a\\b/c*d\"e", "a_b_c_d_e"},       {"tab\there", "tab_here"},
        {"del\x7f", "del_"},               {"nel\u0085", "nel_"},              {"zero\u200bwidth", "zero_width"},
        {"Съёмка «Лето»", "Съёмка «Лето»"}, {"", ""},
    };
    for (const auto& [name, sanitized] : names) EXPECT_EQ(sanitizedFixtureName(name), sanitized) << name;
}

TEST_F(DownloadAcceptanceTest, ANameThatCannotStandOnTheDiskFailsNamingItBeforeAnythingIsWritten) {
    // With ".wav" the name has 254 bytes, within the usual limit of 255, but ".partial" brings it
    // to 262. The run name of 256 letters below is one byte too long by itself.
    const std::string longName(250, 'x');
    const std::vector<std::tuple<std::optional<std::string>, std::string, std::string>> cases = {
        {"", "/Shoots/a.wav", "fixture name \"\""},
        {".", "/Shoots/a.wav", "fixture name \".\""},
        {"..", "/Shoots/a.wav", "fixture name \"..\""},
        {std::string(256, 'r'), "/Shoots/a.wav", "fixture name \"" + std::string(256, 'r') + "\""},
        {std::nullopt, "/Shoots/..", "fixture name \"..\""},
        {"run", "/Shoots/" + longName + ".wav", "fixture name \"" + longName + ".wav\""},
    };
    int seed = 0;
    for (const auto& [runName, cloudPath, named] : cases) {
        SCOPED_TRACE(named.substr(0, 40));
        // The cloud file has a harmless numbered name, and only the transfer's path is swapped
        // afterwards, so the name under test reaches the run alone.
        const PendingTransfer transfer = fixture("/Shoots/" + std::to_string(seed++) + ".wav", 5 * kMiB);
        PendingTransfer renamed = transfer;
        renamed.file.path = cloudPath;
        const FileSystemError error = thrownBy<FileSystemError>([&] { run(renamed, nullptr, runName); });
        // rfind from position 0 tests for a prefix, which leaves the rest of the message open.
        EXPECT_EQ(std::string(error.what()).rfind(named, 0), 0u) << error.what();
    }
    // Checked after all the cases: even the valid run name "run" with an overlong file name
    // created no folder, so both names are checked before the first write and the first request.
    EXPECT_FALSE(fs::exists(acceptanceFolder()));
    EXPECT_EQ(cloud_.requestCount("files/download"), 0u);
}

TEST_F(DownloadAcceptanceTest, AFixtureOfOneRangeOrNoneIsNoInterruption) {
    // 4 MiB is the upper edge: it fills one range exactly, so no second request is made and the
    // transfer finishes uninterrupted. One byte more would need a second range.
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, 4 * kMiB}) {
        SCOPED_TRACE(size);
        const PendingTransfer transfer = fixture("/Shoots/small" + std::to_string(size) + ".wav", size);
        // A run name for each size keeps the finished files in separate folders.
        EXPECT_EQ(thrownBy<AcceptanceError>([&] { run(transfer, nullptr, "r" + std::to_string(size)); }).kind(),
                  AcceptanceError::Kind::interruptionDidNotOccur);
        // The file the single attempt finished stays for review.
        EXPECT_TRUE(fs::exists(acceptanceFolder() / ("r" + std::to_string(size)) / ("small" + std::to_string(size) + ".wav")));
    }
}

TEST_F(DownloadAcceptanceTest, RealFailuresOfTheCloudArePassedOnUnchanged) {
    const PendingTransfer transfer = fixture("/Shoots/a.wav", 10 * kMiB);
    // A rejected token on the first range: the client's error, never renewed.
    cloud_.injectFault("files/download", Fault::unauthorized());
    EXPECT_EQ(thrownBy<DropboxAPIError>([&] { run(transfer); }).statusCode(), 401);
    // A single request shows that the range was not tried again, and the next line that no new
    // token was asked for.
    EXPECT_EQ(cloud_.requestCount("files/download"), 1u);
    EXPECT_EQ(cloud_.requestCount("oauth2/token"), 0u);

    // A first range longer than asked is the range's own failure, not a missing interruption.
    cloud_.injectFault("files/download", Fault::longBody());
    EXPECT_EQ(thrownBy<UrlError>([&] { run(transfer); }).code(), urlerror::dataLengthExceedsMaximum);

    // The second attempt's body cut: the client's network error.
    cloud_.injectFault("files/download", Fault::cutBodyAfter(1000), 1, 1);
    thrownBy<DropboxNetworkError>([&] { run(transfer); });
    // Failed runs must release the destination too.
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

TEST_F(DownloadAcceptanceTest, ADiskUnpluggedDuringTheRunEndsItWithoutAFinalFile) {
    const PendingTransfer transfer = fixture("/Shoots/a.wav", 10 * kMiB);
    bool unplugged = false;
    hooked_.beforeLookup = [&](const fs::path&) {
        // Waiting for the first logged download places the unplugging in the middle of the run.
        // The flag limits it to one time, although the hook is called on later lookups too.
        if (!unplugged && cloud_.requestCount("files/download") >= 1) {
            unplugged = true;
            volumes_.unplug(kUUID);
        }
    };
    EXPECT_EQ(thrownBy<TransferEngineError>([&] { run(transfer, nullptr, "r"); }).kind(),
              TransferEngineError::Kind::diskUnavailable);
    hooked_.beforeLookup = nullptr;
    // The disk has to be back before its folder can be examined. The partial file must have
    // outlived the failure, while no final file may exist.
    volumes_.replug(kUUID);
    EXPECT_TRUE(fs::exists(acceptanceFolder() / "r" / "a.wav.partial"));
    EXPECT_FALSE(fs::exists(acceptanceFolder() / "r" / "a.wav"));
}

TEST_F(DownloadAcceptanceTest, AFinalFileBeforeTheResumeStopsTheRun) {
    const PendingTransfer transfer = fixture("/Shoots/a.wav", 10 * kMiB);
    // Writes the final file at the first volume lookup after a download was logged, which is after
    // the first range was requested and before the resume.
    hooked_.beforeLookup = [&](const fs::path&) {
        const fs::path early = acceptanceFolder() / "r" / "a.wav";
        if (cloud_.requestCount("files/download") >= 1 && !fs::exists(early)) writeFile(early, "early");
    };
    EXPECT_EQ(thrownBy<AcceptanceError>([&] { run(transfer, nullptr, "r"); }).kind(),
              AcceptanceError::Kind::finalAppearedEarly);
    // Only the first range reached the cloud: the run stopped before sending the resumed request.
    EXPECT_EQ(cloud_.requestCount("files/download"), 1u);
}

TEST_F(DownloadAcceptanceTest, AnUnreadableVolumeUUIDFailsTheReportWithoutAnError) {
    const PendingTransfer transfer = fixture("/Shoots/a.wav", 10 * kMiB);
    // Only the final name is affected. Lookups for the folder and for "a.wav.partial" still see
    // the UUID, so the transfer completes and only the check of the finished file fails.
    hooked_.hidesUUID = [](const fs::path& path) { return path.filename() == "a.wav"; };
    const AcceptanceReport report = run(transfer);
    EXPECT_FALSE(report.volumeUUIDMatched);
    EXPECT_TRUE(report.sizeVerified);
    EXPECT_TRUE(report.dropboxContentHashVerified);
    // One false check is enough for "failed", even with size and hash verified, and the run
    // returns the report instead of throwing.
    EXPECT_EQ(report.result, "failed");
}

// An upstream that counts and fails on request.
class CountingSource final : public RangeTransport {
public:
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken&) override {
        // Counted before the failure check, so a refused call counts as well.
        ++calls;
        if (failNext) {
            // Cleared before throwing, so one setting fails one call.
            failNext = false;
            throw std::runtime_error("cloud refused");
        }
        RangePayload payload;
        payload.data = Bytes(static_cast<std::size_t>(length), 0x41);
        payload.identity = file;
        (void)offset;
        return payload;
    }
    int calls = 0;
    bool failNext = false;
};

// The transport counts requests, not successes. The first reaches the upstream and fails with the
// upstream's own error, which does not count as the interruption. The second fails in the
// transport itself, so the upstream still stands at 1 call. The third and fourth pass through,
// which ends at 4 calls here and 3 upstream.
TEST(OneShotInterruptingTransport, TheSecondRequestFailsWhateverTheFirstDid) {
    CountingSource upstream;
    upstream.failNext = true;
    OneShotInterruptingTransport transport(upstream);
    const RemoteFileIdentity file{"id:a", "r", 10, "h", "/a", std::nullopt};
    EXPECT_THROW(transport.fetchRange(file, 0, 4, {}), std::runtime_error);
    EXPECT_FALSE(transport.interrupted());
    EXPECT_EQ(thrownBy<UrlError>([&] { transport.fetchRange(file, 0, 4, {}); }).code(), urlerror::networkConnectionLost);
    EXPECT_TRUE(transport.interrupted());
    EXPECT_EQ(upstream.calls, 1);
    EXPECT_EQ(transport.fetchRange(file, 4, 4, {}).data.size(), 4u);
    EXPECT_EQ(transport.fetchRange(file, 8, 2, {}).data.size(), 2u);
    EXPECT_EQ(transport.calls(), 4);
    EXPECT_EQ(upstream.calls, 3);
}

// A downloading or verifying chunk is logged but does not move the durable offset; a checkpoint
// sets it and logs two events, so three calls give four entries. The offset therefore stays at 4
// after the verifying chunk at 8, while the identity is replaced by that of the latest call, b.
// Lookups ignore their arguments.
TEST(AcceptanceJournal, KeepsTheLastQueuedOffsetAndLogsEveryCall) {
    AcceptanceJournal journal;
    const RemoteFileIdentity a{"id:a", "r1", 10, "h", "/a", std::nullopt};
    const RemoteFileIdentity b{"id:a", "r2", 10, "h", "/a", std::nullopt};
    journal.recordChunk(a, "/p", 0, 0, 4, TransferState::downloading, 0, std::nullopt);
    EXPECT_EQ(journal.durableOffset("other", "/q"), 0);
    journal.recordCheckpoint(a, "/p", 0, 4, 4, "chunk_completed", std::nullopt);
    journal.recordChunk(b, "/p", 4, 8, 2, TransferState::verifying, 1, std::string("x"));
    EXPECT_EQ(journal.durableOffset("any", "/any"), 4);
    EXPECT_EQ(journal.checkpointIdentity("any", "/any"), b);
    EXPECT_EQ(journal.events(),
              (std::vector<std::string>{"0:0:downloading", "0:4:queued", "chunk_completed:4", "4:8:verifying"}));
    // A reset drops the identity together with the offset, so a new start is not tied to the old
    // revision.
    journal.resetCheckpoint("id:a", "/p");
    EXPECT_EQ(journal.durableOffset("id:a", "/p"), 0);
    EXPECT_EQ(journal.checkpointIdentity("id:a", "/p"), std::nullopt);
}

TEST(AcceptanceError, CarriesOnlyItsDomainAndCode) {
    // The codes are written out, so reordering the enumerators fails here instead of silently
    // changing the reported numbers.
    const std::vector<std::pair<AcceptanceError::Kind, int>> kinds = {
        {AcceptanceError::Kind::noSmallFixture, 0},
        {AcceptanceError::Kind::interruptionDidNotOccur, 1},
        {AcceptanceError::Kind::finalAppearedEarly, 2},
    };
    for (const auto& [kind, code] : kinds) {
        const AcceptanceError error(kind);
        EXPECT_EQ(error.domain(), "Vandrel.AcceptanceError");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(std::string(error.what()),
                  "Не удалось завершить операцию. (Vandrel.AcceptanceError, ошибка " + std::to_string(code) + ".)");
    }
}

}  // namespace
}  // namespace vandrel::test
