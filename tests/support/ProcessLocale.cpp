#include "support/ProcessLocale.h"

#include <clocale>
#include <cstdlib>

#include "support/LoopVolume.h"

namespace vandrel::test {

namespace {

// Whether setlocale takes `name`; the process's locale is put back.
bool usable(const std::string& name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string before = current ? current : "C";
    const bool taken = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    return taken;
}

}  // namespace

std::optional<std::string> makeLocaleAvailable(const std::string& name, const std::filesystem::path& folder) {
    if (usable(name)) return std::nullopt;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return "not a language_territory.charmap name";
    const ToolResult compiled =
        runTool({"localedef", "-c", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), (folder / name).string()});
    if (compiled.exitStatus < 0) return "localedef is missing (package libc-bin)";
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (usable(name)) return std::nullopt;
    return "localedef did not make it (package locales holds the sources): " + compiled.output;
}

}  // namespace vandrel::test
