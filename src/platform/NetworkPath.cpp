/*
 * Judges whether the machine is online from the kernel's routing tables and the system resolver.
 * The two route readers scan text tables for a default route that is up and not a reject route,
 * and one match in either table is enough. isOffline asks for the route first, which is cheap, and
 * goes on to the possibly slow name lookup only when there is a route and a host to ask about.
 */
#include "platform/NetworkPath.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::platform {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

// stoul throws when there are no digits or the value is too large, and stops quietly at a foreign
// character; both count as failure here, so "00zz" is refused.
bool parseHex(const std::string& text, unsigned long& value) {
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        value = std::stoul(text, &used, 16);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// "/proc/net/route": Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex).
bool ipv4DefaultRoute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        if (f.size() < 8) continue;
        unsigned long destination = 0, flags = 0, mask = 0;
        if (!parseHex(f[1], destination) || !parseHex(f[3], flags) || !parseHex(f[7], mask)) continue;
        if (destination == 0 && mask == 0 && (flags & kRouteUp) && !(flags & kRouteReject)) return true;
    }
    return false;
}

// "/proc/net/ipv6_route": destination, prefix length, source, source prefix length, next
// hop, metric, reference count, use, flags, device (hex, no heading).
bool ipv6DefaultRoute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        if (f.size() < 10) continue;
        unsigned long prefix = 0, flags = 0;
        // The destination is compared as 32 hex digits because 128 bits do not fit an unsigned
        // long.
        if (f[0] != std::string(32, '0') || !parseHex(f[1], prefix) || !parseHex(f[8], flags)) continue;
        if (prefix == 0 && (flags & kRouteUp) && !(flags & kRouteReject)) return true;
    }
    return false;
}

}  // namespace

bool hasDefaultRoute(const std::filesystem::path& ipv4Routes, const std::filesystem::path& ipv6Routes) {
    return ipv4DefaultRoute(ipv4Routes) || ipv6DefaultRoute(ipv6Routes);
}

NameLookup lookUpName(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) ::freeaddrinfo(found);
    if (result == 0) return NameLookup::resolved;
    // EAI_AGAIN is the resolver's temporary failure. The remaining errors end up as unknownName,
    // so isOffline does not take them for a missing network.
    if (result == EAI_AGAIN) return NameLookup::resolverUnreachable;
    return NameLookup::unknownName;
}

bool isOffline(const std::string& host) {
    if (!hasDefaultRoute()) return true;
    return !host.empty() && lookUpName(host) == NameLookup::resolverUnreachable;
}

}  // namespace vandrel::platform
