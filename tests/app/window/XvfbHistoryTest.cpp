// The history section of the layout by sections (VANDREL_WINDOW_LAYOUT=sections) in the real
// program on a private X server, read by OCR, at scale 1 and 2, over a home whose journal was
// written before the launch: a verified file, a retry with its reason, a "download_failed"
// without one and a reason with markup (below the program's own start, which it journals). As a person does it: the sidebar's "История и журналы"
// shows the journal the program reads from its database; a search narrows it, "Только ошибки"
// keeps the rows needing attention, "Технические данные" opens a row's identifiers and Escape
// closes them; "Экспорт диагностики…" opens the save dialog, whose file name typed in and
// Return write the export there, and the dialog opened again and cancelled writes nothing. A
// screenshot of every state in the build tree. Skipped with the reason without Xvfb, xdotool,
// tesseract or the Secret Service session.
#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "store/SQLiteStore.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

class XvfbHistoryTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbHistoryTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "history-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override { return {"VANDREL_WINDOW_LAYOUT=sections"}; }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        // The whole display: the save dialog stands over the window.
        readArea_ = QRect(0, 0, 1600 * scale(), 1000 * scale());
        const fs::path file = dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
        fs::create_directories(file.parent_path());
        SQLiteStore(file).migrate();
        RawConnection db(file);
        db.exec("INSERT INTO job_history(job_id,file_id,event,timestamp,bytes,retries,reason) VALUES "
                "('job:wedding','file:a001','verified','2026-12-15 09:00:00',4096,NULL,NULL),"
                "('job:wedding','file:a002','retry_backoff','2026-12-15 09:05:00',NULL,1,"
                "'Сеть недоступна, повтор через 30 с'),"
                "('job:wedding','file:a003','download_failed','2026-12-15 09:10:00',NULL,NULL,NULL),"
                "('job:wedding','file:a004','chunk_completed','2026-12-15 09:15:00',0,NULL,"
                "'<b>Диск</b> отключён');");
    }

    // A mapped window other than the main one, of a dialog's size: its id, or "".
    std::string dialogWindow(const std::string& main) const {
        for (const XWindow& each : xvfb_.windows())
            if (each.id != main && each.width >= 300 * scale() && each.height >= 200 * scale() && xvfb_.isMapped(each.id))
                return each.id;
        return {};
    }
    // Clicks `phrase` until the save dialog stands; its id, or "".
    std::string openSaveDialog(const std::string& window, const std::string& state) {
        std::string dialog;
        clickUntil(window, "Экспорт диагностики", false, shot(state), [&] {
            dialog = dialogWindow(window);
            return !dialog.empty();
        });
        if (dialog.empty()) ADD_FAILURE() << "no save dialog (" << shot(state) << ")\n" << readFile(dir_ / "program.log");
        return dialog;
    }
    // Every file named `name` below the test's folder.
    std::vector<fs::path> filesNamed(const std::string& name) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (entry.path().filename() == name) found.push_back(entry.path());
        return found;
    }
};

