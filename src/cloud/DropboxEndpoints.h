#pragma once
// Where the cloud service lives: its API origin (RPC requests and the OAuth token
// endpoint), its content origin ("/2/files/download") and its web origin (the
// authorisation page). The real service's addresses are the defaults; each can be
// overridden by an environment variable so tests, benchmarks and command-line runs can
// point the program at a loopback server:
//   VANDREL_DROPBOX_API_URL, VANDREL_DROPBOX_CONTENT_URL, VANDREL_DROPBOX_OAUTH_URL.
// An origin is "scheme://host[:port]" without path, query, fragment or user info. Plain
// http is accepted only for loopback hosts (127.0.0.1, ::1, localhost), so a bearer token
// never travels unencrypted over a real network.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class DropboxEndpointConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cloud vendor's developer console page that lists the user's apps (where the public
// app key is copied from); a fixed address, opened in the user's browser.
inline constexpr std::string_view kDropboxAppConsoleURL = "https://www.dropbox.com/developers/apps";

struct DropboxEndpoints {
    std::string apiOrigin = "https://api.dropboxapi.com";
    std::string contentOrigin = "https://content.dropboxapi.com";
    std::string webOrigin = "https://www.dropbox.com";

    // The defaults with the environment's overrides applied. Throws
    // DropboxEndpointConfigError naming the variable when an override is not a valid origin.
    static DropboxEndpoints fromEnvironment();
    // All three origins set to one base (a loopback test server serves them all).
    static DropboxEndpoints allAt(std::string_view origin);

    std::string rpcURL(std::string_view route) const { return apiOrigin + "/2/" + std::string(route); }
    std::string contentURL(std::string_view route) const { return contentOrigin + "/2/" + std::string(route); }
    std::string tokenURL() const { return apiOrigin + "/oauth2/token"; }
    std::string authorizeURL() const { return webOrigin + "/oauth2/authorize"; }
};

// Checks and normalises one origin (a single trailing "/" is dropped). Throws
// DropboxEndpointConfigError when it is not acceptable.
std::string validatedOrigin(std::string_view text);

}  // namespace vandrel
