#pragma once
// The one HTTP transport of the catalog client.
//
// CatalogURLSessionTransport::send promises:
//  - Nothing is sent to an address that is not below catalogServerURL() +
//    "/api/archive/device/" (https, the trusted host and port, no user or fragment):
//    CatalogSyncError::untrustedServer, before any connection. Every request of the client
//    carries a bearer or refresh token, so the trusted-server check holds for every
//    credentialed call whoever builds it, and the answering host is the trusted one.
//  - Redirects are never followed: a 3xx answer is returned as it is.
//  - The body is read as it arrives and refused with CatalogSyncError::responseTooLarge as
//    soon as it passes the request's maximumResponseBytes (at once when Content-Length
//    says it will), whatever the status; a body of exactly the limit is returned. The
//    buffer never grows beyond the limit.
//  - Transport failures are UrlError unchanged: no connection, a connection dropped before
//    or during the answer (never a partial answer), no data for the idle time-out, or the
//    whole request longer than the total time-out (timedOut in both cases), cancellation.
//  - Response header names are lower-cased; of two fields with one name the first is kept.
//
// A transport owns its own HttpSession (one kept connection, TLS verification always on,
// an extra trust anchor only when Options::caFile is given); it may be used from several
// threads.
#include "catalog/CatalogErrorRules.h"
#include "cloud/HttpSession.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vandrel {

// Answer size limits per request.
inline constexpr std::int64_t kCatalogDefaultResponseLimit = 1'048'576; // every call
inline constexpr std::int64_t kCatalogReadResponseLimit = 8'388'608;    // catalog and tree reads
inline constexpr std::int64_t kCatalogProbeListResponseLimit = 262'144; // pending probe list

struct CatalogHTTPRequest {
    std::string url;
    std::string method = "GET"; // "GET", "POST" or "PUT"
    std::map<std::string, std::string> headers;
    std::optional<std::string> body; // absent: the request carries no body
    std::int64_t maximumResponseBytes = kCatalogDefaultResponseLimit;
};

struct CatalogHTTPResponse {
    std::int64_t status = 0;
    CatalogHTTPHeaders headers; // names lower-cased
    std::string body;
};

class CatalogHTTPTransport {
public:
    virtual ~CatalogHTTPTransport() = default;
    // Throws UrlError, CatalogSyncError::untrustedServer or CatalogSyncError::responseTooLarge.
    virtual CatalogHTTPResponse send(const CatalogHTTPRequest& request) = 0;
};

class CatalogURLSessionTransport final : public CatalogHTTPTransport {
public:
    struct Options {
        std::optional<std::string> caFile;              // extra trust anchor (tests' CA)
        std::chrono::milliseconds idleTimeout{20'000};  // no data moving
        std::chrono::milliseconds totalTimeout{30'000}; // the whole request
        CancelToken cancel;
    };

    // Idle 20 s, total 30 s, the system's trust anchors only.
    static std::shared_ptr<CatalogURLSessionTransport> makeDefault();
    static std::shared_ptr<CatalogURLSessionTransport> makeDefault(Options options);
    explicit CatalogURLSessionTransport(Options options);

    CatalogHTTPResponse send(const CatalogHTTPRequest& request) override;

private:
    Options options_;
    std::shared_ptr<HttpSession> session_;
};

} // namespace vandrel
