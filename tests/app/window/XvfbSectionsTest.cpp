// The layout by sections in the real program on a private X server (VANDREL_WINDOW_LAYOUT=
// sections), driven with xdotool over a seeded home (a video job that failed for good in the
// program's database): the seven sections by Ctrl+1…7, the queue smoke's sample on the
// overview, the same at scale factor 2, and a value that names no layout (the usual window
// and one line on standard error). Screenshots of every state go to the build tree. Skipped
// with the reason when Xvfb, the X tools or xdotool are missing.
#include <QColor>

#include <filesystem>
#include <vector>

#include "FailedJobSeed.h"
#include "XvfbDrivenTest.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

// The window lies at the display's top left (scaled by `scale`). The sections show the header
// strip across the top (its top rows bare above the header's content) and, below it, the sidebar left of the screen; a dialog dims the
// sidebar's empty middle.
struct SectionsLook {
    int scale = 1;

    QRgb at(const QImage& image, int x, int y) const { return image.pixelColor(x * scale, y * scale).rgb(); }
    bool drawn(const QImage& image) const { return distinctColours(image) > 4; }
    bool sections(const QImage& image) const {
        return drawn(image) && at(image, 600, 3) == themeColorToken("headerBackground")->rgb() &&
               at(image, 100, 600) != at(image, 1000, 600);
    }
    bool undimmed(const QImage& image) const { return at(image, 100, 600) == themeColorToken("sidebarBackground")->rgb(); }
    bool dialog(const QImage& image) const { return sections(image) ? !undimmed(image) : drawn(image) && !undimmed(image); }
    bool plain(const QImage& image) const { return sections(image) && undimmed(image); }
};

class XvfbSectionsTest : public XvfbDrivenTest {
protected:
    using XvfbDrivenTest::XvfbDrivenTest;

    // The overview shows the performance card (20 px inside the screen, below the 96 px of
    // header and screen bar, the 84 px next step and one row of 132 px status cards, 16 px
    // apart: from y 364, 214 px high; its header on the panel colour); its details button, at
    // the right end of the card's header (12 px inside the card), opens the details under it,
    // right-aligned with it (panel colour where the screen showed the canvas in the 16 px below
    // the card), and Escape closes them. Screenshots `prefix`, `prefix`-details and
    // `prefix`-closed.
    void showPerformanceDetails(const SectionsLook& look, const std::string& window, const std::string& prefix) {
        int width = 0;
        for (const XWindow& each : xvfb_.windows())
            if (each.id == window) width = each.width / look.scale;
        ASSERT_GT(width, 0);
        const int buttonRight = width - 20 - 12, inDetails = buttonRight - 300;
        const int cardTop = 364, belowCard = cardTop + 214 + 8;
        const QRgb panel = themeColorToken("panelBackground")->rgb(), canvas = themeColorToken("canvas")->rgb();
        ASSERT_TRUE(awaitScreen(prefix, [&](const QImage& image) {
            return look.plain(image) && look.at(image, 600, cardTop + 9) == panel &&
                   look.at(image, inDetails, belowCard) == canvas;
        })) << readFile(dir_ / "program.log");
        const QImage card(QString::fromStdString(screenshotPath(prefix).string()));
        ASSERT_TRUE(actUntilChanged([&] { click(window, (buttonRight - 40) * look.scale, (cardTop + 49) * look.scale); },
                                    prefix + "-details", card));
        EXPECT_TRUE(awaitScreen(prefix + "-details",
                                [&](const QImage& image) { return look.at(image, inDetails, belowCard) == panel; }));
        key("Escape");
        EXPECT_TRUE(awaitScreen(prefix + "-closed",
                                [&](const QImage& image) { return look.at(image, inDetails, belowCard) == canvas; }));
    }

    // The window narrowed to 1100 px: the display right of it is not the window's canvas.
    static bool at1100(const QImage& image) {
        return image.width() > 1100 && image.pixelColor(1099, 600) != image.pixelColor(1101, 600);
    }

