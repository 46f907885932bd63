// The settings section's advanced diagnostics in the real program on a private X server
// (VANDREL_WINDOW_LAYOUT=sections), read by OCR, with the cloud at the fake server: a home
// seeded before the launch with the video track on a live archive disk ("Live Archive", a
// loop disk mounted where the desktop mounts removable disks), a last inventory holding a
// small photo and a small video file (both also in the fake cloud), and a second, empty test
// disk. As a person does it, at scale 1:
// - Ctrl+7, "Advanced Diagnostics", "Открыть изолированный тест Photo + Video…": the sheet
//   with the suggestion's two paths;
// - "Выбрать Photo archive…" and the live archive disk typed into the folder panel: refused
//   with the protected-volume text, nothing made there; "Вернуться к выбору";
// - both tracks on folders of the test disk (the one-volume warning), the metadata check, the
//   write confirmation, the run and its result; the report exported through the save dialog
//   and read back;
// - the sheet closed.
// In a launch of its own, the single-file test of the video file typed in, confirmed, passed,
// and its report exported and read back; in another, the program at scale factor 2, its sheet
// looked at. Screenshots of every state
// in the build tree. Skipped with the reason where XvfbCatalogProgramTest or a loop device is
// missing.
#include "XvfbCatalogProgramTest.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/LinuxVolumeInfo.h"

namespace vandrel::test {
namespace {

constexpr const char* kLiveDisk = "Live Archive";
constexpr const char* kTestDisk = "Test Disk";
constexpr const char* kPhotoPath = "/Acceptance/small.CR3";
constexpr const char* kVideoPath = "/Acceptance/clip.wav";
constexpr std::int64_t kMiB = 1'048'576;

class XvfbAcceptanceWizardTest : public XvfbCatalogProgramTest {
protected:
    // The display holds the whole window at scale factor 2 too.
    XvfbAcceptanceWizardTest() : XvfbCatalogProgramTest("2900x1900x24") {}

    void SetUp() override {
        XvfbCatalogProgramTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        liveDisk_ = desktopDisk(kLiveDisk, 96 * kMiB, reason);
        if (!liveDisk_) GTEST_SKIP() << reason;
        // Sparse: an archive-sized disk keeps a chosen folder's safety reserve.
        testDisk_ = desktopDisk(kTestDisk, 600LL * 1024 * kMiB, reason);
        if (!testDisk_) GTEST_SKIP() << reason;
        readArea_ = QRect(0, 0, 1400, 900);
        storeToken();
        seedDefaults({{"catalogGateBypassed", true}});
        seedHome();
    }

    std::vector<std::string> programCommand() const override { return namespaced(withMediaFolder({VANDREL_EXECUTABLE})); }
    std::vector<std::string> extraEnvironment() const override {
        std::vector<std::string> out = XvfbCatalogProgramTest::extraEnvironment();
        out.push_back("VANDREL_WINDOW_LAYOUT=sections");
        return out;
    }

    void seedHome() {
        SQLiteStore store(databaseFile());
        const fs::path live = liveDisk_->mountPoint() / "Видеоархив";
        fs::create_directories(live);
        platform::LinuxVolumeInfo volumes;
        DestinationIdentity identity = DestinationCoordinator(volumes).makeIdentity(live, false).identity;
        identity.safetyReserveBytes = 0;
        store.saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        RawConnection db(databaseFile());
        seedProject(db, {.id = "project:acceptance", .title = "Acceptance"});
        const struct {
            const char* id;
            const char* path;
            const char* track;
            std::int64_t size;
            std::uint64_t seed;
        } files[] = {{"file:photo", kPhotoPath, "photo", 9 * kMiB, 11}, {"file:video", kVideoPath, "video", 10 * kMiB, 12}};
        for (const auto& f : files) {
            server_.addGeneratedFile(f.path, f.size, f.seed);
            seedFile(db, {.id = f.id, .projectID = "project:acceptance", .displayPath = f.path, .size = f.size,
                          .mediaTrack = f.track});
            db.exec("UPDATE files SET dropbox_id='" + server_.fileID(f.path) + "',rev='" + server_.fileRev(f.path) +
                    "',content_hash='" + server_.fileContentHash(f.path) + "' WHERE id='" + f.id + "';");
        }
        fs::create_directories(dir_ / "exports");
        fs::create_directories(testDisk_->mountPoint() / "Acceptance Photo");
        fs::create_directories(testDisk_->mountPoint() / "Acceptance Video");
    }

