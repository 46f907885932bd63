#include "cloud/LoopbackOAuthReceiver.h"

#include "cloud/HttpSession.h"
#include "support/Unicode.h"
#include "platform/AppInfo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A connection that sends nothing useful is given up after this long.
constexpr auto kConnectionTimeLimit = std::chrono::seconds(5);
// Connections read at the same time. Every new connection is accepted at once (browsers
// open idle speculative ones, which must not keep the redirect waiting in the backlog);
// at this many the oldest is closed to make room.
constexpr std::size_t kMaximumConnections = 64;
// Longer time limits count as this long (about 31 years), which the clock can still add.
constexpr double kLongestWaitSeconds = 1e9;

struct Connection {
    int fd = -1;
    std::string received;
    SteadyClock::time_point deadline;
};

void closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// Sends everything (the socket is blocking with a send time limit); errors end it quietly.
void sendAll(int fd, std::string_view data) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string response(std::string_view statusLine, std::string_view contentType, std::string_view body) {
    std::string text = "HTTP/1.1 ";
    text += statusLine;
    text += "\r\nContent-Type: ";
    text += contentType;
    text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

void answerAndClose(int fd, std::string_view statusLine, std::string_view body) {
    sendAll(fd, response(statusLine, "text/plain; charset=utf-8", body));
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// The request line's pieces (split at spaces, empty pieces dropped) of the first non-empty
// line; nothing when the bytes are not UTF-8 or hold no line.
std::optional<std::vector<std::string>> requestLine(const std::string& received) {
    if (!unicode::isValidUtf8(received))
        return std::nullopt;
    std::string_view rest(received);
    std::string_view line;
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (!line.empty())
            break;
    }
    if (line.empty())
        return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t end = line.find(' ', i);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > i)
            pieces.emplace_back(line.substr(i, end - i));
        i = end + 1;
    }
    return pieces;
}

bool parsesAsURL(const std::string& text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
    }
    CURLU* url = curl_url();
    if (!url)
        return false;
    bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return ok;
}

// The listener's port held by another program: the errno kept, the text in the user's words.
class PortTakenError final : public std::system_error {
public:
    explicit PortTakenError(std::uint16_t port)
        : std::system_error(EADDRINUSE, std::generic_category()),
          text_("Порт входа в Dropbox 127.0.0.1:" + std::to_string(port) +
                " занят другой программой (например, вторым открытым окном Vandrel). Закройте её и повторите вход.") {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace

LoopbackOAuthReceiver::LoopbackOAuthReceiver(std::uint16_t port) : port_(port) {}

LoopbackOAuthReceiver::~LoopbackOAuthReceiver() {
    close();
}

void LoopbackOAuthReceiver::listen() {
    if (listener_ >= 0)
        return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // 127.0.0.1 only
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EADDRINUSE) throw PortTakenError(port_);
        throw std::system_error(error, std::generic_category(), "127.0.0.1:" + std::to_string(port_));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    listener_ = fd;
}

std::uint16_t LoopbackOAuthReceiver::port() const {
    return port_;
}

std::string LoopbackOAuthReceiver::callbackBase() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackOAuthReceiver::close() {
    closeQuietly(listener_);
    listener_ = -1;
}

std::string LoopbackOAuthReceiver::replyPage() {
    const std::string& name = platform::AppInfo::current().name;
    return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + name +
           "</title></head>\n<body><h1>Dropbox подключён</h1><p>Это окно можно закрыть и вернуться в " +
           name + ".</p></body></html>\n";
}

std::string LoopbackOAuthReceiver::receive(double timeoutSeconds, const CallbackCheck& accepts) {
    if (!std::isfinite(timeoutSeconds))
        throw std::invalid_argument("LoopbackOAuthReceiver::receive: the time limit is not a finite number");
    listen();
    const auto waitLimit = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(std::clamp(timeoutSeconds, 0.0, kLongestWaitSeconds)));
    const auto deadline = SteadyClock::now() + waitLimit;
    std::vector<Connection> connections;
    struct Cleanup {
        LoopbackOAuthReceiver& receiver;
        std::vector<Connection>& connections;
        ~Cleanup() {
            for (auto& connection : connections)
                closeQuietly(connection.fd);
            receiver.close();
        }
    } cleanup{*this, connections};

