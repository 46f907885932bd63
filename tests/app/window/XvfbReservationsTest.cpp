// The client reservations card and the reservation editor (VANDREL_WINDOW_LAYOUT=sections) in
// the real program on a private X server, read by OCR, signed in to a fake cloud. Two
// reservations are in the database before the launch; on the fake one protected folder has
// since moved and another is gone. As a person does it, at scale 1: Ctrl+5 opens the section;
// "Проверить пути" finds the moved and the missing folder; the row menu extends one
// reservation by 30 days and holds it, and deletes the other after its confirmation; two
// checked folders of the tree become a new reservation with "Своя дата" picked a day later
// in the calendar. The database is read after each step. At scale 2 the card, the menu, the
// editor and its calendar are only looked at. A screenshot of every state in the build tree.
// Skipped with the reason without Xvfb, xdotool, tesseract or the Secret Service session.
#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"

#include <map>

namespace vandrel::test {
namespace {

class XvfbReservationsTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    XvfbReservationsTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "reservations-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override { return {"VANDREL_WINDOW_LAYOUT=sections"}; }
    fs::path databaseFile() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        readArea_ = QRect(0, 0, 1600 * scale(), 1000 * scale());
        for (const char* path : {"/Archive", "/Clients", "/Clients/Acme", "/Weddings", "/Weddings/Anna", "/Weddings/Old"})
            ids_[path] = server_.addFolder(path);
        storeToken();
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        seedReservations();
        // Since then: one protected folder moved, another removed.
        server_.movePath("/Weddings/Anna", "/Archive/Anna");
        server_.removePath("/Weddings/Old");
    }

    DropboxSourceFolder folder(const std::string& path) const {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::string lower = path;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return {ids_.at(path), name, path, lower};
    }
    void seedReservations() {
        fs::create_directories(databaseFile().parent_path());
        SQLiteStore store(databaseFile());
        store.migrate();
        const SystemTime now = Clock::system()->now();
        const auto days = [&](int n) { return now + std::chrono::hours(24 * n); };
        store.createReservation({"Анна", "Свадьба Анны", "Обещали хранить до осени", days(-3),
                                 ClientReservationDurationPreset::custom, days(20),
                                 {folder("/Weddings/Anna"), folder("/Weddings/Old")}});
        store.createReservation({"Acme Corp", "Acme промо", "", days(-1), ClientReservationDurationPreset::oneMonth,
                                 days(40), {folder("/Clients/Acme")}});
    }
    std::string queryOne(const std::string& sql) const {
        for (const Row& row : RawConnection(databaseFile()).rows(sql)) return row.at(0).value_or("NULL");
        return {};
    }
    bool awaitQuery(const std::string& sql, const std::string& value) const {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (queryOne(sql) == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    // The box of the topmost word right of the sidebar that reads `text` (case and the
    // punctuation OCR puts around it aside).
    std::optional<QRect> wordBox(const std::string& name, const std::string& text) {
        return topmostWordBox(name, text, 240 * scale());
    }
    // Opens the menu of the row whose project begins with `projectWord`: its button stands
    // at the top right of the row, 22 px left of the card's content edge (the right edge of
    // "Проверить пути"), level with the project line.
    bool openRowMenu(const std::string& window, const std::string& projectWord, const std::string& name) {
        if (!awaitText(name, projectWord)) return false;
        const auto paths = wordBox(name, "пути");
        const auto project = wordBox(name, projectWord);
        if (!paths || !project) {
            ADD_FAILURE() << "no row or button on " << name;
            return false;
        }
        const QPoint at(paths->right() - 10 * scale(), project->center().y() + 3 * scale());
        const QImage before(QString::fromStdString(screenshotPath(name).string()));
        return actUntilChanged([&] { click(window, at.x(), at.y()); }, name + "-menu", before) &&
               awaitText(name + "-open", "Редактировать бронь").has_value();
    }

    std::map<std::string, std::string> ids_;
};

TEST_P(XvfbReservationsTest, CheckExtendHoldDeleteAndCreate) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    ASSERT_TRUE(pressUntilShown("ctrl+5", shot("section"), "Клиентские брони")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText(shot("rows"), "Свадьба Анны").has_value()) << readFile(dir_ / "program.log");
    if (scale() == 1) {
        EXPECT_TRUE(findText(shot("rows"), "Acme промо").has_value());  // read at scale 1
    }

    if (scale() != 1) {
        // Looked at only: the menu and the editor.
        ASSERT_TRUE(openRowMenu(window, "Свадьба", shot("menu")));
        ASSERT_TRUE(clickText(window, "Редактировать бронь", shot("menu-open")));
        ASSERT_TRUE(awaitText(shot("editor"), "Срок доступа").has_value());
        awaitSettled(shot("editor-settled"));
        // The own end date's calendar: its button stands right under the period's box ("Своя
        // дата"), a row of the form (36 px) lower.
        const auto own = wordBox(shot("editor-settled"), "Своя");
        ASSERT_TRUE(own.has_value());
        const QImage beforeCalendar(QString::fromStdString(screenshotPath(shot("editor-settled")).string()));
        ASSERT_TRUE(actUntilChanged([&] { click(window, own->left() + 10 * scale(), own->center().y() + 36 * scale()); },
                                    shot("calendar-open"), beforeCalendar));
        awaitSettled(shot("calendar"));
        return;
    }

    // The path check: the moved folder and the missing one.
    ASSERT_TRUE(clickUntil(window, "Проверить пути", true, shot("check"), [&] {
        return queryOne("SELECT count(*) FROM reservation_folders WHERE state!='active';") == "2";
    })) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText(shot("checked"), "Перемещено").has_value());
    EXPECT_EQ(queryOne("SELECT saved_path_display FROM reservation_folders WHERE state='missing';"), "/Weddings/Old");
    EXPECT_EQ(queryOne("SELECT observed_path_display FROM reservation_folders WHERE state='moved';"), "/Archive/Anna");

