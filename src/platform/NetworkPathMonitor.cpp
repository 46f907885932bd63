// The rtnetlink monitor: one dump of the links and the routes decides the status; a socket
// subscribed to link, address and route changes wakes the monitor's thread to decide again.
#include "platform/NetworkPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/NetworkPath.h"

namespace vandrel::platform {

namespace {

// The link's carrier is on (linux/if.h; <net/if.h>, needed for the other flags, lacks it).
constexpr unsigned kLinkLowerUp = 0x10000;

// Owns one descriptor and closes it on destruction. A negative value means none, so the result of
// a failed open can be stored and tested with get().
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it
    // as well.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// With groups 0 the socket serves for requests only; a group mask subscribes it to the kernel's
// change messages. The port ID stays 0 so that the kernel assigns a unique one, which lets the
// event socket and a dump socket exist side by side in one process.
int openRouteSocket(std::uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one dump request and hands every message of the answer to `onMessage`. False when
// the kernel could not be asked or answered with an error.
template <class OnMessage>
bool dump(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence, OnMessage&& onMessage) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // A datagram larger than the buffer would be cut off by recv, so the buffer is generous.
    std::vector<char> buffer(64 * 1024);
    // A dump arrives as several datagrams with several messages in each, and ends at NLMSG_DONE
    // rather than at the end of a datagram.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        int length = static_cast<int>(n);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            // Both dumps of a reading share one socket. If the first broke off early, its leftover
            // messages carry the old sequence number and are skipped here.
            if (message->nlmsg_seq != sequence) continue;
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) return false;
            onMessage(*message);
        }
    }
}

struct Link {
    bool loopback = false;
    bool usable = false;  // up with carrier
};

// The output links of every default route of the main table that carries traffic.
void collectDefaultRouteLinks(const nlmsghdr& message, std::set<int>& links) {
    if (message.nlmsg_type != RTM_NEWROUTE) return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
    // Destination length 0 makes it a default route. Requiring RTN_UNICAST leaves out unreachable,
    // blackhole and prohibit routes, which discard traffic.
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
    int length = static_cast<int>(RTM_PAYLOAD(&message));
    // rtm_table has only 8 bits; RTA_TABLE carries the full 32-bit number and replaces it when
    // present.
    std::uint32_t table = route->rtm_table;
    // Collected separately, because the attribute that settles the table may come after the
    // outputs.
    std::vector<int> outputs;
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
        } else if (attribute->rta_type == RTA_OIF) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            outputs.push_back(index);
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            // A multipath route lists its next hops here, each with its own link: hops through
            // links 2 and 3 add both. In the loop step `rest` has to shrink by the current hop's
            // length before `hop` moves on.
            int rest = static_cast<int>(RTA_PAYLOAD(attribute));
            for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute)); RTNH_OK(hop, rest);
                 rest -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len)), hop = RTNH_NEXT(hop))
                outputs.push_back(hop->rtnh_ifindex);
        }
    }
    if (table != RT_TABLE_MAIN) return;
    links.insert(outputs.begin(), outputs.end());
}

// Reads links and default routes over one socket and joins them by link index. An empty result
// means the kernel could not be asked, which differs from unsatisfied and sends currentStatus to
// the routing tables.
std::optional<NetworkPathStatus> statusFromNetlink() {
    Socket fd(openRouteSocket(0));
    if (fd.get() < 0) return std::nullopt;
    std::map<int, Link> links;
    const bool linksRead = dump(fd.get(), RTM_GETLINK, AF_UNSPEC, 1, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWLINK) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        Link link;
        link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
        // Both flags are needed: a network card with its cable pulled out can still be IFF_UP, but
        // has no carrier.
        link.usable = (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & kLinkLowerUp) != 0;
        links[info->ifi_index] = link;
    });
    std::set<int> outputs;
    const bool routesRead = dump(fd.get(), RTM_GETROUTE, AF_UNSPEC, 2,
                                 [&](const nlmsghdr& message) { collectDefaultRouteLinks(message, outputs); });
    if (!linksRead || !routesRead) return std::nullopt;
    // One good output is enough. With default routes through link 2 without carrier and link 3
    // with it, the result is satisfied. An index that has no link record is passed over.
    for (int index : outputs) {
        auto it = links.find(index);
        if (it != links.end() && !it->second.loopback && it->second.usable) return NetworkPathStatus::satisfied;
    }
    return NetworkPathStatus::unsatisfied;
}

