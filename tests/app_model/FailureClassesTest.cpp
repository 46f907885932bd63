// The failure classes of a track run: credential, retryable network, or neither.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_model/FailureClasses.h"
#include "cloud/DropboxErrors.h"
#include "cloud/KeychainTokenStore.h"
#include "store/StoreError.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

// `inner` as the underlying error of `levels` wrapping errors.
std::exception_ptr wrapped(std::exception_ptr inner, int levels) {
    // Each pass puts one more runtime_error around the chain and makes the result the new `inner`;
    // with `levels` 0 the argument comes back unchanged. After 7 passes the original is the eighth
    // exception, counted from the outside, and after 8 the ninth: the two sides of the depth limit
    // tested below.
    for (int i = 0; i < levels; ++i) {
        try {
            try {
                std::rethrow_exception(inner);
            } catch (...) {
                // std::throw_with_nested stores the exception being handled at that moment, so it
                // has to run inside this handler. Its own throw leaves the handler, which is why a
                // second try surrounds the first.
                std::throw_with_nested(std::runtime_error("wrapper " + std::to_string(i)));
            }
        } catch (...) {
            inner = std::current_exception();
        }
    }
    return inner;
}

// std::make_exception_ptr keeps the static type of its argument. Deducing E from the concrete
// error therefore preserves the type that the classifiers look for.
template <class E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

std::exception_ptr api(int status) { return error(DropboxAPIError("files/download", status)); }

// Runs each row through the three functions and compares all three answers. No row expects both
// flags: an error is a credential failure, a retryable one, or neither.
TEST(FailureClassesTest, EachErrorHasOneClass) {
    const struct {
        const char* what;
        std::exception_ptr error;
        // What urlErrorCode should give: the code of a URL or Dropbox network error found in the
        // chain, and nullopt for an HTTP status, a keychain error or a code nested too deep.
        std::optional<int> code;
        bool credential;
        bool retryable;
    } cases[] = {
        {"timed out", error(UrlError(urlerror::timedOut)), urlerror::timedOut, false, true},
        {"timed out 7 levels down", wrapped(error(UrlError(urlerror::timedOut)), 7), urlerror::timedOut, false, true},
        {"timed out 8 levels down: not examined", wrapped(error(UrlError(urlerror::timedOut)), 8), std::nullopt,
         false, false},
        {"8 levels down below a 500: the outermost decides",
         [] {
             // Seven wrappers and the 500 on top put the timeout 8 levels down. No URL code is
             // found there, so `retryable` can come only from the outermost status.
             try {
                 try {
                     std::rethrow_exception(wrapped(error(UrlError(urlerror::timedOut)), 7));
                 } catch (...) {
                     std::throw_with_nested(DropboxAPIError("files/download", 500));
                 }
             } catch (...) {
                 return std::current_exception();
             }
             // Not reached, because the rethrow and the nested throw both end in the handler
             // above; it gives the lambda a return value on its last path.
             return std::exception_ptr();
         }(),
         std::nullopt, false, true},
        {"connection lost", error(UrlError(urlerror::networkConnectionLost)), urlerror::networkConnectionLost, false,
         true},
        {"not connected", error(UrlError(urlerror::notConnectedToInternet)), urlerror::notConnectedToInternet, false,
         true},
        {"cannot connect", error(UrlError(urlerror::cannotConnectToHost)), urlerror::cannotConnectToHost, false, true},
        {"cannot find host", error(UrlError(urlerror::cannotFindHost)), urlerror::cannotFindHost, false, true},
        {"DNS", error(UrlError(urlerror::dnsLookupFailed)), urlerror::dnsLookupFailed, false, true},
        {"resource unavailable", error(UrlError(urlerror::resourceUnavailable)), urlerror::resourceUnavailable, false,
         true},
        {"TLS", error(UrlError(urlerror::secureConnectionFailed)), urlerror::secureConnectionFailed, false, true},
        {"cancelled", error(UrlError(urlerror::cancelled)), urlerror::cancelled, false, false},
        {"bad server response", error(UrlError(urlerror::badServerResponse)), urlerror::badServerResponse, false,
         false},
        {"network error: authentication required",
         error(DropboxNetworkError("files/download", urlerror::userAuthenticationRequired, "")),
         urlerror::userAuthenticationRequired, true, false},
        {"URL error: authentication cancelled", error(UrlError(urlerror::userCancelledAuthentication)),
         urlerror::userCancelledAuthentication, true, false},
        {"network error: timed out", error(DropboxNetworkError("files/download", urlerror::timedOut, "")),
         urlerror::timedOut, false, true},
        {"401", api(401), std::nullopt, true, false},
        {"429", api(429), std::nullopt, false, true},
        {"500", api(500), std::nullopt, false, true},
        {"599", api(599), std::nullopt, false, true},
        {"400", api(400), std::nullopt, false, false},
        {"404", api(404), std::nullopt, false, false},
        {"600", api(600), std::nullopt, false, false},
        {"keychain: authorisation failed", error(KeychainError::osStatus(-25293)), std::nullopt, true, false},
        {"keychain: cancelled", error(KeychainError::osStatus(-128)), std::nullopt, true, false},
        {"keychain: locked keyring", error(KeychainError::osStatus(-25308)), std::nullopt, true, false},
        {"keychain: no Secret Service", error(KeychainError::osStatus(-25291)), std::nullopt, true, false},
        {"keychain: item not found", error(KeychainError::osStatus(-25300)), std::nullopt, false, false},
        {"keychain: a file error of code -128's neighbour domain", error(KeychainError::fileReadCorruptFile()),
         std::nullopt, false, false},
        {"a wrapped keychain failure is the wrapper's", wrapped(error(KeychainError::osStatus(-25293)), 1),
         std::nullopt, false, false},
        {"a store error", error(StoreError::execute("x")), std::nullopt, false, false},
        {"not a std::exception", std::make_exception_ptr(42), std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the expectations below are the same lines for
        // all rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(urlErrorCode(c.error), c.code);
        // A keychain failure counts only when it is the outermost error: -25293 is a credential
        // failure by itself but not under one wrapper, whereas a timeout is still found 7 levels
        // down.
        EXPECT_EQ(isCredentialAccessFailure(c.error), c.credential);
        // Among the HTTP statuses, 429, 500 and 599 are retryable, while 400, 401, 404 and 600 are
        // not, so the server range ends at 599.
        EXPECT_EQ(isRetryableNetworkFailure(c.error), c.retryable);
    }
}

}  // namespace
}  // namespace vandrel::test
