/*
 * Turns text that may come from the environment into the service origins the program sends
 * requests to. An override goes through one checker, which parses it with libcurl, refuses
 * whatever is more than scheme, host and port, and builds the result anew from the parsed parts.
 * Refusals are thrown as DropboxEndpointConfigError, and the environment reader adds the
 * variable's name to the text.
 */
#include "cloud/DropboxEndpoints.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "model/CatalogServerAddress.h"

namespace vandrel {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Null stands for a part the URL lacks, so callers test presence by the pointer alone.
std::unique_ptr<char, CurlStringDeleter> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK) return nullptr;
    return std::unique_ptr<char, CurlStringDeleter>(value);
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string validatedOrigin(std::string_view input) {
    std::string text(input);
    // Always throws; the string return type only lets callers write `return refuse(...)`. The
    // message quotes `text` after the slash is dropped.
    auto refuse = [&](const char* why) -> std::string {
        throw DropboxEndpointConfigError("Недопустимый адрес сервиса Dropbox \"" + text + "\": " + why);
    };
    // Runs before the empty check, so "/" alone is refused as empty.
    if (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty()) return refuse("пустой адрес");
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return refuse("недопустимый символ");
    }
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // With flags 0 curl does not guess a scheme, so "example.com" is refused.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return refuse("не URL");
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) return refuse("нет схемы или узла");
    std::string schemeText = lower(scheme.get());
    std::string hostText = lower(host.get());
    if (schemeText != "https" && !(schemeText == "http" && isLoopbackHost(hostText)))
        return refuse("нужен https (http допустим только для 127.0.0.1 и localhost)");
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) return refuse("данные пользователя в адресе");
    if (part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT)) return refuse("запрос или фрагмент в адресе");
    auto path = part(url.get(), CURLUPART_PATH);
    // curl reports "/" for a URL without a path.
    if (path && std::string(path.get()) != "/") return refuse("путь в адресе");
    // Rebuild from the checked parts so the text has one canonical form.
    std::string origin = schemeText + "://" + hostText;
    if (auto port = part(url.get(), CURLUPART_PORT)) origin += std::string(":") + port.get();
    return origin;
}

DropboxEndpoints DropboxEndpoints::fromEnvironment() {
    DropboxEndpoints endpoints;
    auto apply = [](const char* variable, std::string& target) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset and keeps the default.
        if (!value || !*value) return;
        try {
            target = validatedOrigin(value);
        } catch (const DropboxEndpointConfigError& error) {
            throw DropboxEndpointConfigError(std::string(variable) + ": " + error.what());
        }
    };
    apply("VANDREL_DROPBOX_API_URL", endpoints.apiOrigin);
    apply("VANDREL_DROPBOX_CONTENT_URL", endpoints.contentOrigin);
    apply("VANDREL_DROPBOX_OAUTH_URL", endpoints.webOrigin);
    return endpoints;
}

DropboxEndpoints DropboxEndpoints::allAt(std::string_view origin) {
    std::string checked = validatedOrigin(origin);
    // One checked text fills all three origins.
    return DropboxEndpoints{checked, checked, checked};
}

}  // namespace vandrel
