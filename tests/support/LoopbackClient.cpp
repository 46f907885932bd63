/*
 * Carries out one blocking TCP exchange with a server on this machine: exchange connects through
 * connectTo, sends the request and gathers the answer until the stream ends.
 */
#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vandrel::test {

int connectTo(const char* address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &target.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        // close may change errno, so the reason connect failed is kept across it for the caller.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::string exchange(int port, const std::string& request, bool endSending) {
    int fd = connectTo("127.0.0.1", port);
    if (fd < 0)
        return "<connect failed>";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (endSending)
        ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative result a reset or other error; both end the reply,
        // and what arrived before is kept.
        if (got <= 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

}  // namespace vandrel::test
