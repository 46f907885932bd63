/*
 * Exercises ranged downloads against the fake server, from the request sent to the result or error
 * handed back. The fixture stores one 20,000-byte patterned file; a test may queue a fault for the
 * download route, then calls the client and compares the body, headers, progress reports or logged
 * requests. A 206 that arrives without a transport error is returned even when its length or range
 * is wrong, so checking those falls to the caller. Faults and the request log belong to the
 * server, not to a client, which is why some tests clear the log between steps.
 */
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/ContentHash.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

std::string text(const Bytes& body) { return std::string(body.begin(), body.end()); }

// Letters step by 7 modulo 26, giving a, h, o, v, c and so on, so neighbouring bytes differ and a
// range shifted by one byte compares unequal.
std::string patterned(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7) % 26);
    return out;
}

class DownloadRangeTest : public CloudTest {
protected:
    void SetUp() override {
        content = patterned(20'000);
        fileID = server.addFile("/Съёмки/Свадьба.mov", content);
    }

    // Calls the client with no namespace and with a progress callback that is set in any case;
    // passing no reports vector only drops the counts.
    DropboxClient::RangeDownload download(DropboxClient& c, const std::string& path, std::int64_t offset,
                                          std::int64_t length, std::vector<std::int64_t>* reports = nullptr) {
        auto progress = [&, reports](std::int64_t n) {
            std::lock_guard lock(progressMutex);
            if (reports) reports->push_back(n);
        };
        return c.downloadRange(path, offset, length, std::nullopt, progress);
    }

    std::string content;
    std::string fileID;
    std::mutex progressMutex;
};

TEST_F(DownloadRangeTest, SendsTheExactRangeAndReturnsThe206Untouched) {
    auto c = client();
    auto result = download(*c, fileID, 100, 10);
    EXPECT_EQ(text(result.body), content.substr(100, 10));
    EXPECT_EQ(result.response.status, 206);
    // HTTP ranges name the last byte, not the length: 100 + 10 - 1 gives 109, and the file's total
    // size follows the slash.
    EXPECT_EQ(result.response.header("Content-Range"), std::optional<std::string>("bytes 100-109/20000"));
    EXPECT_EQ(result.response.header("ETag"), std::optional<std::string>("W/\"" + server.fileRev("/Съёмки/Свадьба.mov") + "\""));

    DropboxEntry identity = DropboxClient::decodeEntry(*result.response.header("Dropbox-API-Result"));
    EXPECT_EQ(identity.tag, "file");  // no ".tag" in the header: revision + size make it a file
    EXPECT_EQ(identity.id, std::optional<std::string>(fileID));
    EXPECT_EQ(identity.size, std::optional<std::int64_t>(20'000));
    EXPECT_EQ(identity.contentHash, std::optional<std::string>(dropboxContentHash(content)));
    EXPECT_EQ(identity.pathDisplay, std::optional<std::string>("/Съёмки/Свадьба.mov"));

    auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("range"), std::optional<std::string>("bytes=100-109"));
    // The arguments travel in this header, so the request has neither a body nor a content type;
    // with no namespace given there is no path root either.
    EXPECT_EQ(sent[0].header("dropbox-api-arg"), std::optional<std::string>("{\"path\":\"" + fileID + "\"}"));
    EXPECT_EQ(sent[0].body, "");
    EXPECT_FALSE(sent[0].header("content-type").has_value());
    EXPECT_FALSE(sent[0].header("dropbox-api-path-root").has_value());

    server.clearLog();
    EXPECT_EQ(text(download(*c, fileID, 0, 1).body), content.substr(0, 1));
    EXPECT_EQ(server.requests().at(0).header("range"), std::optional<std::string>("bytes=0-0"));
}

TEST_F(DownloadRangeTest, CyrillicPathTravelsAsAsciiEscapedJson) {
    auto result = download(*client(), "/Съёмки/Свадьба.mov", 19'990, 10);
    EXPECT_EQ(text(result.body), content.substr(19'990));
    auto arg = server.requests().at(0).header("dropbox-api-arg");
    EXPECT_EQ(arg, std::optional<std::string>(R"({"path":"\/\u0421\u044a\u0451\u043c\u043a\u0438\/)"
                                              R"(\u0421\u0432\u0430\u0434\u044c\u0431\u0430.mov"})"));
}

TEST(AsciiJsonString, EscapesEverythingAHeaderCannotCarry) {
    EXPECT_EQ(asciiJSONString("a/b"), R"("a\/b")");
    EXPECT_EQ(asciiJSONString("q\"b\\s"), R"("q\"b\\s")");
    EXPECT_EQ(asciiJSONString("line\r\nbreak\ttab\x01\x7f"), R"("line\r\nbreak\ttab\u0001\u007f")");
    // The letter fits one escape. The emoji, U+1F600, lies above U+FFFF and needs a surrogate
    // pair: subtracting 0x10000 leaves 0xF600, which splits into d83d and de00.
    EXPECT_EQ(asciiJSONString("ё😀"), R"("\u0451\ud83d\ude00")");
    EXPECT_EQ(asciiJSONString(""), R"("")");
    EXPECT_EQ(json::parse(asciiJSONString("/Съёмки/😀 \"x\"")).get<std::string>(), "/Съёмки/😀 \"x\"");
}

TEST_F(DownloadRangeTest, EmptyNamespaceStillSendsThePathRoot) {
    // A namespace that is passed is sent as it stands; an absent one, as in the download helper,
    // leaves the header out.
    client()->downloadRange(fileID, 0, 5, std::string(""), [](std::int64_t) {});
    EXPECT_EQ(server.requests().at(0).header("dropbox-api-path-root"),
              std::optional<std::string>(R"({".tag":"namespace_id","namespace_id":""})"));
}

TEST_F(DownloadRangeTest, UnauthorizedIsRepeatedOnceWithTheSameRange) {
    server.injectFault("files/download", Fault::unauthorized());
    // After the 401 the client asks the refreshed-token provider, which registers a new token with
    // the server, and repeats the request with that token.
    auto result = download(*client(true), fileID, 5'000, 1'000);
    EXPECT_EQ(text(result.body), content.substr(5'000, 1'000));
    auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("range"), sent[1].header("range"));
    EXPECT_EQ(sent[1].bearer, std::optional<std::string>("refreshed-token-1"));

    server.clearLog();
    // Two 401 answers use up the single repeat: the second one is reported and no third request is
    // made.
    server.injectFault("files/download", Fault::unauthorized(), 2);
    auto error = expectThrow<DropboxAPIError>([&] { download(*client(true), fileID, 0, 10); });
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(server.requestCount(), 2u);

    server.clearLog();
    server.injectFault("files/download", Fault::unauthorized());
    EXPECT_THROW(download(*client(false), fileID, 0, 10), DropboxAPIError);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DownloadRangeTest, AnythingBut206IsAnApiError) {
    auto c = client();
    auto missing = expectThrow<DropboxAPIError>([&] { download(*c, "/nope.mov", 0, 10); });
    EXPECT_EQ(missing.statusCode(), 409);
    EXPECT_EQ(missing.route(), "files/download");

    // Valid offsets end at 19,999, so 20,000 is the first one past the file.
    auto beyond = expectThrow<DropboxAPIError>([&] { download(*c, fileID, 20'000, 10); });
    EXPECT_EQ(beyond.statusCode(), 416);
    EXPECT_EQ(std::string(beyond.what()).rfind("Dropbox вернул HTTP 416 для files/download: ", 0), 0u);

    // Accepting a 200 would pass off bytes from the start of the file as the requested range,
    // which is wrong as soon as the offset is not 0.
    Fault whole = Fault::httpStatus(200);  // a server that ignored the range
    whole.rawBody = "whole file";
    server.injectFault("files/download", whole);
    EXPECT_EQ(expectThrow<DropboxAPIError>([&] { download(*c, fileID, 0, 10); }).statusCode(), 200);

    server.injectFault("files/download", Fault::tooManyRequests("30"));
    EXPECT_EQ(expectThrow<DropboxAPIError>([&] { download(*c, fileID, 0, 10); }).retryAfter(),
              std::optional<double>(30.0));
}

TEST_F(DownloadRangeTest, BodyAndHeadersAreHandedOverAsReceived) {
    auto c = client();
    // Receiving 99 of 100 bytes raises no error here: the caller has to compare the length it got
    // with the length it asked for.
    server.injectFault("files/download", Fault::shortBody());
    EXPECT_EQ(text(download(*c, fileID, 0, 100).body), content.substr(0, 99));
    // One surplus byte is kept, so a caller can tell an overlong body from an exact one by its
    // size.
    server.injectFault("files/download", Fault::longBody());
    EXPECT_EQ(text(download(*c, fileID, 0, 100).body), content.substr(0, 101));
    server.injectFault("files/download", Fault::wrongContentRange());
    EXPECT_EQ(download(*c, fileID, 0, 100).response.header("Content-Range"),
              std::optional<std::string>("bytes 1-100/20000"));
}

TEST_F(DownloadRangeTest, AFloodingBodyStopsOneBytePastTheRange) {
    Fault flood = Fault::httpStatus(206);
    // The answer to a 10-byte request is 4 MiB long. The client keeps 10 + 1 bytes, enough to show
    // that the body was too long without holding all of it, and the last report counts the same
    // 11.
    flood.rawBody = std::string(4 << 20, 'x');
    server.injectFault("files/download", flood);
    std::vector<std::int64_t> reports;
    auto result = download(*client(), fileID, 0, 10, &reports);
    EXPECT_EQ(text(result.body), std::string(11, 'x'));
    EXPECT_EQ(reports.back(), 11);
}

TEST_F(DownloadRangeTest, BufferIsReusedWhenItHoldsTheRangeAndOneByteMore) {
    auto c = client();
    Bytes buffer;
    // The room needed is the length plus the one byte that reveals an overlong body: 10 + 1. With
    // less, the vector would have to reallocate.
    buffer.reserve(11);
    // Noted before the move takes the storage away; an equal address afterwards proves that no new
    // block was allocated.
    const std::uint8_t* memory = buffer.data();
    auto result = c->downloadRange(fileID, 10, 10, std::nullopt, nullptr, CancelToken(), std::move(buffer));
    EXPECT_EQ(result.body.data(), memory);
    EXPECT_EQ(text(result.body), content.substr(10, 10));
}

TEST_F(DownloadRangeTest, RefusedAnswerIsReportedBeforeItsError) {
    Fault refused = Fault::serverError(503);
    // At 700 bytes the error body is far over the 11 kept for a 10-byte range, yet it is counted
    // in full, and the report comes before the throw.
    refused.rawBody = std::string(700, 'e');
    server.injectFault("files/download", refused);
    std::vector<std::int64_t> reports;
    EXPECT_EQ(expectThrow<DropboxAPIError>([&] { download(*client(), fileID, 0, 10, &reports); }).statusCode(), 503);
    EXPECT_EQ(reports, std::vector<std::int64_t>{700});
}

TEST_F(DownloadRangeTest, CallersTokenCancelsLikeTheClients) {
    server.injectFault("files/download", Fault::stallAfter(3));
    std::stop_source stop;
    std::thread canceller([&] {
        // The pause gives the request time to reach the stalled body, so the stop interrupts a
        // wait already under way.
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    // The token is passed with the call and the client itself has none, so this covers the
    // per-call way to the same code.
    auto error = expectThrow<DropboxNetworkError>(
        [&] { client()->downloadRange(fileID, 0, 10, std::nullopt, nullptr, CancelToken(stop.get_token())); });
    canceller.join();
    EXPECT_EQ(error.code(), urlerror::cancelled);
}

// Decodes hand-built responses without sending a request. A row with a URL error has a header that
// is absent or not valid UTF-8; the other rows decode, and the fallback path counts only where the
// record has no path_display.
TEST_F(DownloadRangeTest, IdentityDecoderFallsBackOnlyWhereAsked) {
    struct Case {
        const char* name;
        std::optional<std::string> header;
        std::optional<int> urlError;  // else decoded
        std::string path;             // with the fallback "/asked.mov"
    };
    const std::vector<Case> cases = {
        {"full", R"({"name":"A.mov","id":"id:1","rev":"r1","size":5,"content_hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","path_display":"/A.mov"})",
         {}, "/A.mov"},
        {"no_path", R"({"name":"a.mov"})", {}, "/asked.mov"},
        {"missing", std::nullopt, urlerror::cannotParseResponse, ""},
        {"not_utf8", std::string("{\"name\":\"a\xff\"}"), urlerror::cannotParseResponse, ""},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = 206;
        // Lower case here and mixed case further down: the header lookup must ignore case, as HTTP
        // does.
        if (c.header) response.headers.emplace_back("dropbox-api-result", *c.header);
        if (c.urlError) {
            EXPECT_EQ(expectThrow<UrlError>([&] { DropboxClient::downloadIdentity(response, "ns", "/asked.mov"); })
                          .code(),
                      *c.urlError)
                << c.name;
            continue;
        }
        const RemoteFileIdentity withFallback = DropboxClient::downloadIdentity(response, "ns", "/asked.mov");
        EXPECT_EQ(withFallback.path, c.path) << c.name;
        EXPECT_EQ(withFallback.namespaceID, std::optional<std::string>("ns")) << c.name;
        const RemoteFileIdentity without = DropboxClient::downloadIdentity(response, std::nullopt);
        EXPECT_EQ(without.path, c.path == "/asked.mov" ? "" : c.path) << c.name;
        EXPECT_EQ(without.namespaceID, std::nullopt) << c.name;
    }
    HttpResponse full;
    full.headers.emplace_back("Dropbox-API-Result", *cases[0].header);
    RemoteFileIdentity expected;
    expected.id = "id:1";
    expected.rev = "r1";
    expected.size = 5;
    expected.contentHash = std::string(64, 'a');
    expected.path = "/A.mov";
    EXPECT_EQ(DropboxClient::downloadIdentity(full, std::nullopt), expected);
    // Readable text that is not JSON gives a JsonError, unlike a missing or undecodable header,
    // which gives a UrlError.
    EXPECT_THROW(DropboxClient::downloadIdentity(HttpResponse{206, {{"Dropbox-API-Result", "{not json"}}}, {}),
                 JsonError);
}

TEST_F(DownloadRangeTest, ChangedRevisionShowsInTheResultHeader) {
    // Read before the download, since this fault changes the revision on the server itself, as the
    // comparison with fileRev below shows.
    std::string before = server.fileRev("/Съёмки/Свадьба.mov");
    server.injectFault("files/download", Fault::changedRevision());
    auto result = download(*client(), fileID, 0, 10);
    DropboxEntry identity = DropboxClient::decodeEntry(*result.response.header("Dropbox-API-Result"));
    EXPECT_NE(identity.rev, std::optional<std::string>(before));
    EXPECT_EQ(identity.rev, std::optional<std::string>(server.fileRev("/Съёмки/Свадьба.mov")));
    EXPECT_NE(identity.contentHash, std::optional<std::string>(dropboxContentHash(content)));
}

TEST_F(DownloadRangeTest, CutBodyIsALostConnection) {
    server.injectFault("files/download", Fault::cutBodyAfter(500));
    // The connection drops after 500 of 5,000 bytes. The short 206 body in the earlier test comes
    // back as a result; here the transport fails, so there is no result at all.
    auto error = expectThrow<DropboxNetworkError>([&] { download(*client(), fileID, 0, 5'000); });
    EXPECT_EQ(error.code(), urlerror::networkConnectionLost);
    EXPECT_EQ(error.route(), "files/download");
}

TEST_F(DownloadRangeTest, ProgressGrowsWhileTheBodyDripsAndEndsWithTheTotal) {
    server.injectFault("files/download", Fault::slowDrip(8'000, 500));  // ~0.6 s for 5,000 bytes
    std::vector<std::int64_t> reports;
    auto result = download(*client(), fileID, 1'000, 5'000, &reports);
    ASSERT_EQ(result.body.size(), 5'000u);
    // At 8,000 bytes a second the body takes about 0.63 s, which spans two 250 ms ticks; one tick
    // and the closing total already make two reports.
    ASSERT_GE(reports.size(), 2u);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
    EXPECT_GT(reports.front(), 0);
    EXPECT_LT(reports.front(), 5'000);
    EXPECT_EQ(reports.back(), 5'000);
}

TEST_F(DownloadRangeTest, QuickBodyGivesOneReportOfItsLength) {
    DropboxClientOptions options;
    // With the clock standing still only the closing report is left, which makes the exact
    // comparison possible.
    options.clock = std::make_shared<ManualClock>();  // no 250 ms tick ever passes
    std::vector<std::int64_t> reports;
    download(*client(false, options), fileID, 0, 3'000, &reports);
    EXPECT_EQ(reports, std::vector<std::int64_t>{3'000});
}

TEST_F(DownloadRangeTest, CancellationYieldsTheCancelledCode) {
    // At 2,000 bytes a second the 10,000 bytes would take 5 s, so ending within 2 s shows that the
    // stop broke off a running transfer.
    server.injectFault("files/download", Fault::slowDrip(2'000, 100));
    std::stop_source source;
    auto c = client(false, cancellable(source));
    std::thread canceller([&] {
        std::this_thread::sleep_for(150ms);
        source.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    auto error = expectThrow<DropboxNetworkError>([&] { download(*c, fileID, 0, 10'000); });
    canceller.join();
    EXPECT_EQ(error.code(), urlerror::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(DownloadRangeTest, StalledBodyTimesOut) {
    // The server goes silent in mid-body, so the idle limit has to end the wait; 300 ms keeps the
    // test short.
    server.injectFault("files/download", Fault::stallAfter(10));
    DropboxClientOptions options;
    options.downloadIdleTimeout = 300ms;
    auto error = expectThrow<DropboxNetworkError>([&] { download(*client(false, options), fileID, 0, 1'000); });
    EXPECT_EQ(error.code(), urlerror::timedOut);
}

}  // namespace
}  // namespace vandrel::test
