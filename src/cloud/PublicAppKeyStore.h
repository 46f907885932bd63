#pragma once
// The cloud service's public app key (the OAuth client identifier): no secret and not built
// in. The user types it or it is fetched from the company catalog server; it is remembered
// in the user defaults under "dropboxPublicAppKey".
#include "cloud/HttpSession.h"
#include "platform/KeyValueStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::DropboxPublicAppKeyStore {

inline constexpr const char* kDefaultsKey = "dropboxPublicAppKey";
inline constexpr const char* kWorkspaceRoute = "api/vandrel/workspace";
inline constexpr std::size_t kMaximumWorkspaceBytes = 4096;

// The catalog server's workspace answer; other keys are ignored, null reads as absent.
struct Workspace {
    std::optional<std::string> dropboxAppKey;
};

// 8 to 64 ASCII letters and digits.
bool isValidAppKey(std::string_view key);

// The remembered key with white space and line breaks trimmed from both ends (a text that
// trims to nothing gives ""); nothing when no text is stored.
std::optional<std::string> storedAppKey(const platform::KeyValueStore& defaults);
// Trims the key; a non-empty result is remembered, an empty one changes nothing.
void storeAppKey(std::string_view key, platform::KeyValueStore& defaults);

// Asks the catalog server (catalogServerURL()) for the key: GET <server>/api/vandrel/workspace
// over https only, redirects not followed, an answer of status 200 from the server's own host
// with a body of at most 4096 bytes holding a valid key. Never fails: anything else (also a
// catalog address that is not configured correctly) gives nothing.
std::optional<std::string> fetchPublicAppKey(HttpSession& session);
// The same against the trusted server address `serverURL` ("https://host[:port]").
std::optional<std::string> fetchPublicAppKey(HttpSession& session, std::string_view serverURL);

} // namespace vandrel::DropboxPublicAppKeyStore
