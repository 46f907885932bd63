/*
 * Takes the feed address from the environment or falls back to the built-in constant, puts the
 * environment's value through the validator, and caches the result, from which the host is parsed.
 */
#include "update/UpdateFeedAddress.h"

#include <cstdlib>

#include "model/CatalogServerAddress.h"

namespace vandrel {

std::string validatedUpdateFeedURL(std::string_view text) {
    auto refuse = [&](const char* why) -> std::string {
        throw UpdateFeedConfigError("Недопустимый адрес update feed \"" + std::string(text) + "\": " + why);
    };
    auto parts = urlParts(text);
    if (!parts || parts->scheme.empty() || parts->host.empty())
        return refuse("не URL");
    if (parts->scheme != "https")
        return refuse("нужен https");
    if (parts->hasUserOrPassword)
        return refuse("данные пользователя в адресе");
    if (parts->hasFragment)
        return refuse("фрагмент в адресе");
    if (parts->port && !isLoopbackHost(parts->host))
        return refuse("порт допустим только для 127.0.0.1 и localhost");
    return std::string(text);
}

const std::string& updateFeedURL() {
    // An initializer that throws leaves the static unset, so each later call runs the lambda again
    // and throws again; an accepted value stays for the life of the process.
    static const std::string url = [] {
        const char* value = std::getenv(kUpdateFeedURLVariable);
        // A variable set to nothing counts as unset.
        if (!value || !*value)
            return std::string(kBuiltInUpdateFeedURL);
        try {
            return validatedUpdateFeedURL(value);
        } catch (const UpdateFeedConfigError& error) {
            throw UpdateFeedConfigError(std::string(kUpdateFeedURLVariable) + ": " + error.what());
        }
    }();
    return url;
}

std::string updateFeedHost() {
    return urlParts(updateFeedURL())->host;
}

}  // namespace vandrel
