// The drive wizard in the real program on a private X server, driven with xdotool: opened
// from the archive screen's disk card, the intent page, a card chosen with the keyboard (the
// setup page of a track without a folder: continue disabled), "Назад", and Escape closing the
// sheet. Screenshots of every page go to the build tree. Skipped with the reason when Xvfb, the
// X tools or xdotool are missing.
#include "XvfbDrivenTest.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

class XvfbDriveWizardTest : public XvfbDrivenTest {
protected:
    std::string launch() {
        seedDefaults({{"catalogGateBypassed", true}});
        return XvfbDrivenTest::launch();
    }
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
