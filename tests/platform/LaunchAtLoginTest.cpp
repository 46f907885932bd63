// The autostart entry that starts the program at login.
#include "platform/LaunchAtLogin.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

class LaunchAtLoginTest : public test::TempHomeTest {
protected:
    // The path is built from the fixture's home folder, so the tests look at an entry there and
    // not at a fixed location.
    std::filesystem::path entry() const { return home() / ".config" / "autostart" / kAutostartFileName; }
};

TEST_F(LaunchAtLoginTest, TheEntryIsWrittenAndRemovedOnlyWhenTheStateChanges) {
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    EXPECT_NO_THROW(setLaunchAtLogin(false));  // never registered: nothing to do
    EXPECT_FALSE(std::filesystem::exists(entry()));

    setLaunchAtLogin(true);
    EXPECT_TRUE(isLaunchAtLoginEnabled());
    const std::string written = test::readFile(entry());
    // A search from the right limited to position 0 can match only at the very start, so 0 means
    // the file begins with exactly these lines.
    EXPECT_EQ(written.rfind("[Desktop Entry]\nType=Application\nName=Vandrel\nExec=\"", 0), 0u) << written;
    EXPECT_NE(written.find(std::filesystem::read_symlink("/proc/self/exe").string()), std::string::npos);

    // The temporary stream closes at the end of this statement, so the extra line is on disk
    // before the next call; a rewrite by that call would lose it.
    std::ofstream(entry(), std::ios::app) << "X-Mine=kept\n";  // enabled already: left as it is
    setLaunchAtLogin(true);
    EXPECT_NE(test::readFile(entry()).find("X-Mine=kept"), std::string::npos);

    setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(LaunchAtLoginTest, AHiddenEntryCountsAsOffAndIsReplacedWhenWanted) {
    std::filesystem::create_directories(entry().parent_path());
    // The file exists but counts as off, so the mere presence of an entry doesn't decide the
    // state.
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=old\nHidden=true\n";
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    setLaunchAtLogin(false);
    EXPECT_TRUE(std::filesystem::exists(entry()));  // off already: untouched
    setLaunchAtLogin(true);
    EXPECT_TRUE(isLaunchAtLoginEnabled());
    EXPECT_EQ(test::readFile(entry()).find("Hidden=true"), std::string::npos);
}

}  // namespace
}  // namespace vandrel::platform
