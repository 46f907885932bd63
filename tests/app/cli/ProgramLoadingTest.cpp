// The program links its libraries the way any Linux program does: its dynamic section names
// every one it uses, so packaging tools see the dependencies and the dynamic loader binds
// them (or refuses to start) before anything runs.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vandrel::test {
namespace {

// The NEEDED entries `readelf -d` lists for `program`.
std::set<std::string> neededLibraries(const std::string& program) {
    std::set<std::string> needed;
    const std::string command = "readelf -d '" + program + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return needed;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        const std::string text(line);
        const auto open = text.find("(NEEDED)");
        const auto start = text.find("Shared library: [");
        if (open == std::string::npos || start == std::string::npos) continue;
        const auto from = start + std::string("Shared library: [").size();
        needed.insert(text.substr(from, text.find(']', from) - from));
    }
    return needed;
}

TEST(ProgramLinkingTest, TheProgramNamesTheLibrariesItUses) {
    const std::set<std::string> needed = neededLibraries(VANDREL_EXECUTABLE);
    ASSERT_FALSE(needed.empty()) << "readelf -d listed nothing for " << VANDREL_EXECUTABLE;
    for (const char* library : {"libcurl.so.4", "libsecret-1.so.0", "libglib-2.0.so.0", "libgio-2.0.so.0",
                                "libgobject-2.0.so.0", "libarchive.so.13", "libblkid.so.1"}) {
        EXPECT_TRUE(needed.count(library)) << library;
    }
}

}  // namespace
}  // namespace vandrel::test
