#pragma once
// The address of the update feed: kBuiltInUpdateFeedURL, or the value of the environment
// variable VANDREL_UPDATE_FEED_URL (tests and command-line runs point it at a loopback
// server). It is read once, on first use (thread-safe). Accepted only with https, a host,
// no user, password or fragment, and a port only for a loopback host (127.0.0.1,
// localhost, [::1]); a path and a query are allowed. The update service admits only
// addresses on this address's host.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

inline constexpr std::string_view kBuiltInUpdateFeedURL = "https://updates.quorvex.com/api/vandrel/update-feed";
inline constexpr const char* kUpdateFeedURLVariable = "VANDREL_UPDATE_FEED_URL";

class UpdateFeedConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The feed address; throws UpdateFeedConfigError (on every call) when the environment's
// value is refused.
const std::string& updateFeedURL();

// Checks `text` by the rules above and returns it unchanged; throws UpdateFeedConfigError.
std::string validatedUpdateFeedURL(std::string_view text);

// The lower-cased host of updateFeedURL(): the only host the update service talks to.
std::string updateFeedHost();

}  // namespace vandrel
