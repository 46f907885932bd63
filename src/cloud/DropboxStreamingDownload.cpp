#include "cloud/DropboxStreamingDownload.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "support/Numbers.h"

namespace vandrel {
namespace {

constexpr const char* kDownloadRoute = "files/download";
// An error answer is read up to this size for its error summary and tag.
constexpr std::size_t kStreamErrorBodyLimit = 64 * 1024;

// Thrown from the body sink to stop the transfer; the reason is already recorded.
struct AbortTransfer {};

// A one-shot result: the first value or error wins; waiters block until there is one.
template <class T>
class AsyncResultBox {
public:
    void resolve(T value) { store(std::move(value), nullptr); }
    void resolve(std::exception_ptr error) { store(std::nullopt, std::move(error)); }

    // The stored value, or the stored error thrown; every later call gets the same.
    T value() {
        std::unique_lock lock(mutex_);
        resolved_.wait(lock, [&] { return done_; });
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    void store(std::optional<T> value, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            done_ = true;
            value_ = std::move(value);
            error_ = std::move(error);
        }
        resolved_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable resolved_;
    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Forwards the newest received count to the progress callback on a thread of its own, so
// that a slow callback (it writes telemetry) never holds up the network. Reports are
// coalesced: the callback sees the running totals, not every one of them.
class ProgressReporter {
public:
    explicit ProgressReporter(StreamingRangeTransport::Progress progress) : progress_(std::move(progress)) {}

    // `keepAlive` holds the reporter's owner for as long as the thread runs.
    void start(std::shared_ptr<void> keepAlive) {
        if (progress_) thread_ = std::thread([this, keepAlive = std::move(keepAlive)] { loop(); });
    }
    void post(std::int64_t total) {
        {
            std::lock_guard lock(mutex_);
            latest_ = total;
        }
        changed_.notify_one();
    }
    // No further reports; with `drain` the newest posted total is still delivered.
    void close(bool drain) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            drain_ = drain;
        }
        changed_.notify_one();
    }
    void join() {
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }

private:
    void loop() {
        ::pthread_setname_np(::pthread_self(), "vandrel-progress");
        while (true) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return latest_ != reported_ || closing_; });
            if (closing_ && (!drain_ || latest_ == reported_)) return;
            std::int64_t total = latest_;
            reported_ = total;
            lock.unlock();
            try {
                progress_(total);
            } catch (...) {
                // Progress is telemetry; it never fails the download.
            }
        }
    }

    StreamingRangeTransport::Progress progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t latest_ = 0;
    std::int64_t reported_ = 0;
    bool closing_ = false;
    bool drain_ = false;
    std::thread thread_;
};

// State of one download shared by its thread and its controller: the body sink, the two
// result boxes and the counters.
class StreamState final : public HttpBodySink {
public:
    struct Setup {
        std::int64_t expectedOffset = 0;
        std::int64_t expectedLength = 0;
        std::optional<std::string> namespaceID;
        std::size_t blockBytes = 0;
        std::shared_ptr<BoundedDataPipe> pipe;
        StreamingRangeTransport::Progress progress;
        std::shared_ptr<Clock> clock;
        Duration idleTimeout{};
        Duration resourceTimeout{};
    };

    explicit StreamState(Setup setup)
        : expectedOffset_(setup.expectedOffset),
          expectedLength_(setup.expectedLength),
          namespaceID_(std::move(setup.namespaceID)),
          pipe_(std::move(setup.pipe)),
          reporter_(std::move(setup.progress)),
          accumulator_(setup.blockBytes),
          clock_(std::move(setup.clock)),
          idleTimeout_(setup.idleTimeout),
          resourceTimeout_(setup.resourceTimeout) {}

    AsyncResultBox<DropboxStreamHeaders>& headersBox() { return headersBox_; }
    AsyncResultBox<std::monostate>& completionBox() { return completionBox_; }
    ProgressReporter& reporter() { return reporter_; }

    std::int64_t reportedTailBytes() {
        std::lock_guard lock(stateLock_);
        return reportedTailBytes_;
    }

