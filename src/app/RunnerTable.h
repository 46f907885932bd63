#pragma once
// The command-line runners in the order the start-up tests their switches. Exactly one
// runner runs: the first whose switch is present (it ends the process). An entry without a
// function is a mode this build does not have: the launch ends with status 69 and a line on
// standard error.
#include <array>
#include <cstddef>
#include <string_view>

#include "app/RunnerFrame.h"
#include "support/LaunchSwitches.h"

namespace vandrel::app {

struct RunnerInvocation {
    const Arguments& arguments;
    std::size_t switchPosition;  // index of the runner's switch (0 is the executable path)
};

using RunnerFunction = void (*)(const RunnerEnvironment&, const RunnerInvocation&);

struct RunnerEntry {
    std::string_view switchText;
    RunnerFunction run;  // nullptr: not in this build
};

inline constexpr std::size_t kRunnerCount = 15;
const std::array<RunnerEntry, kRunnerCount>& runnerTable();

// The first entry whose switch is present, with its position; nullptr when none is.
const RunnerEntry* firstPresentRunner(const Arguments& arguments, std::size_t* position);

}  // namespace vandrel::app
