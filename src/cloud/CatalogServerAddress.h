#pragma once
// The one address of the company catalog server that the program trusts: "https://" and
// the server's host, without user, port, path, query, fragment or trailing slash. Every
// check of a configured or offered catalog address compares against it, the text of
// CatalogSyncError::untrustedServer names it, and the cloud sign-in fetches the public app
// key from it.
//
// It is made once, on first use (thread-safe), and never changes while the process runs.
// The built-in value is kBuiltInCatalogServerURL, the same address a new database starts
// with in catalog_sync_settings. The environment variable VANDREL_CATALOG_SERVER_URL may
// replace it (tests and command-line runs point it at a loopback server); only https is
// accepted, and a port only for a loopback host (127.0.0.1, localhost, [::1]).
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
inline const std::string& canonicalCatalogServerURL() {
    return catalogServerURL();
}

// Checks and normalises a catalog server address as above (one trailing "/" is dropped,
// scheme and host are lower-cased). Throws CatalogServerConfigError.
std::string validatedCatalogServerURL(std::string_view text);

// The host of an absolute URL as written (lower-cased by URL parsing); empty when the text
// does not parse or has no host.
std::string urlHost(std::string_view url);
// The scheme of an absolute URL, lower-cased; empty when it does not parse.
std::string urlScheme(std::string_view url);

// Passes when `url` is exactly catalogServerURL() and carries no user, password, query or
// fragment (so a port only where the trusted address has that same one); otherwise throws
// CatalogSyncError::untrustedServer naming the trusted address.
void requireTrustedCatalogServerURL(std::string_view url);

} // namespace vandrel