    void SetUp() override {
        XvfbDrivenTest::SetUp();
        if (IsSkipped()) return;
        seedFailedVideoJob(dir_ / "data");
    }
    // Starts the program with `switches` and waits for its main window (wider than `minWidth`
    // on the display); its X id, focused.
    std::string launchWith(const std::vector<std::string>& switches, int minWidth = 1040) {
        program_ = start(switches, "program.log");
        std::string id;
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (id.empty() && std::chrono::steady_clock::now() < deadline && !program_->wait(std::chrono::milliseconds(0))) {
            for (const XWindow& window : xvfb_.windows())
                if (window.name == "Vandrel" && window.width >= minWidth) id = window.id;
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_FALSE(id.empty()) << readFile(dir_ / "program.log");
        if (!id.empty()) runX({"xdotool", "windowfocus", "--sync", id});
        return id;
    }
    // Without a session bus the start-up check finds no password store: its alert comes
    // first, and Return ("Понятно") closes it.
    void closeStartUpAlert(const SectionsLook& look, const std::string& name) {
        ASSERT_TRUE(awaitScreen(name + "-alert", [&](const QImage& image) { return look.dialog(image); }))
            << readFile(dir_ / "program.log");
        key("Return");
        ASSERT_TRUE(awaitScreen(name, [&](const QImage& image) { return look.plain(image); }))
            << readFile(dir_ / "program.log");
    }
    // Ctrl+1…7: each section's screen differs from the last one shown.
    void walkSections(const SectionsLook& look, const std::string& prefix) {
        const char* names[] = {"overview", "queue", "sources", "destinations", "retention", "history", "settings"};
        QImage last(QString::fromStdString(screenshotPath(prefix + "-at-launch").string()));
        for (int i = 6; i >= 0; --i) {  // from the settings back: the first key changes the screen
            const std::string name = prefix + "-" + names[i];
            EXPECT_TRUE(actUntilChanged([&] { key("ctrl+" + std::to_string(i + 1)); }, name, last)) << name;
            EXPECT_TRUE(look.plain(QImage(QString::fromStdString(screenshotPath(name).string())))) << name;
            last = QImage(QString::fromStdString(screenshotPath(name).string()));
        }
    }
    // The queue smoke's sample on the queue section (Ctrl+2): the project in transfer and the
    // active queue's totals, then each card's details popover opened by its button and closed by
    // Escape. The window opens 1400 px wide (not compact): below the filter bar the active card
    // stands at y 176-444 with its button near its bottom, the totals' card from y 460 with its
    // button at 582.
    void queueSmokeCards(const std::string& window, const SectionsLook& look, const std::string& prefix) {
        const auto shot = [](const std::string& name) { return QImage(QString::fromStdString(screenshotPath(name).string())); };
        ASSERT_TRUE(awaitScreen(prefix + "-overview", [&](const QImage& image) { return look.plain(image); }));
        EXPECT_TRUE(actUntilChanged([&] { key("ctrl+2"); }, prefix + "-queue", shot(prefix + "-overview")));
        const struct {
            const char* name;
            int x;
            int y;
        } buttons[] = {{"active-details", 300, 420}, {"aggregate-details", 300, 582}};
        std::string last = prefix + "-queue";
        for (const auto& button : buttons) {
            const std::string name = prefix + "-" + button.name;
            EXPECT_TRUE(actUntilChanged([&] { click(window, button.x * look.scale, button.y * look.scale); }, name,
                                        shot(last)))
                << name;
            EXPECT_TRUE(actUntilChanged([&] { key("Escape"); }, name + "-closed", shot(name))) << name;
            last = name + "-closed";
        }
    }
};

TEST_F(XvfbSectionsTest, SevenSectionsByShortcut) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    ASSERT_FALSE(launchWith({}).empty());
    const SectionsLook look;
    closeStartUpAlert(look, "sections-at-launch");
    walkSections(look, "sections");
    EXPECT_EQ(readFile(dir_ / "program.log").find("VANDREL_WINDOW_LAYOUT"), std::string::npos);
}

// The queue smoke's sample, engine-less, on the overview it asks for.
TEST_F(XvfbSectionsTest, QueueSmokeOnTheOverview) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    ASSERT_FALSE(launchWith({"--queue-smoke", "--overview-smoke"}).empty());
    const SectionsLook look;
    EXPECT_TRUE(awaitScreen("sections-queue-smoke-overview", [&](const QImage& image) { return look.plain(image); }))
        << readFile(dir_ / "program.log");
}

