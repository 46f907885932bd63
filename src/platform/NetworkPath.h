#pragma once
// What this machine's network looks like from here, for telling "offline" apart from "that
// server does not exist" after a request could not resolve or reach its host.
#include <filesystem>
#include <string>

namespace vandrel::platform {

// True when the kernel's routing tables hold a usable default route, IPv4 or IPv6 (up and
// not a reject route). The tables are read from the given files (the kernel's by default;
// tests pass their own).
bool hasDefaultRoute(const std::filesystem::path& ipv4Routes = "/proc/net/route",
                     const std::filesystem::path& ipv6Routes = "/proc/net/ipv6_route");

// The system resolver's verdict on a name, asked once (this blocks for as long as the
// resolver takes).
enum class NameLookup {
    resolved,             // the name has an address
    unknownName,          // the resolver answered: no such name
    resolverUnreachable,  // no name server could be asked or none answered
};
NameLookup lookUpName(const std::string& host);

// No usable network: no default route, or the resolver cannot be reached for `host`.
// `host` empty asks only for the route.
bool isOffline(const std::string& host);

}  // namespace vandrel::platform
