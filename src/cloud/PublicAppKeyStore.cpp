/*
 * Remembers a Dropbox app key in the user defaults and can ask the catalog server for one over
 * https. The two paths do not meet here: a fetch returns the key without storing it, so a caller
 * that wants it remembered passes it on to storeAppKey. The length and character check is applied
 * to a fetched key, while storing and reading merely trim the text. Failures while fetching end as
 * an empty optional, so the caller cannot tell a refused address from a bad answer.
 */
#include "cloud/PublicAppKeyStore.h"

#include "model/CatalogServerAddress.h"
#include "support/Json.h"
#include "support/Unicode.h"

namespace vandrel::DropboxPublicAppKeyStore {
namespace {

// Compares ranges by hand, so the result does not depend on the locale, and a byte above 127,
// negative where char is signed, is simply refused.
bool isAsciiAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

Workspace decodeWorkspace(const std::string& body) {
    json object = jsonutil::parse(body);
    if (!object.is_object())
        throw JsonError("workspace: not an object");
    return Workspace{jsonutil::optionalString(object, "dropboxAppKey")};
}

} // namespace

bool isValidAppKey(std::string_view key) {
    if (key.size() < 8 || key.size() > 64)
        return false;
    for (char c : key) {
        if (!isAsciiAlphanumeric(c))
            return false;
    }
    return true;
}

std::optional<std::string> storedAppKey(const platform::KeyValueStore& defaults) {
    auto text = defaults.string(kDefaultsKey);
    if (!text)
        return std::nullopt;
    // Trimmed on reading too, because the stored text need not have come through storeAppKey.
    return unicode::trimmed(*text);
}

void storeAppKey(std::string_view key, platform::KeyValueStore& defaults) {
    std::string trimmedKey = unicode::trimmed(key);
    // Blank input leaves the earlier key in place, so this function cannot be used to clear it.
    if (trimmedKey.empty())
        return;
    defaults.set(kDefaultsKey, trimmedKey);
}

std::optional<std::string> fetchPublicAppKey(HttpSession& session) {
    std::string serverURL;
    try {
        serverURL = catalogServerURL();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return fetchPublicAppKey(session, serverURL);
}

std::optional<std::string> fetchPublicAppKey(HttpSession& session, std::string_view serverURL) {
    try {
        const std::string trustedHost = urlHost(serverURL);
        std::string url(serverURL);
        if (url.empty() || url.back() != '/')
            url += '/';
        url += kWorkspaceRoute;
        // The answer can only come from the request's own address (redirects are not
        // followed), so the address is checked before anything is sent.
        if (urlScheme(url) != "https" || trustedHost.empty() || urlHost(url) != trustedHost)
            return std::nullopt;

        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.idleTimeout = std::chrono::seconds(15);
        LimitedBody body(kMaximumWorkspaceBytes);
        HttpResponse response;
        try {
            response = session.stream(request, body);
        } catch (const std::exception&) {
            return std::nullopt; // transport failure, or a body over the limit
        }
        // The size flag is tested in addition to the exception above, so an over-limit body is not
        // parsed however the session reports it.
        if (response.status != 200 || body.tooLarge)
            return std::nullopt;
        Workspace workspace = decodeWorkspace(body.body);
        // The fetched key is not trimmed first: one with a space at either end is refused.
        if (workspace.dropboxAppKey && isValidAppKey(*workspace.dropboxAppKey))
            return workspace.dropboxAppKey;
        return std::nullopt;
    } catch (const std::exception&) {
        // Reached when the body is not the expected JSON or an address helper throws.
        return std::nullopt;
    }
}

} // namespace vandrel::DropboxPublicAppKeyStore
