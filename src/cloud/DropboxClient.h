#pragma once
// The read-only client of the cloud storage service's HTTP API (v2).
//
// A client serves one cloud operation of its caller and is then dropped; it keeps no state
// between requests. Every operation checks its route against the read-only allowlists
// before it asks for a token, so no route that could change the cloud is ever sent.
//
// Tokens: `tokenProvider` is asked once per request (it may block, e.g. to renew an expiring
// token, and may throw). After an HTTP 401 the request is repeated exactly once with a token
// from `refreshedTokenProvider` when one was given; without it a 401 is final. A 401 whose
// error tag is "missing_scope" is final at once: a fresh token has the same scopes.
//
// Errors (all with Russian `what()` texts): DropboxEndpointPolicyError (route refused, nothing
// sent), the token provider's own error, DropboxNetworkError (transport failure, including a
// cancelled request with code -999), DropboxAPIError (unexpected HTTP status), JsonError (an
// answer that does not decode), CancelledError (cancellation seen between listing pages),
// DropboxCursorReset (a stored listing cursor was reset by the service).
//
// Calls block the calling thread. One client may be used from several threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/DropboxEndpoints.h"
#include "cloud/DropboxErrors.h"
#include "cloud/HttpSession.h"
#include "model/CatalogRecords.h"
#include "model/DropboxEntry.h"
#include "model/InventoryRecords.h"
#include "model/SourceConfiguration.h"
#include "model/TransferContracts.h"
#include "support/Cancel.h"
#include "support/Clock.h"
#include "support/Codec.h"
#include "support/Json.h"

