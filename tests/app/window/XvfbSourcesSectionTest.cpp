// The sources section of the layout by sections (VANDREL_WINDOW_LAYOUT=sections) in the real
// program on a private X server, read by OCR, walked as a person does from a home that has
// never signed in to the cloud: the video track's disk (a loop volume) and a passed download
// check are in its database, nothing else. The cloud is the fake server, whose authorisation
// page the browser stand-in of XvfbCatalogProgramTest approves. At scale 1:
// - "Источники" in the sidebar: the sign-in cards; the App Key typed, "Подключить Dropbox…",
//   the browser's approval: "Dropbox подключён" and the cloud's folders;
// - the source folder ticked: the catalog refresh starts by itself and, its listing held by
//   the fake, shows its steps and its stop; "Остановить обновление каталога" ends it in the
//   error box, whose "Повторить обновление каталога" runs it to its future queue;
// - a video format unticked: stored, and exactly one refresh follows;
// - "Проверить и применить будущую очередь" and its confirmation: the project's job in the
//   database.
// At scale 2 the same but the format. A stored sign-in the cloud refuses shows the sign-in
// again. A screenshot of every state in the build tree. Skipped with the reason where XvfbCatalogProgramTest or a loop device is missing.
#include "VideoQueueSeed.h"
#include "XvfbCatalogProgramTest.h"
#include "platform/LoopImage.h"

namespace vandrel::test {
namespace {

// The App Key a person types: digits, which OCR reads alike in either script.
constexpr const char* kAppKey = "4815162342";
// The cloud folder ticked as the source, and its one project of two clips.
constexpr const char* kSourceFolder = "/Съёмки";
constexpr const char* kClips[] = {"/Съёмки/Клип Рассвет/A001.MOV", "/Съёмки/Клип Рассвет/A002.MOV"};
// Folders beside the clips that make the source's listing long enough to stay in flight,
// each page held at the fake's slowest drip (20 bytes a second), for as long as a loaded
// machine takes to see and stop the refresh: about 300 bytes of listing each, three to a
// page of the fake's, some fifteen minutes in all.
constexpr int kTakeFolders = 60;

class XvfbSourcesSectionTest : public XvfbCatalogProgramTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbSourcesSectionTest() : XvfbCatalogProgramTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shot(const std::string& state) const {
        return "sources-section-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    std::vector<std::string> extraEnvironment() const override {
        std::vector<std::string> env = XvfbCatalogProgramTest::extraEnvironment();
        env.push_back("VANDREL_WINDOW_LAYOUT=sections");
        return env;
    }

    void SetUp() override {
        XvfbCatalogProgramTest::SetUp();
        if (IsSkipped()) return;
        if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "the disk needs " << *missing;
        readArea_ = QRect(0, 0, 1400 * scale(), 900 * scale());
        readEnlarged_ = scale() == 1;
        std::string reason;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), {64 * 1024 * 1024, "ext4", ""}, reason);
        if (!volume_) GTEST_SKIP() << reason;
        {
            SQLiteStore store(databaseFile());
            seedVideoDisk(store, *volume_);
            AcceptanceReport report;
            report.generatedAt = "2026-05-01T10:00:00Z";
            report.appVersion = "1.0";
            report.result = AcceptanceReport::kPassed;
            store.saveAcceptanceReport(report);
        }
        seedDefaults({{"catalogGateBypassed", true}});
        server_.setAppKey(kAppKey);
        server_.addFolder(kSourceFolder);
        server_.addFolder("/Личное");
        for (const char* clip : kClips) server_.addGeneratedFile(clip, 4096);
        for (int i = 1; i <= kTakeFolders; ++i)
            server_.addFolder("/Съёмки/Клип Рассвет/Дубли камеры Б/Дубль " + std::to_string(1000 + i) + " — резерв");
    }

    std::string stored(const std::string& sql) const { return queryValue(databaseFile(), sql).value_or(""); }
    int inventoriesStarted() const {
        return std::stoi(stored("SELECT count(*) FROM job_history WHERE event='inventory_started';"));
    }
    int inventoriesEnded() const {
        return std::stoi(stored("SELECT count(*) FROM job_history WHERE event='inventory_completed';"));
    }

    // The section's content scrolled by `notches` of the wheel (down when positive), turned over
    // the section's own scroll bar at the window's right edge: over the cards it would scroll
    // the folder tree once the tree came under the pointer.
    void scroll(const std::string& window, int notches) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(1400 * scale() - 5),
              std::to_string(500 * scale()), "click", "--repeat", std::to_string(std::abs(notches)), "--delay", "30",
              notches > 0 ? "5" : "4"});
        parkPointer(window);
    }

    std::unique_ptr<LoopVolume> volume_;
};

