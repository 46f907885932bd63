#pragma once
// Catches the browser's redirect at the end of the cloud sign-in: a small HTTP endpoint on
// 127.0.0.1:53682 (loopback only: nothing outside this machine can reach it).
//
// A wait ends with the first GET of the callback path "/oauth/callback" that the caller's
// `accepts` check takes (the sign-in passes a check of its state, so a request made by
// anything else on this machine cannot end or steer it); that request is answered with a
// short page saying the account is connected, and the wait returns the callback URL
// "http://127.0.0.1:53682" + the request target, unchanged. Every other request is answered
// with 404 (another path or method), 400 (a callback the check refuses) or, when it is not
// HTTP text at all, closed, and the wait goes on; so is a connection whose read fails or
// that closes without a request (a stray local connection cannot end the sign-in). Every
// connection is accepted as it arrives, so idle ones (browsers open speculative
// connections) cannot hold up the redirect. After the time limit the wait fails with
// UrlError(timedOut). When the wait ends the listener is closed.
//
// Errors: std::invalid_argument for a time limit that is not a finite number (nothing is
// listened on); std::system_error when the listener cannot be set up (for a port another
// program holds, EADDRINUSE, its text says so in Russian); UrlError(timedOut). Calls block the calling thread; a receiver is used by one
// thread at a time and serves one wait after another.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

class LoopbackOAuthReceiver {
public:
    static constexpr std::uint16_t kPort = 53682;
    static constexpr std::size_t kMaximumRequestBytes = 16384;
    static constexpr std::string_view kCallbackPath = "/oauth/callback";

    // `port` 0 picks a free port (tests); the callback base follows the bound port.
    explicit LoopbackOAuthReceiver(std::uint16_t port = kPort);
    ~LoopbackOAuthReceiver();
    LoopbackOAuthReceiver(const LoopbackOAuthReceiver&) = delete;
    LoopbackOAuthReceiver& operator=(const LoopbackOAuthReceiver&) = delete;

    using CallbackCheck = std::function<bool(const std::string& callbackURL)>;

    // Binds 127.0.0.1 and listens; throws std::system_error. Done by `receive` when needed.
    void listen();
    // The bound port once listening (else the port asked for).
    std::uint16_t port() const;
    // "http://127.0.0.1:<port>".
    std::string callbackBase() const;
    // Waits as described above; listens first when not yet listening. Without a check any
    // callback-path GET ends the wait. A negative time limit times out at once.
    std::string receive(double timeoutSeconds, const CallbackCheck& accepts = nullptr);
    // Closes the listener (also done when a wait ends and on destruction).
    void close();

    // The reply page (UTF-8 HTML).
    static std::string replyPage();

private:
    int listener_ = -1;
    std::uint16_t port_;
};

} // namespace vandrel
