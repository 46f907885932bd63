// The cloud client as the engine's range source, against the loopback fake cloud server.
#include <atomic>
#include <stop_token>

#include <gtest/gtest.h>

#include "RangeEngineTestSupport.h"
#include "cloud/DropboxClient.h"
#include "cloud/HttpSession.h"
#include "support/FakeCloudServer.h"
#include "support/Json.h"
#include "transfer/CloudRangeTransport.h"

namespace vandrel::test {
namespace {

using Fault = FakeCloudServer::Fault;

// Each test runs against its own loopback server holding one 20,000-byte file. `file` is built
// from the id, rev and hash the server itself reports, so an answer can be compared field by field
// with what the engine would have stored. GoogleTest builds a fresh fixture per test, so faults,
// tokens and the request log do not carry over.
class CloudRangeTransportTest : public ::testing::Test {
protected:
    CloudRangeTransportTest() {
        content = pseudoRandomBytes(20'000);
        // The file has to be added first: its rev and content hash can be read from the server
        // only once it exists there.
        id = server.addFile("/Съёмки/2024-05-01 Свадьба/a.mov", content);
        file = identityOf(content, id, server.fileRev("/Съёмки/2024-05-01 Свадьба/a.mov"));
        file.contentHash = server.fileContentHash("/Съёмки/2024-05-01 Свадьба/a.mov");
        file.path = "/Съёмки/2024-05-01 Свадьба/a.mov";
    }

    // The providers capture `this`, so a client must not outlive the fixture. Without `refresh`
    // the second provider stays an empty std::function, which leaves the client no way to renew a
    // refused token.
    std::shared_ptr<DropboxClient> client(bool refresh = false) {
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(server.baseURL());
        DropboxClient::TokenProvider tokens = [this] {
            ++tokenCalls;
            return token;
        };
        DropboxClient::TokenProvider refreshed;
        if (refresh) {
            refreshed = [this] {
                // The new token goes into the member as well as to the caller, so later clients of
                // the same test start with it. The server must know it before it is returned, or
                // the repeated request would be refused again.
                token = "refreshed-token";
                server.addAccessToken(token);
                return token;
            };
        }
        return std::make_shared<DropboxClient>(tokens, refreshed, options);
    }

    // Builds a new client and transport for one range, so no recycled buffer survives from one
    // call to the next. Tests that need transport state across calls build their own. With a null
    // `progress` the reports are dropped.
    RangePayload fetch(std::int64_t offset, std::int64_t length, std::vector<std::int64_t>* progress = nullptr) {
        CloudRangeTransport transport(client());
        return transport.fetchRange(file, offset, length, [progress](std::int64_t n) {
            if (progress) progress->push_back(n);
        }, CancelToken());
    }

    // For ranges that must fail: expects a UrlError, drops the payload and hands back the code
    // alone.
    int urlErrorOf(std::int64_t offset, std::int64_t length) {
        return thrownBy<UrlError>([&] { fetch(offset, length); }).code();
    }

    FakeCloudServer server;
    std::string token = "fake-access-token";
    // Counts calls of the ordinary provider; the refresh provider does not add to it.
    std::atomic<int> tokenCalls{0};
    std::string content;
    std::string id;
    RemoteFileIdentity file;
};

TEST_F(CloudRangeTransportTest, ReturnsTheRangeItsEntityTagAndTheIdentityTheAnswerReports) {
    std::vector<std::int64_t> progress;
    const RangePayload payload = fetch(100, 10, &progress);

    EXPECT_EQ(std::string(payload.data.begin(), payload.data.end()), content.substr(100, 10));
    // The entity tag is kept in its weak form, with the W/ prefix and the quotes, and not reduced
    // to the bare rev.
    EXPECT_EQ(payload.etag, std::optional<std::string>("W/\"" + file.rev + "\""));
    EXPECT_EQ(payload.identity.id, id);
    EXPECT_EQ(payload.identity.rev, file.rev);
    EXPECT_EQ(payload.identity.size, 20'000);
    EXPECT_EQ(payload.identity.contentHash, file.contentHash);
    EXPECT_EQ(payload.identity.path, file.path);
    ASSERT_FALSE(progress.empty());
    // Progress counts bytes of this range and not the position in the file: the last report is 10,
    // not 110.
    EXPECT_EQ(progress.back(), 10);

    const auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 1u);
    // Both ends of an HTTP byte range are inclusive, so offset 100 and length 10 end at 100 + 10 -
    // 1 = 109.
    EXPECT_EQ(sent[0].header("range"), std::optional<std::string>("bytes=100-109"));
    EXPECT_EQ(json::parse(*sent[0].header("dropbox-api-arg")).at("path"), id) << "the file is addressed by its id";
    // `file` has no namespace here, and then the header is left out rather than sent empty.
    EXPECT_FALSE(sent[0].header("dropbox-api-path-root").has_value());
}

TEST_F(CloudRangeTransportTest, RecycledBufferReceivesTheNextRange) {
    // One transport serves both calls, because the returned buffer is kept there; fetch() would
    // discard it along with its transport.
    CloudRangeTransport transport(client());
    RangePayload first = transport.fetchRange(file, 0, 1000, CancelToken());
    // The address is taken before the move, since the vector gives up its memory to recycle().
    const std::uint8_t* memory = first.data.data();
    transport.recycle(std::move(first.data));

    // 800 bytes fit into the 1000 already allocated, so the address can stay the same. A longer
    // second range could force a new allocation and break the comparison.
    const RangePayload second = transport.fetchRange(file, 1000, 800, CancelToken());
    EXPECT_EQ(second.data.data(), memory);
    EXPECT_EQ(std::string(second.data.begin(), second.data.end()), content.substr(1000, 800));
}

TEST_F(CloudRangeTransportTest, NamespaceOfTheIdentityIsSentAsPathRoot) {
    file.namespaceID = "3235641";
    const RangePayload payload = fetch(0, 10);
    EXPECT_EQ(payload.identity.namespaceID, std::optional<std::string>("3235641"));
    const auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].header("dropbox-api-path-root").has_value());
    // Looks for the number inside the header and does not fix the text around it.
    EXPECT_NE(sent[0].header("dropbox-api-path-root")->find("3235641"), std::string::npos);
}

// Each row asks for bytes 0 to 9 under at most one fault. The part before the slash must match the
// request exactly, while the total behind it is not compared: 77 passes although the file has
// 20,000 bytes.
TEST_F(CloudRangeTransportTest, ContentRangeIsCheckedUpToTheSlashAndTheBodyToTheByte) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool accepted;
    };
    // A header without a value is removed from the answer, which is how the "missing" row is made.
    auto contentRange = [](std::optional<std::string> value) { return Fault::headers({{"Content-Range", value}}); };
    const std::vector<Case> cases = {
        {"exact", std::nullopt, true},
        {"asterisk_total", contentRange("bytes 0-9/*"), true},
        {"other_total", contentRange("bytes 0-9/77"), true},
        {"wrong_end", contentRange("bytes 0-19/20000"), false},
        {"shifted", Fault::wrongContentRange(), false},
        {"missing", contentRange(std::nullopt), false},
        {"no_slash", contentRange("bytes 0-9"), false},
        {"short_body", Fault::shortBody(), false},
        {"long_body", Fault::longBody(), false},
    };
    for (const auto& c : cases) {
        if (c.fault) server.injectFault("files/download", *c.fault);
        if (c.accepted) {
            EXPECT_EQ(fetch(0, 10).data.size(), 10u) << c.name;
        } else {
            // A wrong header, an absent one and a body of the wrong length, short or long, share
            // one error code.
            EXPECT_EQ(urlErrorOf(0, 10), urlerror::dataLengthExceedsMaximum) << c.name;
        }
        // Keeps a fault of this row from reaching the next one.
        server.clearFaults();
    }
}

