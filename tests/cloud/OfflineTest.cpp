// Offline against a missing server, end to end through libcurl and the system resolver, in
// a child process with network and mount namespaces of its own: nothing leaves this
// machine, the child's network is only what it sets up (a loopback interface, a default
// route through it, a name server on it). Skipped where unprivileged namespaces are off.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/HttpSession.h"
#include "support/ChildNamespaces.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

constexpr int kSkipped = kNamespacesRefused;

// Runs `body` in a forked child inside fresh user, network and mount namespaces; the child
// sends back the int `body` returns. nullopt when the namespaces cannot be made here.
std::optional<int> inOwnNetwork(const std::function<int()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        int result = kSkipped;
        if (unshareAsRoot(CLONE_NEWNET | CLONE_NEWNS, uid, gid) &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            result = body();
        }
        (void)!::write(channel[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(channel[1]);
    int result = kSkipped;
    const bool got = ::read(channel[0], &result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || result == kSkipped) return std::nullopt;
    return result;
}

bool loopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

bool defaultRouteThroughLoopback() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    rtentry route{};
    auto* any = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    any->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&route.rt_genmask)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    const bool ok = ::ioctl(s, SIOCADDRT, &route) == 0;
    ::close(s);
    return ok;
}

// Points the system resolver of this mount namespace at 127.0.0.1 only.
bool resolverOnLoopback(const std::filesystem::path& folder) {
    const auto file = folder / "resolv.conf";
    std::ofstream(file) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    return ::mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

// A name server on 127.0.0.1:53 that answers every question "no such name".
class NoSuchNameServer {
public:
    bool start() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        thread_ = std::thread([this] {
            unsigned char packet[512];
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n =
                    ::recvfrom(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n < 12) return;  // closed
                // The reply: the header and the question, nothing else.
                std::size_t end = 12;
                while (end < static_cast<std::size_t>(n) && packet[end] != 0) end += packet[end] + 1u;
                end += 5;  // the root label, type and class
                if (end > static_cast<std::size_t>(n)) continue;
                packet[2] = static_cast<unsigned char>(0x80 | (packet[2] & 0x79));  // answer, same opcode and RD
                packet[3] = 0x83;                                                   // RA, NXDOMAIN
                std::memset(packet + 6, 0, 6);                                      // no other records
                ::sendto(socket_, packet, end, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        });
        return true;
    }
    ~NoSuchNameServer() {
        if (thread_.joinable()) {
            ::shutdown(socket_, SHUT_RDWR);
            thread_.join();
        }
        if (socket_ >= 0) ::close(socket_);
    }

private:
    int socket_ = -1;
    std::thread thread_;
};

int codeOf(const std::string& url) {
    try {
        HttpRequest request;
        request.url = url;
        request.idleTimeout = std::chrono::seconds(10);
        HttpSession().perform(request);
    } catch (const UrlError& error) {
        return error.code();
    }
    return 0;
}

TEST(OfflineTest, OfflineIsNotAMissingServer) {
    TempDir dir;
    struct Case {
        const char* name;
        bool loopback, route, nameServer;
        const char* url;
        int expected;
    };
    const std::vector<Case> cases = {
        // Up, with a name server that answers: the name really does not exist.
        {"unknown_name", true, true, true, "http://vandrel-offline-test.invalid/", urlerror::cannotFindHost},
        // Up, but the name server cannot be reached.
        {"resolver_unreachable", true, true, false, "http://vandrel-offline-test.invalid/",
         urlerror::notConnectedToInternet},
        // No route at all: neither the name server nor any address can be reached.
        {"no_network", false, false, false, "http://vandrel-offline-test.invalid/", urlerror::notConnectedToInternet},
        {"no_network_address", false, false, false, "http://192.0.2.1/", urlerror::notConnectedToInternet},
    };
    for (const auto& c : cases) {
        const std::optional<int> code = inOwnNetwork([&]() -> int {
            if (!resolverOnLoopback(dir.path())) return kSkipped;
            if (c.loopback && !loopbackUp()) return kSkipped;
            if (c.route && !defaultRouteThroughLoopback()) return kSkipped;
            NoSuchNameServer server;
            if (c.nameServer && !server.start()) return kSkipped;
            return codeOf(c.url);
        });
        if (!code) GTEST_SKIP() << "no unprivileged network namespaces on this machine";
        EXPECT_EQ(*code, c.expected) << c.name;
    }
    // The user reads the offline text, not "server not found".
    EXPECT_EQ(std::string(UrlError(urlerror::notConnectedToInternet).what()), "Похоже, нет подключения к Интернету.");
}

}  // namespace
}  // namespace vandrel::test
