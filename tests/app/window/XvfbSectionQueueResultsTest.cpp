// The queue section's project cards in the real program (VANDREL_WINDOW_LAYOUT=sections) on a
// private X server, read by OCR and driven with xdotool as a person would, over a seeded
// database of two queued video projects ("Альфа" with 600 files, "Бета" with 2), at scale 1
// and 2: the cards collapsed; "Альфа" opened by its title (250 of 600 files in the bounded
// inner list, "Свернуть список" above it); Tab walking down the file rows, the inner list
// following the focus; the inner list wheeled to its end and "Показать
// ещё" pressed, twice, to all 600; a search keeping one file; that file's box cleared (left
// out in the database); the project put off from its menu and put back (its state in the
// database); Escape closing the list. Every step waits for what the display or the database
// shows next, and acts again only while the display shows no change. A screenshot of every
// state in the build tree. Skipped with the reason without Xvfb, xdotool, tesseract or the
// Secret Service session.
#include "QueuedProjectsSeed.h"
#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

class XvfbSectionQueueResultsTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbSectionQueueResultsTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shotName(const std::string& state) const {
        return "section-results-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        // The words are read where the project cards stand (right of the sidebar, below the
        // active queue's card); at scale 2 the text is large enough at its size.
        readArea_ = QRect(200 * scale(), 268 * scale(), 1200 * scale(), 632 * scale());
        readEnlarged_ = scale() == 1;
        seedQueuedProjects(databaseFile(), {"Альфа", "Бета"});
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
    }

    fs::path databaseFile() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }
    std::string stored(const std::string& sql) const {
        return queryValue(databaseFile(), sql).value_or("");
    }
    std::string fileIncluded(const std::string& file) const {
        return stored("SELECT included FROM job_files WHERE file_id='" + file + "';");
    }
    std::string jobState(const std::string& job) const { return stored("SELECT state FROM jobs WHERE id='" + job + "';"); }

    QImage shot(const std::string& name) const { return QImage(QString::fromStdString(screenshotPath(name).string())); }
    // The display grabbed into `name` once; that image.
    QImage grab(const std::string& name) {
        awaitScreen(name, [](const QImage&) { return true; });
        return shot(name);
    }
    // Whether `phrase` stands on the display grabbed into `name` now.
    bool showsNow(const std::string& name, const std::string& phrase) {
        return distinctColours(grab(name)) > 4 && findText(name, phrase).has_value();
    }

    // Runs `act` until `arrived` holds, grabbing the display into `name` meanwhile. Input
    // sent while the loaded program starts or repaints is lost, so `act` runs again when the
    // display has shown no change for 30 s since it last ran (at most four times); once the
    // display changed, the arrival is only waited for (within the program's patience and
    // while it runs). Whether `arrived` held.
    bool actUntil(const std::function<void()>& act, const std::string& name, const std::function<bool()>& arrived) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        QImage before = grab(name);
        act();
        auto actedAt = std::chrono::steady_clock::now();
        bool changed = false;
        for (int acts = 1; std::chrono::steady_clock::now() < deadline && !programEnded();) {
            if (arrived()) return true;
            if (!changed) {
                changed = grab(name) != before;
                if (!changed && acts < 4 && std::chrono::steady_clock::now() - actedAt >= std::chrono::seconds(30)) {
                    before = shot(name);
                    act();
                    actedAt = std::chrono::steady_clock::now();
                    ++acts;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return arrived();
    }
    // actUntil with `phrase` standing on the display (grabbed into `name`) as the arrival;
    // whether it did.
    bool actUntilShown(const std::function<void()>& act, const std::string& name, const std::string& phrase) {
        const bool shown = actUntil(act, name, [&] { return showsNow(name, phrase); });
        EXPECT_TRUE(shown) << "\"" << phrase << "\" did not show (" << name << ")\n" << readFile(dir_ / "program.log");
        return shown;
    }
    // Clicks the display point `place` (display pixels) and parks the pointer.
    void clickAt(QPoint place) {
        click(window_, place.x(), place.y());
        parkPointer(window_);
    }
    // Clicks `phrase` (found on the display grabbed into `name`) until `next` shows.
    bool clickTextUntilShown(const std::string& phrase, const std::string& name, const std::string& next) {
        const std::optional<QPoint> place = awaitText(name, phrase);
        if (!place) {
            ADD_FAILURE() << "\"" << phrase << "\" is not on the display (" << name << ")\n" << readFile(dir_ / "program.log");
            return false;
        }
        return actUntilShown([&] { clickAt(*place); }, name + "-next", next);
    }

    // Turns the wheel down over `place` (the inner file list) until the list stands still at
    // its end: a turn that leaves the display as it was (the list at its end, or input lost,
    // then turned again) ends it after a settled display; at most as many turns as the rows
    // of the list take. The display grabbed into `name`.
    void wheelToEnd(QPoint place, const std::string& name) {
        runX({"xdotool", "mousemove", "--window", window_, std::to_string(place.x()), std::to_string(place.y())});
        QImage before = grab(name);
        for (int turns = 0, still = 0; turns < 60 && still < 2; ++turns) {
            runX({"xdotool", "click", "--repeat", "60", "--delay", "5", "5"});
            const QImage after = settled(name);
            still = after == before ? still + 1 : 0;
            before = after;
        }
        parkPointer(window_);
    }
    // Grabs the display into `name` until two grabs a second apart are the same (a scroll or
    // a layout has settled); that image.
    QImage settled(const std::string& name) {
        QImage previous;
        awaitScreen(name, [&](const QImage& image) {
            const bool same = !previous.isNull() && image == previous;
            previous = image;
            if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(800));
            return same;
        });
        return previous;
    }

    // The words read on the display grabbed into `name` whose middle lies within `band` px
    // (scaled) of `y`, right of `left`.
    std::vector<ScreenWord> wordsNear(const std::string& name, int y, int left, int band) {
        std::vector<ScreenWord> out;
        for (const ScreenWord& word : readWords(name))
            if (std::abs(word.box.center().y() - y) <= band * scale() && word.box.left() > left) out.push_back(word);
        return out;
    }
    // The project card's menu button on the line of its title at `title`: 8 px right of the
    // status word, the rightmost text of the header, 28 px wide.
    std::optional<QPoint> menuButtonOf(const std::string& name, QPoint title) {
        const std::vector<ScreenWord> line = wordsNear(name, title.y(), title.x(), 14);
        if (line.empty()) return std::nullopt;
        int right = 0;
        for (const ScreenWord& word : line) right = std::max(right, word.box.right());
        return QPoint(right + (8 + 14) * scale(), title.y());
    }
    // The menu of "Альфа"'s card opened (its display grabbed into `prefix`…) and `command`
    // chosen, until `state` is the job's in the database.
    void projectCommand(const std::string& prefix, const std::string& command, const std::string& state) {
        const std::optional<QPoint> title = awaitText(shotName(prefix), "Альфа");
        ASSERT_TRUE(title) << readFile(dir_ / "program.log");
        const std::optional<QPoint> menu = menuButtonOf(shotName(prefix), *title);
        ASSERT_TRUE(menu) << "the card's menu button (" << shotName(prefix) << ")";
        ASSERT_TRUE(actUntilShown([&] { clickAt(*menu); }, shotName(prefix + "-menu"), command));
        const std::optional<QPoint> item = findText(shotName(prefix + "-menu"), command);
        ASSERT_TRUE(item);
        EXPECT_TRUE(actUntil([&] { clickAt(*item); }, shotName(prefix + "-chosen"), [&] { return jobState("A") == state; }))
            << jobState("A") << "\n" << readFile(dir_ / "program.log");
    }

    // The left edge of the file row whose name ends in `nameEnd` (read on the display grabbed
    // into `name`): its name stands 60 px inside (8 px margin, the 20 px box, the 16 px state
    // symbol, 8 px apart); 0 when it is not read.
    int rowLeft(const std::string& name, const std::string& nameEnd) {
        for (const ScreenWord& word : readWords(name))
            if (word.text.endsWith(QString::fromStdString(nameEnd))) return word.box.left() - 60 * scale();
        return 0;
    }
    // The height of the inner file list holding that row: the run of pixels off the card's
    // colour down the list's left edge (4 px inside, left of the rows' boxes) through the row.
    int innerListHeight(const std::string& name, const std::string& nameEnd) {
        const int left = rowLeft(name, nameEnd);
        const std::optional<QPoint> row = findText(name, "A" + nameEnd);
        if (left <= 0 || !row) return 0;
        const QImage image = shot(name);
        const QRgb panel = themeColorToken("panelBackground")->rgb();
        const int x = left + 4 * scale();
        int top = row->y(), bottom = row->y();
        while (top > 0 && image.pixelColor(x, top - 1).rgb() != panel) --top;
        while (bottom + 1 < image.height() && image.pixelColor(x, bottom + 1).rgb() != panel) ++bottom;
        return bottom - top + 1;
    }

    // The search field of the card whose "Свернуть список" stands at `collapse` (on the
    // display grabbed into `name`), 300 px left of the button, where the count line's row is
    // bare: the middle between the field's top and bottom border, the first two lines off the
    // card's colour below the button (the faint placeholder reads badly).
    std::optional<QPoint> searchField(const std::string& name, QPoint collapse) {
        const QImage image = shot(name);
        const QRgb panel = themeColorToken("panelBackground")->rgb();
        const int x = collapse.x() - 300 * scale();
        const auto next = [&](int y, bool onPanel) {
            while (y < image.height() && (image.pixelColor(x, y).rgb() == panel) != onPanel) ++y;
            return y;
        };
        const int top = next(collapse.y(), false);
        const int bottom = next(next(top, true), false);
        if (bottom >= image.height() || bottom - top < 20 * scale()) return std::nullopt;
        return QPoint(x, (top + bottom) / 2);
    }

    std::string window_;
};

