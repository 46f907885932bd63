// The program links its libraries the way any Linux program does: its dynamic section (or
// that of a project library it names, in a build with shared project libraries) names every
// one it uses, so packaging tools see the dependencies and the dynamic loader binds them (or
// refuses to start) before anything runs.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// The libraries the dynamic loader binds for `program` before it runs: `ldd` follows the
// NEEDED entries of the program and of each library they name.
std::set<std::string> neededLibraries(const std::string& program) {
    std::set<std::string> needed;
    const std::string command = "ldd '" + program + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return needed;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "\tlibcurl.so.4 => /lib/x86_64-linux-gnu/libcurl.so.4 (0x...)"
        const std::string text(line);
        const auto from = text.find_first_not_of(" \t");
        const auto arrow = text.find(" => ");
        if (from == std::string::npos || arrow == std::string::npos || arrow < from) continue;
        if (text.find("not found", arrow) != std::string::npos) continue;
        needed.insert(text.substr(from, arrow - from));
    }
    return needed;
}

TEST(ProgramLinkingTest, TheProgramNamesTheLibrariesItUses) {
    const std::set<std::string> needed = neededLibraries(VANDREL_EXECUTABLE);
    ASSERT_FALSE(needed.empty()) << "ldd listed nothing for " << VANDREL_EXECUTABLE;
    for (const char* library : {"libcurl.so.4", "libsecret-1.so.0", "libglib-2.0.so.0", "libgio-2.0.so.0",
                                "libgobject-2.0.so.0", "libarchive.so.13", "libblkid.so.1"}) {
        EXPECT_TRUE(needed.count(library)) << library;
    }
}

}  // namespace
}  // namespace vandrel::test