    // Extend by 30 days, then hold: the database changes.
    const std::string annaEnd =
        queryOne("SELECT retain_until FROM reservations WHERE client_name='Анна';");
    ASSERT_TRUE(openRowMenu(window, "Свадьба", shot("menu")));
    ASSERT_TRUE(clickText(window, "Продлить 30 дней", shot("menu-open")));
    ASSERT_TRUE(awaitQuery("SELECT retain_until!='" + annaEnd + "' FROM reservations WHERE client_name='Анна';", "1"));
    EXPECT_EQ(queryOne("SELECT manual_status FROM reservations WHERE client_name='Анна';"), "client_requested_extension");
    ASSERT_TRUE(awaitText(shot("extended"), "Осталось 50 дней").has_value());
    ASSERT_TRUE(openRowMenu(window, "Свадьба", shot("menu-hold")));
    ASSERT_TRUE(clickText(window, "Оставить пока", shot("menu-hold-open")));
    ASSERT_TRUE(awaitQuery("SELECT kept_for_now FROM reservations WHERE client_name='Анна';", "1"));

    // Delete the other after its confirmation.
    ASSERT_TRUE(openRowMenu(window, "Acme", shot("menu-delete")));
    ASSERT_TRUE(clickText(window, "Удалить только локальную бронь", shot("menu-delete-open")));
    ASSERT_TRUE(awaitText(shot("confirm"), "Удалить локальную бронь").has_value());
    EXPECT_EQ(queryOne("SELECT count(*) FROM reservations;"), "2");
    // The destructive accept by the keyboard: Tab to «Отмена», Tab to it, Return.
    key("Tab");
    key("Tab");
    awaitSettled(shot("confirm-focused"));
    key("Return");
    ASSERT_TRUE(awaitQuery("SELECT count(*) FROM reservations;", "1"));
    ASSERT_TRUE(awaitTextGone(shot("deleted"), "Acme промо"));

    // A new reservation of two checked top-level folders, kept to its own date.
    ASSERT_TRUE(awaitText(shot("tree"), "Weddings").has_value());
    int checked = 0;
    for (const char* name : {"Archive", "Clients"}) {
        const auto box = wordBox(shot("tree"), name);
        ASSERT_TRUE(box.has_value()) << name;
        const std::string count = "Выбрано: " + std::to_string(++checked);
        ASSERT_TRUE(clickAtUntil(window, QPoint(box->left() - 36, box->center().y() + 7),
                                 [&] { return showsNow(shot(checked == 1 ? "one-checked" : "two-checked"), count); }))
            << name;
    }
    // The reservation button (white on the accent, which OCR does not read) stands under the
    // summary, whose room is kept for its longest form, level with "Выбрано": the first
    // accent-blue pixel below that word.
    const auto chosen = wordBox(shot("two-checked"), "Выбрано");
    ASSERT_TRUE(chosen.has_value());
    const QImage beforeDraft(QString::fromStdString(screenshotPath(shot("two-checked")).string()));
    const int buttonX = chosen->left() + 60;
    int buttonY = -1;
    for (int y = chosen->bottom() + 1; y < beforeDraft.height() && buttonY < 0; ++y) {
        const QColor pixel = beforeDraft.pixelColor(buttonX, y);
        if (pixel.blue() > 200 && pixel.red() < 60 && pixel.green() > 90 && pixel.green() < 170) buttonY = y + 12;
    }
    ASSERT_GE(buttonY, 0) << "no reservation button under the summary";
    ASSERT_TRUE(actUntilChanged([&] { click(window, buttonX, buttonY); }, shot("draft"), beforeDraft));
    ASSERT_TRUE(awaitText(shot("draft-open"), "Новая клиентская бронь").has_value());
    awaitSettled(shot("editor"));
    EXPECT_TRUE(findText(shot("editor"), "Защищаемые папки").has_value());
    // The client field stands under the heading "Клиент и проект", right of its label.
    const auto heading = wordBox(shot("editor"), "Клиент");
    ASSERT_TRUE(heading.has_value());
    click(window, heading->left() + 200 * scale(), heading->center().y() + 32 * scale());
    type("Boris");
    ASSERT_TRUE(clickText(window, "2 месяца", shot("period")));
    ASSERT_TRUE(clickText(window, "Своя дата", shot("period-open")));
    ASSERT_TRUE(awaitText(shot("own-date"), "Хранить до").has_value());
    key("Tab");
    key("space");
    awaitSettled(shot("calendar"));
    key("Right");
    key("Return");
    awaitSettled(shot("own-date-picked"));
    // "Сохранить бронь" (white on the accent, which OCR does not read) stands at the sheet's
    // bottom right, 560 px high here: from the title's first word.
    const auto title = wordBox(shot("own-date-picked"), "Новая");
    ASSERT_TRUE(title.has_value());
    click(window, title->left() + 537, title->center().y() + 500);
    ASSERT_TRUE(awaitQuery("SELECT count(*) FROM reservations;", "2")) << readFile(dir_ / "program.log");
    EXPECT_EQ(queryOne("SELECT count(*) FROM reservation_folders f JOIN reservations r ON r.id=f.reservation_id "
                       "WHERE r.client_name='Boris';"),
              "2");
    EXPECT_EQ(queryOne("SELECT duration_preset FROM reservations WHERE client_name='Boris';"), "custom");
    ASSERT_TRUE(awaitTextGone(shot("saved"), "Защищаемые папки"));
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbReservationsTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace vandrel::test
