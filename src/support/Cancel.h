#pragma once
// Cooperative cancellation on std::stop_token.
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <vector>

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

// Requests a stop on `target` when the stop_callback that holds it fires.
struct StopForwarder {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
};

// A token that fires when any linked token does, or when cancel() is called. Links last as
// long as this object; neither copyable nor movable (the callbacks point into it).
class CombinedCancel {
public:
    CombinedCancel() = default;
    explicit CombinedCancel(const std::vector<CancelToken>& tokens) {
        for (const auto& token : tokens) link(token);
    }
    CombinedCancel(const CombinedCancel&) = delete;
    CombinedCancel& operator=(const CombinedCancel&) = delete;

    // A token that can never fire is not linked.
    void link(const CancelToken& token) {
        if (!token.stopToken().stop_possible()) return;
        links_.push_back(std::make_unique<std::stop_callback<StopForwarder>>(token.stopToken(), StopForwarder{source_}));
    }
    void cancel() noexcept { source_.request_stop(); }
    CancelToken token() const { return CancelToken(source_.get_token()); }

private:
    std::stop_source source_;
    std::vector<std::unique_ptr<std::stop_callback<StopForwarder>>> links_;
};

}  // namespace vandrel
