// The queue screen in the real program on a private X server, driven with xdotool, over a
// seeded database of four queued video projects (the first with 600 files): a project
// dragged onto another (down, then up) lands right before it in the store and the track is
// pinned (the notice "Порядок задан вручную" shows); "Вернуть автоматический" unpins it; an expanded
// project pages through its files twice until the load-more button is gone. A PNG of every
// state goes to the build tree. Where the rows are is read from the screen itself: each
// project is a run of the panel's colour down the list. Skipped with the reason when Xvfb,
// the X tools or xdotool are missing.
#include <signal.h>

#include "QueuedProjectsSeed.h"
#include "StoreTestSupport.h"
#include "XvfbProgramTest.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"

namespace vandrel::test {
namespace {

constexpr QRgb kPanel = 0xff242427;    // VandrelTheme.panelBackground
constexpr QRgb kControl = 0xff2e2e32;  // VandrelTheme.control (a secondary button)
constexpr QRgb kCanvas = 0xff1b1b1e;   // VandrelTheme.canvas (dimmed while a dialog shows)
constexpr QRgb kAccent = 0xff0a84ff;   // VandrelTheme.accent (a drop target's border)
constexpr int kScanX = 213 + 20 + 5;  // inside the panels, left of the chevrons

struct Band {
    int top = 0, bottom = 0;
    int middle() const { return (top + bottom) / 2; }
};

// Runs of at least `minimum` rows of `colour` down the column x, from y = `from`.
std::vector<Band> bandsOf(const QImage& image, QRgb colour, int x, int from, int minimum) {
    std::vector<Band> runs;
    int start = -1;
    for (int y = from; y <= image.height(); ++y) {
        const bool inside = y < image.height() && image.pixel(x, y) == colour;
        if (inside && start < 0) start = y;
        if (!inside && start >= 0) {
            if (y - start >= minimum) runs.push_back({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

// The collapsed projects' panels (a header is 60 high), top to bottom.
std::vector<Band> projectPanels(const QImage& image) {
    std::vector<Band> panels;
    for (const Band& run : bandsOf(image, kPanel, kScanX, 150, 20))
        if (run.bottom - run.top < 80) panels.push_back(run);
    return panels;
}

class XvfbQueueScreenTest : public XvfbProgramTest {
protected:
    void SetUp() override {
        XvfbProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("xdotool").empty()) GTEST_SKIP() << "xdotool is missing (package xdotool)";
        seedDatabase();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        defaults.set("vandrelRoute", "Очередь");
    }
    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            program_->wait(kProgramPatience);
        }
    }

    fs::path databaseFile() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }
    void seedDatabase() { seedQueuedProjects(databaseFile(), {"Альфа", "Бета", "Вега", "Гамма"}); }
    std::vector<std::string> videoOrder() const {
        std::vector<std::string> ids;
        for (const auto& row : queryRows(databaseFile(), "SELECT id FROM jobs WHERE media_track='video' "
                                                          "ORDER BY priority DESC,queue_position,id;"))
            ids.push_back(row.at(0).value_or(""));
        return ids;
    }
    bool pinned() const {
        return queryValue(databaseFile(), "SELECT json_extract(value_json,'$.pinned') FROM app_settings "
                                          "WHERE key='queue_order_pinned:video';") == Cell("1");
    }
    // Polls the store (bounded by the program's own work) until `holds`.
    bool awaitStore(const std::function<bool()>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    std::string launch() {
        program_ = start({}, "program.log");
        EXPECT_TRUE(awaitWindow(*program_, "Vandrel")) << readFile(dir_ / "program.log");
        const auto windows = windowsNamed("Vandrel", 1400, 900);
        if (windows.size() != 1u) return {};
        runX({"xdotool", "windowfocus", "--sync", windows[0].id});
        return windows[0].id;
    }
    QImage last(const std::string& name) const { return QImage(QString::fromStdString(screenshotPath(name).string())); }
    void key(const std::string& keys) { runX({"xdotool", "key", "--clearmodifiers", keys}); }
    void click(int x, int y) { runX({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
    // Presses on (x, y1), moves there in small steps to (x, y2) and lets go once the project
    // under (x, y2) shows it takes the drop (its accent border). The program starts the system
    // drag only when it has read the moves past the drag threshold, and a drag started after
    // the button's release never ends; so the button is held, the pointer nudged by a pixel
    // to and fro for the drag to report its place, until the screen shows the drop target. A
    // press the program took while the list moved (a banner appearing above it) starts no
    // drag: after twenty grabs without a drop target the button is let go and the gesture made
    // again, at most three times, from where the projects stand then. A loaded program can
    // start the drag after the last of those grabs and take the release as the drop, so before
    // the gesture is made again the display is left to rest and `landed` asked. Whether a drop
    // target showed or the drop landed. `from` and `to` count the collapsed projects from the
    // top.
    bool drag(int x, std::size_t from, std::size_t to, const std::function<bool()>& landed) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::vector<Band> panels;
            awaitScreen("queue-x-before-drag", [&](const QImage& image) {
                panels = projectPanels(image);
                return panels.size() > std::max(from, to);
            });
            if (panels.size() <= std::max(from, to)) return false;
            const int y1 = panels[from].middle(), y2 = panels[to].middle();
            runX({"xdotool", "mousemove", std::to_string(x), std::to_string(y1), "mousedown", "1"});
            const int steps = 12;
            for (int i = 1; i <= steps; ++i) {
                runX({"xdotool", "mousemove", std::to_string(x + i), std::to_string(y1 + (y2 - y1) * i / steps)});
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            int grabs = 0;
            bool over = false;
            awaitScreen("queue-x-dragging", [&](const QImage& image) {
                over = takesDrop(image, y2);
                if (over || ++grabs >= 20) return true;
                runX({"xdotool", "mousemove", std::to_string(x + grabs % 2), std::to_string(y2)});
                return false;
            });
            runX({"xdotool", "mouseup", "1"});
            if (over) return true;
            awaitRest("queue-x-released");
            if (landed()) return true;
        }
        return false;
    }
    // Whether the project whose header holds row y shows the accent border of a drop target.
    static bool takesDrop(const QImage& image, int y) {
        for (int row = std::max(0, y - 40); row < std::min(image.height(), y + 40); ++row)
            for (int x = 213; x < std::min(image.width(), 213 + 600); ++x)
                if (image.pixel(x, row) == kAccent) return true;
        return false;
    }
    // The secondary button drawn between rows y1 and y2 in the list's first 600 columns: its centre.
    static std::optional<QPoint> buttonBetween(const QImage& image, int y1, int y2) {
        for (int y = y1; y < y2; ++y)
            for (int x = 213; x < 213 + 600; ++x)
                if (image.pixel(x, y) == kControl && x + 20 < image.width() && image.pixel(x + 20, y) == kControl)
                    return QPoint(x + 30, y + 10);
        return std::nullopt;
    }

    std::unique_ptr<ChildProcess> program_;
};

TEST_F(XvfbQueueScreenTest, DragReorderPinsRestoreUnpinsAndFilesPage) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    // Without a session bus the start-up check finds no password store: its alert (the
    // window dimmed behind it) is closed with Return ("Понятно") whenever it shows.
    ASSERT_TRUE(awaitScreen("queue-x-list", [&](const QImage& image) {
        if (distinctColours(image) > 4 && image.pixel(1395, 890) != kCanvas) key("Return");
        return projectPanels(image).size() == 4;
    })) << readFile(dir_ / "program.log");
    // The picture the restored screen is compared with, once the start-up is through (its
    // journal row written) and the display rests: the catalog's banner comes in above the
    // screen at the start-up's end, on a loaded machine after the list first showed.
    ASSERT_TRUE(awaitStore([&] {
        return queryValue(databaseFile(), "SELECT count(*) FROM job_history WHERE event='application_started';") !=
               Cell("0");
    })) << readFile(dir_ / "program.log");
    awaitRest("queue-x-list");
    const std::vector<Band> before = projectPanels(last("queue-x-list"));
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(videoOrder(), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_FALSE(pinned());

    // A onto C: A lands right before C, and the track is pinned; the notice pushes the list down.
    const auto order = [&](std::vector<std::string> expected) { return [&, expected] { return videoOrder() == expected; }; };
    EXPECT_TRUE(drag(213 + 300, 0, 2, order({"B", "A", "C", "D"}))) << "the drop target's border";
    EXPECT_TRUE(awaitStore(order({"B", "A", "C", "D"}))) << "order: " << testing::PrintToString(videoOrder());
    EXPECT_TRUE(awaitStore([&] { return pinned(); }));
    // The notice drawn whole: its button stands above the pushed-down list.
    std::optional<QPoint> restore;
    std::vector<Band> pinnedPanels;
    ASSERT_TRUE(awaitScreen("queue-x-pinned", [&](const QImage& image) {
        pinnedPanels = projectPanels(image);
        if (pinnedPanels.size() != 4 || pinnedPanels[0].top <= before[0].top) return false;
        restore = buttonBetween(image, before[0].top - 4, pinnedPanels[0].top);
        return restore.has_value();
    })) << "the notice's button";

    // "Вернуть автоматический": the pin goes, the automatic order comes back, and the screen
    // reads as before the drag. The click is made once (made again, a click the program took
    // late would land on the first project, which the list moves under the pointer).
    const auto unpin = [&] {
        click(restore->x(), restore->y());
        return awaitStore([&] { return !pinned(); });
    };
    EXPECT_TRUE(unpin());
    EXPECT_TRUE(awaitStore([&] { return videoOrder() == std::vector<std::string>{"A", "B", "C", "D"}; }));
    const QImage list = last("queue-x-list");
    ASSERT_TRUE(awaitScreen("queue-x-restored", [&](const QImage& image) { return image == list; }));

    // A second drag, upwards: D onto B gives A, D, B, C; restored again.
    EXPECT_TRUE(drag(213 + 300, 3, 1, order({"A", "D", "B", "C"}))) << "the drop target's border";
    EXPECT_TRUE(awaitStore(order({"A", "D", "B", "C"}))) << "order: " << testing::PrintToString(videoOrder());
    ASSERT_TRUE(awaitScreen("queue-x-pinned-again", [&](const QImage& image) {
        const auto panels = projectPanels(image);
        return panels.size() == 4 && panels[0].top == pinnedPanels[0].top &&
               buttonBetween(image, before[0].top - 4, pinnedPanels[0].top) == restore;
    }));
    EXPECT_TRUE(awaitStore([&] { return pinned(); }));
    EXPECT_TRUE(unpin());
    EXPECT_TRUE(awaitStore(order({"A", "B", "C", "D"})));
    ASSERT_TRUE(awaitScreen("queue-x-restored", [&](const QImage& image) { return image == list; }));

    // The 600-file project, expanded: 250 files, then two more pages, then no button. Each
    // time the list is wheeled to its end until it has settled there with the page's end (the
    // button, or on the last page none). A click here is made once and its effect waited for:
    // made again, a click a loaded program took late would fold the project or load a page
    // more.
    const QPoint wheelAt(700, 600);
    const auto clickAndAwaitChange = [&](QPoint at, const std::string& name, const QImage& before) {
        click(at.x(), at.y());
        runX({"xdotool", "mousemove", std::to_string(wheelAt.x()), std::to_string(wheelAt.y())});
        return awaitScreen(name, [&](const QImage& image) { return image != before; });
    };
    ASSERT_TRUE(clickAndAwaitChange(QPoint(213 + 400, before[0].middle()), "queue-x-expanded", last("queue-x-restored")));
    for (const char* name : {"queue-x-files-page1", "queue-x-files-page2", "queue-x-files-all"}) {
        const bool lastPage = std::string(name) == "queue-x-files-all";
        QImage previous;
        std::optional<QPoint> more;
        ASSERT_TRUE(awaitScreen(name, [&](const QImage& image) {
            const bool settled = image == previous && projectPanels(image).size() >= 3;
            previous = image;
            more = settled ? buttonBetween(image, 150, 890) : std::nullopt;
            const bool ended = settled && more.has_value() != lastPage;
            if (!ended)
                runX({"xdotool", "mousemove", std::to_string(wheelAt.x()), std::to_string(wheelAt.y()), "click",
                      "--repeat", "40", "--delay", "5", "5"});
            return ended;
        })) << name << (lastPage ? ": no button once every file is loaded" : ": the button");
        if (!lastPage) {
            ASSERT_TRUE(clickAndAwaitChange(*more, name + std::string("-clicked"), last(name)));
        }
    }
    // Only the first project is open: the others' panels are collapsed headers below it.
    EXPECT_EQ(projectPanels(last("queue-x-files-all")).size(), 3u);
}

}  // namespace
}  // namespace vandrel::test
