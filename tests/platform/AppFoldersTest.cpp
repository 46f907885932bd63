/*
 * Checks where the data, cache and config folders are placed, and that asking for one also creates
 * it with mode 0700. A table pairs each XDG variable with its default below home and the function
 * under test, so the same checks run for all three. Tests change variables through env_ and then
 * call the function, which must read the environment anew on each call.
 */
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppFolders.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
    const char* variable;
    const char* defaultUnderHome;
    std::function<fs::path()> folder;
};

// The lambdas put the lookup off until a test calls folder(), after it has set the variable; a
// path stored here would be computed before any test runs.
const FolderCase kFolders[] = {
    {"XDG_DATA_HOME", ".local/share", [] { return dataDirectory(); }},
    {"XDG_CACHE_HOME", ".cache", [] { return cacheDirectory(); }},
    {"XDG_CONFIG_HOME", ".config", [] { return configDirectory(); }},
};

// Permission bits with setuid, setgid and sticky, without the file type. A failed stat gives 0,
// which cannot pass for 0700.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class AppFoldersTest : public test::TempHomeTest {};

TEST_F(AppFoldersTest, AbsoluteXdgFoldersAreUsedAndCreatedPrivate) {
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.variable);
        const fs::path base = home() / "deep" / c.variable / "base";  // nothing of it exists yet
        env_.set(c.variable, base.string());
        const fs::path folder = c.folder();
        EXPECT_EQ(folder, base / "Vandrel");
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
        // Missing parents are made private too, not just the last folder.
        EXPECT_EQ(modeOf(base), 0700u);
        // A second call finds the folder in place.
        EXPECT_EQ(c.folder(), folder);
    }
}

TEST_F(AppFoldersTest, UnsetEmptyOrRelativeXdgValuesFallBackUnderHome) {
    for (const auto& c : kFolders) {
        // nullptr stands for an unset variable. Without the cast the list would mix nullptr_t with
        // const char* and have no single element type.
        for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path", "./x"}) {
            SCOPED_TRACE(std::string(c.variable) + "=" + (value ? value : "(unset)"));
            if (value)
                env_.set(c.variable, value);
            else
                env_.unset(c.variable);
            const fs::path folder = c.folder();
            EXPECT_EQ(folder, home() / c.defaultUnderHome / "Vandrel");
            EXPECT_TRUE(fs::is_directory(folder));
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    // A relative value must be ignored, not resolved against the working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(AppFoldersTest, HomeComesFromEnvironmentElsePasswordDatabase) {
    EXPECT_EQ(homeDirectory(), home());
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // An empty HOME counts as an unset one.
    for (bool setEmpty : {false, true}) {
        SCOPED_TRACE(setEmpty ? "HOME empty" : "HOME unset");
        if (setEmpty)
            env_.set("HOME", "");
        else
            env_.unset("HOME");
        // Only the lookup: nothing may be created in the real home.
        EXPECT_EQ(homeDirectory(), fs::path(entry->pw_dir));
    }
}

TEST_F(AppFoldersTest, FileInTheWayIsAnError) {
    // First a file stands where the Vandrel folder belongs; then a file stands among the parents,
    // so nothing can be created below it. Both must be reported instead of returning an unusable
    // path.
    test::writeFile(home() / "blocked" / "Vandrel", "not a folder");
    env_.set("XDG_CACHE_HOME", (home() / "blocked").string());
    EXPECT_THROW(cacheDirectory(), std::system_error);
    test::writeFile(home() / "plainfile", "x");
    env_.set("XDG_DATA_HOME", (home() / "plainfile" / "below").string());
    EXPECT_THROW(dataDirectory(), std::system_error);
}

}  // namespace
}  // namespace vandrel::platform
