// The drive wizard's whole ways in the real program on a private X server, the cloud at a fake
// server in the test process with its token in the private Secret Service session, the new
// disk a real ext4 file system on a loop device (root only). Opened from the disks screen's
// "Подключить новый диск…", an intent card chosen with the keyboard, the primary buttons found
// on the display by their accent fill:
// - the replacement of a broken disk: the setup page of the video track on the new disk, the
//   replacement page with the old disk (the queue's jobs bound to it, half of its files on the
//   new disk by name and size), the quick comparison to its verdict, the acceptance and the
//   done banner; the database then holds the completed replacement and the jobs on the new disk;
// - the read-only check: "Свериться с Dropbox" reads the fake's folder and shows its plan (also at
//   twice the scale, on a display large enough for the window).
// A screenshot per step in the build tree. Skipped with the reason without Xvfb, xdotool, the
// session or loop devices.
#include <algorithm>
#include <fstream>
#include <map>

#include "StoreTestSupport.h"
#include "XvfbCloudProgramTest.h"
#include "destinations/DestinationCoordinator.h"
#include "model/SourceConfiguration.h"
#include "platform/KeyValueStore.h"
#include "platform/LinuxVolumeInfo.h"
#include "platform/LoopImage.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/LoopVolume.h"
#include "ui/design/VandrelTheme.h"

namespace vandrel::test {
namespace {

// The broken disk: away, with the queue's jobs bound to it and its files in the catalog.
constexpr const char* kOldVolume = "0000-OLD3";
constexpr const char* kOldRoot = "/media/archive/VIDEO 03/Видеоархив";

// A file of the old disk's jobs (its project's job in that state: a verified project's files
// are verified copies on the old disk) and whether the new disk holds it (same name and size).
struct OldDiskFile {
    const char* project;
    const char* jobState;
    const char* name;
    long long size;
    bool onNewDisk;
};
constexpr OldDiskFile kOldDiskFiles[] = {
    {"Свадьба Ивановых", "verified", "A001.mov", 300'001, true},
    {"Свадьба Ивановых", "verified", "A002.mov", 300'002, true},
    {"Свадьба Ивановых", "verified", "A003.mov", 300'003, false},
    {"Свадьба Ивановых", "verified", "A004.mov", 300'004, false},
    {"Концерт в филармонии", "queued", "C001.mov", 200'001, true},
    {"Концерт в филармонии", "queued", "C002.mov", 200'002, false},
};

// The cloud folder the source chooses, and its shoots.
constexpr const char* kSourceFolder = "/Съёмки 2026";
constexpr const char* kCloudFiles[] = {
    "/Съёмки 2026/2026-05-17 Свадьба Петровых/A001.MOV",
    "/Съёмки 2026/2026-05-17 Свадьба Петровых/A002.MOV",
    "/Съёмки 2026/2026-06-02 Выпускной/B001.MOV",
};
constexpr std::int64_t kCloudFileBytes = 12'000'000;

// The centres of the enabled primary buttons on the display, top to bottom: boxes of the
// accent fill at least `minWidth` wide whose left side stays accent for `minHeight` rows (a
// focus ring or a progress bar is thinner). A dimmed window behind a sheet shows none.
std::vector<QPoint> primaryButtons(const QImage& image, int scale) {
    const QRgb accent = themeColorToken("accent")->rgb() & 0xFFFFFF;
    const auto isAccent = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == accent; };
    std::vector<QRect> boxes;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width();) {
            if (!isAccent(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < image.width() && isAccent(end, y)) ++end;
            const QPoint middle((x + end) / 2, y);
            const bool known = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& box) { return box.contains(middle); });
            if (end - x >= 50 * scale && !known) {
                int bottom = y;
                while (bottom < image.height() && isAccent(x + 2, bottom)) ++bottom;
                if (bottom - y >= 14 * scale) boxes.emplace_back(QPoint(x, y), QPoint(end - 1, bottom - 1));
            }
            x = end;
        }
    }
    std::vector<QPoint> centres;
    for (const QRect& box : boxes) centres.push_back(box.center());
    return centres;
}

// A dialog or sheet dims the whole window behind it: the sidebar's empty middle then leaves
// its own colour.
bool dimmed(const QImage& image, int scale) {
    return image.pixelColor(100 * scale, 600 * scale).rgb() != themeColorToken("sidebarBackground")->rgb();
}

// The pixels of the sheet (700 × 600 in the middle of the 1400 × 900 window at the display's
// top left) in the pure colour of the design token `token`.
int sheetPixelsOf(const QImage& image, const char* token, int scale) {
    const QRgb colour = themeColorToken(token)->rgb() & 0xFFFFFF;
    int count = 0;
    for (int y = 150 * scale; y < 750 * scale; ++y)
        for (int x = 350 * scale; x < 1050 * scale; ++x) count += (image.pixel(x, y) & 0xFFFFFF) == colour;
    return count;
}

class XvfbDriveWizardScenarioTest : public XvfbCloudProgramTest {
protected:
    explicit XvfbDriveWizardScenarioTest(int scale = 1)
        : XvfbCloudProgramTest(scale == 1 ? "1600x1000x24" : "3000x1900x24"), scale_(scale) {}

    void SetUp() override {
        XvfbCloudProgramTest::SetUp();
        if (IsSkipped()) return;
        if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "the new disk needs " << *missing;
        std::string reason;
        LoopVolume::Options options;
        options.sizeBytes = 128 * 1024 * 1024;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), options, reason);
        if (!volume_) GTEST_SKIP() << reason;
    }

    fs::path databaseFile() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }
    fs::path trackFolder() const { return volume_->mountPoint() / "Видеоархив"; }

