#pragma once
// The real program on a private X server, driven with xdotool: seeded user defaults, the
// program started with its main window focused, keys and clicks, and the program stopped at
// the end. Skipped with the reason when Xvfb, the X tools or xdotool are missing.
#include <signal.h>

#include "XvfbProgramTest.h"
#include "platform/KeyValueStore.h"

namespace vandrel::test {

class XvfbDrivenTest : public XvfbProgramTest {
protected:
    using XvfbProgramTest::XvfbProgramTest;

    void SetUp() override {
        XvfbProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing (package xdotool)";
    }
    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            program_->wait(kProgramPatience);
        }
    }

    // The user defaults the program will read.
    void seedDefaults(const platform::KeyValueStore::Map& values) {
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        for (const auto& [key, value] : values) defaults.set(key, value);
    }
    // Starts the program and waits for its main window; its X id.
    std::string launch() {
        program_ = start({}, "program.log");
        EXPECT_TRUE(awaitWindow(*program_, "Vandrel")) << readFile(dir_ / "program.log");
        const auto windows = windowsNamed("Vandrel", 1400, 900);
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty()) return {};
        runX({"xdotool", "windowfocus", "--sync", windows[0].id});
        return windows[0].id;
    }
    void key(const std::string& keys) { runX({"xdotool", "key", "--clearmodifiers", keys}); }
    void type(const std::string& text) { runX({"xdotool", "type", "--delay", "50", text}); }
    void click(const std::string& window, int x, int y) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    std::unique_ptr<ChildProcess> program_;
};

}  // namespace vandrel::test
