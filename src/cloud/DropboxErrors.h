#pragma once
// Errors of the cloud client. Each `what()` is the user-facing Russian text.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A response whose HTTP status was not the expected one.
class DropboxAPIError : public std::exception {
public:
    DropboxAPIError(std::string route, int statusCode, std::optional<std::string> summary = std::nullopt,
                    std::optional<std::string> requestID = std::nullopt,
                    std::optional<double> retryAfter = std::nullopt,
                    std::optional<std::string> responseExcerpt = std::nullopt,
                    std::optional<std::string> errorTag = std::nullopt);

    const std::string& route() const noexcept { return route_; }
    int statusCode() const noexcept { return statusCode_; }
    // The body's "error_summary".
    const std::optional<std::string>& summary() const noexcept { return summary_; }
    // The "X-Dropbox-Request-Id" header.
    const std::optional<std::string>& requestID() const noexcept { return requestID_; }
    // The "Retry-After" header in seconds; only finite values that fit a 64-bit integer.
    const std::optional<double>& retryAfter() const noexcept { return retryAfter_; }
    // The first 1024 bytes of the body, line breaks as spaces.
    const std::optional<std::string>& responseExcerpt() const noexcept { return responseExcerpt_; }
    // The body's error union tag ("error" → ".tag"), e.g. "missing_scope".
    const std::optional<std::string>& errorTag() const noexcept { return errorTag_; }
    // A 401 that names a missing permission scope: signing in again with the same scopes
    // cannot help, so no token refresh is tried and the scopes text is shown.
    bool isMissingScope() const noexcept { return statusCode_ == 401 && errorTag_ == "missing_scope"; }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string route_;
    int statusCode_;
    std::optional<std::string> summary_;
    std::optional<std::string> requestID_;
    std::optional<double> retryAfter_;
    std::optional<std::string> responseExcerpt_;
    std::optional<std::string> errorTag_;
    std::string description_;
};

// A transport failure (no HTTP response); `code` is a URL-loading error code
// (see `urlerror` in HttpSession.h).
class DropboxNetworkError : public std::exception {
public:
    DropboxNetworkError(std::string route, int code, std::string underlyingDescription);

    const std::string& route() const noexcept { return route_; }
    int code() const noexcept { return code_; }
    const std::string& underlyingDescription() const noexcept { return underlyingDescription_; }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string route_;
    int code_;
    std::string underlyingDescription_;
    std::string description_;
};

// An operation would have used a route outside the read-only allowlists.
class DropboxEndpointPolicyError : public std::exception {
public:
    enum class Kind { blocked };

    static DropboxEndpointPolicyError blocked(std::string route) {
        return DropboxEndpointPolicyError(Kind::blocked, std::move(route));
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& route() const noexcept { return route_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    DropboxEndpointPolicyError(Kind kind, std::string route);
    Kind kind_;
    std::string route_;
    std::string description_;
};

// A stored listing cursor was rejected by the service as reset. Carries no text of its own.
class DropboxCursorReset : public std::exception {
public:
    const char* what() const noexcept override { return "DropboxClient.CursorReset"; }
};

// "Retry-After" read as a whole decimal number; absent for anything else, for values that
// are not finite, for negative ones and for values whose whole part does not fit a signed
// 64-bit integer.
std::optional<double> parseRetryAfter(std::string_view value);

// The first 1024 bytes of a body as UTF-8 with "\n" and "\r" replaced by spaces; absent for
// an empty body or when those bytes are not valid UTF-8.
std::optional<std::string> responseExcerpt(std::string_view body);

}  // namespace vandrel
