#pragma once
// The one line a command-line mode prints: a JSON object in its sorted compact form ("/"
// written "\/", non-ASCII as plain UTF-8, keys of every object in ascending byte order)
// followed by one line feed, written to standard output with one write; then the process
// ends at once with the exit code (no destructors run: engine threads may still live).
#include <exception>
#include <string>
#include <string_view>

#include "support/Json.h"

namespace vandrel::app {

// The report's line without its line feed. Every text (keys included) is first made valid
// UTF-8 (ill-formed bytes become U+FFFD), so a report of texts, Bools and whole numbers
// always serialises; JsonError is thrown only for values JSON cannot hold (non-finite
// numbers, binary data).
std::string runnerReportLine(const json& report);

// Writes every byte of `text` to the descriptor (short writes repeated, failures dropped).
void writeAllTo(int fd, std::string_view text) noexcept;

// Writes `line` + "\n" to standard output and ends the process with `exitCode`.
[[noreturn]] void writeLineAndExit(std::string_view line, int exitCode);

// emitRunnerReport: runnerReportLine + writeLineAndExit. A report that cannot be
// serialised (never built by the runners) ends with status 2 and an empty object.
[[noreturn]] void emitRunnerReport(const json& report, int exitCode);

// The "error" text of a failure report: the error's own text (what()), or the generic
// sentence for an error without one, with cloud tokens and credentials redacted (the home
// folder is left as it is).
std::string runnerErrorText(const std::exception_ptr& error);
inline constexpr std::string_view kGenericErrorText = "Не удалось завершить операцию.";

}  // namespace vandrel::app
