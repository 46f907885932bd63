// The streaming download against the loopback fake cloud server: head validation before
// any body byte, exact lengths, the one refreshed retry after a 401, back-pressure, idle
// limits, the memory budget and the lease's single return.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/ContentHash.h"
#include "cloud/DropboxStreamingDownload.h"
#include "support/Clock.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t MiB = 1'048'576;
// The Cyrillic letters and spaces make this a non-ASCII path, which the identity returned by a
// download has to reproduce exactly.
const std::string kPath = "/Съёмки/2024-05-01 Свадьба/A001.mov";

// Fills the string from a 64-bit xorshift generator with a fixed seed, so each run gets the same
// bytes and a lost or shifted block shows in a comparison. The seed must not be zero, because
// xorshift maps zero to zero. A shorter result is a prefix of a longer one: 1000 bytes equal the
// first 1000 of a 24 MiB call.
std::string pseudoRandomBytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint64_t x = 0x243F6A8885A308D3ULL;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

// Polls about once a millisecond on the real steady clock, so a test that drives a ManualClock
// still times out here. The condition is tried before the deadline is looked at, so it runs at
// least once even with a zero limit.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Reads a source's pipe to its end (or its error). Block sizes are kept.
struct Drained {
    std::string bytes;
    std::vector<std::size_t> blockSizes;
    std::exception_ptr error;
};

// Calls next() until it gives no block or throws, so it returns when the download has ended one
// way or the other. Bytes received before an error are kept beside it, which lets a test check the
// part that did arrive.
Drained drain(const StreamingRangeSource& source) {
    Drained out;
    try {
        while (auto block = source.pipe->next()) {
            out.blockSizes.push_back(block->size());
            out.bytes += block->view();
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

// Rethrows the stored exception to learn its type and answers 0 for anything that is not a
// UrlError. The pointer must not be null, since std::rethrow_exception requires a real exception.
int urlCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UrlError& e) {
        return e.code();
    } catch (...) {
        return 0;
    }
}

// Gives each test one file on the fake server and the identity that names it, plus a budget and a
// memory pressure source that the test can watch or drive while a download uses them.
class StreamingDownloadTest : public CloudTest {
protected:
    void SetUp() override {
        content = pseudoRandomBytes(3 * MiB + 4321);
        id = server.addFile(kPath, content);
        // Revision and content hash are asked from the server, so the identity checks compare a
        // download with the server's own values.
        file = {id, server.fileRev(kPath), static_cast<std::int64_t>(content.size()), server.fileContentHash(kPath),
                kPath, std::nullopt};
        options.budget = budget;
        options.memoryPressure = pressure;
    }

    // Passes the current token to startStreamingDownload itself, while the refresh tests use
    // openDropboxStream, which takes no token. `file` and `options` are read at the call, so a
    // test has to change them before it.
    StreamingRangeSource start(DropboxClient& c, std::int64_t offset, std::int64_t length,
                               std::int64_t pipeBytes = 8 * MiB, std::int64_t blockBytes = 65536) {
        return startStreamingDownload(c, currentToken, file, offset, length, pipeBytes, blockBytes, progressCallback(),
                                      options);
    }

    // Collects the reported counts under the mutex, because a download may report from another
    // thread than the test's. The callback holds `this`, so no download may outlive the fixture.
    StreamingRangeTransport::Progress progressCallback() {
        return [this](std::int64_t n) {
            std::lock_guard lock(progressMutex);
            reports.push_back(n);
        };
    }

    std::string content;
    std::string id;
    RemoteFileIdentity file;
    std::shared_ptr<StreamingRAMBudget> budget = StreamingRAMBudget::create();
    std::shared_ptr<ManualMemoryPressureSource> pressure = std::make_shared<ManualMemoryPressureSource>();
    // SetUp enters the budget and the pressure source; tests add a clock, a cancel token or
    // another budget before they call start.
    DropboxStreamingOptions options;
    std::mutex progressMutex;
    std::vector<std::int64_t> reports;
};

TEST_F(StreamingDownloadTest, DeliversExactlyTheRequestedBytesInWholeBlocks) {
    auto c = client();
    const std::int64_t offset = 1000, length = 700'000;
    {
        StreamingRangeSource source = start(*c, offset, length, 8 * MiB, 1024);  // blocks of at least 64 KiB
        EXPECT_EQ(source.identity.id, id);
        EXPECT_EQ(source.identity.rev, file.rev);
        EXPECT_EQ(source.identity.size, file.size);
        EXPECT_EQ(source.identity.contentHash, file.contentHash);
        EXPECT_EQ(source.identity.path, kPath);
        EXPECT_EQ(source.etag, std::optional<std::string>("W/\"" + file.rev + "\""));
        // The lease covers the pipe's capacity, not the length asked for: 8 MiB are reserved for
        // 700,000 bytes.
        EXPECT_EQ(budget->usage().reservedBytes, 8 * MiB);

        Drained got = drain(source);
        ASSERT_FALSE(got.error);
        EXPECT_EQ(got.bytes, content.substr(offset, length));
        // 700,000 bytes make ten blocks of 65,536 (655,360 bytes) and a last one of 44,640. The
        // 1024 passed as block size does not lead to smaller blocks.
        ASSERT_EQ(got.blockSizes.size(), 11u);
        for (std::size_t i = 0; i + 1 < got.blockSizes.size(); ++i) EXPECT_EQ(got.blockSizes[i], 65536u);
        EXPECT_EQ(got.blockSizes.back(), static_cast<std::size_t>(length % 65536));
        // The budget is checked after this wait but while `source` is still alive, so a zero shows
        // that completion returns the lease and not the destructor.
        source.waitForCompletion();
        EXPECT_EQ(budget->usage().reservedBytes, 0);
        EXPECT_EQ(source.streamTailBytes(), 0);
    }
    std::lock_guard lock(progressMutex);
    ASSERT_FALSE(reports.empty());
    // Reports are running totals, not increments: the last equals the full length, and the
    // sequence may repeat a value but never fall.
    EXPECT_EQ(reports.back(), length);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);

    auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 1u);
    // An HTTP range includes both ends: 1000 + 700,000 - 1 = 700,999.
    EXPECT_EQ(sent[0].header("range"), std::optional<std::string>("bytes=1000-700999"));
    // The path field carries the file's id, which is why tests that switch to another file replace
    // `file.id` alone.
    EXPECT_EQ(sent[0].header("dropbox-api-arg"), std::optional<std::string>("{\"path\":\"" + id + "\"}"));
    EXPECT_EQ(sent[0].bearer, std::optional<std::string>(currentToken));
}