    // The download thread: the whole transfer, then the completion.
    void run(const std::shared_ptr<HttpSession>& session, const HttpRequest& request, const CancelToken& cancel) {
        ::pthread_setname_np(::pthread_self(), "vandrel-dbx-strm");
        startedAt_ = clock_->continuousNow();
        touch();
        HttpTransferOptions transfer;
        transfer.cancel = cancel;
        transfer.clock = clock_;
        transfer.tickInterval = std::chrono::milliseconds(250);
        transfer.onTick = [this](std::int64_t) { checkTimeouts(); };
        std::exception_ptr httpError;
        try {
            session->stream(request, *this, transfer);
        } catch (const AbortTransfer&) {
            // The reason is the recorded delegate error.
        } catch (...) {
            httpError = std::current_exception();
        }
        completed(httpError);
    }

    void onResponse(const HttpResponse& response) override {
        touch();
        if (response.status != 206) {
            // An error answer: its body says which error (a missing scope is not an expired
            // session); the error is made once the body is in (see completed).
            errorResponse_ = response;
            return;
        }
        try {
            headersBox_.resolve(judge(response));
        } catch (...) {
            failFromResponse(std::current_exception());
            throw AbortTransfer{};
        }
    }

    void onBody(const char* data, std::size_t size) override {
        if (errorResponse_) {
            errorBody_.append(data, std::min(size, kStreamErrorBodyLimit - errorBody_.size()));
            if (errorBody_.size() >= kStreamErrorBodyLimit) throw AbortTransfer{};
            return;
        }
        std::int64_t total = 0;
        {
            std::unique_lock lock(stateLock_);
            if (delegateError_) throw AbortTransfer{};
            receivedBytes_ += static_cast<std::int64_t>(size);
            if (receivedBytes_ > expectedLength_) {
                // Nothing of this piece reaches the pipe.
                delegateError_ = std::make_exception_ptr(UrlError(urlerror::dataLengthExceedsMaximum));
                std::exception_ptr error = delegateError_;
                lock.unlock();
                pipe_->fail(error);
                throw AbortTransfer{};
            }
            total = receivedBytes_;
        }
        touch();
        std::exception_ptr appendError;
        try {
            accumulator_.append(data, size, *pipe_);  // blocks while the pipe is full
        } catch (...) {
            appendError = std::current_exception();
        }
        touch();  // time spent waiting for room is not idle time
        {
            std::lock_guard lock(stateLock_);
            if (appendError) {
                if (!delegateError_) delegateError_ = appendError;
            } else {
                reportedTailBytes_ = static_cast<std::int64_t>(accumulator_.tailBytes());
            }
        }
        if (appendError) {
            pipe_->fail(appendError);
            throw AbortTransfer{};
        }
        reporter_.post(total);
    }

private:
    // The head of a 206 answer.
    DropboxStreamHeaders judge(const HttpResponse& response) const {
        const std::string expectedRange = "bytes " + numbers::formatInt(expectedOffset_) + "-" +
                                          numbers::formatInt(expectedOffset_ + expectedLength_ - 1) + "/";
        auto contentRange = response.header("Content-Range");
        if (!contentRange || contentRange->rfind(expectedRange, 0) != 0) {
            throw UrlError(urlerror::dataLengthExceedsMaximum, "Content-Range does not match the requested range");
        }
        DropboxStreamHeaders headers;
        headers.identity = DropboxClient::downloadIdentity(response, namespaceID_);
        headers.etag = response.header("ETag");
        return headers;
    }

    void failFromResponse(std::exception_ptr error) {
        {
            std::lock_guard lock(stateLock_);
            if (!delegateError_) delegateError_ = error;
        }
        headersBox_.resolve(error);
        pipe_->fail(error);
        completionBox_.resolve(error);
    }

