/*
 * Runs HTTP requests over libcurl and turns its results into responses or UrlError codes. Each
 * call to stream borrows a Slot from the session's idle list, configures its easy handle and
 * drives the transfer on the calling thread until it ends, fails, is cancelled or stays idle too
 * long. Meanwhile curl calls back into a Transfer on that call's stack, which assembles the
 * response head, passes head and body to the sink and records when data last moved. Exceptions
 * from the sink are parked in the Transfer and rethrown once curl has returned. A guard gives the
 * Slot back on every way out, so its connections can serve the next request.
 */
#include "cloud/HttpSession.h"

#include <cerrno>
#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <mutex>
#include <stop_token>

#include <curl/curl.h>

#include "platform/NetworkPath.h"

namespace vandrel {

int urlErrorCodeForCurl(int curlCode, int osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK: return 0;
        case CURLE_OPERATION_TIMEDOUT: return urlerror::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST: return urlerror::cannotFindHost;
        case CURLE_COULDNT_RESOLVE_PROXY: return urlerror::dnsLookupFailed;
        case CURLE_COULDNT_CONNECT:
            // These two errno values mean this machine has no network to send on, so the server is
            // not blamed. EHOSTUNREACH is left to stream, which also looks at the default route.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return urlerror::notConnectedToInternet;
            return urlerror::cannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return urlerror::notConnectedToInternet;
            return urlerror::networkConnectionLost;
        case CURLE_ABORTED_BY_CALLBACK: return urlerror::cancelled;
        case CURLE_URL_MALFORMAT: return urlerror::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return urlerror::unsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS: return urlerror::httpTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY: return urlerror::badServerResponse;
        case CURLE_BAD_CONTENT_ENCODING: return urlerror::cannotDecodeContentData;
        case CURLE_FILESIZE_EXCEEDED: return urlerror::dataLengthExceedsMaximum;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED: return urlerror::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return urlerror::serverCertificateUntrusted;
        case CURLE_SSL_CERTPROBLEM: return urlerror::clientCertificateRejected;
        default: return urlerror::unknown;
    }
}

namespace {

// The host part of a URL; empty when it has none.
std::string hostOf(const std::string& url) {
    std::string host;
    if (CURLU* handle = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
            // The string belongs to curl and is copied here, before curl_free releases it.
            host = part;
        }
        curl_free(part);
        curl_url_cleanup(handle);
    }
    return host;
}

}  // namespace

void LimitedBody::refuse() {
    // Set before the throw, so that a caller catching std::length_error can tell this refusal from
    // another one.
    tooLarge = true;
    throw std::length_error("body over limit");
}

void LimitedBody::onResponse(const HttpResponse& response) {
    auto length = response.header("content-length");
    if (!length) return;
    std::uint64_t declared = 0;
    const char* end = length->data() + length->size();
    auto [stop, error] = std::from_chars(length->data(), end, declared);
    // A number too big for 64 bits is certainly over the limit. A malformed value such as "12x" is
    // ignored here, because stop does not reach the end, and onBody still counts the real bytes.
    if (error == std::errc::result_out_of_range || (error == std::errc() && stop == end && declared > limit_))
        refuse();
}

void LimitedBody::onBody(const char* data, std::size_t size) {
    // Comparing with the room left avoids the overflow that adding the two sizes could cause; it
    // relies on body never being longer than limit_. With a limit of 10 and 8 bytes held, 2 more
    // fit, while a piece of 3 is refused whole.
    if (size > limit_ - body.size()) refuse();
    body.append(data, size);
}