    // Ctrl+7 until the section's bar stands, then the wheel over it until `phrase` shows.
    bool openSettingsAt(const std::string& window, const std::string& phrase, const std::string& shot, int scale) {
        if (!pressUntilShown("ctrl+7", shot + "-opened", "Рабочие параметры")) return false;
        scrollSection(window, scale);
        return awaitText(shot + "-scrolled", phrase).has_value();
    }
    // The wheel over the section until its end, and the display settled (a click on a view
    // still moving stops it and goes no further).
    void scrollSection(const std::string& window, int scale) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(700 * scale), std::to_string(600 * scale),
              "click", "--repeat", "25", "--delay", "30", "5"});
        parkPointer(window);
        awaitSettled("acceptance-scrolled");
    }
    // The wheel over the sheet's form (its middle) until `phrase` shows; whether it did.
    bool scrollSheetTo(const std::string& window, const std::string& phrase, const std::string& shot) {
        for (int turn = 0; turn < 6 && !programEnded(); ++turn) {
            if (showsNow(shot, phrase)) return true;
            runX({"xdotool", "mousemove", "--window", window, "700", "600", "click", "--repeat", "5", "--delay", "30",
                  "5"});
            parkPointer(window);
            awaitSettled(shot + "-settled");
        }
        return showsNow(shot, phrase);
    }
    // A mapped window other than the main one, of a dialog's size: its id, or "".
    std::string dialogWindow(const std::string& main) const {
        for (const XWindow& each : xvfb_.windows())
            if (each.id != main && each.width >= 300 && each.height >= 200 && xvfb_.isMapped(each.id)) return each.id;
        return {};
    }
    // Clicks `phrase` until the save dialog stands and saves through it into `target`; the
    // file read back as JSON once it is whole (null when it never is).
    json exportThroughSaveDialog(const std::string& window, const std::string& phrase, const fs::path& target,
                                 const std::string& shot) {
        std::string dialog;
        clickUntil(window, phrase, false, shot, [&] {
            dialog = dialogWindow(window);
            return !dialog.empty();
        });
        if (dialog.empty()) {
            ADD_FAILURE() << "no save dialog (" << shot << ")\n" << readFile(dir_ / "program.log");
            return nullptr;
        }
        json exported;
        if (!saveThroughDialog(dialog, target, shot, [&] { return !dialogWindow(window).empty(); })) return nullptr;
        awaitTrue([&] {
            try {
                exported = json::parse(readFile(target));
                return true;
            } catch (...) {
                return programEnded();
            }
        });
        awaitTrue([&] { return dialogWindow(window).empty(); });
        return exported;
    }

    std::unique_ptr<LoopVolume> liveDisk_, testDisk_;
};

// No wait for the overview to come to rest: its activity line counts the seconds since the
// last event, and a layout that brings its top into the window never rests. Each case is a
// launch of its own, so a loaded machine's time limit bounds one part of the walk.
TEST_F(XvfbAcceptanceWizardTest, TheTwoDiskTestRefusesTheLiveDiskAndPassesOnTheTestDisk) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(openSettingsAt(window, "Advanced Diagnostics", "acceptance-settings", 1))
        << readFile(dir_ / "program.log");

    // The group (the section scrolled to its new end), then the sheet with the suggestion's
    // paths and estimates.
    ASSERT_TRUE(clickUntilShown(window, "Advanced Diagnostics", false, "acceptance-group", "Открыть изолированный тест"));
    scrollSection(window, 1);
    ASSERT_TRUE(clickUntilShown(window, "Открыть изолированный тест", false, "acceptance-open", "Acceptance Photo + Video"));
    ASSERT_TRUE(awaitText("acceptance-suggested", kPhotoPath).has_value()) << readFile(dir_ / "program.log");
    EXPECT_TRUE(showsNow("acceptance-suggested", "2. Выберите два маленьких"));
    EXPECT_TRUE(showsNow("acceptance-suggested", "Оценка по последнему"));

    // The live archive disk is refused, and nothing is made on it.
    const auto liveEntries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(liveDisk_->mountPoint())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> liveBefore = liveEntries();
    ASSERT_TRUE(clickUntilShown(window, "Выбрать Photo archive", false, "acceptance-photo-live", "Выбрать эту папку"));
    answerFolderPanel(desktopDiskFolder(kLiveDisk), "acceptance-photo-live-path");
    ASSERT_TRUE(awaitText("acceptance-refused", "Проверка остановлена безопасно").has_value())
        << readFile(dir_ / "program.log");
    EXPECT_EQ(liveEntries(), liveBefore);
    ASSERT_TRUE(scrollSheetTo(window, "Вернуться к выбору", "acceptance-refused-error"));
    EXPECT_TRUE(showsNow("acceptance-refused-error", "защищён текущей"));
    ASSERT_TRUE(clickUntil(window, "Вернуться к выбору", false, "acceptance-back",
                           [&] { return !showsNow("acceptance-back-next", "защищён текущей"); }));

    // Both tracks on the test disk: the one-volume warning; the metadata check.
    runX({"xdotool", "mousemove", "--window", window, "700", "500", "click", "--repeat", "10", "--delay", "30", "4"});
    parkPointer(window);
    awaitSettled("acceptance-back-top");
    ASSERT_TRUE(clickUntilShown(window, "Выбрать Photo archive", false, "acceptance-photo", "Выбрать эту папку"));
    answerFolderPanel(desktopDiskFolder(kTestDisk) / "Acceptance Photo", "acceptance-photo-path");
    ASSERT_TRUE(awaitText("acceptance-photo-chosen", "Read-only preflight").has_value()) << readFile(dir_ / "program.log");
    ASSERT_TRUE(clickUntilShown(window, "Выбрать Video archive", false, "acceptance-video", "Выбрать эту папку"));
    answerFolderPanel(desktopDiskFolder(kTestDisk) / "Acceptance Video", "acceptance-video-path");
    ASSERT_TRUE(awaitText("acceptance-both", "2. Выберите два маленьких").has_value()) << readFile(dir_ / "program.log");
    EXPECT_TRUE(scrollSheetTo(window, "physical volume", "acceptance-same-volume"));
    ASSERT_TRUE(scrollSheetTo(window, "Проверить два файла", "acceptance-check"));
    // Read: the confirmation section below the metadata rows.
    ASSERT_TRUE(clickUntil(window, "Проверить два файла", false, "acceptance-check",
                           [&] { return scrollSheetTo(window, "Подтвердить запись двух", "acceptance-confirm"); }))
        << readFile(dir_ / "program.log");

    // The write confirmation, the run and its result.
    // The dialog dims the sheet behind it (the display changes); a destructive confirmation
    // takes no bare Return: Tab to «Отмена», Tab to the confirmation, Return.
    ASSERT_TRUE(clickText(window, "Подтвердить запись двух", "acceptance-confirm"));
    awaitSettled("acceptance-dialog");
    key("Tab");
    key("Tab");
    key("Return");
    ASSERT_TRUE(awaitText("acceptance-result", "Оба fixtures загружены и проверены").has_value())
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(fs::exists(testDisk_->mountPoint() / "Acceptance Photo")) << "the test folders stay";

    // The report, through the save dialog, read back.
    ASSERT_TRUE(scrollSheetTo(window, "dual-volume report", "acceptance-export"));
    const json dual = exportThroughSaveDialog(window, "dual-volume report", dir_ / "exports" / "dual.json",
                                              "acceptance-export");
    ASSERT_TRUE(dual.is_object()) << readFile(dir_ / "program.log");
    EXPECT_EQ(dual.at("result"), "passed");
    EXPECT_EQ(dual.at("photo").at("fixtureBytes"), 9 * kMiB);
    EXPECT_EQ(dual.at("video").at("fixtureBytes"), 10 * kMiB);
    EXPECT_EQ(dual.at("oauthTokensIncluded"), false);

    // The sheet closed: the section again.
    ASSERT_TRUE(clickUntil(window, "Закрыть", false, "acceptance-close",
                           [&] { return !showsNow("acceptance-close-next", "Acceptance Photo + Video"); }));
    EXPECT_TRUE(awaitText("acceptance-closed", "Проверка одного Video fixture").has_value());
}

