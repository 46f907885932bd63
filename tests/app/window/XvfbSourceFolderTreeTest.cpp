// The source folder tree card of the sources section (VANDREL_WINDOW_LAYOUT=sections) in the
// real program on a private X server, read by OCR, signed in to a fake cloud with more than one
// page of top-level folders and a nested tree. As a person does it, at scale 1: Ctrl+3 opens
// the section, "Обновить только список папок" lists the top level again, a chevron opens a
// folder, a failed page shows its error under the row and "Повторить" reads it again, and a
// tick chooses a root, read back from the stored configuration. At scale 2 the section with
// an open folder is only looked at. A screenshot of
// every state in the build tree. Skipped with the reason without Xvfb, xdotool, tesseract or
// the Secret Service session.
#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

class XvfbSourceFolderTreeTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    XvfbSourceFolderTreeTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "source-tree-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override { return {"VANDREL_WINDOW_LAYOUT=sections"}; }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        readArea_ = QRect(0, 0, 1600 * scale(), 1000 * scale());
        // "Архив" first, then 204 more: two pages of the top level.
        server_.addFolder("/Архив");
        for (const char* path : {"/Архив/Свадьба", "/Архив/Свадьба/День", "/Архив/Концерт"}) server_.addFolder(path);
        for (int i = 1; i <= 204; ++i) server_.addFolder("/Папка " + std::to_string(1000 + i));
        storeToken();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
    }

    // The box of the folder name `text` in the tree on the display grabbed into `name`: the
    // topmost word right of the sidebar that reads it (letter case and Cyrillic letters read
    // as their Latin look-alikes aside; the path below the name may read the same).
    std::optional<QRect> wordBox(const std::string& name, const std::string& text) {
        const auto bare = [](QString word) {
            while (!word.isEmpty() && !word.front().isLetterOrNumber()) word.remove(0, 1);
            while (!word.isEmpty() && !word.back().isLetterOrNumber()) word.chop(1);
            word = word.toLower();
            static const QString cyrillic = QString::fromUtf8("аеорсух");
            static const QString latin = QStringLiteral("aeopcyx");
            for (QChar& c : word)
                if (const qsizetype at = cyrillic.indexOf(c); at >= 0) c = latin[at];
            return word;
        };
        const QString wanted = bare(QString::fromStdString(text));
        std::optional<QRect> found;
        for (const ScreenWord& word : readWords(name)) {
            if (word.box.left() < 240 * scale() || bare(word.text) != wanted) continue;
            if (!found || word.box.top() < found->top()) found = word.box;
        }
        return found;
    }
    // The row's chevron and checkbox, from its name's box: the name stands 61 px (chevron)
    // and 38 px (checkbox) right of their centres, its line 7 px above the row's middle.
    QPoint chevron(const QRect& name) const { return {name.left() - 61 * scale(), name.center().y() + 7 * scale()}; }
    QPoint checkbox(const QRect& name) const { return {name.left() - 38 * scale(), name.center().y() + 7 * scale()}; }

    // The stored configuration: the chosen folders' and the exclusions' display paths.
    std::pair<std::vector<std::string>, std::vector<std::string>> storedChoice() {
        const fs::path file = dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
        RawConnection db(file);
        const auto rows = db.rows("SELECT value_json FROM app_settings WHERE key='source_configuration'");
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        if (rows.empty()) return out;
        const json stored = json::parse(rows[0][0].value_or("{}"));
        for (const auto& folder : stored.value("selectedFolders", json::array()))
            out.first.push_back(folder.value("pathDisplay", ""));
        for (const auto& folder : stored.value("excludedFolders", json::array()))
            out.second.push_back(folder.value("pathDisplay", ""));
        return out;
    }
    bool awaitStored(const std::vector<std::string>& chosen, const std::vector<std::string>& excluded) {
        return awaitTrue([&] { return storedChoice() == std::pair(chosen, excluded); });
    }
    std::string requestLog() const {
        std::string out;
        for (const auto& request : server_.requests()) out += request.route + " " + request.body + "\n";
        return out;
    }
    std::size_t listings(const std::string& route) const { return server_.requestsFor(route).size(); }
};

TEST_P(XvfbSourceFolderTreeTest, ListOpenFailRetryAndChoose) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(awaitTrue([&] { return listings("files/list_folder") > 0; })) << readFile(dir_ / "program.log");

    key("ctrl+3");
    ASSERT_TRUE(awaitText(shot("section"), "Папки Dropbox").has_value()) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText(shot("listed"), "Папка 1001").has_value()) << readFile(dir_ / "program.log");

    // The list read again on request.
    const std::size_t topBefore = listings("files/list_folder");
    ASSERT_TRUE(clickUntil(window, "Обновить только список папок", false, shot("refresh"),
                           [&] { return listings("files/list_folder") > topBefore; }))
        << requestLog();
    ASSERT_TRUE(awaitText(shot("refreshed"), "Папка 1001").has_value());

    // "Архив" opened: its first page, then its two folders.
    std::optional<QRect> archive = wordBox(shot("refreshed"), "Архив");
    ASSERT_TRUE(archive.has_value());
    click(window, chevron(*archive).x(), chevron(*archive).y());
    ASSERT_TRUE(awaitText(shot("opened"), "Свадьба").has_value()) << requestLog() << readFile(dir_ / "program.log");
    EXPECT_TRUE(findText(shot("opened"), "Концерт").has_value());
    if (scale() != 1) return;  // the larger scale is looked at only

    // "Свадьба"'s page fails: its error under the row; "Повторить" reads it again.
    FakeCloudServer::Fault notFound;
    notFound.status = 409;
    notFound.errorSummary = "path/not_found/";
    server_.injectFault("files/list_folder", notFound, 1);
    std::optional<QRect> wedding = wordBox(shot("opened"), "Свадьба");
    ASSERT_TRUE(wedding.has_value());
    click(window, chevron(*wedding).x(), chevron(*wedding).y());
    ASSERT_TRUE(awaitText(shot("failed"), "Повторить").has_value()) << requestLog() << readFile(dir_ / "program.log");
    server_.clearFaults();
    ASSERT_TRUE(clickUntilShown(window, "Повторить", true, shot("retry"), "День")) << requestLog();

    // A tick on "Архив" chooses it (its folders then included from it); stored.
    archive = wordBox(shot("retry-next"), "Архив");
    ASSERT_TRUE(archive.has_value());
    click(window, checkbox(*archive).x(), checkbox(*archive).y());
    ASSERT_TRUE(awaitText(shot("chosen"), "Включено явно").has_value());
    EXPECT_TRUE(findText(shot("chosen"), "Включено от родительской папки").has_value());
    EXPECT_TRUE(awaitStored({"/Архив"}, {})) << readFile(dir_ / "program.log");
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSourceFolderTreeTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace vandrel::test
