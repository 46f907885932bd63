// The shell in the real program on a private X server, driven with xdotool: the catalog gate
// of a computer never paired, the banner and the five routes (Ctrl+1…5) of one that passed
// the gate by, the attention sheet of a failed job (seeded in the program's database before
// the launch) opened from the sidebar and closed by Escape, the alert of a database the engine
// cannot open, and the window's minimum sizes. Screenshots of every state go to the build
// tree. Skipped with the reason when Xvfb, the X tools or xdotool are missing.
#include <regex>

#include <QColor>
#include <QPoint>

#include "FailedJobSeed.h"
#include "XvfbDrivenTest.h"
#include "store/SQLiteStore.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

class XvfbShellTest : public XvfbDrivenTest {
protected:
    void seedFailedJob() { seedFailedVideoJob(dir_ / "data"); }
    // "W×H" of the window's program-specified minimum size (xprop WM_NORMAL_HINTS), polled
    // until it reads `expected` (the banner comes after the start-up check).
    std::string awaitMinimumSize(const std::string& window, const std::string& expected) {
        const std::regex pattern("program specified minimum size: (\\d+) by (\\d+)");
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string hints = runX({"xprop", "-id", window, "WM_NORMAL_HINTS"});
            std::smatch match;
            if (std::regex_search(hints, match, pattern)) seen = match[1].str() + "×" + match[2].str();
            if (seen == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return seen;
    }
};

// The window lies at the display's top left. While the working layout shows, the sidebar
// column (left) and the content (right) differ in colour; the gate fills the window with
// one background. A dialog or sheet dims the whole window behind it, so the sidebar's empty
// middle leaves its own colour (whatever the route's screen shows in the content).
bool drawn(const QImage& image) { return distinctColours(image) > 4; }
bool showsGate(const QImage& image) { return drawn(image) && image.pixel(100, 600) == image.pixel(1000, 600); }
bool showsLayout(const QImage& image) { return drawn(image) && image.pixel(100, 600) != image.pixel(1000, 600); }
bool sidebarUndimmed(const QImage& image) {
    return image.pixelColor(100, 600).rgb() == themeColorToken("sidebarBackground")->rgb();
}
bool showsDialog(const QImage& image) { return showsLayout(image) && !sidebarUndimmed(image); }
bool showsNoDialog(const QImage& image) { return showsLayout(image) && sidebarUndimmed(image); }

// The sidebar's attention entry (its symbol and text in the warning colour) is the topmost
// warning-coloured line of the column's footer; the catalog row below it, also warning while
// not connected, has its grey title where the entry's text begins. Where to click it.
bool warningColoured(const QImage& image, int x, int y) {
    const QColor colour = image.pixelColor(x, y);
    return colour.red() > 200 && colour.green() > 110 && colour.green() < 200 && colour.blue() < 90;
}
std::optional<QPoint> attentionEntry(const QImage& image) {
    for (int y = 400; y < image.height() && y < 900; ++y)
        for (int x = 8; x < 200; ++x) {
            if (!warningColoured(image, x, y)) continue;
            for (int line = y; line < y + 12; ++line)
                for (int textX = 34; textX < 60; ++textX)
                    if (warningColoured(image, textX, line)) return QPoint(textX, y + 6);
            return std::nullopt;
        }
    return std::nullopt;
}

TEST_F(XvfbShellTest, GateOfAComputerNeverPaired) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(awaitScreen("shell-gate", showsGate)) << "the gate after the start-up check";
    EXPECT_EQ(awaitMinimumSize(window, "1040×700"), "1040×700");
}

TEST_F(XvfbShellTest, BannerRoutesSheetAndMinimumSize) {
    seedDefaults({{"catalogGateBypassed", true}, {"vandrelRoute", "Очередь"}});
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(awaitMinimumSize(window, "1040×734"), "1040×734") << "the banner's 34 above the layout's 700";
    // Without a session bus the start-up check finds no password store: its error shows in
    // the alert, which "Понятно" (Return) closes.
    ASSERT_TRUE(awaitScreen("shell-queue-alert-no-password-store", showsDialog));
    key("Return");
    ASSERT_TRUE(awaitScreen("shell-queue-at-launch", showsNoDialog));
    const char* routes[] = {"archive", "queue", "disks", "catalog", "settings"};
    QImage last(QString::fromStdString(screenshotPath("shell-queue-at-launch").string()));
    for (int i = 0; i < 5; ++i) {
        key("ctrl+" + std::to_string(i + 1));
        const std::string name = std::string("shell-route-") + routes[i];
        // The route's screen differs from the last one (the queue's from the archive's).
        EXPECT_TRUE(awaitScreen(name, [&](const QImage& image) { return showsNoDialog(image) && image != last; }))
            << name;
        last = QImage(QString::fromStdString(screenshotPath(name).string()));
    }
}

TEST_F(XvfbShellTest, AttentionSheetOfASeededFailedJobClosedByEscape) {
    seedDefaults({{"catalogGateBypassed", true}});
    seedFailedJob();
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(awaitScreen("shell-attention-alert-no-password-store", showsDialog));
    key("Return");
    std::optional<QPoint> entry;
    ASSERT_TRUE(awaitScreen("shell-attention-entry", [&](const QImage& image) {
        entry = attentionEntry(image);
        return showsNoDialog(image) && entry.has_value();
    })) << "the sidebar's attention entry for the failed job";
    click(window, entry->x(), entry->y());
    EXPECT_TRUE(awaitScreen("shell-attention-sheet", showsDialog));
    key("Escape");
    EXPECT_TRUE(awaitScreen("shell-attention-sheet-closed", showsNoDialog));
}

// A database the engine cannot open (a folder in its place in the data folder): the
// model's error shows in the alert "Требуется внимание" over the working layout; Return
// ("Понятно") closes it.
TEST_F(XvfbShellTest, AlertOfADatabaseThatCannotBeOpened) {
    seedDefaults({{"catalogGateBypassed", true}});
    fs::create_directories(dir_ / "data" / "Vandrel" / StoreCore::kDatabaseFileName / "not-a-database");
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(awaitScreen("shell-alert-database", showsDialog));
    key("Return");
    EXPECT_TRUE(awaitScreen("shell-alert-database-closed", showsNoDialog));
}

}  // namespace
}  // namespace vandrel::test
