// The source folder tree card of the sources section (VANDREL_WINDOW_LAYOUT=sections) in the
// real program on a private X server, read by OCR, signed in to a fake cloud with more than one
// page of top-level folders and a nested tree. As a person does it, at scale 1: Ctrl+3 opens
// the section, "Обновить только список папок" lists the top level again, a chevron opens a
// folder, a failed page shows its error under the row and "Повторить" reads it again, a tick
// chooses a root, a nested folder is excluded by hand and included again (each read back from
// the stored configuration), and "Показать ещё корневые папки…" reads the top level's next
// page. At scale 2 the section with an open folder is only looked at. A screenshot of every
// state in the build tree. Skipped with the reason without Xvfb, xdotool, tesseract or the
// Secret Service session.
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
        // "Архив" first, then 204 more: pages of the top level (the fake's are three long).
        server_.addFolder("/Архив");
        for (const char* path : {"/Архив/Свадьба", "/Архив/Свадьба/День", "/Архив/Концерт"}) server_.addFolder(path);
        for (int i = 1; i <= 204; ++i) server_.addFolder("/Папка " + std::to_string(1000 + i));
        storeToken();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
    }

    // The box of the folder name `text` in the tree on the display grabbed into `name` (right
    // of the sidebar).
    std::optional<QRect> wordBox(const std::string& name, const std::string& text) {
        return topmostWordBox(name, text, 240 * scale());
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
    std::string requestLog() const {
        std::string out;
        for (const auto& request : server_.requests()) out += request.route + " " + request.body + "\n";
        return out;
    }
    std::size_t listings(const std::string& route) const { return server_.requestsFor(route).size(); }
    // Ticks the checkbox at `place` until `chosen` and `excluded` are stored (a click lost to
    // a repaint is sent again 30 s later, at most four times). The catalog refresh that the
    // program starts by itself two seconds after a choice is stored fails at its first
    // listing; returns once that listing was answered.
    void tickUntilStored(QPoint place, const std::vector<std::string>& chosen, const std::vector<std::string>& excluded) {
        const std::size_t before = listings("files/list_folder");
        server_.injectFault("files/list_folder", FakeCloudServer::Fault::pathNotFound(), 1);
        EXPECT_TRUE(clickAtUntil(window_, place, [&] { return storedChoice() == std::pair(chosen, excluded); }))
            << readFile(dir_ / "program.log");
        EXPECT_TRUE(awaitTrue([&] { return listings("files/list_folder") > before; })) << requestLog();
        // The row's tooltip would stand over what is read next.
        parkPointer(window_);
    }

    std::string window_;
};

TEST_P(XvfbSourceFolderTreeTest, ListOpenFailRetryAndChoose) {
    window_ = launch(scale() == 1 ? nullptr : "2");
    const std::string& window = window_;
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(awaitTrue([&] { return listings("files/list_folder") > 0; })) << readFile(dir_ / "program.log");

    ASSERT_TRUE(pressUntilShown("ctrl+3", shot("section"), "Папки Dropbox")) << readFile(dir_ / "program.log");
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
    ASSERT_TRUE(clickAtUntil(window, chevron(*archive), [&] { return showsNow(shot("opened"), "Свадьба"); }))
        << requestLog() << readFile(dir_ / "program.log");
    EXPECT_TRUE(findText(shot("opened"), "Концерт").has_value());
    if (scale() != 1) return;  // the larger scale is looked at only

    // "Свадьба"'s page fails: its error under the row; "Повторить" reads it again.
    FakeCloudServer::Fault notFound;
    notFound.status = 409;
    notFound.errorSummary = "path/not_found/";
    server_.injectFault("files/list_folder", notFound, 1);
    std::optional<QRect> wedding = wordBox(shot("opened"), "Свадьба");
    ASSERT_TRUE(wedding.has_value());
    ASSERT_TRUE(clickAtUntil(window, chevron(*wedding), [&] { return showsNow(shot("failed"), "Повторить"); }))
        << requestLog() << readFile(dir_ / "program.log");
    server_.clearFaults();
    ASSERT_TRUE(clickUntilShown(window, "Повторить", true, shot("retry"), "День")) << requestLog();

    // A tick on "Архив" chooses it (its folders then included from it); stored. Each choice
    // starts the catalog refresh by itself; its listing fails here, so the refresh leaves the
    // catalog to be refreshed and the card saying so stands above the tree from the first
    // choice on: the tree is read again below it.
    archive = wordBox(shot("retry") + "-next", "Архив");
    ASSERT_TRUE(archive.has_value());
    tickUntilStored(checkbox(*archive), {"/Архив"}, {});
    ASSERT_TRUE(awaitText(shot("chosen"), "Включено явно").has_value());
    EXPECT_TRUE(findText(shot("chosen"), "Включено от родительской папки").has_value());
    ASSERT_TRUE(awaitText(shot("chosen-card"), "Требуется обновить каталог").has_value());

    // "Концерт" excluded by hand, then included again.
    const std::optional<QRect> concert = wordBox(shot("chosen-card"), "Концерт");
    ASSERT_TRUE(concert.has_value());
    tickUntilStored(checkbox(*concert), {"/Архив"}, {"/Архив/Концерт"});
    screenshot(shot("excluded"));
    tickUntilStored(checkbox(*concert), {"/Архив"}, {});
    screenshot(shot("included"));

    // The top level's further page, below its last folder: the next folders.
    const std::size_t moreBefore = listings("files/list_folder/continue");
    ASSERT_TRUE(clickUntil(window, "Показать ещё корневые папки", false, shot("root-more"),
                           [&] { return listings("files/list_folder/continue") > moreBefore; }))
        << requestLog();
    EXPECT_TRUE(awaitText(shot("root-more-read"), "Папка 1003").has_value()) << requestLog();
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSourceFolderTreeTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace vandrel::test
