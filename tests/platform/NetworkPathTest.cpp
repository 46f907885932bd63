/*
 * Checks how the presence of a default route is read from two text tables laid out like the
 * kernel's, one for IPv4 and one for IPv6. Each case writes both tables to a fresh folder and
 * compares a single yes or no, so a usable route in either table is enough.
 */
#include "platform/NetworkPath.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

constexpr const char* kIpv4Heading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// An IPv6 address is 16 bytes, written in this table as 32 hex digits without colons, so this is
// the all-zero address.
const std::string kZero32(32, '0');

TEST(NetworkPath, DefaultRouteFromTheKernelsTables) {
    struct Case {
        const char* name;
        std::string ipv4;  // below the heading
        std::string ipv6;
        bool expected;
    };
    const std::string v6Reject = kZero32 + " 00 " + kZero32 + " 00 " + kZero32 + " ffffffff 00000001 00000000 00200200 lo\n";
    // The down case differs from the first only in its flags, 0002 instead of 0003, so a zero
    // destination alone isn't enough.
    const std::vector<Case> cases = {
        {"ipv4_default", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", true},
        {"ipv4_default_via_loopback", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", true},
        {"ipv4_link_only", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", false},
        {"ipv4_default_down", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"ipv4_default_reject", "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"ipv6_default",
         "", kZero32 + " 00 " + kZero32 + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00450003 eth0\n",
         true},
        {"ipv6_reject_only", "", v6Reject, false},
        {"nothing", "", "", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        std::ofstream(dir / "route") << kIpv4Heading << c.ipv4;
        std::ofstream(dir / "ipv6_route") << c.ipv6;
        EXPECT_EQ(hasDefaultRoute(dir / "route", dir / "ipv6_route"), c.expected) << c.name;
    }
    test::TempDir empty;
    // Tables that don't exist count as no route, not as an error.
    EXPECT_FALSE(hasDefaultRoute(empty / "missing", empty / "missing6"));
}

}  // namespace
}  // namespace vandrel::platform
