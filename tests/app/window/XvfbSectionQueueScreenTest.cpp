// The queue section's screen in the real program (VANDREL_WINDOW_LAYOUT=sections) on a private
// X server, read by OCR and driven with xdotool as a person would. At scale 1 over a database
// holding a stored queue preview (two video projects of three files, one file left out as a
// service file): the preview with its reasons unfolded, the confirmation dialog, the save
// confirmed (the two projects listed, their jobs queued in the database and nothing started),
// the photo filter emptying the list and the overview bringing it back, and the tools panel
// opened and closed with Escape. At scale 2 a fresh home: the empty state with its advice and
// the tools panel. A screenshot of every state in the build tree. Skipped with the reason
// without Xvfb, xdotool, tesseract or the Secret Service session.
#include "StoreTestSupport.h"
#include "XvfbScreenTextTest.h"
#include "model/AcceptanceRecords.h"
#include "store/SQLiteStore.h"

namespace vandrel::test {
namespace {

// The stored preview: a passed download acceptance, the video disk's profile, a finished
// inventory of "Свадьба Ивановых" (two clips) and "Портрет Петровых" (one clip and a service
// file left out), planned and stored, not confirmed.
void seedStoredPreview(const std::filesystem::path& database) {
    std::filesystem::create_directories(database.parent_path());
    SQLiteStore store(database);
    store.migrate();
    AcceptanceReport report;
    report.generatedAt = "2026-05-01T10:00:00Z";
    report.appVersion = "1.0";
    report.result = AcceptanceReport::kPassed;
    store.saveAcceptanceReport(report);
    store.saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
    RawConnection db(database);
    db.exec("BEGIN;");
    seedProject(db, {.id = "project:wedding", .title = "Свадьба Ивановых", .eventDate = "2024-05-17"});
    seedProject(db, {.id = "project:portrait", .title = "Портрет Петровых", .eventDate = "2024-05-18"});
    seedFile(db, {.id = "f1", .projectID = "project:wedding", .displayPath = "/Shoots/Свадьба/A001.MOV", .size = 4000});
    seedFile(db, {.id = "f2", .projectID = "project:wedding", .displayPath = "/Shoots/Свадьба/A002.MOV", .size = 6000});
    seedFile(db, {.id = "f3", .projectID = "project:portrait", .displayPath = "/Shoots/Портрет/B001.MOV", .size = 5000});
    seedFile(db, {.id = "f4",
                  .projectID = "project:portrait",
                  .displayPath = "/Shoots/Портрет/.DS_Store",
                  .size = 10,
                  .included = 0,
                  .exclusionReason = "Служебный файл"});
    db.exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started',"
            "datetime('now')),('application','inventory_completed',datetime('now'));");
    db.exec("COMMIT;");
    (void)store.prepareQueuePreview(/*store=*/true);
}

class XvfbSectionQueueScreenTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbSectionQueueScreenTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shotName(const std::string& state) const {
        return "section-queue-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        readArea_ = QRect(0, 0, 1400 * scale(), 900 * scale());
        readEnlarged_ = scale() == 1;
        if (scale() == 1) seedStoredPreview(databaseFile());
    }

    std::filesystem::path databaseFile() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }
    std::string stored(const std::string& sql) const { return queryValue(databaseFile(), sql).value_or(""); }

    // The queue section chosen in the sidebar until `next` shows.
    bool openQueue(const std::string& state, const std::string& next) {
        return clickUntilShown(window_, "Очередь", true, shotName(state), next);
    }
    // Whether the display, grabbed once into `name`, is drawn without `phrase`.
    bool goneNow(const std::string& name, const std::string& phrase) {
        bool gone = false;
        awaitScreen(name, [&](const QImage& image) {
            gone = distinctColours(image) > 4 && !findText(name, phrase).has_value();
            return true;
        });
        return gone;
    }
    // The tools panel opened by its button, then closed by Escape.
    void toolsPanel(const std::string& state) {
        ASSERT_TRUE(clickUntilShown(window_, "Фильтры и пояснения", false, shotName(state), "Изменить в Настройках"));
        EXPECT_TRUE(awaitText(shotName(state + "-open"), "Лимит скорости"));
        EXPECT_TRUE(awaitText(shotName(state + "-open"), "Внутренние Dropbox ID не показываются"));
        key("Escape");
        EXPECT_TRUE(awaitTextGone(shotName(state + "-closed"), "Изменить в Настройках"))
            << readFile(dir_ / "program.log");
    }

    std::string window_;
};

TEST_P(XvfbSectionQueueScreenTest, PreviewConfirmedOrEmptyState) {
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    window_ = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window_.empty());
    parkPointer(window_);

    if (scale() == 2) {
        // A fresh home: nothing prepared yet.
        ASSERT_TRUE(openQueue("fresh", "Queue preview"));
        EXPECT_TRUE(awaitText(shotName("fresh-empty"), "Откройте Overview и нажмите"));
        EXPECT_TRUE(awaitText(shotName("fresh-empty"), "Видео (0)"));
        toolsPanel("fresh-tools");
        return;
    }

    // The stored preview waits for its confirmation; the reasons unfold.
    ASSERT_TRUE(openQueue("preview", "Войдут в очередь"));
    EXPECT_TRUE(awaitText(shotName("preview-shown"), "Исключено"));
    EXPECT_FALSE(findText(shotName("preview-shown"), "Служебный файл")) << "the reasons start folded";
    ASSERT_TRUE(clickUntilShown(window_, "Причины исключения", false, shotName("reasons"), "Служебный файл"));

    // The save asks first; only the dialog's button saves.
    ASSERT_TRUE(clickUntilShown(window_, "Подтвердить и сохранить очередь", false, shotName("save"),
                                "Подтверждаю очередь"));
    EXPECT_TRUE(awaitText(shotName("dialog"), "Загрузка не начнётся автоматически"));
    EXPECT_EQ(stored("SELECT count(*) FROM jobs;"), "0");
    ASSERT_TRUE(clickUntil(window_, "Подтверждаю очередь", false, shotName("confirm"),
                           [&] { return stored("SELECT count(*) FROM jobs;") == "2"; }))
        << readFile(dir_ / "program.log");

    // The projects listed in the queue section; their jobs queued, nothing started.
    EXPECT_TRUE(awaitText(shotName("saved"), "Портрет Петровых")) << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shotName("saved"), "Видео (2)"));
    EXPECT_FALSE(findText(shotName("saved"), "Войдут в очередь"));
    EXPECT_EQ(stored("SELECT count(*) FROM jobs WHERE state<>'queued';"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM job_history WHERE event='started';"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM files WHERE verification_state<>'discovered';"), "0");

    // The photo filter has no rows; the overview has both again. Read right of the sidebar,
    // whose first section is "Обзор" too.
    ASSERT_TRUE(clickUntil(window_, "Фото (0)", false, shotName("photo"),
                           [&] { return goneNow(shotName("photo-list"), "Портрет Петровых"); }));
    readArea_ = QRect(200, 0, 1200, 900);
    ASSERT_TRUE(clickUntilShown(window_, "Обзор", true, shotName("overview"), "Портрет Петровых"));
    readArea_ = QRect(0, 0, 1400, 900);

    toolsPanel("tools");
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSectionQueueScreenTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
