#pragma once
// The launch mode "--self-test": runs the built-in self-test (acceptance/NativeSelfTest.h)
// and ends the process with exactly one line on standard output, written at once —
// {"native_self_test":"passed"} with status 0 or {"native_self_test":"failed"} with
// status 1 — and nothing else. Ctrl-C or SIGTERM stops the run (its workspace removed):
// the failed line.
#include <string_view>

#include "app/RunnerFrame.h"

namespace vandrel::app {

inline constexpr std::string_view kSelfTestPassedLine = R"({"native_self_test":"passed"})";
inline constexpr std::string_view kSelfTestFailedLine = R"({"native_self_test":"failed"})";

void runSelfTestMode(const RunnerEnvironment& environment);

}  // namespace vandrel::app