TEST_F(CloudRangeTransportTest, MetadataHeaderMustBeThereAndReadable) {
    server.injectFault("files/download", Fault::headers({{"Dropbox-API-Result", std::nullopt}}));
    EXPECT_EQ(urlErrorOf(0, 10), urlerror::cannotParseResponse);

    // The byte 0xff cannot occur in UTF-8, so the header counts as unreadable, just like an absent
    // one. The next case is readable text that is not JSON, and there the parser's own JsonError
    // comes through.
    server.injectFault("files/download", Fault::headers({{"Dropbox-API-Result", std::string("{\"name\":\"a\xff\"}")}}));
    EXPECT_EQ(urlErrorOf(0, 10), urlerror::cannotParseResponse);

    server.injectFault("files/download", Fault::headers({{"Dropbox-API-Result", std::string("{not json")}}));
    EXPECT_THROW(fetch(0, 10), JsonError);
}

TEST_F(CloudRangeTransportTest, UntoldMetadataAndMissingEntityTagStayEmpty) {
    server.injectFault("files/download", Fault::headers({{"Dropbox-API-Result", std::string("{\"name\":\"a.mov\"}")},
                                                         {"ETag", std::nullopt}}));
    // What the answer leaves out becomes an empty string or 0 instead of an error; the path alone
    // is filled from the request.
    const RangePayload payload = fetch(0, 10);
    EXPECT_FALSE(payload.etag.has_value());
    EXPECT_EQ(payload.identity.id, "");
    EXPECT_EQ(payload.identity.rev, "");
    EXPECT_EQ(payload.identity.size, 0);
    EXPECT_EQ(payload.identity.contentHash, "");
    EXPECT_EQ(payload.identity.path, file.path) << "the requested path stands in";
    // Empty fields count as not told, not as different: the empty rev does not clash with the rev
    // in `file`.
    EXPECT_EQ(checkRemoteIdentity(file, payload.identity), std::nullopt);
}