TEST_P(XvfbSectionQueueResultsTest, CardsFilesAndCommands) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    window_ = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window_.empty());
    parkPointer(window_);

    // The queue section: both cards, closed. Read until both titles are: the page is still
    // counting the queue's size when the first card shows, and a read of that one grab once
    // missed the other title.
    ASSERT_TRUE(actUntilShown([&] { key("ctrl+2"); }, shotName("collapsed"), "Бета"));
    EXPECT_TRUE(awaitText(shotName("collapsed"), "Альфа"));
    EXPECT_FALSE(findText(shotName("collapsed"), "Свернуть список"));

    // The title opens the list: its first page of 250, "Свернуть список" above the inner list.
    ASSERT_TRUE(clickTextUntilShown("Альфа", shotName("collapsed"), "Свернуть список"));
    ASSERT_TRUE(awaitText(shotName("expanded"), "Показано 250 из 600 файлов")) << readFile(dir_ / "program.log");
    std::optional<QPoint> firstFile = awaitText(shotName("expanded"), "A-1000");
    ASSERT_TRUE(firstFile) << readFile(dir_ / "program.log");
    std::optional<QPoint> collapse = findText(shotName("expanded"), "Свернуть список");
    ASSERT_TRUE(collapse);
    EXPECT_LT(collapse->y(), firstFile->y()) << "the button stands above the inner list";
    EXPECT_NEAR(innerListHeight(shotName("expanded"), "-1000"), 360 * scale(), 3 * scale());

    // The keyboard from the search field (a click focuses it): Tab walks on into the file rows
    // and down them, the inner list following the focus, so the first file leaves the view
    // while the list stays open. Ten presses at a time, 80 at most.
    const std::optional<QPoint> searchPlace = searchField(shotName("expanded"), *collapse);
    ASSERT_TRUE(searchPlace) << "the search field below \"Свернуть список\"";
    clickAt(*searchPlace);
    bool walked = false;
    for (int presses = 0; presses < 80 && !walked && !programEnded(); presses += 10) {
        runX({"xdotool", "key", "--clearmodifiers", "--delay", "60", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab",
              "Tab", "Tab", "Tab"});
        settled(shotName("tab-walk"));
        // Row by row: not jumped to the page's end ("Показать ещё" comes after its last row).
        walked = !findText(shotName("tab-walk"), "A-1000") && !findText(shotName("tab-walk"), "A-1249") &&
                 findText(shotName("tab-walk"), "Свернуть список");
    }
    EXPECT_TRUE(walked) << "Tab left the first file in view (or closed the list)\n" << readFile(dir_ / "program.log");
    // Where the card stands now: the column scrolled too where the focused row lay below it
    // (at scale 2 the open card is taller than the view).
    const std::optional<QPoint> moved = awaitText(shotName("tab-walk"), "Свернуть список");
    ASSERT_TRUE(moved);
    *firstFile += QPoint(0, moved->y() - collapse->y());
    collapse = moved;

    // The inner list wheeled to its end offers the next page; twice, to all 600. The button
    // stays where it was: only the inner list scrolled.
    const struct {
        const char* state;
        const char* count;
    } pages[] = {{"page2", "Показано 500 из 600 файлов"}, {"page3", "Показано 600 из 600 файлов"}};
    for (const auto& [state, count] : pages) {
        wheelToEnd(*firstFile, shotName(std::string(state) + "-end"));
        ASSERT_TRUE(clickTextUntilShown("Показать", shotName(std::string(state) + "-end"), count));
        const std::optional<QPoint> still = awaitText(shotName(state), "Свернуть список");
        ASSERT_TRUE(still);
        EXPECT_NEAR(still->y(), collapse->y(), 4 * scale());
    }
    // All loaded: the list ends with the last file and offers nothing more.
    wheelToEnd(*firstFile, shotName("all"));
    EXPECT_TRUE(findText(shotName("all"), "A-1599")) << "the last file";
    EXPECT_FALSE(findText(shotName("all"), "Показать"));

    // A search keeps the one file (the field's text replaced at each try).
    const std::optional<QPoint> field = searchField(shotName("all"), *collapse);
    ASSERT_TRUE(field) << "the search field below \"Свернуть список\"";
    ASSERT_TRUE(actUntil(
        [&] {
            clickAt(*field);
            key("ctrl+a");
            type("1042");
        },
        shotName("search"),
        [&] {
            return showsNow(shotName("search"), "A-1042") && !findText(shotName("search"), "A-1599") &&
                   !findText(shotName("search"), "A-1043");
        }))
        << readFile(dir_ / "program.log");

    // Its box cleared: the file is left out of the queue. The box's middle lies 18 px inside
    // the row; its fill is read 5 px left of the middle, clear of the checkmark's antialiased
    // edge.
    const std::optional<QPoint> name = findText(shotName("search"), "A-1042");
    ASSERT_TRUE(name);
    const int left = rowLeft(shotName("search"), "-1042");  // not the field's "1042"
    ASSERT_GT(left, 0);
    const QPoint box(left + 18 * scale(), name->y());
    const QPoint fill = box - QPoint(5 * scale(), 0);
    const QRgb accent = themeColorToken("accent")->rgb();
    EXPECT_EQ(shot(shotName("search")).pixelColor(fill).rgb(), accent) << "the box is checked";
    EXPECT_EQ(fileIncluded("A-1042"), "1");
    EXPECT_TRUE(actUntil([&] { clickAt(box); }, shotName("excluded"), [&] { return fileIncluded("A-1042") == "0"; }))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitScreen(shotName("excluded"), [&](const QImage& image) { return image.pixelColor(fill).rgb() != accent; }));
    EXPECT_EQ(fileIncluded("A-1043"), "1") << "only that file";

    // The project put off from its menu, then put back.
    ASSERT_NO_FATAL_FAILURE(projectCommand("defer", "Пропустить пока", "skipped_for_now"));
    ASSERT_NO_FATAL_FAILURE(projectCommand("deferred", "Вернуть на прежнее место", "queued"));

    // Escape closes the open list.
    ASSERT_TRUE(awaitText(shotName("restored"), "Свернуть список"));
    EXPECT_TRUE(actUntil([&] { key("Escape"); }, shotName("escaped"),
                         [&] { return !showsNow(shotName("escaped"), "Свернуть список"); }))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(findText(shotName("escaped"), "Альфа"));
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSectionQueueResultsTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
