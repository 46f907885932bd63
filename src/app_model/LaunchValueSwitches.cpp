/*
 * Looks up switches in the argument list by exact match and parses their values strictly.
 * Malformed numbers give nullopt rather than a partial result.
 */
#include "app_model/LaunchValueSwitches.h"

#include <algorithm>
#include <charconv>

#include "support/Unicode.h"

namespace vandrel {

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string> switchValue(const std::vector<std::string>& arguments, std::string_view name) {
    const auto it = std::find(arguments.begin(), arguments.end(), name);
    // The end check must come first, since std::next may not step past end. The following argument
    // is returned even if it looks like a switch itself.
    if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars takes a "-" but no "+", hence the manual strip; without this test "+-5" would
    // read as -5.
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::set<std::string> parseVolumeUUIDList(std::string_view text) {
    std::set<std::string> out;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        // "a,,b" gives {"A", "B"}, and an empty text gives an empty set.
        if (!piece.empty()) out.insert(unicode::uppercased(piece));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace vandrel