// The header of a 1100 px window: the transfer figures fold into the compact button, whose
// press opens their popover.
TEST_F(XvfbSectionsTest, CompactHeaderPopover) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launchWith({});
    ASSERT_FALSE(window.empty());
    const SectionsLook look;
    closeStartUpAlert(look, "sections-header-at-launch");
    runX({"xdotool", "windowsize", "--sync", window, "1100", "900"});
    ASSERT_TRUE(awaitScreen("sections-header-1100", [&](const QImage& image) {
        return look.plain(image) && at1100(image);
    })) << readFile(dir_ / "program.log");
    const QImage before(QString::fromStdString(screenshotPath("sections-header-1100").string()));
    // The compact button starts 80 + 150 + 25 px in, in the middle of the 52 px header.
    EXPECT_TRUE(actUntilChanged([&] { click(window, 300, 26); }, "sections-header-1100-popover", before));
}

// The overview's performance card of the queue smoke's sample (sixty buckets with hash and
// retry shading) and its details, opened by its button and closed by Escape.
TEST_F(XvfbSectionsTest, PerformanceCardAndItsDetails) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"});
    ASSERT_FALSE(window.empty());
    showPerformanceDetails(SectionsLook{}, window, "sections-performance");
}

TEST_F(XvfbSectionsTest, QueueSmokeCards) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"});
    ASSERT_FALSE(window.empty());
    queueSmokeCards(window, SectionsLook{}, "sections-queue-cards");
}

// ---- The overview's next step over seeded homes, its content 1049 px wide ----------------------

// The sections' overview as it opens over a home of `seed`: the start-up alert closed, the
// window narrowed to a 1049 px screen (220 px sidebar and its 1 px divider beside it). The
// screens "-overview" and "-overview-1049" are kept.
class XvfbOverviewTest : public XvfbSectionsTest {
protected:
    using XvfbSectionsTest::XvfbSectionsTest;
    enum class Seed { fresh, inventory, queue };

    void SetUp() override { XvfbDrivenTest::SetUp(); }  // the seed is each test's

    void seedHome(Seed seed) {
        if (seed == Seed::fresh) return;
        const std::filesystem::path file = dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
        std::filesystem::create_directories(file.parent_path());
        SQLiteStore store(file);
        store.migrate();
        store.saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/Archive"));
        RawConnection db(file);
        if (seed == Seed::inventory) {
            seedProject(db, {.id = "project:wedding", .title = "Свадьба Ивановых"});
            return;
        }
        seedQueueJob(db, {.id = "job:wedding", .projectID = "project:wedding", .state = "paused",
                          .profileID = "destination:video"},
                     {{.id = "file:a001", .size = 4096}});
        db.exec("UPDATE projects SET title='Свадьба Ивановых' WHERE id='project:wedding';");
    }

    // Returns the window's id.
    std::string openOverview(Seed seed, const std::string& prefix) {
        seedHome(seed);
        extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
        const std::string window = launchWith({});
        if (window.empty()) return window;
        const SectionsLook look;
        closeStartUpAlert(look, prefix + "-overview");
        narrowTo1049(window, prefix);
        return window;
    }

    void narrowTo1049(const std::string& window, const std::string& prefix, int scale = 1) {
        const SectionsLook look{scale};
        const int width = (220 + 1 + 1049) * scale;
        runX({"xdotool", "windowsize", "--sync", window, std::to_string(width), std::to_string(900 * scale)});
        // Laid out again: the compact padding (16 px) leaves the canvas right of the status cards.
        const QRgb canvas = themeColorToken("canvas")->rgb();
        EXPECT_TRUE(awaitScreen(prefix + "-overview-1049", [&](const QImage& image) {
            return look.plain(image) && image.width() > width + 1 &&
                   image.pixelColor(width - 1, 600 * scale) != image.pixelColor(width + 1, 600 * scale) &&
                   look.at(image, 220 + 1 + 1049 - 8, 250) == canvas;
        })) << readFile(dir_ / "program.log");
    }

    static QImage shot(const std::string& name) { return QImage(QString::fromStdString(screenshotPath(name).string())); }
};

// Each seeded home gives its own next step: the card's band (y 60-144 under the 52 px header
// and the 44 px screen bar: 96 + 20 + 84) differs between the three.
TEST_F(XvfbOverviewTest, NextStepOfEachSeededHome) {
    const struct {
        Seed seed;
        const char* prefix;
    } homes[] = {{Seed::fresh, "overview-fresh"}, {Seed::inventory, "overview-inventory"}, {Seed::queue, "overview-queue"}};
    std::vector<QImage> cards;
    for (const auto& home : homes) {
        SCOPED_TRACE(home.prefix);
        std::filesystem::remove_all(dir_ / "data");
        std::filesystem::remove_all(dir_ / "config");
        ASSERT_FALSE(openOverview(home.seed, home.prefix).empty());
        cards.push_back(shot(std::string(home.prefix) + "-overview-1049").copy(221, 116, 1049, 84));
        program_->signal(SIGTERM);
        program_->wait(kProgramPatience);
        program_.reset();
    }
    EXPECT_NE(cards[0], cards[1]) << "fresh against inventory";
    EXPECT_NE(cards[1], cards[2]) << "inventory against queue";
    EXPECT_NE(cards[0], cards[2]) << "fresh against queue";
}

