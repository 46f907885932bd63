/*
 * Turns the token into JSON text or bytes and back. Both encoders go through toJson and both
 * decoders through dropboxOAuthTokenFromJson, so each direction has a single field mapping. The
 * key names in those two functions must stay the same, or stored tokens no longer read back.
 */
#include "cloud/DropboxOAuthToken.h"

namespace vandrel {

// ordered_json keeps insertion order, so the order of these statements is the key order in the
// output.
ordered_json toJson(const DropboxOAuthToken& token) {
    ordered_json object = ordered_json::object();
    object["appKey"] = token.appKey;
    object["accessToken"] = token.accessToken;
    jsonutil::putOptional(object, "refreshToken", token.refreshToken);
    jsonutil::putOptional(object, "accountID", token.accountID);
    jsonutil::putOptionalDate2001(object, "expiresAt", token.expiresAt);
    return object;
}

DropboxOAuthToken dropboxOAuthTokenFromJson(const json& object) {
    DropboxOAuthToken token;
    token.appKey = jsonutil::requireString(object, "appKey");
    token.accessToken = jsonutil::requireString(object, "accessToken");
    token.refreshToken = jsonutil::optionalString(object, "refreshToken");
    token.accountID = jsonutil::optionalString(object, "accountID");
    token.expiresAt = jsonutil::optionalDate2001(object, "expiresAt");
    return token;
}

std::string DropboxOAuthToken::encode() const {
    return toJson(*this).dump();
}

Bytes DropboxOAuthToken::encodeBytes() const {
    std::string text = encode();
    return Bytes(text.begin(), text.end());
}

DropboxOAuthToken DropboxOAuthToken::decode(std::string_view jsonText) {
    return dropboxOAuthTokenFromJson(jsonutil::parse(jsonText));
}

DropboxOAuthToken DropboxOAuthToken::decode(const Bytes& data) {
    // The view only borrows the buffer for this call; the returned token owns its strings.
    return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace vandrel
