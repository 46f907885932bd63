#pragma once
// A network path monitor driven by the test: `start` delivers the status set so far (default
// satisfied) before it returns; `report` delivers a status on the caller's thread, as the
// monitor's own thread would (unlike the real monitor, equal statuses are delivered too, so
// tests can see that a repeated report changes nothing).
#include <mutex>
#include <stdexcept>

#include "platform/NetworkPathMonitor.h"

namespace vandrel::test {

class FakeNetworkPathMonitor final : public platform::NetworkPathMonitor {
public:
    explicit FakeNetworkPathMonitor(platform::NetworkPathStatus initial = platform::NetworkPathStatus::satisfied)
        : status_(initial) {}

    void start(Handler handler) override {
        std::lock_guard lock(mutex_);
        if (started_) throw std::logic_error("network path monitor started twice");
        started_ = true;
        ++starts_;
        handler_ = std::move(handler);
        handler_(status_);
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        handler_ = nullptr;
    }
    // Delivers `status` when started and not cancelled; remembers it either way.
    void report(platform::NetworkPathStatus status) {
        std::lock_guard lock(mutex_);
        status_ = status;
        if (handler_) handler_(status);
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    platform::NetworkPathStatus status_;
    Handler handler_;
    bool started_ = false;
    bool cancelled_ = false;
    int starts_ = 0;
};

}  // namespace vandrel::test
