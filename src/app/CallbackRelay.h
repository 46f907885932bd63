#pragma once
// The sign-in callback relay: the browser hands a "vandrel://oauth/callback?…" address to
// a new launch of the program (the desktop entry is the scheme's handler); when another
// instance runs, that launch passes the address to it over a Unix socket and ends.
//
// The socket is "vandrel-oauth-callback.sock" in $XDG_RUNTIME_DIR (none without that folder:
// the relay then does nothing). The running instance's server accepts connections only
// from processes of its own user (SO_PEERCRED), reads at most 8 KiB per connection (the
// sender writes the address and closes; a connection silent for 2 s is dropped) and hands
// an address that starts with "vandrel://oauth/callback?" to its handler; anything else
// is dropped. The socket file is 0600; a stale one (no server behind it) is replaced, a
// live one (another instance's) is left alone and this server does not listen.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/LaunchSwitches.h"

namespace vandrel::app {

inline constexpr std::string_view kCallbackURLPrefix = "vandrel://oauth/callback?";
inline constexpr std::string_view kCallbackSocketName = "vandrel-oauth-callback.sock";

// $XDG_RUNTIME_DIR/vandrel-oauth-callback.sock, or nothing without a runtime folder.
std::optional<std::filesystem::path> callbackSocketPath();

// A launch whose one argument (after the program path) is a "vandrel:" address.
bool isSchemeLaunch(const Arguments& arguments);

// Connects, writes `url` and closes. False when nothing listens or the write fails.
bool sendCallbackURL(const std::filesystem::path& socket, std::string_view url);

class CallbackRelayServer {
public:
    using Handler = std::function<void(const std::string& url)>;

    // Listens at `socket` on a thread of its own; `handler` runs on that thread.
    CallbackRelayServer(std::filesystem::path socket, Handler handler);
    // Stops listening and removes the socket file it made.
    ~CallbackRelayServer();
    CallbackRelayServer(const CallbackRelayServer&) = delete;
    CallbackRelayServer& operator=(const CallbackRelayServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }

private:
    void serve(std::stop_token stop);
    void serveConnection(int connection);

    std::filesystem::path socket_;
    Handler handler_;
    int listenFd_ = -1;
    std::jthread thread_;
};

}  // namespace vandrel::app