NetworkPathStatus statusFromRoutingTables() {
    return hasDefaultRoute() ? NetworkPathStatus::satisfied : NetworkPathStatus::unsatisfied;
}

}  // namespace

NetworkPathStatus NetlinkNetworkPathMonitor::currentStatus() {
    if (auto status = statusFromNetlink()) return *status;
    // The fallback sees route flags only, so it knows nothing of carrier or loopback.
    return statusFromRoutingTables();
}

NetlinkNetworkPathMonitor::~NetlinkNetworkPathMonitor() { cancel(); }

void NetlinkNetworkPathMonitor::start(Handler handler) {
    {
        std::lock_guard lock(mutex_);
        // cancel() does not reset started_, so a cancelled monitor cannot be started again either.
        if (started_) throw std::logic_error("network path monitor started twice");
        started_ = true;
        handler_ = std::move(handler);
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    // Subscribe before the first reading, so no change between the two is missed.
    Socket events(openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                                  RTMGRP_IPV6_IFADDR));
    // Without an event socket run() will read the routing tables, so the first status comes from
    // there too; otherwise a mere difference between the two sources could look like a change.
    const NetworkPathStatus first = events.get() >= 0 ? currentStatus() : statusFromRoutingTables();
    // Called outside the lock and before the thread exists, so the first status is delivered ahead
    // of any later one.
    handler_(first);
    // run() takes over the event socket; `events` is left empty and closes nothing.
    thread_ = std::jthread([this, fd = events.release(), first](std::stop_token stop) { run(stop, fd, first); });
}

void NetlinkNetworkPathMonitor::cancel() {
    // Not joinable means never started or already cancelled, so a repeated call, such as the
    // destructor's after an explicit cancel(), passes through.
    if (thread_.joinable()) {
        thread_.request_stop();
        const std::uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
        // The join makes the promise that no handler runs after the return, and it keeps the
        // eventfd open until the thread has stopped polling it.
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void NetlinkNetworkPathMonitor::run(std::stop_token stop, int socket, NetworkPathStatus last) {
    Socket events(socket);
    std::vector<char> buffer(64 * 1024);
    while (!stop.stop_requested()) {
        pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {events.get(), POLLIN, 0}};
        // Without an event socket just the eventfd is watched, and the wait ends after
        // kPollInterval, 5000 ms, to read the tables again. With one, the wait has no limit.
        const int count = events.get() >= 0 ? 2 : 1;
        const int timeout = events.get() >= 0 ? -1 : static_cast<int>(std::chrono::milliseconds(kPollInterval).count());
        const int ready = ::poll(watched, count, timeout);
        // Checked straight after the wait, so a wake-up by cancel() does not lead to another
        // reading and handler call.
        if (stop.stop_requested()) break;
        if (ready < 0 && errno != EINTR) break;
        NetworkPathStatus now;
        if (events.get() >= 0) {
            // An interrupted wait brings no news, so it goes back to polling.
            if (ready <= 0 || watched[1].revents == 0) continue;
            // Drain what arrived (an overflow of the socket arrives as an error, consumed by
            // the same reads); the messages only say that something changed.
            while (::recv(events.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
            // The status is read afresh instead of being worked out from the messages, so a burst
            // of changes costs one reading and lost messages do no harm.
            now = currentStatus();
        } else {
            now = statusFromRoutingTables();
        }
        // Many changes leave the status as it was: a second default route added while satisfied
        // calls no handler.
        if (now != last) {
            last = now;
            handler_(now);
        }
    }
}

}  // namespace vandrel::platform