TEST_F(StreamingDownloadTest, LengthThatIsAWholeNumberOfBlocksLeavesNoTail) {
    auto c = client();
    // 2 * 65,536 = 131,072 bytes fill two blocks exactly, and the end of the body must not add an
    // empty third.
    StreamingRangeSource source = start(*c, 0, 2 * 65536);
    Drained got = drain(source);
    ASSERT_FALSE(got.error);
    EXPECT_EQ(got.blockSizes, (std::vector<std::size_t>{65536, 65536}));
    source.waitForCompletion();
}

TEST_F(StreamingDownloadTest, NamespaceTravelsAndIsCopiedIntoTheIdentity) {
    auto c = client();
    // Has to be set before start, which uses it for both the request header and the returned
    // identity.
    file.namespaceID = "ns:42";
    StreamingRangeSource source = start(*c, 0, 100);
    EXPECT_EQ(source.identity.namespaceID, std::optional<std::string>("ns:42"));
    EXPECT_EQ(server.requestsFor("files/download").at(0).header("dropbox-api-path-root"),
              std::optional<std::string>(R"({".tag":"namespace_id","namespace_id":"ns:42"})"));
    EXPECT_EQ(drain(source).bytes, content.substr(0, 100));
    source.waitForCompletion();
}

// ---- The head is judged before any body byte ------------------------------------------------

