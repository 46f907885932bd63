/*
 * Runs a sign-in from fresh random values to a stored token: `authorize` makes a verifier and a
 * state, sends the browser to the authorisation page, waits for the redirect, and trades the code
 * in it, with the verifier, for a token. In loopback mode the wait happens inside a local
 * receiver. In custom-scheme mode it happens on an entry in `pending_`, which `handleCallbackURL`
 * fills from another thread under `mutex_`. Both modes get ready to receive before the browser
 * opens, so a fast redirect is not lost. The free functions at the top encode and decode the page
 * address, the form body and the callbacks.
 */
#include "cloud/OAuthCoordinator.h"

#include "cloud/LoopbackOAuthReceiver.h"
#include "support/Codec.h"
#include "support/Crypto.h"
#include "support/Json.h"

#include <chrono>
#include <cmath>

namespace vandrel {
namespace {

constexpr std::string_view kCustomSchemeRedirect = "vandrel://oauth/callback";
constexpr std::string_view kLoopbackRedirect = "http://127.0.0.1:53682/oauth/callback";

// The bytes that `percentEncoded` copies as they are. Those that separate or end items (& = # %)
// and + are absent, so an encoded value cannot break out of its place in a query or form body.
bool staysUnencoded(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case ';':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    default:
        return false;
    }
}

// Works on bytes, not characters, so a UTF-8 letter of two bytes becomes two escapes. A space
// (0x20) gives "%20" and "=" (0x3D) gives "%3D".
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The cast keeps bytes above 0x7F positive; as a negative char, `c >> 4` would index
        // outside `kHex`.
        auto c = static_cast<unsigned char>(ch);
        if (staysUnencoded(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// The value of one hex digit in either case, or -1, which `percentDecoded` takes as a malformed
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes %XX escapes and gives nothing if one is cut short or not hex. A "+" stays a "+", which
// matches `percentEncoded`, where a space is written as "%20".
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test 2 >= 3 lets
        // it through, while "%4" stops here.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    return out;
}

// The query of an absolute URL ("scheme:" + printable ASCII without spaces); nothing when
// the text does not parse or has no query.
std::optional<std::string_view> queryOf(std::string_view url) {
    if (url.empty())
        return std::nullopt;
    auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isAlpha(url[0]))
        return std::nullopt;
    std::size_t colon = 1;
    while (colon < url.size() && (isAlpha(url[colon]) || (url[colon] >= '0' && url[colon] <= '9') ||
                                  url[colon] == '+' || url[colon] == '-' || url[colon] == '.'))
        ++colon;
    if (colon >= url.size() || url[colon] != ':')
        return std::nullopt;
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f)
            return std::nullopt;
    }
    // The fragment is cut off first, so a "?" after the "#" is not taken for the start of a query.
    std::string_view beforeFragment = url.substr(0, url.find('#'));
    std::size_t mark = beforeFragment.find('?');
    if (mark == std::string_view::npos)
        return std::nullopt;
    return beforeFragment.substr(mark + 1);
}

} // namespace

// ---- Modes and helpers

const std::vector<OAuthRedirectMode>& allOAuthRedirectModes() {
    static const std::vector<OAuthRedirectMode> modes = {OAuthRedirectMode::customScheme,
                                                         OAuthRedirectMode::loopback};
    return modes;
}

std::string_view rawValue(OAuthRedirectMode mode) {
    return mode == OAuthRedirectMode::customScheme ? "Custom scheme" : "Loopback PKCE";
}