namespace vandrel {

struct DropboxClientOptions {
    std::shared_ptr<HttpSession> session;        // default: the process-wide shared session
    std::optional<DropboxEndpoints> endpoints;   // default: DropboxEndpoints::fromEnvironment()
    CancelToken cancel;                          // cancels the request in flight and stops listings
    std::shared_ptr<Clock> clock;                // paces download progress; default: system clock
    std::chrono::milliseconds rpcIdleTimeout{60'000};
    std::chrono::milliseconds downloadIdleTimeout{30'000};
    // The RPC routes this client's operations may send; default: allowedRPCRoutes(). Tests
    // narrow it to see an operation refuse a route before anything is sent.
    std::optional<std::set<std::string>> allowedRPCRoutes;
};

class DropboxClient {
public:
    using TokenProvider = std::function<std::string()>;
    // (entries exactly as the answer listed them, that answer's cursor, no more pages)
    using PageHandler =
        std::function<void(const std::vector<DropboxEntry>& entries, const std::string& cursor, bool isComplete)>;
    // Cumulative body bytes of one request; may be called with the same value twice.
    using ProgressCallback = std::function<void(std::int64_t bytesReceived)>;
    using CursorReset = DropboxCursorReset;

    struct RangeDownload {
        Bytes body;
        HttpResponse response;  // status 206; "Content-Range", "Dropbox-API-Result", "ETag" untouched
    };

    explicit DropboxClient(TokenProvider tokenProvider, TokenProvider refreshedTokenProvider = nullptr,
                           DropboxClientOptions options = {});

    // ---- Read-only endpoint policy.
    static const std::set<std::string>& allowedRPCRoutes();
    static const std::set<std::string>& allowedContentRoutes();
    // Throw DropboxEndpointPolicyError::blocked(route) unless the route is in the set
    // (exact, case-sensitive).
    static void requireRPCRoute(std::string_view route);
    static void requireContentRoute(std::string_view route);
    // True when an allowlisted route looks like a change (see routesContainMutation).
    static bool checkReadOnlyEndpointPolicy();
    // True when a route, lower-cased, contains "delete", "upload", "move", "copy", "create"
    // or "sharing/".
    static bool routesContainMutation(const std::vector<std::string>& routes);

    // ---- Account.
    DropboxAccountIdentity currentAccount();

    // ---- Folder listing, changes and metadata.
    // Lists `path` recursively from the start, or continues `cursor`'s listing (the path is
    // then not sent). `onPage` returns before the next request is sent.
    void listFolderPages(const std::string& path, const std::optional<std::string>& namespaceID,
                         const std::optional<std::string>& cursor, const PageHandler& onPage);
    // Hands on what changed since a stored cursor of a completed listing. A first request
    // rejected with a summary beginning "reset" throws CursorReset.
    void listFolderChanges(const std::string& cursor, const std::optional<std::string>& namespaceID,
                           const PageHandler& onPage);
    // All immediate subfolders of `path`, sorted by name for the user.
    std::vector<DropboxSourceFolder> listSubfolders(const std::string& path);
    // One page of immediate subfolders (limit clamped to 1...2000), sorted by name.
    DropboxFolderPage listSubfoldersPage(const std::string& path, const std::optional<std::string>& cursor,
                                         std::int64_t limit, const std::optional<std::string>& namespaceID);
    // The folder at `path`; another kind throws DropboxAPIError 409 "path/not_folder".
    DropboxSourceFolder folderMetadata(const std::string& path, const std::optional<std::string>& namespaceID);
    // The file at `path`; another kind throws DropboxAPIError 409 "path/not_file".
    DropboxEntry entryMetadata(const std::string& path, const std::optional<std::string>& namespaceID);

    // ---- Search and file requests.
    // Folders anywhere in the account whose names match `query` (trimmed; blank -> empty
    // result without a request), at most `maxResults` (clamped to 1...1000) asked for, each
    // folder once, sorted by display path for the user.
    std::vector<DropboxSourceFolder> searchFolders(const std::string& query, std::int64_t maxResults,
                                                   const std::optional<std::string>& namespaceID);
    // Every file request of the account, all pages in the service's order.
    std::vector<DropboxFileRequest> listFileRequests();

    // ---- Ranged download (the route check is the caller's, see requireContentRoute).
    // Bytes [offset, offset + length) of the file at `path` (the transfer engine passes the
    // file's id), one request with the one-retry-after-401 rule. Expects 206 (any other status
    // is the DropboxAPIError of validateResponse); the body length is not checked here.
    // Progress reports at most every 250 ms on the continuous clock while the body arrives,
    // then once with the body length received (also before a non-206 answer is refused).
    //
    // The body is received into `buffer` (its capacity is reused when it holds length + 1
    // bytes; pass an empty one when there is none). It is collected up to length + 1 bytes: a
    // longer body stops the request there and is returned with that one extra byte, so a
    // server that sends too much costs no more memory than the range. `cancel` stops the
    // request as the client's own token does (DropboxNetworkError, code cancelled).
    RangeDownload downloadRange(const std::string& path, std::int64_t offset, std::int64_t length,
                                const std::optional<std::string>& namespaceID, const ProgressCallback& progress,
                                const CancelToken& cancel = {}, Bytes buffer = {});

    // ---- Building blocks (also used by the streaming download).
    // The request of one ranged download with `token`.
    HttpRequest makeDownloadRequest(const std::string& path, std::int64_t offset, std::int64_t length,
                                    const std::optional<std::string>& namespaceID, const std::string& token) const;
    // One RPC request: builds, sends, expects 200 and parses the answer as JSON (JsonError
    // when it is not). No route check and no retry.
    json rpc(const std::string& route, const std::optional<json>& body, const std::optional<std::string>& namespaceID,
             const std::string& token);
    // Sends a prepared request; transport failures become DropboxNetworkError.
    HttpResult send(const HttpRequest& request, const std::string& route);
    // Runs one ranged request with progress (see downloadRange); no status check. A 206 body
    // goes into `buffer` (at most length + 1 bytes), any other into the result's error body.
    struct RangeAnswer {
        HttpResponse response;
        Bytes body;             // a 206 answer's body
        std::string errorBody;  // any other answer's body, up to 1 MiB
    };
    RangeAnswer performRange(const HttpRequest& request, const std::string& route, std::int64_t length,
                             const ProgressCallback& progress, const CancelToken& cancel, Bytes buffer);
    // Returns the response when its status is `expectedStatus`, else throws DropboxAPIError.
    static const HttpResponse& validateResponse(const HttpResult& result, const std::string& route, int expectedStatus);
    // Runs `operation(token)` with the one-retry-after-401 rule.
    template <class Operation>
    auto withToken(Operation&& operation) -> decltype(operation(std::string()));

    // ---- Decoding shared with the download paths.
    // A DropboxEntry from JSON text (a "Dropbox-API-Result" header, for example).
    static DropboxEntry decodeEntry(std::string_view jsonText);
    // The file a download answer describes in its "Dropbox-API-Result" header: the entry's id,
    // rev, size, content hash and display path (absent texts empty, absent size 0, an absent
    // path `fallbackPath`) with the request's `namespaceID`. A missing header or one that is
    // not UTF-8 throws UrlError(cannotParseResponse); an entry that does not decode, JsonError.
    static RemoteFileIdentity downloadIdentity(const HttpResponse& response,
                                               const std::optional<std::string>& namespaceID,
                                               const std::string& fallbackPath = {});
    // A folder entry as offered for selection: only tag "folder" with both paths; the id
    // falls back to the lower-case path.
    static std::optional<DropboxSourceFolder> sourceFolder(const DropboxEntry& entry);

    const DropboxEndpoints& endpoints() const { return endpoints_; }
    const CancelToken& cancelToken() const { return options_.cancel; }
    const std::shared_ptr<HttpSession>& session() const { return session_; }
    const TokenProvider& tokenProvider() const { return tokenProvider_; }
    const TokenProvider& refreshedTokenProvider() const { return refreshedTokenProvider_; }

private:
    // requireRPCRoute against this client's allowlist.
    void checkRPCRoute(std::string_view route) const;
    void streamPages(const std::string& firstRoute, const json& firstBody, const std::optional<std::string>& namespaceID,
                     const PageHandler& onPage, bool mapReset);

    TokenProvider tokenProvider_;
    TokenProvider refreshedTokenProvider_;
    DropboxClientOptions options_;
    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<Clock> clock_;
    DropboxEndpoints endpoints_;
};

// JSON string literal (quotes included) with "/" as "\/" and every character outside
// printable ASCII as \uXXXX (surrogate pairs above U+FFFF): safe as an HTTP header value.
std::string asciiJSONString(std::string_view text);

template <class Operation>
auto DropboxClient::withToken(Operation&& operation) -> decltype(operation(std::string())) {
    std::string token = tokenProvider_();
    try {
        return operation(token);
    } catch (const DropboxAPIError& error) {
        if (error.statusCode() != 401 || error.isMissingScope() || !refreshedTokenProvider_) throw;
    }
    std::string fresh = refreshedTokenProvider_();
    return operation(fresh);
}

}  // namespace vandrel
