// The catalog screens in the real program on a private X server, driven with xdotool: the
// sign-in of a computer never paired, whose connect attempt (no catalog server answers in
// the test's home) leaves its message and the offer to continue without the catalog; and
// the catalog screen of a computer that passed the gate by, its search field typed into, and
// the same screen at scale factor 2. Screenshots of every state go to the build tree. Skipped with the reason when Xvfb, the X
// tools or xdotool are missing.
#include "XvfbDrivenTest.h"

namespace vandrel::test {
namespace {

using XvfbCatalogTest = XvfbDrivenTest;

// The window lies at the display's top left (1400 × 900). The sign-in's column (640 wide) is
// centred: its card ends above y 290 with the intro phase alone, and grows below it once a
// message and the offer to continue without the catalog appear; its connect button stands at
// (496, 250). The catalog screen lies right of the sidebar, below the shell's banner: its
// search field runs at y 182 (the placeholder's text from x 240 to about 560), and an alert
// covers the window's centre (700, 450), where the screen shows its background as at (700, 820).
bool catalogDrawn(const QImage& image) { return distinctColours(image) > 4; }
bool cardGrown(const QImage& image) { return image.pixel(700, 310) != image.pixel(100, 850); }
bool gateShown(const QImage& image) {
    return catalogDrawn(image) && image.pixel(700, 200) != image.pixel(100, 850) && !cardGrown(image);
}
bool alertShown(const QImage& image) { return catalogDrawn(image) && image.pixel(700, 450) != image.pixel(700, 820); }
bool fieldChanged(const QImage& a, const QImage& b) {
    for (int x = 400; x < 560; ++x)
        for (int y = 176; y < 190; ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
}

TEST_F(XvfbCatalogTest, SignInConnectLeavesAMessageAndTheBypass) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(awaitScreen("catalog-signin", gateShown));
    click(window, 496, 250);
    // No catalog server answers here: the attempt ends with its message under the phase and
    // the offer to continue without the catalog, so the card grows.
    EXPECT_TRUE(awaitScreen("catalog-signin-after-connect",
                            [](const QImage& image) { return catalogDrawn(image) && cardGrown(image); }))
        << readFile(dir_ / "program.log");
}

TEST_F(XvfbCatalogTest, CatalogScreenSearchField) {
    seedDefaults({{"catalogGateBypassed", true}, {"vandrelRoute", "Каталог"}});
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    // Without a session bus the start-up check finds no password store: its alert is closed
    // first (and any that follows it), until the screen stays free of alerts for two seconds.
    ASSERT_TRUE(awaitScreen("catalog-screen-alert", alertShown));
    bool settled = false;
    for (int round = 0; round < 6 && !settled; ++round) {
        const QImage shown(QString::fromStdString(screenshotPath("catalog-screen-alert").string()));
        if (alertShown(shown)) {
            // A key sent before the alert takes the focus is lost: sent again until it closes.
            actUntilChanged([&] { key("Return"); }, "catalog-screen-alert", shown);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(awaitScreen("catalog-screen-alert", catalogDrawn));
        settled = !alertShown(QImage(QString::fromStdString(screenshotPath("catalog-screen-alert").string())));
    }
    ASSERT_TRUE(settled) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitScreen("catalog-screen-ready", catalogDrawn));
    const QImage before(QString::fromStdString(screenshotPath("catalog-screen-ready").string()));
    ASSERT_FALSE(alertShown(before));
    click(window, 800, 182);
    type("ab");
    // The placeholder gives way to the typed text.
    EXPECT_TRUE(awaitScreen("catalog-screen-typed", [&](const QImage& image) {
        return catalogDrawn(image) && !alertShown(image) && fieldChanged(image, before);
    }));
}

// At scale factor 2 the window (2800 × 1800) overflows the display (1600 × 1000): the grab
// holds its top left quarter, the sidebar and the catalog's header and search field.
TEST_F(XvfbCatalogTest, CatalogScreenAtScaleTwo) {
    seedDefaults({{"catalogGateBypassed", true}, {"vandrelRoute", "Каталог"}});
    std::vector<std::string> env = environment();
    env.push_back("QT_SCALE_FACTOR=2");
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{VANDREL_EXECUTABLE},
                                              ChildProcess::Options{dir_ / "program.log", std::nullopt, env, SIGKILL});
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
    while (window.empty() && std::chrono::steady_clock::now() < deadline && !program_->wait(std::chrono::milliseconds(0))) {
        for (const XWindow& candidate : xvfb_.windows())
            if (candidate.name == "Vandrel" && candidate.width > 2000) window = candidate.id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << readFile(dir_ / "program.log");
    runX({"xdotool", "windowfocus", "--sync", window});
    // The start-up check's alerts (no password store without a session bus) are closed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(awaitScreen("catalog-screen-scale2", catalogDrawn));
        key("Return");
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    EXPECT_TRUE(awaitScreen("catalog-screen-scale2", catalogDrawn)) << readFile(dir_ / "program.log");
}

}  // namespace
}  // namespace vandrel::test
