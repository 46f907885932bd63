#pragma once
// The program's HTTP client over libcurl.
//
// One process-wide session (`HttpSession::shared()`) keeps finished connections alive for
// reuse and shares TLS sessions and DNS answers between threads. TLS peer and host
// verification are always on; a session may be given an extra CA file (tests use a test
// CA). Redirects are never followed; only http and https are spoken.
//
// Transport failures are thrown as `UrlError` (support/UrlError.h) carrying the URL-loading
// error code of the NSURLErrorDomain set that the callers' texts and retry rules are written
// against (timed out -1001, cannot find host -1003, connection lost -1005, cancelled -999,
// not connected -1009 when this machine has no usable route or name server, ...).
// A request gives up when no data has moved for its idle time-out, and after its total
// time-out when it has one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Cancel.h"
#include "support/Clock.h"
#include "support/UrlError.h"

namespace vandrel {

// libcurl result (+ the OS errno curl saw, 0 when unknown) -> URL error code. One table.
int urlErrorCodeForCurl(int curlCode, int osErrno = 0);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET", "POST", ...
    std::string url;
    HttpHeaders headers;                // sent as given; values must not contain CR, LF or NUL
    std::optional<std::string> body;    // POST without a body sends an empty one
    std::chrono::milliseconds idleTimeout{60'000};
    // When set, the whole request (connecting included) gives up with UrlError(timedOut)
    // once this much time has passed, however steadily data moves.
    std::optional<std::chrono::milliseconds> totalTimeout;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // the final response's header fields in arrival order

    // First field with this name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResult {
    HttpResponse response;
    std::string body;
};

// Receives a response as it arrives. Callbacks run on the calling thread; an exception
// thrown from one aborts the transfer and leaves `HttpSession::stream` unchanged.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // Once, when the final response's header block is complete (before any body byte).
    virtual void onResponse(const HttpResponse& response) { (void)response; }
    virtual void onBody(const char* data, std::size_t size) = 0;
};

// Collects a body of at most `limit` bytes in memory. A body that is longer (announced by
// its Content-Length, or as it arrives: a chunked one is cut at the first byte past the
// limit) sets `tooLarge` and aborts the transfer: HttpSession::stream throws
// std::length_error. A body of exactly `limit` bytes is kept.
class LimitedBody final : public HttpBodySink {
public:
    explicit LimitedBody(std::size_t limit) : limit_(limit) {}
    void onResponse(const HttpResponse& response) override;
    void onBody(const char* data, std::size_t size) override;

    std::string body;
    bool tooLarge = false;

private:
    [[noreturn]] void refuse();
    std::size_t limit_;
};

struct HttpTransferOptions {
    // Checked continuously; a cancelled transfer throws UrlError(cancelled) at once.
    CancelToken cancel;
    // Called on the calling thread with the body bytes received so far: first when the
    // transfer starts, then whenever `tickInterval` has passed on `clock`'s continuous
    // time, while the transfer runs. May throw (aborts the transfer).
    std::function<void(std::int64_t bodyBytes)> onTick;
    std::chrono::milliseconds tickInterval{250};
    std::shared_ptr<Clock> clock;  // default: the system clock
};

class HttpSession {
public:
    struct Options {
        // The only trust anchors (PEM) when set: they replace the system trust store rather
        // than add to it (CURLOPT_CAINFO, with libcurl's built-in CA folder switched off);
        // verification stays on either way.
        std::optional<std::string> caFile;
        std::size_t maxIdleHandles = 8;     // kept-alive transfer handles between requests
    };

    HttpSession();
    explicit HttpSession(Options options);
    virtual ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The process-wide session (created on first use, never destroyed before exit).
    static std::shared_ptr<HttpSession> shared();

    // Runs the request and collects the whole body. Throws UrlError for transport failures
    // (any HTTP status is a success here).
    virtual HttpResult perform(const HttpRequest& request, const HttpTransferOptions& options = {});

    // Runs the request handing the body to `sink` as it arrives; returns the response.
    virtual HttpResponse stream(const HttpRequest& request, HttpBodySink& sink,
                                const HttpTransferOptions& options = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Header field rules shared by request builders: true when `value` may be sent as a
// header value (no CR, LF or NUL).
bool isSafeHeaderValue(std::string_view value);

}  // namespace vandrel
