// The sign-in callback relay (see CallbackRelay.h).
#include "app/CallbackRelay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vandrel::app {

namespace fs = std::filesystem;

namespace {

// Tested after each chunk is appended, so the text can briefly reach 8192 + 1024 = 9216 bytes
// before the connection is dropped.
constexpr std::size_t kMaximumURLBytes = 8192;
constexpr int kSilenceMilliseconds = 2000;

std::optional<sockaddr_un> socketAddress(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The comparison leaves room for the terminating zero: with the 108-byte sun_path of Linux,
    // 107 characters fit and 108 are refused.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A connected socket to `socket`, or -1.
int connectTo(const fs::path& socket) {
    const auto address = socketAddress(socket);
    if (!address) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<fs::path> callbackSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset; there is no fallback folder, and callers get no socket
    // path.
    if (!runtime || !*runtime) return std::nullopt;
    return fs::path(runtime) / std::string(kCallbackSocketName);
}

bool isSchemeLaunch(const Arguments& arguments) {
    return arguments.size() == 2 && arguments[1].starts_with("vandrel:");
}

// The message has no length or end mark: closing the socket ends it, and the receiver acts once it
// reads that end. A true result means the bytes were handed to the socket, not that the handler
// ran.
bool sendCallbackURL(const fs::path& socket, std::string_view url) {
    const int fd = connectTo(socket);
    if (fd < 0) return false;
    bool sent = true;
    while (!url.empty()) {
        // MSG_NOSIGNAL makes a receiver that has gone away an ordinary error; without it SIGPIPE
        // would end the process.
        const ssize_t written = ::send(fd, url.data(), url.size(), MSG_NOSIGNAL);
        if (written <= 0) {
            sent = false;
            break;
        }
        url.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    return sent;
}

CallbackRelayServer::CallbackRelayServer(fs::path socket, Handler handler)
    : socket_(std::move(socket)), handler_(std::move(handler)) {
    const auto address = socketAddress(socket_);
    if (!address) return;
    // A successful connection proves a live server. That server reads the probe as an empty
    // address, which lacks the prefix, so its handler is not called.
    if (const int other = connectTo(socket_); other >= 0) {
        ::close(other);  // another instance serves it
        return;
    }
    // bind refuses a path that exists, even when nobody listens there, so the leftover file has to
    // go first.
    fs::remove(socket_);  // stale
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Gives the socket file mode 0600 from the moment bind creates it (0777 without 0177). The
    // mask belongs to the whole process, so it is restored right after.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    ::umask(previous);
    if (!bound || ::chmod(socket_.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        if (bound) fs::remove(socket_);
        return;
    }
    // Set once every step has succeeded, and before the thread starts, because serve reads it.
    listenFd_ = fd;
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

CallbackRelayServer::~CallbackRelayServer() {
    // Without a listener there is no thread to join, and a file at this path may belong to another
    // instance, so it is left alone.
    if (listenFd_ < 0) return;
    // The order matters: the stop request comes first so that the woken thread sees it, and the
    // descriptor is closed after the join so that its number cannot be reused while serve still
    // polls it.
    thread_.request_stop();
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes the poll
    thread_.join();
    ::close(listenFd_);
    std::error_code ignored;
    fs::remove(socket_, ignored);
}

void CallbackRelayServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{listenFd_, POLLIN, 0};
        // A timeout and a failed poll both lead back to the stop check, so an idle server looks at
        // it about twice a second.
        if (::poll(&waiting, 1, 500) <= 0) continue;
        if (stop.stop_requested()) return;
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        serveConnection(connection);
        ::close(connection);
    }
}

void CallbackRelayServer::serveConnection(int connection) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The kernel supplies the peer's user id; a connection from another user is dropped before
    // anything is read.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) return;
    std::string url;
    char buffer[1024];
    for (;;) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, kSilenceMilliseconds) <= 0) return;  // silent or broken
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got < 0) return;
        if (got == 0) break;
        url.append(buffer, static_cast<std::size_t>(got));
        if (url.size() > kMaximumURLBytes) return;
    }
    // Runs on the relay thread, so the handler must not assume the thread that made the server.
    // The next connection is accepted after it returns.
    if (url.starts_with(kCallbackURLPrefix)) handler_(url);
}

}  // namespace vandrel::app
