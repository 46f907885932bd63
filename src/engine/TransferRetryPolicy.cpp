/*
 * Sorts a failed attempt by the dynamic type of its error: a DropboxAPIError is judged by its HTTP
 * status, a transport error by its URL code, and any other error is neither retried nor transient.
 * The two public functions share these helpers and keep no state, so the caller counts the
 * attempts.
 */
#include "engine/TransferRetryPolicy.h"

#include <algorithm>
#include <cmath>

#include "cloud/DropboxErrors.h"
#include "support/Cancel.h"
#include "support/UrlError.h"

namespace vandrel {

namespace {

constexpr std::int64_t kMaximumAttempt = 3;
constexpr double kMaximumExponentialDelay = 8.0;
constexpr double kMinimumRetryAfter = 1.0;
constexpr double kMaximumRetryAfter = 30.0;

bool isServerCondition(int status) { return status == 429 || (status >= 500 && status <= 599); }

bool isAuthorizationCode(int code) {
    return code == urlerror::userCancelledAuthentication || code == urlerror::userAuthenticationRequired;
}

bool isFinalCode(int code) { return code == urlerror::cancelled || isAuthorizationCode(code); }

// Attempts 1, 2 and 3 wait 1, 2 and 4 s; zero or a negative attempt waits 1 s like the first.
double exponentialDelay(std::int64_t attempt) {
    const double exponent = static_cast<double>(std::max<std::int64_t>(attempt - 1, 0));
    return std::min(std::pow(2.0, std::min(exponent, 4.0)), kMaximumExponentialDelay);
}

// The URL error code of a transport failure, or nothing for any other error.
std::optional<int> transportCode(const std::exception& error) {
    if (const auto* network = dynamic_cast<const DropboxNetworkError*>(&error)) return network->code();
    if (const auto* url = dynamic_cast<const UrlError*>(&error)) return url->code();
    return std::nullopt;
}

}  // namespace

std::optional<double> transferRetryDelay(const std::exception& error, std::int64_t attempt) {
    if (attempt > kMaximumAttempt) return std::nullopt;
    if (const auto* api = dynamic_cast<const DropboxAPIError*>(&error)) {
        if (!isServerCondition(api->statusCode())) return std::nullopt;
        const std::optional<double>& retryAfter = api->retryAfter();
        // The server's wait replaces the exponential one whatever the attempt: 0 becomes 1 s, 120
        // becomes 30 s.
        if (retryAfter && std::isfinite(*retryAfter))
            return std::min(std::max(*retryAfter, kMinimumRetryAfter), kMaximumRetryAfter);
        return exponentialDelay(attempt);
    }
    if (const auto code = transportCode(error)) {
        if (isFinalCode(*code)) return std::nullopt;
        return exponentialDelay(attempt);
    }
    return std::nullopt;
}

bool isTransientTransferError(const std::exception& error) {
    if (const auto* api = dynamic_cast<const DropboxAPIError*>(&error)) return isServerCondition(api->statusCode());
    // isFinalCode would not do here: it also holds for a cancelled transfer, which must still
    // count as transient.
    if (const auto code = transportCode(error)) return !isAuthorizationCode(*code);
    return false;
}

}  // namespace vandrel
