#pragma once
// Watches whether this machine has a usable network path and reports each change.
//
// A monitor is started once with a handler. `start` delivers the current status to the
// handler on the calling thread before it returns; later changes are delivered in order on
// the monitor's own thread, each only when it differs from the last one delivered. `cancel`
// stops the deliveries and returns once no handler call runs any more (the destructor
// cancels too). A handler must not call `cancel` or `start`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vandrel::platform {

enum class NetworkPathStatus { satisfied, unsatisfied, requiresConnection };

class NetworkPathMonitor {
public:
    using Handler = std::function<void(NetworkPathStatus)>;

    virtual ~NetworkPathMonitor() = default;
    // Throws std::logic_error when started twice.
    virtual void start(Handler handler) = 0;
    virtual void cancel() = 0;
};

// Linux: satisfied while a default route (IPv4 or IPv6, not a reject route) leads through
// a link other than loopback that is up and has carrier. The kernel's routing netlink
// socket (links, addresses and routes) wakes the monitor on every change; without such a
// socket the routing tables are read again every 5 seconds.
class NetlinkNetworkPathMonitor final : public NetworkPathMonitor {
public:
    static constexpr std::chrono::seconds kPollInterval{5};

    NetlinkNetworkPathMonitor() = default;
    ~NetlinkNetworkPathMonitor() override;
    NetlinkNetworkPathMonitor(const NetlinkNetworkPathMonitor&) = delete;
    NetlinkNetworkPathMonitor& operator=(const NetlinkNetworkPathMonitor&) = delete;

    void start(Handler handler) override;
    void cancel() override;

    // The status now, read from the kernel (netlink dump; the /proc routing tables when
    // netlink cannot be opened).
    static NetworkPathStatus currentStatus();

private:
    void run(std::stop_token stop, int socket, NetworkPathStatus last);

    Handler handler_;
    std::mutex mutex_;
    bool started_ = false;
    int wakeFd_ = -1;  // eventfd that interrupts the wait on cancel
    std::jthread thread_;
};

}  // namespace vandrel::platform
