// The archive and storage section (VANDREL_WINDOW_LAYOUT=sections) in the real program on a
// private X server, read by OCR, signed in to a fake cloud with several pages of top-level
// folders, a nested tree and a file. As a person does it, at scale 1: Ctrl+5 opens the
// section, which reads the root; "Показать ещё папки верхнего уровня…" reads the next page; a
// name search lists results; "Перейти" with a folder path typed without its slash looks that
// path up, with a file's path shows the error line; a chevron opens a folder; two checked
// folders and then their parent leave one in the summary; the window made narrower stacks
// the cards. At scale 2 the section is only looked at, wide and compact. A screenshot of
// every state in the build tree. Skipped with the reason without Xvfb, xdotool, tesseract or
// the Secret Service session.
#include "XvfbScreenTextTest.h"
#include "platform/KeyValueStore.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

class XvfbRetentionTreeTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    XvfbRetentionTreeTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "retention-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override { return {"VANDREL_WINDOW_LAYOUT=sections"}; }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        readArea_ = QRect(0, 0, 1600 * scale(), 1000 * scale());
        for (const char* path : {"/Clients", "/Clients/Acme", "/Clients/Acme/Day", "/Clients/Beta", "/Weddings"})
            server_.addFolder(path);
        server_.addFile("/Clients/contract.pdf", "contract");
        for (int i = 1; i <= 8; ++i) server_.addFolder("/Folder " + std::to_string(1000 + i));
        storeToken();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
    }

    // The box of the folder name `text` right of the sidebar on the display grabbed into
    // `name` (its path below may read the same).
    std::optional<QRect> nameBox(const std::string& name, const std::string& text) {
        return topmostWordBox(name, text, 240 * scale());
    }
    // A tree row's chevron and check box, from its name's box: the name stands 58 px (the
    // chevron's centre) and 36 px (the check box's) right of them, its line 7 px above the
    // row's middle.
    QPoint chevron(const QRect& name) const { return {name.left() - 58 * scale(), name.center().y() + 7 * scale()}; }
    QPoint checkbox(const QRect& name) const { return {name.left() - 36 * scale(), name.center().y() + 7 * scale()}; }

    std::string requestLog() const {
        std::string out;
        for (const auto& request : server_.requests()) out += request.route + " " + request.body + "\n";
        return out;
    }
    std::size_t requests(const std::string& route) const { return server_.requestsFor(route).size(); }
    // Whether `route` was asked for the path `path` (its body's "path").
    bool requested(const std::string& route, const std::string& path) const {
        for (const auto& request : server_.requestsFor(route)) {
            const json body = json::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("path", "") == path) return true;
        }
        return false;
    }
    // Replaces the search field's text with `text`: a click into the field (left of "Найти"),
    // its text selected and deleted, `text` typed, until the display (grabbed into `name`)
    // shows it (for none: until no word holds `gone`, the text before): again when the
    // display rests without it (a click lost to a repaint leaves the field without focus), at
    // most four tries (see awaitTyped); whether it shows.
    bool typeQuery(const std::string& window, const std::string& text, const std::string& name,
                   const std::string& gone = {}) {
        constexpr int kTries = 4;
        for (int attempt = 0; attempt < kTries && !programEnded(); ++attempt) {
            const std::optional<QPoint> find = awaitText(name + "-find", "Найти", true);
            if (!find) return false;
            click(window, find->x() - 160 * scale(), find->y());
            key("ctrl+a");
            key("BackSpace");
            if (!text.empty()) type(text);
            // A path reads as one word: its last part is looked for within the words.
            const QString wanted = QString::fromStdString(text.empty() ? gone : text).section('/', -1);
            const auto showsQuery = [&] {
                const std::vector<ScreenWord> words = readWords(name);
                const bool found = std::any_of(words.begin(), words.end(), [&](const ScreenWord& word) {
                    return word.box.left() >= 240 * scale() && word.text.contains(wanted);
                });
                return text.empty() ? !found : found;
            };
            if (awaitTyped(name, showsQuery, attempt + 1 == kTries)) return true;
        }
        return false;
    }
};

