#pragma once
// Reading the model's switches from the process arguments. A flag is present when one
// argument is exactly the switch. The value of a value switch is the argument after its
// first exact occurrence; it is absent when the switch is missing or is the last argument.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view flag);
std::optional<std::string> switchValue(const std::vector<std::string>& arguments, std::string_view name);
// A 64-bit decimal integer with an optional leading "+" or "-" and nothing else; nullopt
// otherwise ("12x", "", " 4", out of range).
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);
// Split at every ",", empty pieces dropped, each piece upper-cased; nothing trimmed.
std::set<std::string> parseVolumeUUIDList(std::string_view text);

}  // namespace vandrel