    // What to do with one connection's bytes: the callback URL when it ends the wait.
    auto handle = [&](Connection& connection) -> std::optional<std::string> {
        int fd = connection.fd;
        connection.fd = -1;
        auto pieces = requestLine(connection.received);
        if (!pieces || pieces->size() < 2) {
            ::close(fd); // not an HTTP request: no answer
            return std::nullopt;
        }
        const std::string& method = (*pieces)[0];
        const std::string& target = (*pieces)[1];
        std::string_view path = std::string_view(target).substr(0, target.find('?'));
        if (method != "GET" || path != kCallbackPath) {
            answerAndClose(fd, "404 Not Found", "Not Found");
            return std::nullopt;
        }
        std::string url = callbackBase() + target;
        if (!parsesAsURL(url) || (accepts && !accepts(url))) {
            answerAndClose(fd, "400 Bad Request", "Bad Request");
            return std::nullopt;
        }
        // The page goes out before the wait ends.
        sendAll(fd, response("200 OK", "text/html; charset=utf-8", replyPage()));
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return url;
    };

    // Takes every connection waiting in the backlog; at the limit the oldest open one goes.
    auto acceptWaiting = [&] {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return; // EAGAIN: none left; other errors concern that connection only
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            if (connections.size() >= kMaximumConnections) {
                ::close(connections.front().fd);
                connections.erase(connections.begin());
            }
            connections.push_back({fd, {}, SteadyClock::now() + kConnectionTimeLimit});
        }
    };

    for (;;) {
        const auto now = SteadyClock::now();
        if (now >= deadline)
            throw UrlError(urlerror::timedOut);

        // Connections whose time is up are handled with what they sent.
        for (auto& connection : connections) {
            if (connection.fd >= 0 && now >= connection.deadline) {
                if (connection.received.empty()) {
                    ::close(connection.fd);
                    connection.fd = -1;
                } else if (auto url = handle(connection)) {
                    return *url;
                }
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });

        auto next = deadline;
        for (const auto& connection : connections)
            next = std::min(next, connection.deadline);
        auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;

        std::vector<pollfd> descriptors;
        descriptors.push_back({listener_, POLLIN, 0});
        for (const auto& connection : connections)
            descriptors.push_back({connection.fd, POLLIN, 0});
        int ready = ::poll(descriptors.data(), descriptors.size(),
                           static_cast<int>(std::min<long long>(waitMs, 1000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (ready == 0)
            continue;

        // Reads first (descriptors[1 + k] is connections[k]), then new connections.
        for (std::size_t k = 0; k + 1 < descriptors.size(); ++k) {
            Connection& connection = connections[k];
            if (!(descriptors[1 + k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            std::size_t room = kMaximumRequestBytes - connection.received.size();
            ssize_t got = ::recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            bool finished = got <= 0;
            if (got > 0)
                connection.received.append(buffer, static_cast<std::size_t>(got));
            if (connection.received.find("\r\n\r\n") != std::string::npos ||
                connection.received.size() >= kMaximumRequestBytes)
                finished = true;
            if (!finished)
                continue;
            // A connection whose read fails (or that closes without a word) is dropped and
            // the wait goes on: a stray local connection cannot end the sign-in.
            if (got < 0 || connection.received.empty()) {
                ::close(connection.fd);
                connection.fd = -1;
                continue;
            }
            if (auto url = handle(connection))
                return *url;
        }
        if (descriptors[0].revents & POLLIN)
            acceptWaiting();
    }
}

} // namespace vandrel