bool isSafeHeaderValue(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    auto equalIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // Folds ASCII letters only, so the result does not depend on the process
                   // locale.
                   auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                   return lower(x) == lower(y);
               });
    };
    for (const auto& [key, value] : headers) {
        if (equalIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------

namespace {

void ensureCurlGlobal() {
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, which keeps curl_global_init from running twice.
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

// A transfer handle kept alive between requests: the multi handle owns the connection
// cache, so both stay together.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~Slot() {
        // The easy handle goes first, as libcurl wants easy handles cleaned up before the multi
        // handle they were used with.
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

// Shared TLS sessions and DNS answers, guarded per data kind.
struct Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        handle = curl_share_init();
        // Without a handle the session still works: stream sees null and leaves sharing off.
        if (!handle) return;
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Share() {
        if (handle) curl_share_cleanup(handle);
    }
    // The access argument is ignored: shared and exclusive requests both take the plain mutex of
    // their data kind.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Header lines reach the callback with their line ending, so CR and LF are cut at the back as
    // well.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// State of one running transfer, reached from curl's callbacks.
struct Transfer {
    HttpBodySink* sink = nullptr;
    HttpResponse head;
    bool headDelivered = false;
    bool inHeaderBlock = false;
    // Counts only bytes the sink has accepted; onTick reports this number.
    std::int64_t bodyBytes = 0;
    // An exception must not unwind through curl's C frames. The callbacks store it here and return
    // a short count, and stream rethrows it.
    std::exception_ptr failure;  // thrown by the sink
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastUploaded = 0;

    void touch() { lastActivity = std::chrono::steady_clock::now(); }

    bool deliverHead() {
        if (headDelivered) return true;
        // Set before the call, so that onResponse runs once even if it throws.
        headDelivered = true;
        try {
            sink->onResponse(head);
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
        return true;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        self->touch();
        std::string_view line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response begins (an interim 1xx answer may come first).
            self->head = HttpResponse{};
            self->inHeaderBlock = true;
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                int status = 0;
                // For "HTTP/2 206" the digits after the first space build 2, 20, 206. Without
                // digits the status stays 0, which counts as no answer.
                for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                    status = status * 10 + (line[i] - '0');
                self->head.status = status;
            }
            return length;
        }
        std::string_view trimmed = trimSpaces(line);
        if (trimmed.empty()) {
            // The blank line ends a block. One with a 1xx status is not delivered, and the next
            // status line starts afresh.
            if (self->inHeaderBlock && self->head.status >= 200) {
                self->inHeaderBlock = false;
                // Returning anything but the full length makes curl abort the transfer.
                if (!self->deliverHead()) return 0;
            }
            return length;
        }
        auto colon = trimmed.find(':');
        // Trailer fields after a chunked body arrive through this callback too; inHeaderBlock is
        // false by then, so they do not alter a head already delivered.
        if (colon != std::string_view::npos && self->inHeaderBlock) {
            self->head.headers.emplace_back(std::string(trimSpaces(trimmed.substr(0, colon))),
                                            std::string(trimSpaces(trimmed.substr(colon + 1))));
        }
        return length;
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        // Runs before the sink does, so time spent inside onBody counts towards the idle limit.
        self->touch();
        // Makes sure the sink has seen the head before its first body byte; once it has been
        // delivered this does nothing.
        if (!self->deliverHead()) return 0;
        try {
            self->sink->onBody(data, length);
        } catch (...) {
            self->failure = std::current_exception();
            return 0;
        }
        self->bodyBytes += static_cast<std::int64_t>(length);
        return length;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* self = static_cast<Transfer*>(user);
        // Only upload progress needs watching here, since received data already calls touch in the
        // other callbacks. Without it, a long upload with no answer yet would look idle. curl also
        // calls this when nothing has moved, hence the comparison.
        if (ulnow != self->lastUploaded) {
            self->lastUploaded = ulnow;
            self->touch();
        }
        return 0;
    }
};

class CollectingSink final : public HttpBodySink {
public:
    explicit CollectingSink(std::string& body) : body_(body) {}
    void onBody(const char* data, std::size_t size) override { body_.append(data, size); }

private:
    // Refers to the caller's string, which must outlive the sink.
    std::string& body_;
};

}  // namespace

// libcurl is set up at the first request, not when the session is made: most command-line
// modes build an engine (and with it the shared session) without ever sending anything.
struct HttpSession::Impl {
    Options options;
    std::once_flag shareOnce;
    std::unique_ptr<Share> share;
    std::mutex mutex;
    // Declared after share, so it is destroyed first: curl refuses to clean up a share object that
    // easy handles still use.
    std::vector<std::unique_ptr<Slot>> idle;

    CURLSH* shareHandle() {
        std::call_once(shareOnce, [this] {
            ensureCurlGlobal();
            share = std::make_unique<Share>();
        });
        return share->handle;
    }

    std::unique_ptr<Slot> acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                // Takes the slot returned last, whose connections have had the least time to be
                // closed by the server.
                auto slot = std::move(idle.back());
                idle.pop_back();
                return slot;
            }
        }
        ensureCurlGlobal();
        auto slot = std::make_unique<Slot>();
        slot->multi = curl_multi_init();
        slot->easy = curl_easy_init();
        if (!slot->multi || !slot->easy) throw UrlError(urlerror::unknown, "curl initialisation failed");
        return slot;
    }

    void release(std::unique_ptr<Slot> slot) {
        // Clears the options, which still point at the finished call's Transfer, error buffer and
        // header list. The open connections belong to the multi handle and survive.
        curl_easy_reset(slot->easy);
        std::lock_guard lock(mutex);
        // When the list is full the slot stays in the parameter and is destroyed on return,
        // closing its connections after the lock has been released.
        if (idle.size() < options.maxIdleHandles) idle.push_back(std::move(slot));
    }
};