TEST_F(CloudRangeTransportTest, RouteOutsideTheAllowlistSendsNothing) {
    // An empty allowlist refuses the download route. The check has to come before the token
    // provider and the network, which the two counters below confirm.
    CloudRangeTransport transport(client(), std::set<std::string>{});
    auto error = thrownBy<DropboxEndpointPolicyError>([&] { transport.fetchRange(file, 0, 10, CancelToken()); });
    EXPECT_EQ(error.route(), "files/download");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(tokenCalls.load(), 0) << "not even a token is asked for";
}

TEST_F(CloudRangeTransportTest, ServiceErrorsPassUnchangedAndARefusedTokenIsRenewedOnce) {
    server.injectFault("files/download", Fault::serverError(503));
    EXPECT_EQ(thrownBy<DropboxAPIError>([&] { fetch(0, 10); }).statusCode(), 503);

    server.injectFault("files/download", Fault::unauthorized());
    EXPECT_EQ(thrownBy<DropboxAPIError>([&] { fetch(0, 10); }).statusCode(), 401) << "no refresh without a provider";

    // The fault hits one request, so the repeat with the renewed token succeeds. If it stayed
    // active, the second attempt would meet the same 401.
    server.injectFault("files/download", Fault::unauthorized());
    CloudRangeTransport refreshing(client(/*refresh=*/true));
    const RangePayload payload = refreshing.fetchRange(file, 0, 10, CancelToken());
    EXPECT_EQ(payload.data.size(), 10u);
    const auto sent = server.requestsFor("files/download");
    EXPECT_EQ(sent.back().bearer, std::optional<std::string>("refreshed-token"));

    // The connection ends after 4 of 10 bytes. That is a network error, unlike a complete answer
    // of the wrong length, which is a UrlError.
    server.injectFault("files/download", Fault::cutBodyAfter(4));
    EXPECT_THROW(fetch(0, 10), DropboxNetworkError);

    // The client's last progress report comes before its refusal, as on every path.
    Fault refused = Fault::serverError(503);
    refused.rawBody = "busy";
    server.injectFault("files/download", refused);
    std::vector<std::int64_t> progress;
    EXPECT_THROW(fetch(0, 10, &progress), DropboxAPIError);
    // The 4 is the length of the error body "busy": bytes of a refused answer are reported too, so
    // progress alone does not prove that range data arrived.
    EXPECT_EQ(progress, std::vector<std::int64_t>{4});
}

TEST_F(CloudRangeTransportTest, CancellationStopsAStalledRange) {
    // The server sends 3 of 10 bytes and then stalls, so the stop request is what ends the wait.
    // The 100 ms give the request time to get that far.
    server.injectFault("files/download", Fault::stallAfter(3));
    std::stop_source stop;
    CloudRangeTransport transport(client());
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    auto error = thrownBy<DropboxNetworkError>(
        [&] { transport.fetchRange(file, 0, 10, CancelToken(stop.get_token())); });
    // A std::thread that is still joinable when destroyed ends the process, so it is joined before
    // the result is checked.
    canceller.join();
    EXPECT_EQ(error.code(), urlerror::cancelled);
}