TEST_F(StreamingDownloadTest, BadHeadsFailTheOpeningAndReturnTheLease) {
    // One row per faulty response head. A row expects exactly one kind of failure: a UrlError
    // code, a DropboxAPIError status or a JsonError.
    struct Case {
        const char* name;
        Fault fault;
        int urlCode;      // UrlError expected (0: see below)
        int apiStatus;    // DropboxAPIError expected
        bool jsonError;
    };
    std::vector<Case> cases = {
        {"wrong Content-Range", Fault::wrongContentRange(), urlerror::dataLengthExceedsMaximum, 0, false},
        {"no Content-Range", Fault::headers({{"Content-Range", std::nullopt}}), urlerror::dataLengthExceedsMaximum, 0,
         false},
        {"no result header", Fault::headers({{"Dropbox-API-Result", std::nullopt}}), urlerror::cannotParseResponse, 0,
         false},
        {"result not an entry", Fault::headers({{"Dropbox-API-Result", std::string("{not json")}}), 0, 0, true},
        {"range ignored (200)", Fault::httpStatus(200), 0, 200, false},
        {"401", Fault::unauthorized(), 0, 401, false},
        {"429", Fault::tooManyRequests(std::string("7")), 0, 429, false},
    };
    // The error body's summary, read like the other routes' (a whole file answered with 200 has none).
    const std::map<int, std::optional<std::string>> summaries = {
        {200, std::nullopt}, {401, "invalid_access_token/.."}, {429, "too_many_requests/.."}};
    // Each handler below compares with its own column, which holds 0 or false in rows that expect
    // another type, so the wrong kind of exception fails the row too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault left over from the previous row could otherwise answer this row's request.
        server.clearFaults();
        server.injectFault("files/download", c.fault);
        auto cl = client();
        try {
            start(*cl, 0, 100'000);
            ADD_FAILURE() << "the opening succeeded";
        } catch (const UrlError& error) {
            EXPECT_EQ(error.code(), c.urlCode);
        } catch (const DropboxAPIError& error) {
            EXPECT_EQ(error.statusCode(), c.apiStatus);
            EXPECT_EQ(error.route(), "files/download");
            EXPECT_EQ(error.summary(), summaries.at(c.apiStatus));
            EXPECT_TRUE(error.requestID().has_value());
            if (c.apiStatus == 429) {
                EXPECT_EQ(error.retryAfter(), std::optional<double>(7));
            }
        } catch (const JsonError&) {
            EXPECT_TRUE(c.jsonError);
        } catch (const std::exception& other) {
            ADD_FAILURE() << "unexpected: " << other.what();
        }
        // After a failed opening there is no source object that could return the lease, so the
        // opening itself has to release its 8 MiB before the exception leaves it.
        EXPECT_EQ(budget->usage().reservedBytes, 0);
    }
}

TEST_F(StreamingDownloadTest, AcceptsAnyTotalAfterTheSolidusAndMissingOptionalParts) {
    // The asterisk means an unknown total. The range 0-99 still matches the request, so the
    // opening goes on, and the removed ETag becomes an empty optional instead of an error.
    server.injectFault("files/download",
                       Fault::headers({{"Content-Range", std::string("bytes 0-99/*")}, {"ETag", std::nullopt}}));
    auto c = client();
    StreamingRangeSource source = start(*c, 0, 100);
    EXPECT_FALSE(source.etag.has_value());
    EXPECT_EQ(drain(source).bytes, content.substr(0, 100));
    source.waitForCompletion();

    server.omitIdFor(kPath);
    // The returned id is the one from the server's answer: when that is omitted, the identity
    // holds an empty string and not a copy of `file.id`.
    StreamingRangeSource noID = start(*c, 0, 100);
    EXPECT_EQ(noID.identity.id, "");
    // Nobody reads this pipe. The wait still ends, because 100 bytes fit in 8 MiB and the producer
    // never has to stop for room.
    noID.waitForCompletion();
}

