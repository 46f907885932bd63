// The self-test's doubles: when they fail, what they count and what they remember.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acceptance/SelfTestFixtures.h"
#include "model/TransferState.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

// Identities made here differ only in their revision, so "r1" and "r2" name the same file id,
// which lets the journal test replace one revision's checkpoint with another's.
RemoteFileIdentity identity(std::string rev) {
    return {"id:fixture", std::move(rev), 8, std::string(64, 'c'), "/fixture/a.wav", "fixture-team"};
}

// The UrlError code thrown by `call`, 0 when it returns.
int urlErrorCode(const std::function<void()>& call) {
    // Only UrlError is turned into a code; an exception of another type escapes and fails the
    // calling test.
    try {
        call();
    } catch (const UrlError& error) {
        return error.code();
    }
    return 0;
}

TEST(SelfTestFixturesTest, TransportFailsOnlyOnItsCall) {
    struct Case {
        // Counted from 1; with nullopt no call fails. With 2 the codes are 0, lost, 0: the third
        // call is served again after the failure.
        std::optional<std::int64_t> failOnCall;
        std::vector<int> codes;  // per call: 0 served, else the UrlError code
    };
    const int lost = urlerror::networkConnectionLost;
    const std::vector<Case> cases = {
        {std::nullopt, {0, 0, 0}},
        {1, {lost, 0, 0}},
        {2, {0, lost, 0}},
    };
    for (const Case& c : cases) {
        Bytes bytes(8);
        fillFixtureBytes(bytes);
        FixtureTransport transport(bytes, identity("r1"), c.failOnCall);
        for (std::size_t call = 0; call < c.codes.size(); ++call) {
            // Fresh for each call, so it stays empty when fetchRange throws and the payload checks
            // below are skipped for that call.
            std::optional<RangePayload> payload;
            const int code = urlErrorCode([&] { payload = transport.fetchRange(identity("other"), 2, 4, {}); });
            EXPECT_EQ(code, c.codes[call]) << "call " << call + 1;
            // A failed call counts too: with failOnCall 1 the count is already 1 after the throw.
            EXPECT_EQ(transport.calls(), static_cast<std::int64_t>(call + 1));
            if (!payload) continue;
            // The transport's own identity and tag, whatever was asked for.
            EXPECT_EQ(payload->identity, identity("r1"));
            EXPECT_EQ(payload->etag, std::optional<std::string>("fixture-r1"));
            EXPECT_EQ(payload->data, Bytes(4, 0x52));
        }
    }
}

TEST(SelfTestFixturesTest, JournalCheckpoints) {
    FixtureJournal journal;
    EXPECT_EQ(journal.durableOffset("id:fixture", "/a"), 0);
    EXPECT_EQ(journal.checkpointIdentity("id:fixture", "/a"), std::nullopt);

    // A failed durable checkpoint keeps offsets and events, records the identity, clears the flag.
    journal.setFailNextDurableCheckpoint(true);
    // The flag works once: this call throws and clears it, so the same call further down succeeds
    // without the flag being reset.
    EXPECT_EQ(urlErrorCode([&] {
                  journal.recordChunk(identity("r1"), "/a", 0, 1'048'576, 1'048'576, TransferState::queued, 0,
                                      std::nullopt);
              }),
              urlerror::cannotWriteToFile);
    EXPECT_FALSE(journal.failNextDurableCheckpoint());
    EXPECT_EQ(journal.durableOffset("id:fixture", "/a"), 0);
    // The identity is present while the offset is still 0, so a recorded identity alone does not
    // mean that any bytes are durable.
    EXPECT_EQ(journal.checkpointIdentity("id:fixture", "/a"), identity("r1"));
    EXPECT_TRUE(journal.events().empty());

    // The next one is recorded, under the file id whatever the partial path.
    journal.recordChunk(identity("r1"), "/a", 0, 1'048'576, 1'048'576, TransferState::queued, 0, std::nullopt);
    // The fourth argument, 2,097,152, appears in the event text, while durableOffset answers with
    // the fifth, 1,048,576. The identity becomes that of the latest chunk, r2.
    journal.recordChunk(identity("r2"), "/b", 1, 2'097'152, 1'048'576, TransferState::downloading, 0, std::nullopt);
    journal.recordTransferEvent("id:fixture", "chunk_completed", 7, std::nullopt);
    EXPECT_EQ(journal.durableOffset("id:fixture", "/other"), 1'048'576);
    EXPECT_EQ(journal.checkpointIdentity("id:fixture", "/other"), identity("r2"));
    const std::vector<std::string> events = {"0:1048576:queued", "1:2097152:downloading", "chunk_completed:7"};
    EXPECT_EQ(journal.events(), events);

    // A reset drops the offset and the identity of the file but keeps the event history.
    journal.resetCheckpoint("id:fixture", "/a");
    EXPECT_EQ(journal.durableOffset("id:fixture", "/a"), 0);
    EXPECT_EQ(journal.checkpointIdentity("id:fixture", "/a"), std::nullopt);
    EXPECT_EQ(journal.events(), events);
}

TEST(SelfTestFixturesTest, GateFailsOnlyOnItsCheck) {
    FixtureDestinationGate gate(4);
    const DestinationCheck check = gatedDestinationCheck(gate);
    // The fifth round shows that the gate passes again after its one failure on the fourth, and
    // that the failed check was counted.
    for (int n = 1; n <= 5; ++n) {
        bool threw = false;
        try {
            check(100);
        } catch (const TransferEngineError& error) {
            // An error of another kind leaves this false, so the fourth round would then fail its
            // expectation.
            threw = error.kind() == TransferEngineError::Kind::diskUnavailable;
        }
        EXPECT_EQ(threw, n == 4) << "check " << n;
        EXPECT_EQ(gate.checks(), n);
    }
    EXPECT_NO_THROW(passingDestinationCheck()(1));
}

TEST(SelfTestFixturesTest, FillAndRemove) {
    Bytes empty;
    fillFixtureBytes(empty);
    EXPECT_TRUE(empty.empty());
    // Starts with other values to show that they are overwritten and the size of 3 is kept.
    Bytes bytes = {0, 1, 2};
    fillFixtureBytes(bytes);
    EXPECT_EQ(bytes, Bytes(3, 0x52));
    // A path that does not exist must be tolerated: an exception from the removal would fail the
    // test.
    EXPECT_NO_FATAL_FAILURE(removeTemporaryItem("/nonexistent/vandrel-self-test-item"));
}

}  // namespace
}  // namespace vandrel::test