    void completed(std::exception_ptr httpError) {
        if (errorResponse_) {
            // The status decides; a body cut short only leaves the summary out.
            std::exception_ptr error;
            try {
                DropboxClient::validateResponse(HttpResult{*errorResponse_, std::move(errorBody_)}, kDownloadRoute, 206);
            } catch (...) {
                error = std::current_exception();
            }
            failFromResponse(error);
            reporter_.close(false);
            return;
        }
        std::exception_ptr delegateError;
        std::int64_t received = 0;
        {
            std::lock_guard lock(stateLock_);
            delegateError = delegateError_;
            received = receivedBytes_;
        }
        ByteBlock tail = accumulator_.takeTail();
        {
            std::lock_guard lock(stateLock_);
            reportedTailBytes_ = 0;
        }
        std::exception_ptr failure = delegateError ? delegateError : httpError;
        if (!failure && received != expectedLength_) {
            failure = std::make_exception_ptr(UrlError(urlerror::dataLengthExceedsMaximum, "the body ended early"));
        }
        if (failure) {
            headersBox_.resolve(failure);  // no effect once the head was judged
            pipe_->fail(failure);
            completionBox_.resolve(failure);
            reporter_.close(false);
            return;
        }
        try {
            pipe_->send(std::move(tail));  // an empty tail sends nothing
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            pipe_->fail(error);
            completionBox_.resolve(error);
            reporter_.close(false);
            return;
        }
        pipe_->finish();
        reporter_.post(received);
        reporter_.close(true);
        completionBox_.resolve(std::monostate{});
    }

    void touch() { lastActivity_.store(clock_->continuousNow().count()); }

    // Runs between transfer steps (never while the body callback waits for the pipe).
    void checkTimeouts() const {
        const Duration now = clock_->continuousNow();
        if (now - Duration(lastActivity_.load()) >= idleTimeout_) {
            throw UrlError(urlerror::timedOut, "no data received in time");
        }
        if (now - startedAt_ >= resourceTimeout_) throw UrlError(urlerror::timedOut, "the download took too long");
    }

    const std::int64_t expectedOffset_;
    const std::int64_t expectedLength_;
    const std::optional<std::string> namespaceID_;
    const std::shared_ptr<BoundedDataPipe> pipe_;
    ProgressReporter reporter_;
    AsyncResultBox<DropboxStreamHeaders> headersBox_;
    AsyncResultBox<std::monostate> completionBox_;

    // An answer other than 206 and the start of its body (the download thread only).
    std::optional<HttpResponse> errorResponse_;
    std::string errorBody_;

    std::mutex stateLock_;  // receivedBytes_, reportedTailBytes_, delegateError_
    std::int64_t receivedBytes_ = 0;
    std::int64_t reportedTailBytes_ = 0;
    std::exception_ptr delegateError_;

    CompactStreamingBlockAccumulator accumulator_;  // download thread only

    const std::shared_ptr<Clock> clock_;
    const Duration idleTimeout_;
    const Duration resourceTimeout_;
    Duration startedAt_{};
    std::atomic<Duration::rep> lastActivity_{0};
};

// Owns one download: its thread, pipe, buffer controller and lease. Teardown happens
// once, by cancel() or by the end of waitForCompletion(), whichever comes first.
class DropboxStreamingController {
public:
    DropboxStreamingController(std::shared_ptr<StreamState> state, std::shared_ptr<BoundedDataPipe> pipe,
                               std::shared_ptr<AdaptiveBufferController> bufferController,
                               std::unique_ptr<StreamingRAMLease> lease)
        : state_(std::move(state)),
          pipe_(std::move(pipe)),
          bufferController_(std::move(bufferController)),
          lease_(std::move(lease)) {}

    ~DropboxStreamingController() {
        cancel();
        joinThreads();
    }

    // The download stops when any of these fires (or at cancel()).
    void linkCancellation(const std::vector<CancelToken>& tokens) {
        for (const auto& token : tokens) stop_.link(token);
    }

    void start(std::shared_ptr<HttpSession> session, HttpRequest request) {
        state_->reporter().start(state_);
        CancelToken cancel = stop_.token();
        std::shared_ptr<StreamState> state = state_;
        thread_ = std::thread([state, session = std::move(session), request = std::move(request), cancel] {
            state->run(session, request, cancel);
        });
    }

    void cancel() {
        {
            std::lock_guard lock(lock_);
            if (invalidated_) return;
            invalidated_ = true;
        }
        pipe_->fail(std::make_exception_ptr(CancelledError()));
        stop_.cancel();  // wakes and aborts the transfer
        state_->reporter().close(false);
        lease_->release();
    }