HttpSession::HttpSession() : HttpSession(Options{}) {}

HttpSession::HttpSession(Options options) : impl_(nullptr) {
    impl_ = std::make_unique<Impl>();
    impl_->options = std::move(options);
}

HttpSession::~HttpSession() = default;

std::shared_ptr<HttpSession> HttpSession::shared() {
    // Deliberately never destroyed: other static objects may still send at exit.
    static auto* session = new std::shared_ptr<HttpSession>(std::make_shared<HttpSession>());
    return *session;
}

HttpResult HttpSession::perform(const HttpRequest& request, const HttpTransferOptions& options) {
    HttpResult result;
    CollectingSink sink(result.body);
    // Goes through the virtual stream, so a subclass that overrides only stream changes perform as
    // well. If it throws, the partial body is lost with result.
    result.response = stream(request, sink, options);
    return result;
}

HttpResponse HttpSession::stream(const HttpRequest& request, HttpBodySink& sink, const HttpTransferOptions& options) {
    using namespace std::chrono;

    // Checked before a handle is taken. A CR or LF would let a value start a header line of its
    // own, and a NUL would cut the line short when it is passed on as a C string.
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || name.find_first_of(":\r\n \t", 0) != std::string::npos || !isSafeHeaderValue(name) ||
            !isSafeHeaderValue(value)) {
            throw UrlError(urlerror::badURL, "header field with a forbidden character");
        }
    }
    if (options.cancel.isCancelled()) throw UrlError(urlerror::cancelled);

    std::unique_ptr<Slot> slot = impl_->acquire();
    CURL* easy = slot->easy;
    CURLM* multi = slot->multi;

    // Undoes the set-up on return and on every throw. The order matters: the easy handle leaves
    // the multi handle first, because curl may use the header list until then, and only then is
    // the list freed and the slot reset for reuse.
    struct SlotReturn {
        Impl* impl;
        std::unique_ptr<Slot>& slot;
        bool added = false;
        curl_slist* headers = nullptr;
        ~SlotReturn() {
            if (added) curl_multi_remove_handle(slot->multi, slot->easy);
            if (headers) curl_slist_free_all(headers);
            if (slot) impl->release(std::move(slot));
        }
    } guard{impl_.get(), slot};

    Transfer transfer;
    transfer.sink = &sink;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (lowerAscii(name) == "content-type") hasContentType = true;
        // curl's notation for a header with an empty value is "Name;". Written as "Name:" it would
        // remove the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        guard.headers = curl_slist_append(guard.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip, and no form content type that curl would add
    // to a POST on its own.
    guard.headers = curl_slist_append(guard.headers, "Expect:");
    if (!hasContentType && request.method == "POST") guard.headers = curl_slist_append(guard.headers, "Content-Type:");

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (impl_->options.caFile) {
        // Only these anchors: libcurl's built-in CA folder would otherwise still be trusted.
        curl_easy_setopt(easy, CURLOPT_CAINFO, impl_->options.caFile->c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // Set for each request, since a slot may be new.
    if (CURLSH* share = impl_->shareHandle()) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // Keeps curl from using signals for its time-outs, which is not safe in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Loopback addresses are reached directly even when the environment names a proxy.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, guard.headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // curl leaves the progress callback off by default; onProgress needs it on.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // At least 1 ms, because curl reads 0 as "use the default" for the connect limit and as "no
    // limit" for the total one below.
    long idleMs = static_cast<long>(std::max<milliseconds::rep>(request.idleTimeout.count(), 1));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
    if (request.totalTimeout)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<milliseconds::rep>(request.totalTimeout->count(), 1)));

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        const std::string& body = request.body ? *request.body : std::string();
        static const char empty[] = "";
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // curl keeps this pointer without copying the bytes. It must therefore come from
        // request.body, or from the static empty string, and not from the local body, which is
        // gone once this block ends. The explicit size lets the body contain NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.empty() ? empty : request.body->data());
    } else {
        // Only replaces the method word; it is the POSTFIELDS option below that makes curl send a
        // body.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        }
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw UrlError(urlerror::unknown, "curl_multi_add_handle");
    // Set only after a successful add, so the guard does not remove a handle that never went in.
    guard.added = true;

    std::shared_ptr<Clock> clock = options.clock ? options.clock : Clock::system();
    // Already due, so the first pass of the loop that does not finish the transfer calls onTick.
    Duration nextTick = clock->continuousNow();
    // Cuts a running poll short on cancel; curl_multi_wakeup may be called from another thread.
    // Being declared after guard, the callback is unregistered before the slot goes back, so a
    // late cancel cannot wake somebody else's transfer.
    std::stop_callback wake(options.cancel.stopToken(), [multi] { curl_multi_wakeup(multi); });

    transfer.touch();
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (true) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) throw UrlError(urlerror::unknown, curl_multi_strerror(mc));
        // Comes before the result is read, so the caller gets the sink's own exception and not
        // curl's write error.
        if (transfer.failure) std::rethrow_exception(transfer.failure);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                finished = true;
            }
        }
        // Tested before cancel and idle time, so a transfer that has completed still counts when a
        // cancel arrives at the same moment.
        if (finished) break;
        if (options.cancel.isCancelled()) throw UrlError(urlerror::cancelled);
        // Idle time is measured on the steady clock, not on options.clock; a substituted clock
        // moves only the ticks.
        auto idleFor = steady_clock::now() - transfer.lastActivity;
        if (idleFor >= request.idleTimeout) throw UrlError(urlerror::timedOut, "no data received in time");

        // The cast rounds down, so the extra millisecond makes the poll end after the deadline:
        // with 0.4 ms left it waits 1 ms instead of 0.
        auto wait = duration_cast<milliseconds>(request.idleTimeout - idleFor) + milliseconds(1);
        if (options.onTick) {
            Duration now = clock->continuousNow();
            if (now >= nextTick) {
                options.onTick(transfer.bodyBytes);
                // Counted from this tick and not from the missed due time, so a delay does not
                // cause a burst of catch-up ticks.
                nextTick = now + duration_cast<Duration>(options.tickInterval);
                // Read again because onTick takes time itself. With a 250 ms interval and a
                // callback of 40 ms, the wait becomes 210 + 1 = 211 ms.
                now = clock->continuousNow();
            }
            wait = std::min(wait, duration_cast<milliseconds>(nextTick - now) + milliseconds(1));
        }
        // A callback slower than the interval makes the wait negative, which poll does not accept;
        // it becomes 1 ms. The upper bound has the limits and ticks looked at about once a second
        // even with a 60 s idle time-out.
        wait = std::clamp(wait, milliseconds(1), milliseconds(1000));
        mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (mc != CURLM_OK) throw UrlError(urlerror::unknown, curl_multi_strerror(mc));
    }

    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (result != CURLE_OK) {
        // A cancel that coincides with a transport failure is reported as cancelled.
        if (options.cancel.isCancelled()) throw UrlError(urlerror::cancelled);
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        // curl does not fill the buffer for every error, so the generic text for the code stands
        // in when it is empty.
        std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
        int code = urlErrorCodeForCurl(result, static_cast<int>(osErrno));
        // A host that could not be found or reached while this machine has no usable route
        // or name server: the machine is offline, not the server missing.
        if (code == urlerror::cannotFindHost && platform::isOffline(hostOf(request.url))) {
            code = urlerror::notConnectedToInternet;
        } else if (code == urlerror::cannotConnectToHost && osErrno == EHOSTUNREACH && !platform::hasDefaultRoute()) {
            code = urlerror::notConnectedToInternet;
        }
        throw UrlError(code, detail);
    }
    if (!transfer.headDelivered) {
        // The transfer ended well but no head was delivered. Status 0 or 1xx means no real answer
        // came; any other head is handed over now, so the sink still gets its onResponse.
        if (transfer.head.status < 200) throw UrlError(urlerror::badServerResponse, "no HTTP response");
        if (!transfer.deliverHead()) std::rethrow_exception(transfer.failure);
    }
    return transfer.head;
}

}  // namespace vandrel
