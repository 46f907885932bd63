/*
 * Tries each locale with setlocale, compiles the ones it refuses with localedef, and then points
 * LOCPATH at the results. Each compiled locale is tried again afterwards, so success rests on
 * setlocale itself.
 */
#include "support/ProcessLocale.h"

#include <clocale>
#include <cstdlib>

#include "support/LoopVolume.h"

namespace vandrel::test {

namespace {

// Whether setlocale takes `name`; the process's locale is put back.
bool usable(const std::string& name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the string it returned.
    const std::string before = current ? current : "C";
    const bool taken = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    return taken;
}

}  // namespace

std::optional<std::string> makeLocalesAvailable(const std::vector<std::string>& names,
                                                const std::filesystem::path& folder) {
    std::vector<std::string> compiled;
    for (const std::string& name : names) {
        if (usable(name)) continue;
        // ru_RU.UTF-8 is split at the dot into the source ru_RU and the charmap UTF-8.
        const std::size_t dot = name.find('.');
        if (dot == std::string::npos) return name + " is not a language_territory.charmap name";
        const ToolResult made = runTool(
            {"localedef", "-c", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), (folder / name).string()});
        if (made.exitStatus < 0) return "localedef is missing (package libc-bin)";
        // The output decides, not the exit status: with -c localedef writes the locale despite
        // warnings and may still return non-zero.
        if (!std::filesystem::exists(folder / name))
            return "localedef did not make " + name + " (package locales holds the sources): " + made.output;
        compiled.push_back(name);
    }
    if (compiled.empty()) return std::nullopt;
    ::setenv("LOCPATH", folder.c_str(), 1);
    for (const std::string& name : compiled)
        if (!usable(name)) return "setlocale does not take " + name + " compiled by localedef";
    return std::nullopt;
}

}  // namespace vandrel::test
