// Which failed transfer attempts are retried, after how long, which are transient and which
// are cancellations.
#include "engine/TransferRetryPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "cloud/DropboxErrors.h"
#include "support/Cancel.h"
#include "support/UrlError.h"
#include "transfer/TransferControl.h"

namespace vandrel {
namespace {

// Returned as the base type so that one table can mix error types. The policy functions get a
// std::exception reference and must find the real type at run time.
std::shared_ptr<std::exception> api(int status, std::optional<double> retryAfter = std::nullopt) {
    return std::make_shared<DropboxAPIError>("files/download", status, std::nullopt, std::nullopt, retryAfter);
}
std::shared_ptr<std::exception> network(int code) {
    return std::make_shared<DropboxNetworkError>("files/download", code, "detail");
}
std::shared_ptr<std::exception> url(int code) { return std::make_shared<UrlError>(code); }

TEST(TransferRetryPolicyTest, DelaysAndTransienceByErrorAndAttempt) {
    using D = std::optional<double>;
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> error;
        std::int64_t attempt;
        // Empty means no further attempt. That is separate from transient: a 429 at attempt 4 is
        // still transient but has used up its retries.
        D delay;
        bool transient;
        bool cancelled = false;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a usable Retry-After the delay doubles from 1 s: attempts 1, 2 and 3 wait 1, 2 and 4
    // s, and attempt 0 counts as the first. A Retry-After is held between 1 and 30 s, so 0.5
    // becomes 1, 120 becomes 30 and 7.5 stays. NaN has no place in that range and falls back to
    // the doubling, 2 s at attempt 2. The statuses 499 and 600 mark the edges of the 5xx range. A
    // cancelled network or URL error counts as transient and still gets no delay, whereas
    // CancelledError is not transient at all.
    const Case cases[] = {
        {"503 Retry-After 0.5", api(503, 0.5), 1, 1.0, true},
        {"503 Retry-After 120", api(503, 120), 1, 30.0, true},
        {"503 Retry-After 7.5", api(503, 7.5), 2, 7.5, true},
        {"503 Retry-After NaN", api(503, nan), 2, 2.0, true},
        {"429 attempt 0", api(429), 0, 1.0, true},
        {"429 attempt 1", api(429), 1, 1.0, true},
        {"429 attempt 2", api(429), 2, 2.0, true},
        {"429 attempt 3", api(429), 3, 4.0, true},
        {"429 attempt 4", api(429), 4, D{}, true},
        {"500", api(500), 1, 1.0, true},
        {"599", api(599), 1, 1.0, true},
        {"600", api(600), 1, D{}, false},
        {"499", api(499), 1, D{}, false},
        {"409", api(409), 1, D{}, false},
        {"401", api(401), 1, D{}, false},
        {"network timed out 1", network(urlerror::timedOut), 1, 1.0, true},
        {"network timed out 3", network(urlerror::timedOut), 3, 4.0, true},
        {"network cancelled", network(urlerror::cancelled), 1, D{}, true, true},
        {"network authentication required", network(urlerror::userAuthenticationRequired), 1, D{}, false},
        {"network authentication cancelled", network(urlerror::userCancelledAuthentication), 1, D{}, false},
        {"url connection lost", url(urlerror::networkConnectionLost), 2, 2.0, true},
        {"url cancelled", url(urlerror::cancelled), 1, D{}, true, true},
        {"url authentication required", url(urlerror::userAuthenticationRequired), 1, D{}, false},
        {"url bad server response", url(urlerror::badServerResponse), 1, 1.0, true},
        {"cancellation", std::make_shared<CancelledError>(), 1, D{}, false, true},
        {"pause", std::make_shared<TransferControlError>(TransferControlError::pausedSafely()), 1, D{}, false},
        {"disk", std::make_shared<std::runtime_error>("disk"), 1, D{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferRetryDelay(*c.error, c.attempt), c.delay);
        EXPECT_EQ(isTransientTransferError(*c.error), c.transient);
        EXPECT_EQ(isCancellation(*c.error), c.cancelled);
    }
    // Carried as an exception pointer, the same rule.
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(UrlError(urlerror::cancelled))));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancelledError())));
    // The type alone does not make a cancellation; the code inside the UrlError decides.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(UrlError(urlerror::timedOut))));
    // An int is not a std::exception, so it has to be caught apart and must not escape from the
    // check.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    // Rethrowing a null exception_ptr is undefined behaviour, so an empty pointer must be answered
    // before it is looked into.
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
}

}  // namespace
}  // namespace vandrel