TEST_F(StreamingDownloadTest, OneByteTooManyFailsThePipeWithoutAcceptingThatPiece) {
    server.injectFault("files/download", Fault::longBody());
    auto c = client();
    StreamingRangeSource source = start(*c, 0, 1000);
    Drained got = drain(source);
    EXPECT_EQ(urlCodeOf(got.error), urlerror::dataLengthExceedsMaximum);
    EXPECT_TRUE(got.bytes.empty());  // below one block nothing is passed on before the end
    // The wait has to report the same code that the reader got through the pipe, so either side
    // alone learns of the failure.
    try {
        source.waitForCompletion();
        ADD_FAILURE() << "completed";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), urlerror::dataLengthExceedsMaximum);
    }
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingDownloadTest, BodyEndingShortOrCutFailsThePipe) {
    struct Case {
        const char* name;
        Fault fault;
        int code;
    };
    // A body one byte short is a length mismatch and shares its code with the too long one, while
    // a cut connection counts as a lost network. The cut at 200,000 bytes falls 3,392 bytes after
    // the third 64 KiB block.
    for (const Case& c : {Case{"one byte short", Fault::shortBody(), urlerror::dataLengthExceedsMaximum},
                          Case{"connection cut", Fault::cutBodyAfter(200'000), urlerror::networkConnectionLost}}) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.injectFault("files/download", c.fault);
        auto cl = client();
        StreamingRangeSource source = start(*cl, 0, 500'000);
        Drained got = drain(source);
        EXPECT_EQ(urlCodeOf(got.error), c.code);
        // How much got through before the failure is left open, but it must be an unbroken prefix
        // of the file.
        EXPECT_EQ(got.bytes, content.substr(0, got.bytes.size()));
        EXPECT_THROW(source.waitForCompletion(), UrlError);
        EXPECT_EQ(budget->usage().reservedBytes, 0);
    }
}

// ---- Tokens and the route ---------------------------------------------------------------------

TEST_F(StreamingDownloadTest, A401GivesExactlyOneRefreshedRetry) {
    // The one queued 401 answers the first request, so the retry succeeds with the refreshed
    // token.
    server.injectFault("files/download", Fault::unauthorized());
    auto c = client(/*refresh=*/true);
    StreamingRangeSource source = openDropboxStream(*c, file, 0, 100, 8 * MiB, 65536, nullptr, options);
    EXPECT_EQ(drain(source).bytes, content.substr(0, 100));
    source.waitForCompletion();
    EXPECT_EQ(refreshCalls.load(), 1);
    auto sent = server.requestsFor("files/download");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bearer, std::optional<std::string>("refreshed-token-1"));

    // The request log is cleared between the parts of this test, while refreshCalls keeps running:
    // 1 after the first part, 2 after this one.
    server.clearLog();
    // Two faults meet both the first request and its retry, so the second 401 is passed on and no
    // third request follows.
    server.injectFault("files/download", Fault::unauthorized(), 2);
    auto twice = expectThrow<DropboxAPIError>([&] { openDropboxStream(*c, file, 0, 100, 8 * MiB, 65536, nullptr, options); });
    EXPECT_EQ(twice.statusCode(), 401);
    EXPECT_EQ(refreshCalls.load(), 2);
    EXPECT_EQ(server.requestsFor("files/download").size(), 2u);

    server.clearLog();
    // Without a refresh function the first 401 is final, hence a single request.
    server.injectFault("files/download", Fault::unauthorized());
    auto plain = client(/*refresh=*/false);
    EXPECT_EQ(expectThrow<DropboxAPIError>([&] { openDropboxStream(*plain, file, 0, 100, 8 * MiB, 65536, nullptr, options); })
                  .statusCode(),
              401);
    EXPECT_EQ(server.requestsFor("files/download").size(), 1u);

    server.clearLog();
    server.injectFault("files/download", Fault::forbidden());
    EXPECT_EQ(expectThrow<DropboxAPIError>([&] { openDropboxStream(*c, file, 0, 100, 8 * MiB, 65536, nullptr, options); })
                  .statusCode(),
              403);
    EXPECT_EQ(refreshCalls.load(), 2);  // no refresh for 403

    server.clearLog();
    // This has the same status as a rejected token, but a refresh would not add the scope, so the
    // code must tell the two apart by more than the number 401.
    server.injectFault("files/download", Fault::missingScope());
    auto scope = expectThrow<DropboxAPIError>([&] { openDropboxStream(*c, file, 0, 100, 8 * MiB, 65536, nullptr, options); });
    EXPECT_EQ(scope.statusCode(), 401);
    EXPECT_TRUE(scope.isMissingScope());
    EXPECT_EQ(refreshCalls.load(), 2);  // no refresh for a missing scope either
    EXPECT_EQ(server.requestsFor("files/download").size(), 1u);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

TEST_F(StreamingDownloadTest, RouteOutsideTheAllowlistSendsNothing) {
    auto c = client(true);
    // The empty set allows no content route. The refusal has to come before a token is fetched or
    // a request is sent, and it must leave no RAM reserved.
    expectThrow<DropboxEndpointPolicyError>(
        [&] { openDropboxStream(*c, file, 0, 100, 8 * MiB, 65536, nullptr, options, std::set<std::string>{}); });
    EXPECT_EQ(tokenCalls.load(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

// ---- Cancellation and the lease ---------------------------------------------------------------

TEST_F(StreamingDownloadTest, CancelAndDropReturnTheLeaseExactlyOnce) {
    // 24 MiB are three times the pipe's 8 MiB, so with nobody reading the producer must block and
    // the download cannot finish before it is cancelled.
    const std::string big = pseudoRandomBytes(24 * MiB);
    server.addFile("/big.bin", big);
    file.id = server.fileID("/big.bin");
    auto other = budget->reserve(100 * MiB);  // a double release would show below this
    auto c = client();

    StreamingRangeSource source = start(*c, 0, 24 * MiB);
    ASSERT_TRUE(waitFor([&] { return source.pipe->hasBlockedProducer(); }));  // pipe full, nothing read
    EXPECT_EQ(budget->usage().reservedBytes, 108 * MiB);
    source.cancel();
    // Read directly after cancel() without a wait: the 8 MiB must be back when cancel() returns,
    // leaving the 100 MiB of `other`.
    EXPECT_EQ(budget->usage().reservedBytes, 100 * MiB);
    // Repeated cancels, before and after the wait, may release nothing more. A second release
    // would take the count from 100 to 92 MiB.
    source.cancel();
    EXPECT_THROW(source.waitForCompletion(), std::exception);
    source.cancel();
    Drained after = drain(source);
    EXPECT_TRUE(after.error);
    EXPECT_EQ(budget->usage().reservedBytes, 100 * MiB);

    // Dropped without waiting: the pipe fails with a cancellation and the RAM goes back.
    std::shared_ptr<BoundedDataPipe> pipe;
    {
        StreamingRangeSource dropped = start(*c, 0, 24 * MiB);
        // Sharing the pipe keeps it alive, so its state can be read after the source is gone.
        pipe = dropped.pipe;
        EXPECT_EQ(budget->usage().reservedBytes, 108 * MiB);
    }
    EXPECT_EQ(budget->usage().reservedBytes, 100 * MiB);
    EXPECT_TRUE(pipe->isFailed());

    // Cancel after a completed download changes nothing.
    StreamingRangeSource done = start(*c, 0, 1000);
    drain(done);
    done.waitForCompletion();
    done.cancel();
    done.waitForCompletion();  // the result stays
    EXPECT_EQ(budget->usage().reservedBytes, 100 * MiB);
}

TEST_F(StreamingDownloadTest, FullBudgetDelaysTheOpeningUntilRoomAppears) {
    auto small = StreamingRAMBudget::create(16 * MiB);
    options.budget = small;
    auto held = small->reserve(16 * MiB);
    auto c = client();
    // start blocks until the budget has room, so it needs a thread of its own. That thread uses
    // `c`, `file` and `options` by reference, so they must stay unchanged until get() returns.
    auto opening = std::async(std::launch::async, [&] { return start(*c, 0, 1000); });
    // Once the opening is queued at the budget, the zero request count below proves that the
    // reservation comes before the request.
    ASSERT_TRUE(waitFor([&] { return small->waitingCount() == 1; }));
    EXPECT_EQ(server.requestCount(), 0u);  // nothing sent while waiting
    held->release();
    StreamingRangeSource source = opening.get();
    EXPECT_EQ(drain(source).bytes, content.substr(0, 1000));
    source.waitForCompletion();
    EXPECT_EQ(small->usage().reservedBytes, 0);

    // Cancelled while waiting: nothing is sent.
    held = small->reserve(16 * MiB);
    std::stop_source stop;
    // Set before the thread starts. The stopped token then stays in `options` for the oversized
    // opening at the end, which must still report the budget error and not a cancellation.
    options.cancel = CancelToken(stop.get_token());
    auto cancelled = std::async(std::launch::async, [&] { return start(*c, 0, 1000); });
    ASSERT_TRUE(waitFor([&] { return small->waitingCount() == 1; }));
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), CancelledError);
    // The one request is that of the first part; the cancelled opening added none.
    EXPECT_EQ(server.requestsFor("files/download").size(), 1u);

    // A pipe larger than the whole budget can never fit: refused at once.
    EXPECT_THROW(start(*c, 0, 1000, 17 * MiB), StreamingRAMBudgetError);
}

TEST_F(StreamingDownloadTest, ClientCancellationStopsARunningDownload) {
    // The stall leaves the body unfinished after 1000 bytes, so the stop reaches a running
    // download. It comes through the client, not through `options.cancel`.
    server.injectFault("files/download", Fault::stallAfter(1000));
    std::stop_source stop;
    auto c = client(false, cancellable(stop));
    StreamingRangeSource source = start(*c, 0, 100'000);
    stop.request_stop();
    Drained got = drain(source);
    EXPECT_TRUE(got.error);
    EXPECT_THROW(source.waitForCompletion(), std::exception);
    EXPECT_EQ(budget->usage().reservedBytes, 0);
}

// ---- Back-pressure and time limits ------------------------------------------------------------

TEST_F(StreamingDownloadTest, TimeBlockedOnAFullPipeIsNotIdle) {
    const std::string big = pseudoRandomBytes(40 * MiB);
    server.addFile("/big.bin", big);
    file.id = server.fileID("/big.bin");
    auto clock = std::make_shared<ManualClock>();
    options.clock = clock;
    auto c = client();
    StreamingRangeSource source = start(*c, 0, 40 * MiB, 8 * MiB, MiB);
    // The clock may move only once the producer is blocked; an earlier jump would count as silence
    // from the server.
    ASSERT_TRUE(waitFor([&] { return source.pipe->hasBlockedProducer(); }));
    clock->advance(std::chrono::seconds(120));  // long past the 30 s idle limit, all of it blocked
    Drained got = drain(source);
    ASSERT_FALSE(got.error) << urlCodeOf(got.error);
    EXPECT_EQ(got.bytes.size(), big.size());
    // On a mismatch this prints just a boolean, where EXPECT_EQ would print the 40 MiB strings.
    EXPECT_TRUE(got.bytes == big);
    source.waitForCompletion();
    EXPECT_LE(source.pipe->peakBytes(), 8 * MiB);
}

TEST_F(StreamingDownloadTest, SilentServerTimesOutAfterThirtySecondsWithRoomInThePipe) {
    server.injectFault("files/download", Fault::stallAfter(1000));
    auto clock = std::make_shared<ManualClock>();
    options.clock = clock;
    auto c = client();
    StreamingRangeSource source = start(*c, 0, 100'000);
    // 1000 bytes are less than a block, so they wait in the tail and not in the pipe. Seeing them
    // all there puts the last arrival before the clock's first move.
    ASSERT_TRUE(waitFor([&] { return source.streamTailBytes() == 1000; }));  // the last bytes before the stall
    clock->advance(std::chrono::seconds(29));
    // This is real time, in which the idle check can run and see 29 s; the pipe must survive it.
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(source.pipe->isFailed());
    // 29 + 2 = 31 s of silence pass the 30 s limit.
    clock->advance(std::chrono::seconds(2));
    Drained got = drain(source);
    EXPECT_EQ(urlCodeOf(got.error), urlerror::timedOut);
    EXPECT_THROW(source.waitForCompletion(), UrlError);
}

TEST_F(StreamingDownloadTest, MemoryPressureLowersOnlyThisPipesCapacity) {
    auto c = client();
    options.budget = StreamingRAMBudget::create();
    StreamingRangeSource source = start(*c, 0, 1000, 512 * MiB);
    EXPECT_EQ(source.pipe->maximumBytes(), 512 * MiB);
    // The capacity is read right after send(), so the change must be in force when that returns.
    // Of 512 MiB a warning leaves half and a critical level a quarter, and normal restores the
    // whole.
    pressure->send(MemoryPressureLevel::warning);
    EXPECT_EQ(source.pipe->maximumBytes(), 256 * MiB);
    pressure->send(MemoryPressureLevel::critical);
    EXPECT_EQ(source.pipe->maximumBytes(), 128 * MiB);
    pressure->send(MemoryPressureLevel::normal);
    EXPECT_EQ(source.pipe->maximumBytes(), 512 * MiB);
    drain(source);
    source.waitForCompletion();
}

}  // namespace
}  // namespace vandrel::test
