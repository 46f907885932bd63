/*
 * Classifies a stored exception by rethrowing it and testing its dynamic type. The URL code found
 * along the nested chain takes precedence: the credential and retry tests look at the error's own
 * type only when the chain yields none. The retry test also asks the credential test first, so one
 * error cannot fall into both classes.
 */
#include "app_model/FailureClasses.h"

#include <array>
#include <algorithm>

#include "cloud/DropboxErrors.h"
#include "cloud/KeychainTokenStore.h"
#include "platform/SecretStore.h"
#include "support/UrlError.h"

namespace vandrel {

namespace {
// Bounds the walk along nested errors, so a very long chain still ends.
constexpr int kExaminedErrors = 8;
constexpr std::string_view kStatusDomain = "NSOSStatusErrorDomain";

// Runs `look` on the error itself; false for an empty pointer or a non-std exception.
template <class Look>
auto withError(const std::exception_ptr& error, Look look) -> decltype(look(std::declval<const std::exception&>())) {
    // std::rethrow_exception requires a non-null pointer, so the empty case has to leave before
    // the try.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return look(e);
    } catch (...) {
        return {};
    }
}

// The pointer form of dynamic_cast yields null on a mismatch instead of throwing. It also reaches
// std::nested_exception, which is no subclass of std::exception, by a cross-cast within the
// complete object.
template <class E>
const E* as(const std::exception& error) {
    return dynamic_cast<const E*>(&error);
}
}  // namespace

std::optional<int> urlErrorCode(const std::exception_ptr& error) {
    std::exception_ptr current = error;
    for (int examined = 0; examined < kExaminedErrors && current; ++examined) {
        std::optional<int> code;
        std::exception_ptr underlying;
        withError(current, [&](const std::exception& e) {
            // An error's own code wins over whatever is nested in it; the nested pointer is taken
            // only when the error is neither of the two coded types.
            if (const auto* url = as<UrlError>(e)) code = url->code();
            else if (const auto* network = as<DropboxNetworkError>(e)) code = network->code();
            else if (const auto* nested = as<std::nested_exception>(e)) underlying = nested->nested_ptr();
            // The value is unused, but withError's `return {}` would not compile for a void
            // result.
            return true;
        });
        if (code) return code;
        // A wrapper around a UrlError gives no code in the first pass and the UrlError's code in
        // the second. A null pointer here ends the loop.
        current = underlying;
    }
    return std::nullopt;
}

bool isCredentialAccessFailure(const std::exception_ptr& error) {
    if (const auto code = urlErrorCode(error))
        return *code == urlerror::userAuthenticationRequired || *code == urlerror::userCancelledAuthentication;
    return withError(error, [](const std::exception& e) {
        if (const auto* api = as<DropboxAPIError>(e)) return api->statusCode() == 401;
        const auto* keychain = as<KeychainError>(e);
        // The numeric status counts only together with its domain; the same number under another
        // domain is no match.
        if (keychain == nullptr || keychain->domain() != kStatusDomain) return false;
        constexpr std::array<int, 4> kStatuses{platform::secstatus::authFailed, platform::secstatus::userCanceled,
                                               platform::secstatus::interactionNotAllowed,
                                               platform::secstatus::notAvailable};
        return std::find(kStatuses.begin(), kStatuses.end(), keychain->code()) != kStatuses.end();
    });
}

bool isPasswordStoreUnreachable(const std::exception_ptr& error) {
    return withError(error, [](const std::exception& e) {
        const auto* keychain = as<KeychainError>(e);
        return keychain != nullptr && keychain->domain() == kStatusDomain &&
               keychain->code() == platform::secstatus::notAvailable;
    });
}

bool isRetryableNetworkFailure(const std::exception_ptr& error) {
    if (isCredentialAccessFailure(error)) return false;
    if (const auto code = urlErrorCode(error)) {
        constexpr std::array<int, 8> kRetryable{urlerror::timedOut,           urlerror::networkConnectionLost,
                                                urlerror::notConnectedToInternet, urlerror::cannotConnectToHost,
                                                urlerror::cannotFindHost,     urlerror::dnsLookupFailed,
                                                urlerror::resourceUnavailable, urlerror::secureConnectionFailed};
        return std::find(kRetryable.begin(), kRetryable.end(), *code) != kRetryable.end();
    }
    return withError(error, [](const std::exception& e) {
        const auto* api = as<DropboxAPIError>(e);
        // So 429 and 503 are retried, while 404 and 600 are not.
        return api != nullptr && (api->statusCode() == 429 || (api->statusCode() >= 500 && api->statusCode() <= 599));
    });
}

}  // namespace vandrel
