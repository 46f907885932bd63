#pragma once
// The three kinds a failed track run ends as: the cloud credential could not be read (the
// user must act), the network or the cloud service did not answer (the program tries again
// by itself), or anything else (shown as an error). Pure functions of the error; they never
// throw, and an error that matches nothing is neither a credential failure nor retryable.
//
// The underlying error of an error is the exception nested in it (std::throw_with_nested),
// the chain walked as hasPOSIXErrorCode walks it.
#include <exception>
#include <optional>

namespace vandrel {

// The URL-loading code (urlerror) of the error: examines at most 8 errors, the given one
// and then each one's nested error; a UrlError gives its code(), a DropboxNetworkError its
// code(); an error with nothing nested, or 8 examined without an answer, gives none.
std::optional<int> urlErrorCode(const std::exception_ptr& error);

// With a URL code: true exactly for userAuthenticationRequired and
// userCancelledAuthentication. Else a DropboxAPIError: its statusCode() is 401. Else a
// KeychainError of the status domain ("NSOSStatusErrorDomain") with the status -25293
// (authorisation failed) or -128 (cancelled), or -25308 (a locked keyring searched without
// interaction) or -25291 (no Secret Service reachable), the statuses the secret store
// reports on this desktop for a keyring the program cannot read. Only the given error
// itself is looked at past the URL code.
bool isCredentialAccessFailure(const std::exception_ptr& error);

// A KeychainError of the status domain with the status -25291: no password store could be
// reached at all (no session bus, or no Secret Service on it). Only the given error itself
// is looked at.
bool isPasswordStoreUnreachable(const std::exception_ptr& error);

// Never for a credential failure. With a URL code: timedOut, networkConnectionLost,
// notConnectedToInternet, cannotConnectToHost, cannotFindHost, dnsLookupFailed,
// resourceUnavailable or secureConnectionFailed. Else a DropboxAPIError with status 429 or
// 500 to 599. Else false.
bool isRetryableNetworkFailure(const std::exception_ptr& error);

}  // namespace vandrel