// ---- The engine over the cloud ---------------------------------------------------------------

TEST_F(CloudRangeTransportTest, EngineDownloadsAGeneratedFileRangeByRange) {
    const std::string path = "/Съёмки/big.mov";
    // With 1 MiB chunks this makes three full ranges and a last one of 17 bytes, hence the 4
    // requests expected below.
    const std::int64_t size = 3 * kMiB + 17;
    const std::string fileID = server.addGeneratedFile(path, size, 0);
    RemoteFileIdentity big;
    big.id = fileID;
    big.rev = server.fileRev(path);
    big.size = size;
    big.contentHash = server.fileContentHash(path);
    big.path = path;
    // Confirms that the server generates the same stream as pseudoRandomBytes; the comparison of
    // the finished file below rests on it.
    EXPECT_EQ(big.contentHash, inMemoryContentHash(pseudoRandomBytes(static_cast<std::size_t>(size))));

    TempDir dir;
    FullInMemoryJournal journal;
    CloudRangeTransport transport(client());
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kMiB;
    parts.transport = &transport;
    parts.journal = &journal;
    // Random bytes are no playable movie, so the probe accepts whatever it is given.
    parts.playabilityProbe = [](const std::filesystem::path&) {};
    RangeTransferEngine engine(parts);
    // Neither this folder nor "p" exists yet; creating them is left to the engine.
    const auto root = dir / "Archive";
    const auto result = engine.transfer(big, root / "p" / "big.mov.partial", root / "p" / "big.mov", root, false,
                                        [](std::int64_t) {});

    EXPECT_EQ(result, root / "p" / "big.mov");
    EXPECT_EQ(readFile(result), pseudoRandomBytes(static_cast<std::size_t>(size)));
    EXPECT_EQ(server.requestCount("files/download"), 4u);
    EXPECT_FALSE(journal.telemetry().networkProgress.empty());
}

TEST_F(CloudRangeTransportTest, EngineRecordsAChangedRevisionAsAMismatchAndKeepsOnlyDurableBytes) {
    const std::string path = "/Съёмки/changing.mov";
    RemoteFileIdentity changing;
    changing.id = server.addGeneratedFile(path, 2 * kMiB + 10, 3);
    changing.rev = server.fileRev(path);
    changing.size = 2 * kMiB + 10;
    changing.contentHash = server.fileContentHash(path);
    changing.path = path;

    TempDir dir;
    FullInMemoryJournal journal;
    CloudRangeTransport transport(client());
    RangeTransferEngine::Parts parts;
    parts.networkChunkSize = kMiB;
    parts.transport = &transport;
    parts.journal = &journal;
    RangeTransferEngine engine(parts);
    const auto root = dir / "Archive";
    // The first range is written; then the file changes in the cloud before the second.
    int calls = 0;
    auto destination = [&](std::int64_t) {
        // The 4 depends on how often the engine calls back before it asks for the second range. If
        // that number changes, the fault lands on another range and the 1 MiB expected below no
        // longer holds.
        if (++calls == 4) server.injectFault("files/download", Fault::changedRevision());
    };
    auto error = thrownBy<TransferEngineError>(
        [&] { engine.transfer(changing, root / "a.mov.partial", root / "a.mov", root, true, destination); });

    EXPECT_EQ(error.kind(), TransferEngineError::Kind::remoteMetadataMismatch);
    EXPECT_EQ(error.field(), "rev");
    // The server now reports the new rev, while `changing.rev` still holds the old one.
    EXPECT_EQ(error.actual(), server.fileRev(path));
    // The second range is refused before it is written: the partial file and the journal both stop
    // at 1 MiB, so a later attempt can continue from there.
    EXPECT_EQ(std::filesystem::file_size(root / "a.mov.partial"), static_cast<std::uintmax_t>(kMiB));
    EXPECT_EQ(journal.durableOffset(changing.id, (root / "a.mov.partial").string()), kMiB);
    EXPECT_EQ(journal.row(changing.id, 1)->state, TransferState::retry_backoff);
}

}  // namespace
}  // namespace vandrel::test
