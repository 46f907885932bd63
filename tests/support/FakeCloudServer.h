#pragma once
// A stand-in for the cloud storage service: a real HTTP server on 127.0.0.1 that serves a
// tree of folders and files (kept in memory, or loaded from a folder) through the routes
// the cloud client uses:
//   POST /2/files/list_folder, /2/files/list_folder/continue, /2/files/get_metadata,
//        /2/files/search_v2, /2/file_requests/list_v2, /2/file_requests/list/continue,
//        /2/users/get_current_account, /2/files/download (Range -> 206),
//   POST /oauth2/token (authorization code with PKCE S256, refresh token),
//   GET  /oauth2/authorize (issues a code and redirects to redirect_uri with code and state).
// Every request is counted and logged (also those that fail or hit an unknown route). API
// routes need "Authorization: Bearer <token>" with a token the server issued.
//
// Listings are paged with a small page size so paging is exercised; cursors are immutable
// (a stored cursor can be followed again), and the cursor of a finished listing follows the
// changes made since (new and changed entries, removed ones tagged "deleted").
// `resetCursors()` makes every earlier cursor answer 409 "reset/".
//
// Faults are injected per route for the next N requests: an HTTP status with its error body
// (401, 403, 409 path/not_found, 429 with Retry-After, 5xx), a body cut after N bytes (the
// connection is closed), a wrong Content-Range, a body one byte short or long, a slow drip
// at a given rate (0 = stall), and a revision that changes just before a download.
//
// Download answers set 206 and Content-Range themselves; the server library's own range
// handling is switched off for them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/Time.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace vandrel::test {

class FakeCloudServer {
public:
    struct Options {
        int listPageSize = 3;           // entries per listing page (the request's limit may lower it)
        int fileRequestPageSize = 2;    // file requests per page
        std::string accessToken = "fake-access-token";  // accepted from the start
        std::string appKey = "fakeappkey1";             // the OAuth client_id
        bool keepAlive = false;         // keep connections open between requests
        int port = 0;                   // 0: any free port
    };

    struct Fault {
        enum class Kind { status, cutBody, wrongContentRange, shortBody, longBody, slowDrip, changedRevision };
        Kind kind = Kind::status;
        int status = 0;
        std::optional<std::string> errorSummary;  // "error_summary" of the error body
        std::optional<std::string> rawBody;       // replaces the JSON error body
        std::optional<std::string> retryAfter;    // "Retry-After" header text
        std::optional<std::string> requestID;     // "X-Dropbox-Request-Id" header
        std::int64_t afterBytes = 0;              // cutBody: bytes sent before the cut; slowDrip: sent at once
        std::int64_t bytesPerSecond = 0;          // slowDrip; 0 stalls after `afterBytes`

        static Fault httpStatus(int status, std::optional<std::string> summary = std::nullopt);
        static Fault unauthorized();                    // 401 "invalid_access_token/"
        static Fault forbidden();                       // 403
        static Fault pathNotFound();                    // 409 "path/not_found/"
        static Fault tooManyRequests(std::optional<std::string> retryAfter);  // 429
        static Fault serverError(int status = 503);
        static Fault cutBodyAfter(std::int64_t bytes);
        static Fault wrongContentRange();
        static Fault shortBody();
        static Fault longBody();
        static Fault slowDrip(std::int64_t bytesPerSecond, std::int64_t firstBytes = 0);
        static Fault stallAfter(std::int64_t bytes);
        static Fault changedRevision();
    };

    struct LoggedRequest {
        std::string method;
        std::string target;  // path with query, as received
        std::string route;   // path below "/2/" for API routes ("files/download"), else the path without its "/" ("oauth2/token")
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
        std::optional<std::string> bearer;  // token of "Authorization: Bearer ..."
        int status = 0;                     // the answer's status (0 while it runs)
        int remotePort = 0;                 // the client's port: equal ports mean one connection

        std::optional<std::string> header(const std::string& lowerCaseName) const;
    };

    struct FileRequestRecord {
        std::string id;
        std::string title;
        std::optional<std::string> destination;
        bool isOpen = true;
        std::optional<std::int64_t> fileCount;
    };

    FakeCloudServer();
    explicit FakeCloudServer(Options options);
    ~FakeCloudServer();
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const;  // "http://127.0.0.1:<port>"

    // ---- The tree. Paths are display paths ("/Shoots/2024-05-01 Wedding/a.mov"); parents
    // are created as needed. Every change is recorded for change listings.
    std::string addFolder(const std::string& path);  // returns the id
    std::string addFile(const std::string& path, std::string content,
                        std::optional<SystemTime> clientModified = std::nullopt);
    // New content and a new revision.
    void updateFile(const std::string& path, std::string content);
    // Removes the entry and everything below it.
    void removePath(const std::string& path);
    // Adds every file and folder below `folder` under the cloud path `cloudRoot`.
    void addTreeFromFolder(const std::filesystem::path& folder, const std::string& cloudRoot);
    // An entry without an id in metadata answers (as older accounts may return).
    void omitIdFor(const std::string& path);

    std::string fileID(const std::string& path) const;
    std::string fileRev(const std::string& path) const;
    std::string fileContent(const std::string& path) const;
    std::string fileContentHash(const std::string& path) const;

    void resetCursors();
    void setAccount(std::string accountID, std::optional<std::string> email, std::optional<std::string> displayName);
    void addFileRequest(FileRequestRecord request);

    // ---- Tokens.
    void addAccessToken(const std::string& token);
    void revokeAccessToken(const std::string& token);
    bool isValidAccessToken(const std::string& token) const;
    // A refresh token the token endpoint accepts with the app key.
    void addRefreshToken(const std::string& token);
    // Issues an authorization code as the authorisation page would, bound to the PKCE
    // challenge and redirect URI.
    std::string issueAuthorizationCode(const std::string& codeChallenge, const std::string& redirectURI);
    // Access tokens issued by the token endpoint so far, in order.
    std::vector<std::string> issuedAccessTokens() const;

    // ---- Faults and the log.
    // Applies `fault` to the next `times` requests whose route equals `route` ("" = any).
    void injectFault(const std::string& route, Fault fault, int times = 1);
    void clearFaults();

    std::vector<LoggedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t requestCount(const std::string& route) const;
    std::vector<LoggedRequest> requestsFor(const std::string& route) const;
    void clearLog();

private:
    class Impl;

    std::unique_ptr<Impl> impl_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// base64url(SHA-256(verifier)) without padding: the PKCE S256 challenge.
std::string pkceChallenge(const std::string& verifier);

}  // namespace vandrel::test