    // The user's defaults (the gate passed, the disks screen), the token, and the video
    // track's profile on the new disk; the open store for the rest.
    std::unique_ptr<SQLiteStore> seedHome() {
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        defaults.set("vandrelRoute", std::string("Диски"));
        storeToken();
        fs::create_directories(databaseFile().parent_path());
        auto store = std::make_unique<SQLiteStore>(databaseFile());
        store->migrate();
        fs::create_directories(trackFolder());
        platform::LinuxVolumeInfo volumes;
        DestinationIdentity identity = DestinationCoordinator(volumes).makeIdentity(trackFolder(), false).identity;
        identity.safetyReserveBytes = 0;
        store->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        return store;
    }
    // The old disk (sticker "03 video") with a job per project bound to it, every file in its
    // catalog; the new disk holds the files marked so.
    void seedOldDisk() {
        RawConnection db(databaseFile());
        seedVolume(db, kOldVolume, std::string("03 video"), "VIDEO 03");
        std::map<std::string, std::string> keys;  // project title → the key of its project and job
        long long order = 0;
        for (const OldDiskFile& file : kOldDiskFiles) {
            const std::string project = file.project;
            const std::string relative = project + "/" + file.name;
            if (!keys.contains(project)) {
                const std::string key = std::to_string(keys.size() + 1);
                keys[project] = key;
                seedProject(db, {.id = "project:" + key, .title = project});
                seedJob(db, {.id = "job:" + key, .projectID = "project:" + key, .state = file.jobState,
                             .queuePosition = static_cast<long long>(keys.size()), .volumeSnapshot = kOldVolume,
                             .rootSnapshot = kOldRoot, .profileID = "destination:video"});
            }
            const std::string& key = keys[project];
            const std::string id = std::string("file:") + file.name;
            seedFile(db, {.id = id, .projectID = "project:" + key, .displayPath = "/" + relative, .size = file.size,
                          .verificationState = std::string(file.jobState) == "verified" ? "verified" : "discovered"});
            seedJobFile(db, "job:" + key, id, 1, ++order);
            seedArchiveFile(db, kOldVolume, kOldRoot, relative, file.size);
            if (!file.onNewDisk) continue;
            fs::create_directories(trackFolder() / project);
            std::ofstream(trackFolder() / relative) << "clip";
            fs::resize_file(trackFolder() / relative, static_cast<std::uintmax_t>(file.size));
        }
    }
    // The source chooses the fake's folder of shoots.
    void seedCloudSource(SQLiteStore& store) {
        const std::string folderID = server_.addFolder(kSourceFolder);
        std::uint64_t seed = 0;
        for (const char* path : kCloudFiles) {
            ++seed;  // each its own content and size
            server_.addGeneratedFile(path, kCloudFileBytes + static_cast<std::int64_t>(seed), seed);
        }
        SourceConfiguration source;
        source.selectedFolders = {{folderID, "Съёмки 2026", kSourceFolder, "/съёмки 2026"}};
        store.saveSourceConfigurationMetadata(source);
    }