// The single-file test of the video file, confirmed, passed, exported.
TEST_F(XvfbAcceptanceWizardTest, TheSingleFileTestPassesAndItsReportIsExported) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(openSettingsAt(window, "Advanced Diagnostics", "acceptance-single-settings", 1))
        << readFile(dir_ / "program.log");
    ASSERT_TRUE(clickUntilShown(window, "Advanced Diagnostics", false, "acceptance-single-group",
                                "Открыть изолированный тест"));
    scrollSection(window, 1);
    // The path field stands below the test's heading (it may hold a path already).
    const std::optional<QPoint> heading = awaitText("acceptance-single", "Проверка одного Video fixture");
    ASSERT_TRUE(heading.has_value());
    ASSERT_TRUE(typeInto(window, *heading + QPoint(0, 34), kVideoPath, "acceptance-single-path"));
    // The confirmation (not destructive): a bare Return confirms it.
    ASSERT_TRUE(clickText(window, "Запустить bounded", "acceptance-single-run"));
    awaitSettled("acceptance-single-dialog");
    key("Return");
    ASSERT_TRUE(awaitText("acceptance-single-passed", "Range/resume/size/content_hash: пройдено").has_value())
        << readFile(dir_ / "program.log");
    const json single = exportThroughSaveDialog(window, "Экспорт обезличенного отчёта", dir_ / "exports" / "single.json",
                                                "acceptance-single-export");
    ASSERT_TRUE(single.is_object()) << readFile(dir_ / "program.log");
    EXPECT_EQ(single.at("report").at("result"), "passed");
    // Once passed, the disk check can be prepared: its button stands at the section's end.
    scrollSection(window, 1);
    EXPECT_TRUE(showsNow("acceptance-single-passed-end", "Подготовить безопасную проверку диска"));
}

// The program at scale factor 2: the sheet.
TEST_F(XvfbAcceptanceWizardTest, TheSheetAtScaleTwo) {
    readArea_ = QRect(0, 0, 2800, 1800);
    const std::string window = launch("2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(openSettingsAt(window, "Advanced Diagnostics", "acceptance-scale2-settings", 2));
    ASSERT_TRUE(clickUntilShown(window, "Advanced Diagnostics", false, "acceptance-scale2-group", "Открыть изолированный тест"));
    scrollSection(window, 2);
    ASSERT_TRUE(clickUntilShown(window, "Открыть изолированный тест", false, "acceptance-scale2-open",
                                "Acceptance Photo + Video"));
    EXPECT_TRUE(awaitText("acceptance-scale2-sheet", kPhotoPath).has_value());
}

}  // namespace
}  // namespace vandrel::test
