#pragma once
// Cooperative cancellation on std::stop_token.
#include <stdexcept>
#include <stop_token>

namespace vandrel {

class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

// A token that may be empty (never cancelled). Cheap to copy.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(std::stop_token token) : token_(std::move(token)) {}  // NOLINT: implicit by design

    bool isCancelled() const noexcept { return token_.stop_requested(); }
    // Throws CancelledError when cancellation was requested.
    void check() const {
        if (isCancelled()) throw CancelledError();
    }
    const std::stop_token& stopToken() const noexcept { return token_; }

private:
    std::stop_token token_;
};

}  // namespace vandrel