TEST_P(XvfbRetentionTreeTest, BrowseSearchJumpAndCheck) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    ASSERT_TRUE(pressUntilShown("ctrl+5", shot("section"), "Папки Dropbox")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText(shot("listed"), "Clients").has_value()) << requestLog() << readFile(dir_ / "program.log");
    EXPECT_TRUE(findText(shot("listed"), "Dropbox: только чтение").has_value());
    if (scale() != 1) {
        runX({"xdotool", "windowsize", "--sync", window, std::to_string(1100 * scale()), std::to_string(900 * scale())});
        awaitSettled(shot("compact"));
        EXPECT_TRUE(awaitText(shot("compact-listed"), "Clients").has_value());
        return;  // the larger scale is looked at only
    }

    // The whole display wide: the cards side by side.
    runX({"xdotool", "windowsize", "--sync", window, "1600", "1000"});
    awaitSettled(shot("wide"));

    // The next root page on request.
    const std::size_t pagesBefore = requests("files/list_folder/continue");
    ASSERT_TRUE(clickUntil(window, "Показать ещё папки верхнего уровня…", false, shot("more"),
                           [&] { return requests("files/list_folder/continue") > pagesBefore; }))
        << requestLog();

    // A name search: its results.
    ASSERT_TRUE(typeQuery(window, "Acme", shot("query-name")));
    key("Return");
    ASSERT_TRUE(awaitText(shot("searched"), "Результаты поиска").has_value()) << requestLog();
    EXPECT_GT(requests("files/search_v2"), 0u);

    // "Перейти" with a folder path typed without its slash looks up the path with it, and
    // "Beta" stands as a result below the field (the field's own text may read "Beta" too).
    ASSERT_TRUE(typeQuery(window, "Clients/Beta", shot("query-folder")));
    const std::optional<QPoint> jump = awaitText(shot("jump"), "Перейти", true);
    ASSERT_TRUE(jump.has_value());
    const auto resultShown = [&] {
        if (!requested("files/get_metadata", "/Clients/Beta")) return false;
        bool shown = false;
        awaitScreen(shot("jump-next"), [&](const QImage& image) {
            if (distinctColours(image) <= 4) return true;
            for (const ScreenWord& word : readWords(shot("jump-next")))
                shown |= word.box.top() > jump->y() + 20 * scale() && bareWord(word.text) == bareWord("Beta");
            return true;
        });
        return shown;
    };
    ASSERT_TRUE(clickUntil(window, "Перейти", true, shot("jump"), resultShown))
        << requestLog() << readFile(dir_ / "program.log");

    // A file's path: the error line with its retry.
    ASSERT_TRUE(typeQuery(window, "/Clients/contract.pdf", shot("query-file")));
    ASSERT_TRUE(clickUntilShown(window, "Перейти", true, shot("jump-file"), "Повторить"))
        << requestLog() << readFile(dir_ / "program.log");
    EXPECT_TRUE(requested("files/get_metadata", "/Clients/contract.pdf")) << requestLog();

    // Return in the emptied field clears the results and the error.
    ASSERT_TRUE(typeQuery(window, "", shot("query-empty"), "contract"));
    key("Return");
    ASSERT_TRUE(awaitTextGone(shot("cleared"), "Результаты поиска"));

    // "Clients" opened, two of its folders checked, then "Clients" itself: one counted.
    std::optional<QRect> clients = nameBox(shot("cleared"), "Clients");
    ASSERT_TRUE(clients.has_value());
    ASSERT_TRUE(clickAtUntil(window, chevron(*clients), [&] { return showsNow(shot("opened"), "Beta"); }))
        << requestLog() << readFile(dir_ / "program.log");
    std::optional<QRect> acme = nameBox(shot("opened"), "Acme");
    std::optional<QRect> beta = nameBox(shot("opened"), "Beta");
    ASSERT_TRUE(acme.has_value() && beta.has_value());
    ASSERT_TRUE(clickAtUntil(window, checkbox(*acme), [&] { return showsNow(shot("one-checked"), "Выбрано: 1"); }));
    ASSERT_TRUE(clickAtUntil(window, checkbox(*beta), [&] { return showsNow(shot("two-checked"), "Выбрано: 2"); }));
    clients = nameBox(shot("two-checked"), "Clients");
    ASSERT_TRUE(clients.has_value());
    ASSERT_TRUE(
        clickAtUntil(window, checkbox(*clients), [&] { return showsNow(shot("parent-checked"), "Выбрано: 1"); }));

    // Narrower: the cards stacked, the tree as it was: "Clients" still open, one of its two
    // folders read (OCR can misread a short name beside its icon in this layout for good:
    // "Acme" as "ъАте" where "Beta" still reads).
    runX({"xdotool", "windowsize", "--sync", window, "1100", "900"});
    awaitSettled(shot("compact"));
    bool childShown = false;
    awaitScreen(shot("compact-listed"), [&](const QImage& image) {
        if (programEnded()) return true;
        if (distinctColours(image) <= 4) return false;
        childShown = findText(shot("compact-listed"), "Acme") || findText(shot("compact-listed"), "Beta");
        return childShown;
    });
    EXPECT_TRUE(childShown);
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbRetentionTreeTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace vandrel::test