    // The name of the screenshot of `step`.
    std::string shot(const std::string& step) const {
        return "drivewizard-x-" + step + (scale_ == 1 ? "" : "-scale" + std::to_string(scale_));
    }
    QImage grabbed(const std::string& step) const {
        return QImage(QString::fromStdString(screenshotPath(shot(step)).string()));
    }
    void clickAt(const QPoint& point) {
        runX({"xdotool", "mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
        // The pointer off the controls again, so that no hover or help stays on the next grab.
        runX({"xdotool", "mousemove", "5", std::to_string(880 * scale_)});
    }
    // Clicks the only (or, with `topmost`, the first) enabled primary button of the display
    // `before` shows until the display changes; the grab after it is kept as `step`.
    bool clickPrimaryUntilChanged(const QImage& before, const std::string& step, bool topmost = false) {
        const std::vector<QPoint> buttons = primaryButtons(before, scale_);
        if (buttons.empty() || (!topmost && buttons.size() != 1)) {
            ADD_FAILURE() << "primary buttons on the display before " << step << ": " << buttons.size();
            return false;
        }
        return actUntilChanged([&] { clickAt(buttons.front()); }, shot(step), before);
    }

    // The disks screen, then its "Подключить новый диск…" (the topmost primary button) opens
    // the wizard's sheet; Tab `tabs` times then Return chooses an intent card; the setup page.
    QImage openWizardAndChooseCard(int tabs) {
        const std::string window = launch(scale_ == 1 ? nullptr : "2");
        if (window.empty()) return {};
        runX({"xdotool", "mousemove", "5", std::to_string(880 * scale_)});
        const QImage disks = awaitSettled(shot("disks"));
        EXPECT_FALSE(dimmed(disks, scale_)) << "no alert over the disks screen\n" << readFile(dir_ / "program.log");
        if (!clickPrimaryUntilChanged(disks, "intent", true)) return {};
        QImage intent = awaitSettled(shot("intent"), disks);
        EXPECT_TRUE(dimmed(intent, scale_)) << "the sheet dims the window";
        for (int tab = 0; tab < tabs; ++tab) {
            EXPECT_TRUE(actUntilChanged([&] { key("Tab"); }, shot("intent-focus"), intent)) << "Tab " << tab;
            intent = grabbed("intent-focus");
        }
        EXPECT_TRUE(actUntilChanged([&] { key("Return"); }, shot("setup"), intent)) << "the card chosen";
        return awaitSettled(shot("setup"), intent);
    }

    int scale_;
    std::unique_ptr<LoopVolume> volume_;
};

// The database's answer to `sql`, one text a row.
std::vector<std::string> column(const fs::path& database, const std::string& sql) {
    RawConnection db(database);
    Statement query(db.handle(), sql);
    std::vector<std::string> out;
    while (query.step()) out.push_back(query.text(0));
    return out;
}

TEST_F(XvfbDriveWizardScenarioTest, ReplacesABrokenDiskAfterAQuickComparison) {
    seedHome();
    seedOldDisk();
    // "Отмена", then the cards in order: the third is "Замена сломанного диска".
    const QImage setup = openWizardAndChooseCard(4);
    ASSERT_FALSE(setup.isNull());
    EXPECT_TRUE(dimmed(setup, scale_));

    // "Продолжить": the replacement page with the old disk chosen.
    ASSERT_TRUE(clickPrimaryUntilChanged(setup, "replacement"));
    const QImage replacement = awaitSettled(shot("replacement"), setup);

    // The quick comparison reads the new disk's list of files, then the verdict and tiles.
    ASSERT_TRUE(clickPrimaryUntilChanged(replacement, "verdict"));
    const QImage verdict = awaitSettled(shot("verdict"), replacement);
    // The comparison's scan of the new disk's track folder, completed.
    const std::string newVolume = volume_->blkidUUID();
    EXPECT_EQ(column(databaseFile(), "SELECT root_path||' '||state FROM local_archive_scans WHERE volume_uuid='" +
                                         newVolume + "';"),
              std::vector<std::string>{trackFolder().string() + " completed"})
        << readFile(dir_ / "program.log");

    // The acceptance (the only primary button then): the done banner, and the database holds
    // the completed replacement with the jobs on the new disk.
    ASSERT_TRUE(clickPrimaryUntilChanged(verdict, "done-start"));
    const QImage offer = awaitSettled(shot("done-start"), verdict);
    EXPECT_EQ(column(databaseFile(), "SELECT old_volume_uuid||' '||state FROM archive_volume_replacements;"),
              std::vector<std::string>{std::string(kOldVolume) + " completed"})
        << readFile(dir_ / "program.log");
    const auto jobVolumes = column(databaseFile(), "SELECT destination_volume_uuid_snapshot FROM jobs ORDER BY id;");
    ASSERT_EQ(jobVolumes.size(), 2u);
    for (const std::string& volume : jobVolumes) EXPECT_EQ(volume, newVolume);
    EXPECT_EQ(column(databaseFile(), "SELECT sticker_number FROM archive_volumes WHERE volume_uuid='" + newVolume + "';"),
              std::vector<std::string>{"03 video"})
        << "the sticker went over to the new disk";

    // The model then offers to start the track's queue over the sheet: Escape declines it
    // and leaves the done banner; "Готово" (the only primary button) closes the sheet.
    ASSERT_TRUE(actUntilChanged([&] { key("Escape"); }, shot("done"), offer));
    const QImage done = awaitSettled(shot("done"), offer);
    EXPECT_TRUE(dimmed(done, scale_)) << "the sheet stays";
    ASSERT_TRUE(clickPrimaryUntilChanged(done, "closed"));
    EXPECT_FALSE(dimmed(awaitSettled(shot("closed"), done), scale_));
    EXPECT_EQ(column(databaseFile(), "SELECT count(*) FROM jobs WHERE state IN('downloading','verifying');"),
              std::vector<std::string>{"0"}) << "nothing started";
}

class XvfbDriveWizardCheckTest : public XvfbDriveWizardScenarioTest, public ::testing::WithParamInterface<int> {
protected:
    XvfbDriveWizardCheckTest() : XvfbDriveWizardScenarioTest(GetParam()) {}
};

TEST_P(XvfbDriveWizardCheckTest, ShowsTheCloudsPlan) {
    const auto store = seedHome();
    seedCloudSource(*store);
    // "Отмена", then the first card: "Наш диск с архивом".
    const QImage setup = openWizardAndChooseCard(2);
    ASSERT_FALSE(setup.isNull());

    // "Продолжить": the check page; "Свериться с Dropbox" lists the fake's folder and shows
    // the plan of the three files.
    ASSERT_TRUE(clickPrimaryUntilChanged(setup, "check"));
    const QImage check = awaitSettled(shot("check"), setup);
    ASSERT_TRUE(clickPrimaryUntilChanged(check, "check-plan"));
    awaitSettled(shot("check-plan"), check);
    bool listed = false;
    for (const auto& request : server_.requestsFor("files/list_folder"))
        listed = listed || request.body.find("2026") != std::string::npos;
    EXPECT_TRUE(listed) << "the check listed the source folder\n" << readFile(dir_ / "program.log");
    // The plan's page: its banner and first tile in the success tone, no warning (a failed
    // check's banner), and "Готово" enabled (the only primary button).
    const QImage plan = grabbed("check-plan");
    EXPECT_GT(sheetPixelsOf(plan, "success", scale_), 0) << readFile(dir_ / "program.log");
    EXPECT_EQ(sheetPixelsOf(plan, "warning", scale_), 0) << readFile(dir_ / "program.log");
    EXPECT_EQ(primaryButtons(plan, scale_).size(), 1u);
    // The inventory recorded the fake's two shoots and three files.
    EXPECT_EQ(column(databaseFile(), "SELECT count(*) FROM files WHERE display_path LIKE '/Съёмки 2026/%';"),
              std::vector<std::string>{"3"});
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbDriveWizardCheckTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
