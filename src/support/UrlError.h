#pragma once
// Failures of URL loading, in the codes of the NSURLErrorDomain set that user texts, retry
// rules and diagnostic counters are written against (timed out -1001, cannot find host
// -1003, connection lost -1005, not connected -1009, cancelled -999, ...). The HTTP layer
// maps its own failures onto these codes; everything above it reads only the codes.
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

// URL-loading error codes (NSURLErrorDomain values).
namespace urlerror {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int httpTooManyRedirects = -1007;
inline constexpr int resourceUnavailable = -1008;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int badServerResponse = -1011;
inline constexpr int userCancelledAuthentication = -1012;
inline constexpr int userAuthenticationRequired = -1013;
inline constexpr int zeroByteResource = -1014;
inline constexpr int cannotDecodeRawData = -1015;
inline constexpr int cannotDecodeContentData = -1016;
inline constexpr int cannotParseResponse = -1017;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int serverCertificateHasBadDate = -1201;
inline constexpr int serverCertificateUntrusted = -1202;
inline constexpr int serverCertificateHasUnknownRoot = -1203;
inline constexpr int serverCertificateNotYetValid = -1204;
inline constexpr int clientCertificateRejected = -1205;
inline constexpr int clientCertificateRequired = -1206;
inline constexpr int cannotWriteToFile = -3003;

// The user-facing description of a code (Russian); a generic text for unlisted codes.
std::string description(int code);
}  // namespace urlerror

// A failure of the HTTP layer (no usable HTTP response). `what()` is the description.
class UrlError : public std::runtime_error {
public:
    // `detail` (the HTTP stack's own words, e.g. "Connection refused") is appended to the
    // code's description in parentheses when given.
    explicit UrlError(int code, std::string_view detail = {});
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace vandrel
