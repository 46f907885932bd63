// The rtnetlink network monitor against a network this test builds: a child process in a
// network namespace of its own (nothing of the machine's network is seen or touched), with
// a pair of virtual Ethernet links whose default route the test adds and removes.
#include "platform/NetworkPathMonitor.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildNamespaces.h"

extern char** environ;

namespace vandrel::platform {
namespace {

using namespace std::chrono_literals;

constexpr int kSkipped = test::kNamespacesRefused;

// Runs `body` in a forked child inside a network namespace of its own (with a user
// namespace where this process may not make one directly); the child's exit code, or
// nullopt when no namespace can be made here.
std::optional<int> inOwnNetwork(const std::function<int()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ready = ::unshare(CLONE_NEWNET) == 0 || test::unshareAsRoot(CLONE_NEWNET, uid, gid);
        ::_exit(ready ? body() : kSkipped);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == kSkipped) return std::nullopt;
    return WEXITSTATUS(status);
}

// Runs `ip` with the arguments (an argument vector, no shell); true when it succeeded.
bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The statuses a monitor delivered, in order.
class Reports {
public:
    void add(NetworkPathStatus status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        changed_.notify_all();
    }
    // The next report within `limit`, or nothing.
    std::optional<NetworkPathStatus> next(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return !statuses_.empty(); })) return std::nullopt;
        const NetworkPathStatus status = statuses_.front();
        statuses_.pop_front();
        return status;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NetworkPathStatus> statuses_;
};

int fail(int code, const char* what) {
    std::fprintf(stderr, "network monitor check %d failed: %s\n", code, what);
    return code;
}

TEST(NetlinkNetworkPathMonitorTest, FollowsTheDefaultRouteOfALinkWithCarrier) {
    const auto result = inOwnNetwork([] {
        if (!ip({"link", "set", "lo", "up"}) || !ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}))
            return kSkipped;
        if (!ip({"addr", "add", "10.9.0.1/24", "dev", "v0"})) return fail(1, "address");
        // A default route through loopback alone is no network.
        if (!ip({"route", "add", "default", "dev", "lo"})) return fail(2, "loopback route");

        Reports reports;
        NetlinkNetworkPathMonitor monitor;
        monitor.start([&](NetworkPathStatus status) { reports.add(status); });
        if (reports.next(0ms) != NetworkPathStatus::unsatisfied) return fail(3, "first report before start returns");

        // A route through a link without carrier (its peer is down) is no network either.
        if (!ip({"link", "set", "v0", "up"})) return fail(4, "link up");
        if (!ip({"route", "replace", "default", "via", "10.9.0.2", "dev", "v0", "onlink"}))
            return fail(5, "default route");
        if (reports.next(300ms)) return fail(6, "a route without carrier counted");
        if (!ip({"link", "set", "v1", "up"})) return fail(7, "peer up");
        if (reports.next(1s) != NetworkPathStatus::satisfied) return fail(8, "satisfied within 1 s of the route");

        if (!ip({"route", "del", "default", "via", "10.9.0.2", "dev", "v0"})) return fail(9, "route removal");
        if (reports.next(1s) != NetworkPathStatus::unsatisfied) return fail(10, "unsatisfied when the route went");

        if (!ip({"route", "add", "default", "via", "10.9.0.2", "dev", "v0", "onlink"})) return fail(11, "route again");
        if (reports.next(1s) != NetworkPathStatus::satisfied) return fail(12, "satisfied again");
        if (!ip({"link", "set", "v1", "down"})) return fail(13, "peer down");
        if (reports.next(1s) != NetworkPathStatus::unsatisfied) return fail(14, "unsatisfied when carrier went");

        monitor.cancel();
        if (!ip({"link", "set", "v1", "up"})) return fail(15, "peer up");
        if (reports.next(300ms)) return fail(16, "a report after cancel");
        return 0;
    });
    if (!result) GTEST_SKIP() << "no network namespace (or no veth links) can be made here";
    EXPECT_EQ(*result, 0);
}

}  // namespace
}  // namespace vandrel::platform
