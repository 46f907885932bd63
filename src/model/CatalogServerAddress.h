#pragma once
// The one address of the company catalog server that the program trusts: "https://" and
// the server's host, without user, port, path, query, fragment or trailing slash. Every
// check of a configured or offered catalog address compares against it, the text of
// CatalogSyncError::untrustedServer names it, the device credential's keychain item is
// filed under its host, and the cloud sign-in fetches the public app key from it.
// Store, sign-in and the catalog client share the checks of this file.
//
// It is made once, on first use (thread-safe), and never changes while the process runs.
// The built-in value is kBuiltInCatalogServerURL, the same address a new database starts
// with in catalog_sync_settings. The environment variable VANDREL_CATALOG_SERVER_URL may
// replace it with a loopback server (127.0.0.1, localhost, [::1]; https, any port): tests
// and command-line runs point it at one. Any other host is refused, so no environment can
// make the program trust a server of its choosing.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

inline constexpr std::string_view kBuiltInCatalogServerURL = "https://catalog.quorvex.com";
inline constexpr const char* kCatalogServerURLVariable = "VANDREL_CATALOG_SERVER_URL";

class CatalogServerConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The trusted address. Throws CatalogServerConfigError (on every call) when the
// environment's value is not acceptable.
const std::string& catalogServerURL();

// Checks and normalises a catalog server address as above (one trailing "/" is dropped,
// scheme and host are lower-cased). Throws CatalogServerConfigError.
std::string validatedCatalogServerURL(std::string_view text);

// The host of an absolute URL as written (lower-cased by URL parsing); empty when the text
// does not parse or has no host.
std::string urlHost(std::string_view url);
// The scheme of an absolute URL, lower-cased; empty when it does not parse.
std::string urlScheme(std::string_view url);

// ---- URL parts shared with the update feed's checks --------------------------------------

// The parts of an absolute URL as the URL parser reads it; scheme and host lower-cased.
// nullopt when the text does not parse (a space or control character included).
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
    bool hasUserOrPassword = false;
    bool hasQuery = false;
    bool hasFragment = false;
};
std::optional<UrlParts> urlParts(std::string_view url);
// 127.0.0.1, localhost or [::1] (lower case, as urlParts gives it).
bool isLoopbackHost(std::string_view host);

// `reference` (an absolute or relative address, e.g. an HTTP Location) resolved against
// the absolute `base`; nullopt when either does not parse.
std::optional<std::string> resolvedURL(std::string_view base, std::string_view reference);

// ---------------------------------------------------------------------------------------------

// Passes when `url` is exactly catalogServerURL() and carries no user, password, query or
// fragment (so a port only where the trusted address has that same one); otherwise throws
// CatalogSyncError::untrustedServer naming the trusted address.
void requireTrustedCatalogServerURL(std::string_view url);

// The host of catalogServerURL() (the keychain account of the device credential).
std::string catalogServerHost();

// The path below the trusted address under which every device request of the catalog
// client lies.
inline constexpr std::string_view kCatalogDeviceAPIPath = "/api/archive/device/";

// Passes when `url` is a request address below catalogServerURL() + kCatalogDeviceAPIPath:
// https, the trusted host and port, no user, password or fragment (a query is allowed),
// a path that still lies below that folder once the URL parser has resolved "." and ".."
// segments, and no segment of the path that a server decoding it would read as "." or ".."
// ("%2e%2e", ".%2E", "..%2f..", in either case) and no escape that does not decode.
// Otherwise throws
// CatalogSyncError::untrustedServer. The catalog transport
// applies it to every request before anything (a bearer or refresh token) is sent.
void requireTrustedCatalogRequestURL(std::string_view url);

// The approval page that the server names when a device pairing starts. Passes when
// `verificationURL` has the scheme "https", the host and port of catalogServerURL() (both
// without a port, or the same one), no user, password or fragment, the path
// "/archive/device/approve", and a query that reads, as written (no percent-decoding),
// exactly "user_code=" + `userCode`; and `userCode` is two groups of four upper-case Latin
// letters or digits joined by "-". Otherwise throws CatalogSyncError::untrustedServer.
void approvalPageURL(std::string_view verificationURL, std::string_view userCode);

} // namespace vandrel