    void waitForCompletion() {
        std::exception_ptr failure;
        try {
            state_->completionBox().value();
        } catch (...) {
            failure = std::current_exception();
        }
        bool teardown = false;
        {
            std::lock_guard lock(lock_);
            teardown = !invalidated_;
            invalidated_ = true;
        }
        if (teardown) {
            joinThreads();  // the transfer has ended; let its thread finish
            lease_->release();
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    void joinThreads() {
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        state_->reporter().join();
    }

    std::shared_ptr<StreamState> state_;
    std::shared_ptr<BoundedDataPipe> pipe_;
    std::shared_ptr<AdaptiveBufferController> bufferController_;
    std::unique_ptr<StreamingRAMLease> lease_;
    CombinedCancel stop_;
    std::thread thread_;
    std::mutex lock_;
    bool invalidated_ = false;
};

}  // namespace

StreamingRangeSource startStreamingDownload(DropboxClient& client, const std::string& token,
                                            const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                                            std::int64_t pipeBytes, std::int64_t blockBytes,
                                            StreamingRangeTransport::Progress progress,
                                            const DropboxStreamingOptions& options) {
    // 1. The request (the same headers as a ranged download).
    HttpRequest request = client.makeDownloadRequest(file.id, offset, length, file.namespaceID, token);
    // The idle limit is kept here (it must not count time spent waiting for the pipe), so
    // the session's own one only bounds the whole transfer.
    request.idleTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(options.resourceTimeout);

    const std::vector<CancelToken> cancelTokens = {options.cancel, client.cancelToken()};

    // 2. Memory: wait for room in the budget.
    std::shared_ptr<StreamingRAMBudget> budget = options.budget ? options.budget : StreamingRAMBudget::shared();
    std::unique_ptr<StreamingRAMLease> lease;
    {
        CombinedCancel cancel(cancelTokens);
        lease = budget->reserveWaiting(pipeBytes, cancel.token());
    }

    // 3-5. Pipe, buffer controller, the download's state.
    auto pipe = std::make_shared<BoundedDataPipe>(lease->bytes());
    auto bufferController = std::make_shared<AdaptiveBufferController>(
        pipe, lease->bytes(), options.memoryPressure ? options.memoryPressure : MemoryPressureSource::system());
    StreamState::Setup setup;
    setup.expectedOffset = offset;
    setup.expectedLength = length;
    setup.namespaceID = file.namespaceID;
    setup.blockBytes = static_cast<std::size_t>(std::max(blockBytes, kMinimumStreamBlockBytes));
    setup.pipe = pipe;
    setup.progress = std::move(progress);
    setup.clock = options.clock ? options.clock : Clock::system();
    setup.idleTimeout = std::chrono::duration_cast<Duration>(options.idleTimeout);
    setup.resourceTimeout = std::chrono::duration_cast<Duration>(options.resourceTimeout);
    auto state = std::make_shared<StreamState>(std::move(setup));

    // 6-10. The controller starts the transfer; wait for the judged head.
    auto controller = std::make_shared<DropboxStreamingController>(state, pipe, bufferController, std::move(lease));
    controller->linkCancellation(cancelTokens);
    controller->start(client.session() ? client.session() : HttpSession::shared(), std::move(request));

    DropboxStreamHeaders headers;
    try {
        headers = state->headersBox().value();
    } catch (...) {
        controller->cancel();
        throw;
    }

    StreamingRangeSource source;
    source.identity = std::move(headers.identity);
    source.etag = std::move(headers.etag);
    source.pipe = pipe;
    source.bufferController = bufferController;
    source.streamTailBytes = [state] { return state->reportedTailBytes(); };
    source.waitForCompletion = [controller] { controller->waitForCompletion(); };
    source.cancel = [controller] { controller->cancel(); };
    return source;
}

StreamingRangeSource openDropboxStream(DropboxClient& client, const RemoteFileIdentity& file, std::int64_t offset,
                                       std::int64_t length, std::int64_t pipeCapacity, std::int64_t blockSize,
                                       StreamingRangeTransport::Progress progress,
                                       const DropboxStreamingOptions& options,
                                       const std::set<std::string>& allowedContentRoutes) {
    if (!allowedContentRoutes.count(kDownloadRoute)) throw DropboxEndpointPolicyError::blocked(kDownloadRoute);
    return client.withToken([&](const std::string& token) {
        return startStreamingDownload(client, token, file, offset, length, pipeCapacity, blockSize, progress, options);
    });
}

}  // namespace vandrel
