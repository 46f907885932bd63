#pragma once
// The pause control of one media track. A pause request is honoured only right after a
// checkpoint has become durable, so a paused file always resumes from a recorded,
// synchronised offset.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "support/Clock.h"
#include "support/Time.h"

namespace vandrel {

// A transfer stopped at a durable checkpoint because a pause was requested. Every caller
// treats it as a clean pause, never as a failure. It has no user text of its own.
class TransferControlError : public std::exception {
public:
    enum class Kind { pausedSafely };

    static TransferControlError pausedSafely() { return TransferControlError(Kind::pausedSafely); }

    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return "TransferControlError.pausedSafely"; }
    bool operator==(const TransferControlError& other) const noexcept { return kind_ == other.kind_; }

private:
    explicit TransferControlError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

struct TransferControlState {
    bool pauseRequested = false;  // asked to pause; the running transfer has not stopped yet
    bool paused = false;          // a transfer stopped at a durable checkpoint on request
    std::optional<SystemTime> pausedAt;

    bool operator==(const TransferControlState&) const = default;
};

class TransferControl {
public:
    explicit TransferControl(std::shared_ptr<Clock> clock = Clock::system());
    TransferControl(const TransferControl&) = delete;
    TransferControl& operator=(const TransferControl&) = delete;

    // Sets the request; paused and pausedAt stay as they are.
    void requestPause();
    // Back to running: no request, not paused, no pausedAt.
    void resume();
    // The pause point, called right after a checkpoint became durable. Without a request
    // it changes nothing. With one it clears the request, marks the control paused at the
    // current wall time and throws TransferControlError::pausedSafely().
    void stopIfPauseRequested();

    TransferControlState state() const;
    bool pauseRequested() const;
    bool paused() const;
    std::optional<SystemTime> pausedAt() const;
    // Whether new work must not start: a pause is requested or in effect.
    bool holdsWork() const;

private:
    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    TransferControlState state_;
};

}  // namespace vandrel
