#pragma once
// A task the model keeps in a field (loops, the queue monitor, a running scan): the handle
// through which a command cancels or replaces it.
//
// The coroutine itself is started fire-and-forget (a dropped QCoro::Task keeps running and
// frees itself). It receives stopToken() and checks it after each co_await; it hands the
// token to engine calls as their CancelToken. cancel() only requests the stop; the
// coroutine ends at its next check. Destroying the handle cancels too, so a replaced or
// dropped task always stops.
#include <stop_token>
#include <utility>

namespace vandrel {

class ModelTask {
public:
    ModelTask() = default;
    ~ModelTask() { cancel(); }
    ModelTask(ModelTask&& other) noexcept : stop_(std::exchange(other.stop_, std::stop_source(std::nostopstate))) {}
    ModelTask& operator=(ModelTask&& other) noexcept {
        if (this != &other) {
            cancel();
            stop_ = std::exchange(other.stop_, std::stop_source(std::nostopstate));
        }
        return *this;
    }
    ModelTask(const ModelTask&) = delete;
    ModelTask& operator=(const ModelTask&) = delete;

    std::stop_token stopToken() const { return stop_.get_token(); }
    bool cancelled() const { return stop_.stop_possible() && stop_.stop_requested(); }
    void cancel() {
        if (stop_.stop_possible()) stop_.request_stop();
    }

private:
    std::stop_source stop_;
};

}  // namespace vandrel