TEST_P(XvfbHistoryTest, JournalSearchAttentionDetailsAndExport) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    // The section's journal, read from the database when it shows (newest first).
    ASSERT_TRUE(clickUntilShown(window, "История и журналы", false, shot("sidebar"), "Download Failed"));
    ASSERT_TRUE(awaitText(shot("journal"), "Файл загружен и проверен").has_value());
    {
        const auto words = readWords(shot("journal"));
        for (const char* title : {"Получена и сохранена часть файла", "Повторная попытка после ошибки сети",
                                  "Файл загружен и проверен", "Сеть недоступна"})
            EXPECT_TRUE(findIn(words, title).has_value()) << title;
    }

    // A search for the stored event name: the retry alone. The field's faint placeholder does
    // not read well; the field stands left of "Только ошибки" on its line.
    const std::optional<QPoint> box = awaitText(shot("search-field"), "Только ошибки");
    ASSERT_TRUE(box.has_value());
    const QImage unfocused(QString::fromStdString(screenshotPath(shot("search-field")).string()));
    ASSERT_TRUE(actUntilChanged([&] { click(window, box->x() - 400 * scale(), box->y()); }, shot("search-focused"),
                                unfocused));
    type("retry");
    // The journal follows each typed letter: "r" alone keeps the verified file (its event
    // name has one) while the failure goes, so the wait is for the whole word's journal.
    ASSERT_TRUE(awaitScreen(shot("search"), [&](const QImage& image) {
        if (programEnded() || distinctColours(image) <= 4) return programEnded();
        const auto words = readWords(shot("search"));
        return !findIn(words, "Download Failed") && !findIn(words, "Файл загружен и проверен");
    }) && !programEnded()) << readFile(dir_ / "program.log");
    EXPECT_TRUE(findText(shot("search"), "Повторная попытка после ошибки сети").has_value());
    key("ctrl+a");
    key("BackSpace");
    ASSERT_TRUE(awaitText(shot("search-cleared"), "Download Failed").has_value());

    // "Только ошибки": the verified file goes, the failure without a reason stays.
    ASSERT_TRUE(clickUntil(window, "Только ошибки", false, shot("attention-box"), [&] {
        return !showsNow(shot("attention"), "Файл загружен и проверен") && showsNow(shot("attention"), "Download Failed");
    }));
    {
        const auto words = readWords(shot("attention"));
        EXPECT_TRUE(findIn(words, "Download Failed").has_value());
        EXPECT_TRUE(findIn(words, "Повторная попытка после ошибки сети").has_value());
        EXPECT_TRUE(findIn(words, "Получена и сохранена часть файла").has_value());
    }

    // The top row's identifiers (the reason with markup, shown as typed) in their popover.
    ASSERT_TRUE(clickUntilShown(window, "Технические данные", false, shot("details"), "Событие журнала"));
    {
        // The top row is the program's own start, which it journals with its version as the reason.
        const auto words = readWords(shot("details") + "-next");
        EXPECT_TRUE(findIn(words, "event").has_value());
        EXPECT_TRUE(findIn(words, "job").has_value());
    }
    key("Escape");
    EXPECT_TRUE(awaitTextGone(shot("details-closed"), "Событие журнала"));

    // The export through the save dialog: the typed file name and Return write it.
    const fs::path target = dir_ / "exports" / "history-diagnostics.json";
    fs::create_directories(target.parent_path());
    std::string dialog = openSaveDialog(window, "export");
    ASSERT_FALSE(dialog.empty());
    screenshot(shot("export-dialog"));
    ASSERT_TRUE(saveThroughDialog(dialog, target, shot("export"), [&] { return !dialogWindow(window).empty(); }))
        << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitTrue([&] { return dialogWindow(window).empty(); }));
    json exported;
    ASSERT_TRUE(awaitTrue([&] {
        try {
            exported = json::parse(readFile(target));
            return true;
        } catch (...) {
            return false;
        }
    }));
    EXPECT_EQ(exported.at("oauthTokensIncluded"), false);
    // The seeded journal below the program's own start.
    std::vector<std::string> events;
    for (const json& row : exported.at("history")) events.push_back(row.at("event"));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"chunk_completed", "download_failed", "retry_backoff", "verified"}));
    EXPECT_EQ(exported.at("history").at(events.size() - 4).at("reason"), "<b>Диск</b> отключён");
    screenshot(shot("exported"));

    // Opened again and cancelled: nothing written, the export as it was.
    const std::string before = readFile(target);
    dialog = openSaveDialog(window, "export-again");
    ASSERT_FALSE(dialog.empty());
    runX({"xdotool", "windowfocus", "--sync", dialog});
    screenshot(shot("export-again-dialog"));
    key("Escape");
    ASSERT_TRUE(awaitTrue([&] { return dialogWindow(window).empty(); }));
    screenshot(shot("export-cancelled"));
    // The dialog opens in the program's working folder (the test's) with the proposed name.
    EXPECT_TRUE(filesNamed("Vandrel-diagnostics.json").empty());
    EXPECT_FALSE(fs::exists(fs::current_path() / "Vandrel-diagnostics.json"));
    EXPECT_EQ(readFile(target), before);
    EXPECT_FALSE(programEnded()) << readFile(dir_ / "program.log");
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbHistoryTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
