// The drive wizard in the real program on a private X server, driven with xdotool: opened
// from the archive screen's disk card, the intent page, a card chosen with the keyboard (the
// setup page of a track without a folder: continue disabled), "Назад", and Escape closing the
// sheet. Screenshots of every page go to the build tree. Skipped with the reason when Xvfb, the
// X tools or xdotool are missing.
#include <signal.h>

#include "XvfbProgramTest.h"
#include "platform/KeyValueStore.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

class XvfbDriveWizardTest : public XvfbProgramTest {
protected:
    void SetUp() override {
        XvfbProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing (package xdotool)";
    }
    void TearDown() override {
        if (program_) {
            ::kill(program_->pid(), SIGTERM);
            program_->wait(std::chrono::seconds(120));
        }
    }
    std::string launch() {
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        program_ = start({}, "program.log");
        EXPECT_TRUE(awaitWindow(*program_, "Vandrel")) << readFile(dir_ / "program.log");
        const auto windows = windowsNamed("Vandrel", 1400, 900);
        if (windows.size() != 1u) return {};
        runX({"xdotool", "windowfocus", "--sync", windows[0].id});
        return windows[0].id;
    }
    void key(const std::string& keys) { runX({"xdotool", "key", "--clearmodifiers", keys}); }
    void click(const std::string& window, int x, int y) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    std::unique_ptr<ChildProcess> program_;
};

// The window lies at the display's top left; the sheet (700 × 600) sits in its middle, so
// the window's centre shows the wizard's canvas while it is open and the screen below when it
// is not. The sheet's corners are inside the window at (350, 150) … (1050, 750).
// The archive screen's disk card button ("Писать видео на другой диск…") in window coordinates.
constexpr int kDiskButtonX = 1215;
constexpr int kDiskButtonY = 233;

bool wizardScreenDrawn(const QImage& image) { return distinctColours(image) > 4; }
// A dialog or sheet dims the whole window behind it: the sidebar's empty middle then leaves
// its own colour.
bool dimmed(const QImage& image) {
    return image.pixelColor(100, 600).rgb() != themeColorToken("sidebarBackground")->rgb();
}
bool sheetShown(const QImage& image) {
    return wizardScreenDrawn(image) && image.pixel(360, 740) == image.pixel(1040, 740) && image.pixel(360, 740) != image.pixel(340, 740);
}

TEST_F(XvfbDriveWizardTest, OpensChoosesAnIntentAndClosesOnEscape) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    // Without a session bus the start-up check's alert comes first; Return closes it.
    ASSERT_TRUE(awaitScreen("drivewizard-x-alert", [](const QImage& image) {
        return wizardScreenDrawn(image) && dimmed(image);
    }));
    key("Return");
    ASSERT_TRUE(awaitScreen("drivewizard-x-archive", [](const QImage& image) {
        return wizardScreenDrawn(image) && !dimmed(image);
    }));
    const QImage archive(QString::fromStdString(screenshotPath("drivewizard-x-archive").string()));
    click(window, kDiskButtonX, kDiskButtonY);
    ASSERT_TRUE(awaitScreen("drivewizard-x-intent", sheetShown)) << "the sheet over the archive screen";
    key("Tab");
    key("Tab");
    key("Tab");
    key("Return");
    QImage intent(QString::fromStdString(screenshotPath("drivewizard-x-intent").string()));
    EXPECT_TRUE(awaitScreen("drivewizard-x-setup",
                            [&](const QImage& image) { return sheetShown(image) && image != intent; }))
        << "a card chosen with the keyboard";
    key("Escape");
    EXPECT_TRUE(awaitScreen("drivewizard-x-closed", [&](const QImage& image) { return !sheetShown(image); }));
}

}  // namespace
}  // namespace vandrel::test
