#pragma once
// Whether and when a failed transfer attempt is tried again, and whether it was cancelled
// (isCancellation, the one rule of cloud/Cancellation.h). Pure functions of the error.
//
// Final URL codes: cancelled (-999), userCancelledAuthentication (-1012) and
// userAuthenticationRequired (-1013) are never retried. The two authorisation codes are not
// transient either: a revoked or expired sign-in does not heal by waiting for the network,
// so the caller ends such a job as failed (signing in again brings it back). Cancellation
// still counts as transient (the job waits for the network).
#include <cstdint>
#include <exception>
#include <optional>

#include "cloud/Cancellation.h"

namespace vandrel {

// Seconds to wait before retry number `attempt` (1 for the first retry), or nothing (do not
// retry). Nothing above attempt 3. A DropboxAPIError of status 429 or 500...599: its
// Retry-After clamped to 1...30 s (a value that is not finite counts as absent), else the
// exponential delay 2^max(attempt-1, 0) capped at 8 s. A DropboxNetworkError or UrlError:
// the exponential delay unless its code is final. Anything else: nothing.
std::optional<double> transferRetryDelay(const std::exception& error, std::int64_t attempt);

// A passing network or server condition: a DropboxNetworkError or UrlError of any code but
// the two authorisation codes, or a DropboxAPIError of status 429 or 500...599.
bool isTransientTransferError(const std::exception& error);

}  // namespace vandrel