// The queue smoke's sample, engine-less, on the overview with a 1049 px screen: the project in
// transfer and its panels stacked under the two-column grid; the same at scale factor 2.
TEST_F(XvfbOverviewTest, QueueSmokeOverviewAt1049) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"});
    ASSERT_FALSE(window.empty());
    const SectionsLook look;
    ASSERT_TRUE(awaitScreen("overview-smoke", [&](const QImage& image) { return look.plain(image); }))
        << readFile(dir_ / "program.log");
    narrowTo1049(window, "overview-smoke");
    // Scrolled down by the wheel to the stacked panels.
    const auto wheel = [&] { runX({"xdotool", "mousemove", "--window", window, "700", "500", "click", "5"}); };
    EXPECT_TRUE(actUntilChanged(wheel, "overview-smoke-1049-scrolling", shot("overview-smoke-overview-1049")));
    for (int i = 0; i < 15; ++i) wheel();
    EXPECT_TRUE(awaitScreen("overview-smoke-1049-scrolled", [&](const QImage& image) { return look.plain(image); }));
}

// A value that names no layout: the usual window (no header strip) and one line.
TEST_F(XvfbSectionsTest, UnknownValueOpensTheUsualWindow) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=Sections"};
    seedDefaults({{"catalogGateBypassed", true}});
    ASSERT_FALSE(launchWith({}).empty());
    const SectionsLook look;
    EXPECT_TRUE(awaitScreen("sections-unknown-value", [&](const QImage& image) {
        return look.drawn(image) && !look.sections(image);
    }));
    const std::string log = readFile(dir_ / "program.log");
    const std::string line =
        "Vandrel: VANDREL_WINDOW_LAYOUT понимает только значение sections; открыто обычное окно.\n";
    const auto at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once";
}

// At scale factor 2 on a display that holds the whole window (2800 × 1800).
class XvfbSectionsScaleTest : public XvfbSectionsTest {
protected:
    XvfbSectionsScaleTest() : XvfbSectionsTest("2900x1900x24") {}
};

TEST_F(XvfbSectionsScaleTest, PerformanceCardAndItsDetailsAtScaleTwo) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections", "QT_SCALE_FACTOR=2"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"}, 2000);
    ASSERT_FALSE(window.empty());
    showPerformanceDetails(SectionsLook{2}, window, "sections-scale2-performance");
}

TEST_F(XvfbSectionsScaleTest, SevenSectionsAtScaleTwo) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections", "QT_SCALE_FACTOR=2"};
    ASSERT_FALSE(launchWith({}, 2000).empty());
    const SectionsLook look{2};
    closeStartUpAlert(look, "sections-scale2-at-launch");
    walkSections(look, "sections-scale2");
}

class XvfbOverviewScaleTest : public XvfbOverviewTest {
protected:
    XvfbOverviewScaleTest() : XvfbOverviewTest("2900x1900x24") {}
};

TEST_F(XvfbOverviewScaleTest, QueueSmokeOverviewAt1049AtScaleTwo) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections", "QT_SCALE_FACTOR=2"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"}, 2000);
    ASSERT_FALSE(window.empty());
    const SectionsLook look{2};
    ASSERT_TRUE(awaitScreen("overview-scale2-smoke", [&](const QImage& image) { return look.plain(image); }))
        << readFile(dir_ / "program.log");
    narrowTo1049(window, "overview-scale2-smoke", 2);
}

TEST_F(XvfbSectionsScaleTest, QueueSmokeCardsAtScaleTwo) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections", "QT_SCALE_FACTOR=2"};
    const std::string window = launchWith({"--queue-smoke", "--overview-smoke"}, 2000);
    ASSERT_FALSE(window.empty());
    queueSmokeCards(window, SectionsLook{2}, "sections-scale2-queue-cards");
}

}  // namespace
}  // namespace vandrel::test