TEST_P(XvfbSourcesSectionTest, SignInRefreshStopRetryFormatAndCommit) {
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    // Not signed in: the sign-in help and the form.
    ASSERT_TRUE(clickUntilShown(window, "Источники", true, shot("open"), "Подключение Dropbox"));
    EXPECT_TRUE(awaitText(shot("signin"), "Требуется безопасный вход с доступом только для чтения"));
    EXPECT_TRUE(findText(shot("signin"), "Loopback PKCE").has_value());

    // The App Key in the field above the callback picker, then "Подключить Dropbox…": the
    // browser's approval connects the account and the cloud's folders are listed.
    const std::optional<QPoint> picker = awaitText(shot("signin"), "OAuth callback");
    ASSERT_TRUE(picker);
    // The field's strip read alone meanwhile: the whole window's OCR at scale 2 can outlast the
    // typing's check on a loaded machine.
    const QRect windowArea = readArea_;
    readArea_ = QRect(0, picker->y() - 60 * scale(), 1400 * scale(), 50 * scale());
    ASSERT_TRUE(typeInto(window, *picker - QPoint(0, 38 * scale()), kAppKey, shot("appkey")));
    readArea_ = windowArea;
    ASSERT_TRUE(clickUntilShown(window, "Подключить Dropbox", false, shot("connect"), "Dropbox подключён"))
        << readFile(dir_ / "program.log");
    EXPECT_EQ(server_.issuedAccessTokens().size(), 1u);
    ASSERT_TRUE(awaitText(shot("connected"), "Личное")) << readFile(dir_ / "program.log");
    EXPECT_FALSE(findText(shot("connected"), "Подключение Dropbox"));

    // The source ticked: saved, and the refresh starts by itself; its listing is held. (The
    // program's start tried one already, which failed without the cloud's sign-in.)
    const int started = inventoriesStarted();
    server_.injectFault("files/list_folder", FakeCloudServer::Fault::heldDrip(1), 1);
    server_.injectFault("files/list_folder/continue", FakeCloudServer::Fault::heldDrip(1), kTakeFolders);
    const std::optional<QRect> source = topmostWordBox(shot("connected"), "Съёмки", 240 * scale());
    ASSERT_TRUE(source);
    // The row's checkbox stands 38 px left of its name's start, the name's line 7 px above
    // the row's middle.
    const QPoint checkbox(source->left() - 38 * scale(), source->center().y() + 7 * scale());
    ASSERT_TRUE(clickAtUntil(window, checkbox, [&] {
        return stored("SELECT count(*) FROM app_settings WHERE key='source_configuration' AND value_json LIKE "
                      "'%\"selectedFolderPaths\":[\"/Съёмки\"]%';") == "1";
    })) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitTrue([&] { return inventoriesStarted() == started + 1; })) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText(shot("refresh-needed"), "Требуется обновить каталог"));
    scroll(window, 30);
    ASSERT_TRUE(awaitText(shot("steps"), "Остановить обновление каталога")) << readFile(dir_ / "program.log");

    // Stopped: the error box with its retry.
    ASSERT_TRUE(clickUntilShown(window, "Остановить обновление каталога", false, shot("stop"),
                                "Повторить обновление каталога"))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shot("stopped"), "Inventory отменён безопасно"));
    server_.releaseStalls();
    server_.clearFaults();

    // Again from the error box: to the future queue, one project of two clips.
    ASSERT_TRUE(clickUntilShown(window, "Повторить обновление каталога", false, shot("retry"),
                                "Проверить и применить будущую очередь"))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shot("planned"), "1 проектов • 2 файлов"));
    EXPECT_EQ(inventoriesStarted(), started + 2);

    // A video format unticked: stored at once; one refresh follows, to a plan again. (The
    // larger scale goes on to the confirmation without it.)
    if (scale() == 1) {
        const int ended = inventoriesEnded();
        ASSERT_TRUE(clickUntil(window, "R3D", false, shot("format"), [&] {
            return stored("SELECT count(*) FROM app_settings WHERE key='source_configuration' AND value_json LIKE "
                          "'%\"MOV\"%' AND value_json NOT LIKE '%\"R3D\"%';") == "1";
        })) << readFile(dir_ / "program.log");
        ASSERT_TRUE(awaitTrue([&] { return inventoriesEnded() == ended + 1; })) << readFile(dir_ / "program.log");
        ASSERT_TRUE(awaitText(shot("format-planned"), "Проверить и применить будущую очередь"));
        EXPECT_EQ(inventoriesStarted(), started + 3);
    }
    const int refreshes = inventoriesStarted();

    // The future queue only after its confirmation: the project's job in the database.
    ASSERT_TRUE(clickUntilShown(window, "Проверить и применить будущую очередь", false, shot("commit"),
                                "Подтверждаю будущую очередь"));
    EXPECT_TRUE(awaitText(shot("dialog"), "Добавить 1 проектов в будущую очередь"));
    EXPECT_EQ(stored("SELECT count(*) FROM jobs;"), "0");
    ASSERT_TRUE(clickUntil(window, "Подтверждаю будущую очередь", false, shot("confirm"),
                           [&] { return stored("SELECT count(*) FROM jobs;") == "1"; }))
        << readFile(dir_ / "program.log");
    EXPECT_EQ(stored("SELECT count(*) FROM files WHERE display_path LIKE '/Съёмки/%';"), "2");
    EXPECT_EQ(stored("SELECT count(*) FROM jobs WHERE state<>'queued';"), "0");
    screenshot(shot("committed"));
    EXPECT_EQ(inventoriesStarted(), refreshes) << "no further refresh";
}

// A stored sign-in the cloud refuses (its token revoked, no refresh token) is not shown as
// connected: the program's first cloud requests are refused, and the sources section offers
// the sign-in again instead of "Dropbox подключён".
TEST_P(XvfbSourcesSectionTest, ARefusedSessionShowsTheSignInAgain) {
    storeToken();
    server_.revokeAccessToken(kAccessToken);
    const std::string window = launch(scale() == 1 ? nullptr : "2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(clickUntilShown(window, "Источники", true, shot("refused"), "Подключение Dropbox"))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitText(shot("refused-signin"), "Требуется безопасный вход с доступом только для чтения"));
    EXPECT_TRUE(findText(shot("refused-signin"), "Подключить Dropbox").has_value());
    EXPECT_FALSE(findText(shot("refused-signin"), "Dropbox подключён").has_value());
    EXPECT_TRUE(server_.issuedAccessTokens().empty()) << "nothing signed in";
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbSourcesSectionTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
