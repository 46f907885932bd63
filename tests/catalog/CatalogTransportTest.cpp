// The catalog transport against the fake catalog server over TLS on loopback: the trusted
// address check before sending, redirects, answer size limits (also for endless bodies and
// memory), time-outs, dropped connections and header folding; and the fake's own wire
// checks.
#include "catalog/CatalogTransport.h"

#include "model/CatalogSyncError.h"
#include "support/Crypto.h"
#include "support/FakeCatalogServer.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>

// ---- Heap bytes allocated through operator new by the thread that runs the transfer (the
// fake server's threads are not the transport's memory).
namespace {
// Signed, because it can fall below zero: a counted thread may release memory that was allocated
// before counting began or by a thread that is not counted.
std::atomic<long long> liveHeapBytes{0};
std::atomic<long long> peakHeapBytes{0};
// Off in every thread until a test sets it, and it covers only the thread that sets it.
// EndlessBodyStopsAtTheLimitWithBoundedMemory switches it on around a single transfer.
thread_local bool countedThread = false;

void* countedAllocation(std::size_t size) {
    // malloc may return null for size 0, while operator new has to return a usable pointer, so at
    // least one byte is requested.
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    if (countedThread) {
        // Counts the usable size and not the requested one, because the release knows only the
        // pointer and has to subtract the same figure. The atomic addition yields the new total.
        long long live = liveHeapBytes += static_cast<long long>(malloc_usable_size(pointer));
        long long peak = peakHeapBytes.load();
        // Raises the peak without losing a higher value from another thread. With live 500 and
        // peak 300, if another thread stores 600 first, the exchange fails, loads 600 into `peak`
        // and the loop ends.
        while (live > peak && !peakHeapBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return pointer;
}

void countedRelease(void* pointer) noexcept {
    // Deleting a null pointer is allowed and must not touch the counter.
    if (!pointer)
        return;
    // The size has to be read before the block is freed.
    if (countedThread)
        liveHeapBytes -= static_cast<long long>(malloc_usable_size(pointer));
    std::free(pointer);
}
} // namespace

// Replaces the operator for the whole test binary, not just for this test. New and delete have to
// be replaced together, since the delete below passes the pointer to free.
void* operator new(std::size_t size) {
    return countedAllocation(size);
}
void* operator new[](std::size_t size) {
    return countedAllocation(size);
}
// The nothrow forms too (std::stable_sort's temporary buffer): every allocation of the
// binary must pair with the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // This form may not throw, so the bad_alloc from countedAllocation becomes the null pointer
    // its callers check for.
    try {
        return countedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept {
    countedRelease(pointer);
}
void operator delete[](void* pointer) noexcept {
    countedRelease(pointer);
}
// The size given by the compiler is ignored: it is the requested one, while the counter works with
// usable sizes.
void operator delete(void* pointer, std::size_t) noexcept {
    countedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    countedRelease(pointer);
}

namespace vandrel {
namespace {

using test::FakeCatalogServer;
using Fault = FakeCatalogServer::Fault;
using R = CatalogAPIRoute;

// The headers of an authorised request. The fake is strict about the set: FakeRefusesWrongWire
// shows that both a missing and an additional header are refused.
const std::map<std::string, std::string> kAuthorised = {
    {"content-type", "application/json"},     {"accept", "application/json"},
    {"authorization", "Bearer access-token"}, {"x-archive-device-id", "device-1"},
    {"x-archive-grant-id", "grant-1"},        {"x-archive-token-generation", "3"}};

// All tests use one fake server shared through the process, so answers, faults, recorded requests
// and violations would carry over without the reset on both sides of each test.
class CatalogTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &FakeCatalogServer::shared();
        fake->reset();
    }
    void TearDown() override {
        // Has to come before the reset, which clears the list. Every test thereby also checks that
        // the transport's requests kept to the wire format; a test that breaks it on purpose has
        // to reset the fake itself.
        EXPECT_EQ(fake->violations(), std::vector<std::string>{});
        fake->reset();
    }

    // Trusts the fake's own certificate authority. `idle` limits the time without any data and
    // `total` the whole transfer; tests of time-outs shorten them so that only one of the two can
    // fire.
    std::shared_ptr<CatalogURLSessionTransport>
    transport(std::chrono::milliseconds idle = std::chrono::seconds(10),
              std::chrono::milliseconds total = std::chrono::seconds(30)) {
        return CatalogURLSessionTransport::makeDefault({fake->caFile().string(), idle, total, {}});
    }

    CatalogHTTPRequest get(const std::string& path, std::int64_t limit = kCatalogDefaultResponseLimit) {
        return {fake->baseURL() + path, "GET", kAuthorised, std::nullopt, limit};
    }

    // The hash is taken over the exact bytes sent, so a test that changes the body has to go
    // through here or set the header itself. The headers are a copy, and kAuthorised stays as it
    // is.
    CatalogHTTPRequest retire(const std::string& body) {
        auto headers = kAuthorised;
        headers["x-content-sha256"] = sha256Hex(body);
        return {fake->baseURL() + "/api/archive/device/catalog/retire", "POST", headers, body};
    }

    // Points to the shared server and does not own it.
    FakeCatalogServer* fake = nullptr;
};

// A fault of `kind`, with fields set by `edit`.
Fault fault(Fault::Kind kind, const std::function<void(Fault&)>& edit = {}) {
    Fault value;
    value.kind = kind;
    if (edit)
        edit(value);
    return value;
}

// Returns nullopt when nothing is thrown, so a comparison with an expected error fails in that
// case too. Exceptions of another type are not caught and fail the test.
template <class F> std::optional<CatalogSyncError> catalogError(F&& body) {
    try {
        body();
    } catch (const CatalogSyncError& error) {
        return error;
    }
    return std::nullopt;
}

// The counterpart of catalogError for failures of the connection itself, as opposed to refusals
// decided by the catalog code.
template <class F> std::optional<int> urlErrorCode(F&& body) {
    try {
        body();
    } catch (const UrlError& error) {
        return error.code();
    }
    return std::nullopt;
}

TEST_F(CatalogTransportTest, RequestAndAnswerAsSent) {
    // The keys are in sorted order because the fake refuses a body that is not canonical.
    const std::string body = R"({"replacedByVolumeUUID":"NEW","schemaVersion":1,"volumeUUID":"OLD"})";
    fake->setAnswer(R::retire,
                    {200, {{"X-Custom", "first"}, {"x-custom", "second"}, {"Retry-After", "0"}}, "{}"});
    auto response = transport()->send(retire(body));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    EXPECT_EQ(response.headers.at("x-custom"), "first") << "names folded, the first field kept";
    EXPECT_EQ(response.headers.at("retry-after"), "0");
    // Look-ups have to use lower case: the spelling the server sent is no longer a key.
    EXPECT_FALSE(response.headers.contains("Retry-After"));

    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].route, R::retire);
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].headers.at("x-content-sha256"), sha256Hex(body));
}

