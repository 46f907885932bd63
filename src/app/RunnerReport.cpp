// Serialising and printing a mode's report line.
#include "app/RunnerReport.h"

#include <unistd.h>

#include <cerrno>

#include "model/Redaction.h"
#include "support/Unicode.h"

namespace vandrel::app {

namespace {

// Well-formed text is returned as it is; the round trip through UTF-32 is taken when the check
// fails.
std::string validText(const std::string& text) {
    return unicode::isValidUtf8(text) ? text : unicode::fromUtf32(unicode::toUtf32(text));
}

// Rebuilds the value from the leaves up, so the caller's report stays untouched. Two ill-formed
// keys can become equal after repair, as "a" plus byte FF and "a" plus byte FE do; the one visited
// later then replaces the other.
json withValidTexts(const json& value) {
    if (value.is_string()) return validText(value.get_ref<const std::string&>());
    if (value.is_array()) {
        json out = json::array();
        for (const json& element : value) out.push_back(withValidTexts(element));
        return out;
    }
    if (value.is_object()) {
        json out = json::object();
        for (const auto& [key, element] : value.items()) out[validText(key)] = withValidTexts(element);
        return out;
    }
    return value;
}

}  // namespace

std::string runnerReportLine(const json& report) { return jsonutil::sortedCompact(withValidTexts(report)); }

void writeAllTo(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too: retrying it could loop for ever.
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void writeLineAndExit(std::string_view line, int exitCode) {
    // The line feed joins a copy of the line, so both go out in the same write.
    std::string text(line);
    text.push_back('\n');
    writeAllTo(STDOUT_FILENO, text);
    ::_exit(exitCode);
}

void emitRunnerReport(const json& report, int exitCode) {
    std::string line;
    try {
        line = runnerReportLine(report);
    } catch (...) {
        // This call never returns, so the line below the handler is reached with a complete
        // report.
        writeLineAndExit("{}", 2);
    }
    writeLineAndExit(line, exitCode);
}

std::string runnerErrorText(const std::exception_ptr& error) {
    std::string text(kGenericErrorText);
    // The generic text is set first and stays for a null pointer or a thrown object that is not a
    // std::exception.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    return redactSecrets(text, "");
}

}  // namespace vandrel::app