// Compares with the texts of `rawValue`, so the two directions cannot drift apart. The match is
// case-sensitive.
std::optional<OAuthRedirectMode> oauthRedirectModeFromRawValue(std::string_view raw) {
    for (auto mode : allOAuthRedirectModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// Gives the fixed addresses. A loopback sign-in takes its address from the receiver instead,
// because that one follows the port really bound.
std::string_view redirectURI(OAuthRedirectMode mode) {
    return mode == OAuthRedirectMode::customScheme ? kCustomSchemeRedirect : kLoopbackRedirect;
}

std::string randomBase64URL(std::size_t count) {
    Bytes bytes = randomBytes(count);
    return base64UrlEncode(bytes.data(), bytes.size());
}

std::string pkceCodeChallenge(std::string_view verifier) {
    Sha256Digest digest = sha256(verifier);
    return base64UrlEncode(digest.data(), digest.size());
}

// The map orders the pairs by key, so the same fields always give the same text, whatever order
// they were listed in.
std::vector<std::string> formURLEncodedPair(const std::map<std::string, std::string>& fields) {
    std::vector<std::string> pairs;
    pairs.reserve(fields.size());
    for (const auto& [key, value] : fields)
        pairs.push_back(percentEncoded(key) + "=" + percentEncoded(value));
    return pairs;
}

std::string formURLEncodedBody(const std::map<std::string, std::string>& fields) {
    std::string body;
    for (const auto& pair : formURLEncodedPair(fields)) {
        if (!body.empty()) body += '&';
        body += pair;
    }
    return body;
}

// Walks the items between "&" signs and goes on after a match, so that a bad escape further along
// still voids the whole result. For "?state=x%2By&code=c" the name "state" gives "x+y".
std::optional<std::string> firstQueryItem(std::string_view url, std::string_view name) {
    auto query = queryOf(url);
    if (!query)
        return std::nullopt;
    std::string_view rest = *query;
    std::optional<std::string> found;
    bool seen = false;
    // Every item must decode (a malformed escape anywhere makes the URL unreadable).
    for (;;) {
        std::size_t end = rest.find('&');
        std::string_view item = rest.substr(0, end);
        // Only the first "=" splits an item, so a value may contain more of them. Without one, the
        // whole item is the name and the value stays unset.
        std::size_t equals = item.find('=');
        auto itemName = percentDecoded(item.substr(0, equals));
        if (!itemName)
            return std::nullopt;
        std::optional<std::string> itemValue;
        if (equals != std::string_view::npos) {
            itemValue = percentDecoded(item.substr(equals + 1));
            if (!itemValue)
                return std::nullopt;
        }
        // `seen` is kept apart from `found` because a first match may have no value:
        // "?state&state=abc" gives nothing for "state", and the later item does not stand in for
        // it.
        if (!seen && *itemName == name) {
            seen = true;
            found = itemValue;
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return found;
}

// ---- OAuthCoordinator::Response

OAuthCoordinator::Response OAuthCoordinator::Response::decode(std::string_view body) {
    // Checks the whole answer before returning, so callers get either a usable access token or an
    // exception. The range test further down is written as a negated "inside" test, which also
    // refuses NaN; the upper limit is 10 * 365.25 * 86400 = 315576000 seconds.
    json object = jsonutil::parse(body);
    if (!object.is_object())
        throw JsonError("token answer: not an object");
    Response response;
    response.accessToken = jsonutil::requireString(object, "access_token");
    response.refreshToken = jsonutil::optionalString(object, "refresh_token");
    response.accountID = jsonutil::optionalString(object, "account_id");
    response.expiresIn = jsonutil::optionalDouble(object, "expires_in");
    // A lifetime the token record could not hold (or a negative one) is no answer to act on.
    if (response.expiresIn && !(*response.expiresIn >= 0 && *response.expiresIn <= kMaximumExpiresInSeconds))
        throw JsonError("token answer: \"expires_in\" is out of range");
    return response;
}

// ---- OAuthCoordinator

const std::vector<std::string>& OAuthCoordinator::scopes() {
    static const std::vector<std::string> list = {"account_info.read", "files.metadata.read",
                                                  "files.content.read", "file_requests.read"};
    return list;
}

OAuthCoordinator::OAuthCoordinator() : OAuthCoordinator(Options{}) {}

// Fills in a default for each service left null, so the other methods use them without checks. The
// endpoints are settled here once, and a later change in the environment does not reach this
// object.
OAuthCoordinator::OAuthCoordinator(Options options) : options_(std::move(options)) {
    if (!options_.session)
        options_.session = HttpSession::shared();
    if (!options_.browser)
        options_.browser = std::make_shared<XdgBrowserOpener>();
    if (!options_.keychain)
        options_.keychain = KeychainTokenStore::shared();
    if (!options_.clock)
        options_.clock = Clock::system();
    endpoints_ = options_.endpoints ? *options_.endpoints : DropboxEndpoints::fromEnvironment();
}

// Joins the scopes with spaces, which then become "%20" in the address. ":" and "/" stay
// unencoded, so the redirect address remains readable in the query.
std::string OAuthCoordinator::authorizationURL(const std::string& appKey, const std::string& challenge,
                                               const std::string& redirect, const std::string& state) const {
    std::string scope;
    for (const auto& item : scopes()) {
        if (!scope.empty())
            scope += ' ';
        scope += item;
    }
    // An array rather than a map, because the parameters must keep this order.
    const std::pair<const char*, std::string> items[] = {
        {"client_id", appKey},
        {"response_type", "code"},
        {"token_access_type", "offline"},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"redirect_uri", redirect},
        {"state", state},
        {"scope", scope},
    };
    std::string url = endpoints_.authorizeURL();
    // The first parameter follows "?", each later one "&". This relies on `authorizeURL` carrying
    // no query of its own.
    char separator = '?';
    for (const auto& [name, value] : items) {
        url += separator;
        url += percentEncoded(name);
        url += '=';
        url += percentEncoded(value);
        separator = '&';
    }
    return url;
}

// Blocks through the browser step and the token request. An exception at any step leaves before
// `saveDropboxToken`, so only a complete token replaces the stored one.
DropboxOAuthToken OAuthCoordinator::authorize(const std::string& appKey, OAuthRedirectMode mode) {
    // The verifier stays in this call until the exchange; the page address carries only its hash.
    // 64 bytes give 86 characters, inside the 43 to 128 that PKCE allows.
    const std::string verifier = randomBase64URL(64);
    const std::string state = randomBase64URL(32);
    const std::string challenge = pkceCodeChallenge(verifier);

    // `redirect` is filled in by whichever branch runs and is needed again below: the token
    // endpoint expects the same address that the authorisation page was given.
    std::string redirect;
    std::string callback;
    if (mode == OAuthRedirectMode::loopback) {
        callback = waitForLoopbackCallback(appKey, challenge, state, redirect);
    } else {
        redirect = std::string(kCustomSchemeRedirect);
        callback = authenticate(authorizationURL(appKey, challenge, redirect, state));
    }

    // Empty when the callback has no code, as when the user declines access on the page.
    auto code = authorizationCode(callback, state);
    if (!code)
        throw UrlError(urlerror::userAuthenticationRequired);
    DropboxOAuthToken token = exchangeAuthorizationCode(*code, verifier, appKey, redirect);
    saveDropboxToken(token);
    return token;
}

// Returns the callback address and hands back through `redirect` the one the page was given. The
// receiver is local, so its destructor closes the port even when opening the browser throws.
std::string OAuthCoordinator::waitForLoopbackCallback(const std::string& appKey, const std::string& challenge,
                                                      const std::string& state, std::string& redirect) {
    // Listening starts before the browser is sent to the page, so the redirect always finds it.
    LoopbackOAuthReceiver receiver(options_.loopbackPort);
    receiver.listen();
    // Read only after `listen`, since with port 0 the real port is not known before.
    redirect = receiver.callbackBase() + std::string(LoopbackOAuthReceiver::kCallbackPath);
    if (!options_.browser->open(authorizationURL(appKey, challenge, redirect, state)))
        throw UrlError(kURLErrorCannotLoadFromNetwork);
    // The check captures `state` by reference, which holds because `receive` blocks until the wait
    // is over.
    return receiver.receive(options_.callbackTimeoutSeconds, [&state](const std::string& url) {
        auto received = firstQueryItem(url, "state");
        return received && *received == state;
    });
}

// Registers an entry, opens the browser, then sleeps until `handleCallbackURL` fills that entry or
// the time is up. Every way out removes the entry, so a late callback finds no attempt to match.
std::string OAuthCoordinator::authenticate(const std::string& url) {
    auto pending = std::make_shared<PendingCallback>();
    // The state is read back from the page address, so the entry waits for exactly what the page
    // will return. An address without one is refused before anything is registered or opened.
    pending->state = firstQueryItem(url, "state").value_or(std::string());
    if (pending->state.empty())
        throw UrlError(urlerror::badURL);
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(pending);
    }
    // Takes the mutex itself, so it must not be called while the lock is held.
    auto unregister = [&] {
        std::lock_guard lock(mutex_);
        std::erase(pending_, pending);
    };
    bool opened = false;
    try {
        // Called without the lock, so `handleCallbackURL` can deliver a callback while the browser
        // is still being started.
        opened = options_.browser->open(url);
    } catch (...) {
        unregister();
        throw;
    }
    if (!opened) {
        unregister();
        throw UrlError(kURLErrorCannotLoadFromNetwork);
    }
    std::unique_lock lock(mutex_);
    // A negative or non-finite limit becomes zero: the wait then only looks whether the callback
    // is already there.
    const auto limit = std::chrono::duration<double>(std::isfinite(options_.callbackTimeoutSeconds)
                                                         ? std::max(0.0, options_.callbackTimeoutSeconds)
                                                         : 0.0);
    // The predicate is tested before sleeping, so a callback that came before this line is not
    // missed. It also sends a waiter back to sleep when the wake-up was for another attempt.
    callbackArrived_.wait_for(lock, limit, [&] { return pending->url.has_value(); });
    // The lock is held again after the wait, so the entry is erased directly; `unregister` would
    // lock the same mutex twice.
    std::erase(pending_, pending);
    if (!pending->url)
        throw UrlError(urlerror::timedOut);
    return *pending->url;
}

// May run on any thread while attempts wait. Takes only the lock and never blocks for the outcome
// of the sign-in.
bool OAuthCoordinator::handleCallbackURL(const std::string& url) {
    // Only the program's own callback address, with a state that an attempt is waiting for.
    std::string_view text(url);
    if (text.substr(0, kCustomSchemeRedirect.size()) != kCustomSchemeRedirect)
        return false;
    std::string_view rest = text.substr(kCustomSchemeRedirect.size());
    if (!rest.empty() && rest.front() != '?')
        return false;
    auto state = firstQueryItem(url, "state");
    if (!state)
        return false;
    {
        std::lock_guard lock(mutex_);
        for (auto& pending : pending_) {
            // An entry that already has its address is passed over, so a repeated callback returns
            // false and does not overwrite the first.
            if (pending->state == *state && !pending->url) {
                pending->url = url;
                // All waiters share one condition variable, so all are woken; waking just one
                // could pick an attempt this callback is not for.
                callbackArrived_.notify_all();
                return true;
            }
        }
    }
    return false;
}

// Sends the verifier in clear for the first time, so the server can hash it and compare it with
// the challenge from the page.
DropboxOAuthToken OAuthCoordinator::exchangeAuthorizationCode(const std::string& code,
                                                              const std::string& verifier,
                                                              const std::string& appKey,
                                                              const std::string& redirect) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.tokenURL();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.idleTimeout = std::chrono::seconds(60);
    request.body = formURLEncodedBody({{"code", code},
                                       {"grant_type", "authorization_code"},
                                       {"client_id", appKey},
                                       {"code_verifier", verifier},
                                       {"redirect_uri", redirect}});

    HttpResult result = options_.session->perform(request);
    if (result.response.status != 200)
        throw UrlError(urlerror::userAuthenticationRequired);
    Response response = Response::decode(result.body);

    DropboxOAuthToken token;
    token.appKey = appKey;
    token.accessToken = response.accessToken;
    token.refreshToken = response.refreshToken;
    token.accountID = response.accountID;
    // The answer gives a lifetime, the token a moment: 14400 seconds becomes four hours after the
    // clock's present time. Without a lifetime `expiresAt` is left unset.
    if (response.expiresIn)
        token.expiresAt = fromSecondsSince1970(secondsSince1970(options_.clock->now()) + *response.expiresIn);
    return token;
}

void OAuthCoordinator::saveDropboxToken(const DropboxOAuthToken& token) {
    options_.keychain->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
}

// Checks the state again for both modes, before the code is even looked at, so a code is never
// taken from another attempt's callback.
std::optional<std::string> OAuthCoordinator::authorizationCode(std::string_view callbackURL,
                                                               std::string_view expectedState) {
    auto state = firstQueryItem(callbackURL, "state");
    if (!state || *state != expectedState)
        return std::nullopt;
    return firstQueryItem(callbackURL, "code");
}

} // namespace vandrel