TEST_F(CatalogTransportTest, ErrorAnswersAreReadThroughTheRules) {
    // Queued answers are used up in order, one for each request.
    fake->queueAnswer(R::catalog, FakeCatalogServer::canonicalError("rate_limited", 17));
    fake->queueAnswer(R::catalog, FakeCatalogServer::canonicalError("revoked_device"));
    auto t = transport();
    auto first = t->send(get("/api/archive/device/catalog"));
    // The 17 given to the fake comes back as the retry delay, so the value has passed through the
    // header and body checks unchanged.
    EXPECT_EQ(canonicalError(R::catalog, first.status, first.headers, first.body),
              (CatalogCanonicalError{"rate_limited", 429, "back_off", 17, std::nullopt, std::nullopt}));
    auto second = t->send(get("/api/archive/device/catalog"));
    EXPECT_EQ(canonicalError(R::catalog, second.status, second.headers, second.body).code, "revoked_device");

    // The same answer with its action header removed is not interpretable.
    fake->queueAnswer(R::catalog, FakeCatalogServer::canonicalError("invalid_request"));
    // The fault edits the answer queued just before it, so the body is still a proper error and
    // only the missing header can make it unreadable.
    fake->injectFault(R::catalog, fault(Fault::Kind::editHeaders,
                                        [](Fault& f) { f.removeHeaders = {"x-archive-action"}; }));
    auto broken = t->send(get("/api/archive/device/catalog"));
    EXPECT_EQ(catalogError([&] { canonicalError(R::catalog, broken.status, broken.headers, broken.body); }),
              CatalogSyncError::invalidResponse());

    // A 204 with a header added is not a clean no-content answer.
    fake->setAnswer(R::revoke, {204, {}, ""});
    // The fault applies to one answer, while the answer set above stays. The same request can
    // therefore be sent twice: the first 204 has the added header, the second does not.
    fake->injectFault(R::revoke, fault(Fault::Kind::editHeaders, [](Fault& f) {
                          f.addHeaders = {{"Retry-After", "0"}};
                      }));
    const std::string refresh =
        R"({"deviceID":"d","familyID":"f","generation":2,"grantID":"g","refreshToken":"r"})";
    CatalogHTTPRequest revoke{fake->baseURL() + "/api/archive/device/revoke",
                              "POST",
                              {{"content-type", "application/json"}, {"accept", "application/json"}},
                              refresh};
    auto unclean = t->send(revoke);
    EXPECT_FALSE(isCleanNoContent(unclean.status, unclean.headers, unclean.body));
    auto clean = t->send(revoke);
    EXPECT_TRUE(isCleanNoContent(clean.status, clean.headers, clean.body));
}

