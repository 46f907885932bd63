// The predicates over the launch-mode switch tables.
#include "support/LaunchSwitches.h"

#include <algorithm>

namespace vandrel::app {

namespace {

template <std::size_t N>
bool anyPresent(const Arguments& arguments, const std::array<std::string_view, N>& table) {
    return std::any_of(table.begin(), table.end(), [&](std::string_view s) { return hasSwitch(arguments, s); });
}

}  // namespace

// Scans from position 0, so when a switch is given twice the first index is returned.
std::optional<std::size_t> switchPosition(const Arguments& arguments, std::string_view switchText) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == switchText) return i;
    }
    return std::nullopt;
}

bool hasSwitch(const Arguments& arguments, std::string_view switchText) {
    return switchPosition(arguments, switchText).has_value();
}

// This is not the opposite of isLaunchModeInvocation: with only "--live-readonly-inventory" both
// return false, because that switch is in kModeSwitches but not in kEngineLessSwitches.
bool isOrdinaryLaunch(const Arguments& arguments) { return !anyPresent(arguments, kModeSwitches); }

bool isLaunchModeInvocation(const Arguments& arguments) { return anyPresent(arguments, kEngineLessSwitches); }

Arguments unknownArguments(const Arguments& arguments) {
    Arguments unknown;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The engine-less switches are a subset of this table, so one lookup covers both.
        // Duplicates are kept: {"app", "--ui-smoke", "x", "x"} gives {"x", "x"}.
        if (std::find(kModeSwitches.begin(), kModeSwitches.end(), argument) == kModeSwitches.end())
            unknown.push_back(argument);
    }
    return unknown;
}

}  // namespace vandrel::app
