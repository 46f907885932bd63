#pragma once
// The company catalog server for tests: HTTPS on 127.0.0.1 with a test CA
// (TestCertificates), reached through VANDREL_CATALOG_SERVER_URL.
//
// Every request is logged and its wire checked against the route it names: method and
// path, the exact application headers of the route (transport headers such as host,
// content-length, user-agent and curl's "accept: */*" aside) with their values
// ("application/json", "Bearer …", a decimal token generation, x-content-sha256 = SHA-256
// of the body), and a body in canonical JSON (sorted, compact, "/" unescaped) with the
// route's key set (or no body for a GET). A violation is answered with a canonical
// invalid_request and recorded in violations(); every test asserts that list empty.
//
// Answers: per route, queued one-shot answers first, then the route's handler (a stateful
// protocol such as FakeCatalogDevice; it may pass), then the route's standing answer
// (default 200 "{}"). Error answers follow the rule table (canonicalError) or are broken on
// purpose by the test. Faults per route for the next N requests: the connection dropped
// before or during the answer, a 5xx, a slow drip, a stall, an oversized or endless body,
// malformed JSON, a 302, a header added to or removed from the normal answer.
#include "catalog/CatalogErrorRules.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::test {

class FakeCatalogServer {
public:
    struct Answer {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body = "{}";
    };

    struct Fault {
        enum class Kind {
            dropBeforeAnswer, // the connection is shut down before any byte of the answer
            dropDuringAnswer, // headers and half of the declared body, then shut down
            serverError,      // 503 with a plain body
            slowDrip,         // chunked, one byte every `interval` for up to `duration`
            stall,            // headers with a Content-Length, then nothing for `duration`
            oversizedBody,    // `bytes` bytes of JSON-ish filler, declared or chunked
            endlessBody,      // chunked filler until the client goes away
            malformedJSON,    // 200 with a body that is not JSON
            redirect,         // 302 to another path of this server
            editHeaders,      // the normal answer with headers added and/or removed
        };
        Kind kind = Kind::serverError;
        int times = 1;
        int after = 0; // requests of the route answered normally before the fault begins
        std::int64_t bytes = 0;
        bool declareLength = true;
        std::chrono::milliseconds interval{50};
        std::chrono::milliseconds duration{3000};
        std::vector<std::pair<std::string, std::string>> addHeaders;
        std::vector<std::string> removeHeaders;
    };

    struct Request {
        std::optional<CatalogAPIRoute> route;
        std::string method;
        std::string path;
        std::string target;                         // path with query
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
        std::chrono::system_clock::time_point receivedAt; // when the request was read
    };

    // Starts on a free port with certificates in `folder`.
    explicit FakeCatalogServer(const std::filesystem::path& folder);
    ~FakeCatalogServer();
    FakeCatalogServer(const FakeCatalogServer&) = delete;
    FakeCatalogServer& operator=(const FakeCatalogServer&) = delete;

    // The process-wide server: started on first use, which also sets
    // VANDREL_CATALOG_SERVER_URL to its address (before anything reads catalogServerURL();
    // a process that already fixed another address fails here). Reset by every test.
    static FakeCatalogServer& shared();

    std::string baseURL() const; // "https://127.0.0.1:<port>"
    int port() const;
    const std::filesystem::path& caFile() const;
    // A CA that signed nothing: a client trusting only it refuses the server.
    const std::filesystem::path& otherCAFile() const;

    // Forgets answers, faults, the log and the violations.
    void reset();
    void setAnswer(CatalogAPIRoute route, Answer answer);
    void queueAnswer(CatalogAPIRoute route, Answer answer);
    void injectFault(CatalogAPIRoute route, Fault fault);
    // Called (outside the server's lock, one request at a time per route is not promised)
    // for a clean request without a queued answer; nothing returned: the standing answer.
    using Handler = std::function<std::optional<Answer>(const Request&)>;
    void setHandler(CatalogAPIRoute route, Handler handler);

    std::vector<Request> requests() const;
    std::vector<std::string> violations() const;
    // Body bytes written by the oversized, endless and drip answers since the last reset.
    std::int64_t bytesStreamed() const;

    // An error answer exactly as the rule table wants it for `code` (retry-after 0, or
    // `retryAfter` for a retryable rule; versions for version_conflict).
    static Answer
    canonicalError(const std::string& code, std::int64_t retryAfter = 1,
                   std::optional<std::pair<std::int64_t, std::int64_t>> versions = std::nullopt);

    // The route of a request path of the device API, or nothing.
    static std::optional<CatalogAPIRoute> routeFor(const std::string& method, const std::string& path);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vandrel::test