TEST_F(CatalogTransportTest, StatusesAndBodiesArePassedOnUnread) {
    auto t = transport();
    // The transport does not judge: a 503 and a body cut off in the middle of its JSON both come
    // back as ordinary responses, and interpreting them is left to the caller.
    fake->injectFault(R::catalog, fault(Fault::Kind::serverError));
    EXPECT_EQ(t->send(get("/api/archive/device/catalog")).status, 503);
    fake->injectFault(R::catalog, fault(Fault::Kind::malformedJSON));
    auto malformed = t->send(get("/api/archive/device/catalog"));
    EXPECT_EQ(malformed.status, 200);
    EXPECT_EQ(malformed.body, "{\"volumes\": [");
}

TEST_F(CatalogTransportTest, RedirectIsReturnedNotFollowed) {
    fake->injectFault(R::catalog, fault(Fault::Kind::redirect));
    // The target is on the same trusted server, so the single recorded request shows that even a
    // redirect within it is not followed.
    auto response = transport()->send(get("/api/archive/device/catalog"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.headers.at("location"), fake->baseURL() + "/elsewhere");
    EXPECT_EQ(fake->requests().size(), 1u);
}

// The token must never leave for another address, whoever built the request.
TEST_F(CatalogTransportTest, UntrustedAddressesAreRefusedBeforeAnythingIsSent) {
    const std::string port = std::to_string(fake->port());
    // Most entries spoil one part of an otherwise good address: scheme, host, port, user info,
    // fragment or path. The two with text straight after the port would pass a plain comparison of
    // the beginning: with "@" everything before it becomes user info and the real host follows.
    // The device path itself is refused too, as a request has to lead to something below it.
    const std::string untrusted[] = {
        "https://localhost:" + port + "/api/archive/device/catalog",
        "http://127.0.0.1:" + port + "/api/archive/device/catalog",
        "https://127.0.0.1:" + std::to_string(fake->port() + 1) + "/api/archive/device/catalog",
        "https://127.0.0.1/api/archive/device/catalog",
        "https://user:pw@127.0.0.1:" + port + "/api/archive/device/catalog",
        "https://127.0.0.1:" + port + "/api/archive/device/catalog#frag",
        "https://127.0.0.1:" + port + "/api/archive/device/../../../elsewhere",
        // Dot segments a server decodes before it resolves them.
        "https://127.0.0.1:" + port + "/api/archive/device/%2e%2e/%2e%2e/%2e%2e/elsewhere",
        "https://127.0.0.1:" + port + "/api/archive/device/%2E%2E/%2e%2E/admin",
        "https://127.0.0.1:" + port + "/api/archive/device/.%2e/.%2E/admin",
        "https://127.0.0.1:" + port + "/api/archive/device/%2e./x",
        "https://127.0.0.1:" + port + "/api/archive/device/%2e/catalog",
        "https://127.0.0.1:" + port + "/api/archive/device/catalog/%2e%2e%2f%2e%2e%2f%2e%2e%2fadmin",
        "https://127.0.0.1:" + port + "/api/archive/device/catalog/..%2f..%2f..%2fadmin",
        "https://127.0.0.1:" + port + "/api/archive/device",
        "https://127.0.0.1:" + port + "/api/other",
        "https://127.0.0.1:" + port + "@evil.example/api/archive/device/catalog",
        "https://127.0.0.1:" + port + ".evil.example/api/archive/device/catalog",
        "https://127.0.0.1:" + port + "/api/archive/device/catalog x",
        "/api/archive/device/catalog",
        "",
    };
    auto t = transport();
    for (const auto& url : untrusted) {
        CatalogHTTPRequest request{url, "GET", kAuthorised, std::nullopt};
        EXPECT_EQ(catalogError([&] { t->send(request); }), CatalogSyncError::untrustedServer("")) << url;
    }
    // Checked once after the whole list, so a single request that slipped through would show here
    // even if its error looked right.
    EXPECT_EQ(fake->requests().size(), 0u);

    // Below the device API with a query is fine, percent-encoded dots in the query too.
    fake->setAnswer(R::tree, {200, {}, R"({"entries":[]})"});
    // Shows that the rule on dot segments is limited to the path: in the query they are plain data
    // and must get through.
    EXPECT_EQ(t->send(get("/api/archive/device/catalog/tree?volume=V&path=2024%2FX%2F%2e%2e")).status, 200);
    EXPECT_EQ(fake->requests().size(), 1u);
}

// A server whose certificate comes from an authority the transport does not trust is
// refused before any request reaches it.
TEST_F(CatalogTransportTest, AServerWhoseCertificateIsNotTrustedIsRefused) {
    // The address is the trusted one and the server is the same as elsewhere; only the authority
    // given to the transport differs, so the refusal comes from the certificate check.
    auto t = CatalogURLSessionTransport::makeDefault(
        {fake->otherCAFile().string(), std::chrono::seconds(10), std::chrono::seconds(30), {}});
    fake->setAnswer(R::tree, {200, {}, R"({"entries":[]})"});
    EXPECT_EQ(urlErrorCode([&] { t->send(get("/api/archive/device/catalog/tree?volume=V&path=X")); }),
              urlerror::serverCertificateUntrusted);
    // The TLS handshake fails before any HTTP is written, so the token in the headers is not sent.
    EXPECT_EQ(fake->requests().size(), 0u);
}

TEST_F(CatalogTransportTest, LimitIsReturnedAndOneByteMoreIsRefusedAtAnyStatus) {
    auto t = transport();
    for (std::int64_t limit : {std::int64_t{4096}, kCatalogDefaultResponseLimit}) {
        // With a declared length the transport could refuse on the header alone; without one it
        // has to count the bytes as they arrive. Both ways need the same boundary: for a limit of
        // 4096, 4096 bytes are returned and 4097 are refused.
        for (bool declared : {true, false}) {
            for (int status : {200, 404, 500}) {
                // Sets the status; the fault below supplies the body. Error statuses are included
                // because their bodies must not escape the limit.
                fake->setAnswer(R::catalog, {status, {}, "{}"});
                fake->injectFault(R::catalog, fault(Fault::Kind::oversizedBody, [&](Fault& f) {
                                      f.bytes = limit;
                                      f.declareLength = declared;
                                  }));
                // One transport serves all rounds, so each of these also shows that it still works
                // after the refusal in the round before.
                auto response = t->send(get("/api/archive/device/catalog", limit));
                EXPECT_EQ(response.status, status);
                EXPECT_EQ(static_cast<std::int64_t>(response.body.size()), limit);

                fake->injectFault(R::catalog, fault(Fault::Kind::oversizedBody, [&](Fault& f) {
                                      f.bytes = limit + 1;
                                      f.declareLength = declared;
                                  }));
                EXPECT_EQ(catalogError([&] { t->send(get("/api/archive/device/catalog", limit)); }),
                          CatalogSyncError::responseTooLarge())
                    << limit << (declared ? " declared " : " chunked ") << status;
            }
        }
    }
    // The catalog read's own limit lets a catalog larger than the default one through.
    fake->injectFault(R::catalog, fault(Fault::Kind::oversizedBody,
                                        [](Fault& f) { f.bytes = kCatalogDefaultResponseLimit + 1; }));
    EXPECT_EQ(t->send(get("/api/archive/device/catalog", kCatalogReadResponseLimit)).body.size(),
              static_cast<std::size_t>(kCatalogDefaultResponseLimit + 1));
}

TEST_F(CatalogTransportTest, EndlessBodyStopsAtTheLimitWithBoundedMemory) {
    constexpr std::int64_t kLimit = 4 * 1'048'576;
    // Built before counting starts, as is the fault, so the peak reflects the transfer and not the
    // set-up.
    auto t = transport();
    fake->injectFault(R::catalog, fault(Fault::Kind::endlessBody));
    countedThread = true;
    liveHeapBytes = 0;
    peakHeapBytes = 0;
    EXPECT_EQ(catalogError([&] { t->send(get("/api/archive/device/catalog", kLimit)); }),
              CatalogSyncError::responseTooLarge());
    // Switched off before the checks, so that their own allocations do not count.
    countedThread = false;
    // The limit is 4 MiB, so the peak has to stay below 8 MiB, which leaves room for a buffer that
    // is larger than its contents.
    EXPECT_LT(peakHeapBytes.load(), 2 * kLimit);
    // Guards the check above: if the body were gathered on another thread, the counter would stay
    // near zero and the upper bound would pass without having measured anything.
    EXPECT_GE(peakHeapBytes.load(), kLimit / 2) << "the measurement sees the body buffer";
    // The transfer was cut: the server could not go on writing far beyond the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An endless body would run on during the pause if the connection were still open. The bound
    // of 64 MiB is generous, since data already in the socket buffers counts as written.
    EXPECT_LT(fake->bytesStreamed(), 16 * kLimit);
}

TEST_F(CatalogTransportTest, StallAndDripEndInATimeOut) {
    using namespace std::chrono_literals;
    // The stall lasts 3 s, longer than the 300 ms idle limit but far shorter than the 10 s total,
    // so only the idle time-out can end this request.
    fake->injectFault(R::catalog, fault(Fault::Kind::stall, [](Fault& f) { f.duration = 3000ms; }));
    EXPECT_EQ(urlErrorCode([&] { transport(300ms, 10s)->send(get("/api/archive/device/catalog")); }),
              urlerror::timedOut);

    // A drip never lets the idle time-out fire; the total one ends it.
    fake->injectFault(R::catalog, fault(Fault::Kind::slowDrip, [](Fault& f) {
                          // Data arrives every 20 ms, well within the 300 ms idle limit, and would
                          // go on for 5 s, so the total of 1 s has to end it.
                          f.interval = 20ms;
                          f.duration = 5000ms;
                      }));
    EXPECT_EQ(urlErrorCode([&] { transport(300ms, 1000ms)->send(get("/api/archive/device/catalog")); }),
              urlerror::timedOut);
    // Shows that the drip was really running; otherwise a server that sent nothing would pass as
    // well, through the idle time-out.
    EXPECT_GT(fake->bytesStreamed(), 10);
}

TEST_F(CatalogTransportTest, DroppedConnectionIsAnErrorNeverAPartialAnswer) {
    auto t = transport();
    for (auto kind : {Fault::Kind::dropBeforeAnswer, Fault::Kind::dropDuringAnswer}) {
        fake->injectFault(R::catalog, fault(kind));
        // In the second case part of the answer has already been sent. Returning it would let a
        // caller take a cut-off body for a complete one, so an exception is required; which code
        // it has is left open.
        EXPECT_TRUE(urlErrorCode([&] { t->send(get("/api/archive/device/catalog")); }).has_value())
            << static_cast<int>(kind);
        // The next request finds a working connection again.
        EXPECT_EQ(t->send(get("/api/archive/device/catalog")).status, 200);
    }
}

TEST_F(CatalogTransportTest, FakeRefusesWrongWire) {
    auto t = transport();
    struct Case {
        const char* what;
        CatalogHTTPRequest request;
    };
    // Each request below starts from a good one and gets one thing wrong, so the refusal can be
    // traced to that one rule.
    auto noAccept = get("/api/archive/device/catalog");
    noAccept.headers.erase("accept");
    auto extra = get("/api/archive/device/catalog");
    extra.headers["idempotency-key"] = "k";
    auto badHash = retire(R"({"schemaVersion":1,"volumeUUID":"V"})");
    badHash.headers["x-content-sha256"] = std::string(64, '0');
    // The helper hashes this very body, so the hash is right and only the order of the keys is
    // wrong.
    auto notCanonical = retire(R"({"volumeUUID":"V","schemaVersion":1})");
    auto wrongKeys = retire(R"({"schemaVersion":1})");
    const Case cases[] = {
        {"missing accept", noAccept},
        {"extra header", extra},
        {"wrong hash", badHash},
        {"keys not sorted", notCanonical},
        {"keys of another shape", wrongKeys},
        {"unknown route", get("/api/archive/device/nothing")},
    };
    for (const auto& c : cases) {
        // Clears the violation of the case before, so that exactly one is expected each time.
        fake->reset();
        auto response = t->send(c.request);
        EXPECT_EQ(canonicalError(R::retire, response.status, response.headers, response.body).code,
                  "invalid_request")
            << c.what;
        EXPECT_EQ(fake->violations().size(), 1u) << c.what;
    }
    // The violations here were provoked on purpose; left in place they would fail the check in
    // TearDown.
    fake->reset();
}

} // namespace
} // namespace vandrel
