#pragma once
// The cloud account's OAuth token as kept in the keychain: its JSON (UTF-8) is the value of
// the token item. A plain object, keys in declaration order, no indentation; absent
// optionals are left out; `expiresAt` is seconds since 2001-01-01T00:00:00Z (fractional).
// Readers accept the keys in any order; "appKey" and "accessToken" are required, a missing
// or null optional reads as absent, a value of the wrong type fails (JsonError).
#include "support/Codec.h"
#include "support/Json.h"
#include "support/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

struct DropboxOAuthToken {
    std::string appKey;      // the client identifier the token was issued to
    std::string accessToken; // the bearer token
    std::optional<std::string> refreshToken;
    std::optional<std::string> accountID;
    std::optional<SystemTime> expiresAt;

    bool operator==(const DropboxOAuthToken&) const = default;

    std::string encode() const;
    Bytes encodeBytes() const;
    static DropboxOAuthToken decode(std::string_view jsonText);
    static DropboxOAuthToken decode(const Bytes& data);
};

ordered_json toJson(const DropboxOAuthToken& token);
DropboxOAuthToken dropboxOAuthTokenFromJson(const json& object);

} // namespace vandrel
