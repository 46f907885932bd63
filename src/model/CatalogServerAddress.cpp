/*
 * Parses URLs with libcurl and compares their parts with the one catalog address held by
 * catalogServerURL(). Text enters through parse(), which refuses spaces, control characters and
 * non-ASCII bytes before libcurl sees them; the checks then read single parts from the returned
 * handle. The trusted address is chosen once, from the built-in value or the environment, and kept
 * in a function-local static that the later checks share. The require functions and
 * approvalPageURL give no result: they return on success and throw
 * CatalogSyncError::untrustedServer on a mismatch, so they must run before the address is used.
 */
#include "model/CatalogServerAddress.h"

#include "model/CatalogSyncError.h"
#include "model/TextHelpers.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <optional>

namespace vandrel {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Owns one libcurl URL handle, so it can be moved but not copied. part() needs a non-null handle,
// which parse() ensures before returning one.
struct ParsedURL {
    std::unique_ptr<CURLU, UrlDeleter> handle;

    std::optional<std::string> part(CURLUPart which) const {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        std::string text(value);
        // libcurl allocated the text, so it must be released with curl_free once copied.
        curl_free(value);
        return text;
    }
};

// `pathAsIs`: keep "." and ".." segments of the path as written.
// No space, control character or byte outside printable ASCII.
bool isPlainURLText(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

// Only absolute URLs parse, because no flag lets libcurl guess a missing scheme.
// CURLU_NON_SUPPORT_SCHEME lets schemes this libcurl cannot transfer parse too, leaving the
// verdict on the scheme to the caller.
std::optional<ParsedURL> parse(std::string_view text, bool pathAsIs = false) {
    if (!isPlainURLText(text))
        return std::nullopt;
    ParsedURL url{std::unique_ptr<CURLU, UrlDeleter>(curl_url())};
    if (!url.handle)
        return std::nullopt;
    // A string_view need not end in NUL, but libcurl needs a C string. The check above has already
    // refused embedded NULs, so nothing is cut off.
    std::string owned(text);
    if (curl_url_set(url.handle.get(), CURLUPART_URL, owned.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | (pathAsIs ? CURLU_PATH_AS_IS : 0)) != CURLUE_OK)
        return std::nullopt;
    return url;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The path part of `text` as written (curl adds "/" to an empty path).
bool hasPath(std::string_view text) {
    auto scheme = text.find("://");
    if (scheme == std::string_view::npos)
        return false;
    auto slash = text.find('/', scheme + 3);
    return slash != std::string_view::npos;
}

} // namespace

std::string validatedCatalogServerURL(std::string_view input) {
    std::string text(input);
    // Declared to return a string, though it always throws, so that callers can write "return
    // refuse(...)". The message quotes the input before the trailing slash is dropped.
    auto refuse = [&](const char* why) -> std::string {
        throw CatalogServerConfigError("Недопустимый адрес сервера каталога \"" + text + "\": " + why);
    };
    std::string trimmedText = text;
    if (!trimmedText.empty() && trimmedText.back() == '/')
        trimmedText.pop_back();
    auto url = parse(trimmedText);
    if (!url)
        return refuse("не URL");
    auto scheme = url->part(CURLUPART_SCHEME);
    auto host = url->part(CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return refuse("нет схемы или узла");
    if (lower(*scheme) != "https")
        return refuse("нужен https");
    if (url->part(CURLUPART_USER) || url->part(CURLUPART_PASSWORD))
        return refuse("данные пользователя в адресе");
    if (url->part(CURLUPART_QUERY) || url->part(CURLUPART_FRAGMENT))
        return refuse("запрос или фрагмент в адресе");
    if (hasPath(trimmedText))
        return refuse("путь в адресе");
    std::string hostText = lower(*host);
    std::string result = "https://" + hostText;
    if (auto port = url->part(CURLUPART_PORT)) {
        if (!isLoopbackHost(hostText))
            return refuse("порт допустим только для 127.0.0.1 и localhost");
        result += ":" + *port;
    }
    return result;
}

const std::string& catalogServerURL() {
    // If the initialiser throws, the static stays uninitialised and the next call runs it again,
    // so a bad environment value fails each time instead of leaving an empty address.
    static const std::string url = [] {
        const char* value = std::getenv(kCatalogServerURLVariable);
        // A variable that is set but empty counts as unset.
        if (!value || !*value)
            return std::string(kBuiltInCatalogServerURL);
        try {
            std::string url = validatedCatalogServerURL(value);
            // validatedCatalogServerURL() also accepts other https hosts when they have no port,
            // so the limit to loopback has to be applied here.
            if (!isLoopbackHost(urlHost(url)))
                throw CatalogServerConfigError("Недопустимый адрес сервера каталога \"" + std::string(value) +
                                               "\": допустим только 127.0.0.1, localhost или [::1]");
            return url;
        } catch (const CatalogServerConfigError& error) {
            throw CatalogServerConfigError(std::string(kCatalogServerURLVariable) + ": " + error.what());
        }
    }();
    return url;
}

std::string urlHost(std::string_view text) {
    auto url = parse(text);
    if (!url)
        return {};
    return url->part(CURLUPART_HOST).value_or(std::string());
}

std::string urlScheme(std::string_view text) {
    auto url = parse(text);
    if (!url)
        return {};
    return lower(url->part(CURLUPART_SCHEME).value_or(std::string()));
}

bool isLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::optional<UrlParts> urlParts(std::string_view text) {
    auto url = parse(text);
    if (!url)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lower(url->part(CURLUPART_SCHEME).value_or(std::string()));
    parts.host = lower(url->part(CURLUPART_HOST).value_or(std::string()));
    parts.port = url->part(CURLUPART_PORT);
    parts.hasUserOrPassword = url->part(CURLUPART_USER) || url->part(CURLUPART_PASSWORD);
    parts.hasQuery = url->part(CURLUPART_QUERY).has_value();
    parts.hasFragment = url->part(CURLUPART_FRAGMENT).has_value();
    return parts;
}

std::optional<std::string> resolvedURL(std::string_view base, std::string_view reference) {
    auto url = parse(base);
    if (!url)
        return std::nullopt;
    if (!isPlainURLText(reference))
        return std::nullopt;
    std::string owned(reference);
    if (curl_url_set(url->handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return url->part(CURLUPART_URL);
}

void requireTrustedCatalogServerURL(std::string_view text) {
    const std::string& trusted = catalogServerURL();
    auto untrusted = [&] { return CatalogSyncError::untrustedServer(trusted); };
    // Compares raw text, so even a different letter case or an added trailing slash is refused.
    if (text != trusted)
        throw untrusted();
    auto url = parse(text);
    if (!url)
        throw untrusted();
    if (url->part(CURLUPART_USER) || url->part(CURLUPART_PASSWORD) || url->part(CURLUPART_QUERY) ||
        url->part(CURLUPART_FRAGMENT))
        throw untrusted();
    // A port can only be the trusted address's own (a loopback test server's): the texts are equal.
}

std::string catalogServerHost() {
    return urlHost(catalogServerURL());
}

namespace {

// Scheme, host and port of `url` equal those of the trusted address; no user, password or
// fragment.
bool hasTrustedOrigin(const ParsedURL& url) {
    auto trusted = parse(catalogServerURL());
    if (!trusted)
        return false;
    // Ports are compared as optionals: both absent is a match, but an explicit ":443" does not
    // match a trusted address written without a port.
    return url.part(CURLUPART_SCHEME) == std::optional<std::string>("https") &&
           url.part(CURLUPART_HOST) == trusted->part(CURLUPART_HOST) &&
           url.part(CURLUPART_PORT) == trusted->part(CURLUPART_PORT) && !url.part(CURLUPART_USER) &&
           !url.part(CURLUPART_PASSWORD) && !url.part(CURLUPART_FRAGMENT);
}

// True when some segment of the percent-decoded `path`, split at "/" and "\\", is "." or
// "..", or when it does not decode (a malformed escape, bytes that are not UTF-8).
bool hasDecodedDotSegment(std::string_view path) {
    const std::optional<std::string> decodedPath = text::percentDecoded(path);
    if (!decodedPath)
        return true;
    const std::string& decoded = *decodedPath;
    std::size_t start = 0;
    // Runs one step past the end so that the last segment is tested as well. "/a/%2e%2e/b" decodes
    // to "/a/../b", whose segments "", "a" and ".." end the loop with true.
    for (std::size_t i = 0; i <= decoded.size(); ++i) {
        if (i < decoded.size() && decoded[i] != '/' && decoded[i] != '\\')
            continue;
        const std::string_view segment = std::string_view(decoded).substr(start, i - start);
        if (segment == "." || segment == "..")
            return true;
        start = i + 1;
    }
    return false;
}

// Accepts "AB12-CD34"; "ab12-cd34" fails on letter case and "AB12CD34" on length.
bool isUserCode(std::string_view code) {
    if (code.size() != 9 || code[4] != '-')
        return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (i != 4 && !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

void requireTrustedCatalogRequestURL(std::string_view text) {
    const std::string& trusted = catalogServerURL();
    auto untrusted = [&] { return CatalogSyncError::untrustedServer(trusted); };
    std::string below = trusted;
    below.append(kCatalogDeviceAPIPath);
    // The prefix must match as written, before any normalisation. Text shorter than the prefix
    // simply compares unequal.
    if (text.substr(0, below.size()) != below)
        throw untrusted();
    auto url = parse(text);
    if (!url || !hasTrustedOrigin(*url))
        throw untrusted();
    // libcurl has resolved plain dot segments by now, so "/api/archive/device/../x" reads
    // "/api/archive/x" and fails the prefix test. Escaped forms are left to
    // hasDecodedDotSegment().
    auto path = url->part(CURLUPART_PATH);
    if (!path || path->compare(0, kCatalogDeviceAPIPath.size(), kCatalogDeviceAPIPath) != 0 ||
        hasDecodedDotSegment(*path))
        throw untrusted();
}

void approvalPageURL(std::string_view verificationURL, std::string_view userCode) {
    auto untrusted = [] { return CatalogSyncError::untrustedServer(catalogServerURL()); };
    // The path is kept as written, so "/archive/device/x/../approve" is not folded into the
    // expected path and gets refused.
    auto url = parse(verificationURL, true);
    if (!url || !hasTrustedOrigin(*url))
        throw untrusted();
    if (url->part(CURLUPART_PATH) != std::optional<std::string>("/archive/device/approve"))
        throw untrusted();
    if (url->part(CURLUPART_QUERY) != "user_code=" + std::string(userCode))
        throw untrusted();
    // The query was just matched against userCode, so checking the code's form here limits the
    // query to the same characters.
    if (!isUserCode(userCode))
        throw untrusted();
}

} // namespace vandrel
