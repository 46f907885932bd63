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

// The centres of the drive wizard's intent cards, top to bottom: the runs of the panel's fill
// down the column just inside the cards' right edge (right of their chevrons, where no text
// runs). The sheet is 700 × 600 in the middle of the 1400 × 900 window, its content 24 in.
std::vector<QPoint> intentCards(const QImage& image, int scale) {
    const QRgb fill = themeColorToken("panelBackground")->rgb() & 0xFFFFFF;
    const int x = (1050 - 24 - 8) * scale;
    std::vector<QPoint> cards;
    int top = -1;
    for (int y = 150 * scale; y <= 750 * scale; ++y) {
        const bool inside = y < 750 * scale && (image.pixel(x, y) & 0xFFFFFF) == fill;
        if (inside && top < 0) top = y;
        if (!inside && top >= 0) {
            if (y - top >= 40 * scale) cards.emplace_back(700 * scale, (top + y) / 2);
            top = -1;
        }
    }
    return cards;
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

    // A project queued earlier on the new disk: the disk is in use, so the program does not
    // start its own first comparison and queue for a disk newly given the video role.
    void seedQueuedProject() {
        RawConnection db(databaseFile());
        seedProject(db, {.id = "project:jubilee", .title = "Юбилей"});
        seedJob(db, {.id = "job:jubilee", .projectID = "project:jubilee", .volumeSnapshot = volume_->blkidUUID(),
                     .rootSnapshot = trackFolder().string(), .profileID = "destination:video"});
        seedFile(db, {.id = "file:J001.mov", .projectID = "project:jubilee", .displayPath = "/Юбилей/J001.mov"});
        seedJobFile(db, "job:jubilee", "file:J001.mov", 1, 1);
    }

    // The name of the screenshot of `step`.
    std::string shot(const std::string& step) const {
        return "drivewizard-x-" + step + (scale_ == 1 ? "" : "-scale" + std::to_string(scale_));
    }
    void clickAt(const QPoint& point) {
        runX({"xdotool", "mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
        // The pointer off the controls again, so that no hover or help stays on the next grab.
        runX({"xdotool", "mousemove", "5", std::to_string(880 * scale_)});
    }
    // Runs `act` (input sent before the window takes it is lost on a loaded machine) until the
    // display shows what `holds` looks for, at most four times, each but the last given 30 s,
    // the last the program's patience; the last grab is kept as `step`, and returned (a null
    // image when `holds` never held).
    QImage actUntil(const std::function<void()>& act, const std::string& step,
                    const std::function<bool(const QImage&)>& holds) {
        constexpr int kTries = 4;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            act();
            QImage shown;
            const auto until = std::chrono::steady_clock::now() +
                               (attempt + 1 == kTries ? kProgramPatience : std::chrono::seconds(30));
            awaitScreen(shot(step), [&](const QImage& image) {
                if (holds(image)) shown = image;
                return !shown.isNull() || std::chrono::steady_clock::now() >= until;
            });
            if (!shown.isNull()) return shown;
        }
        ADD_FAILURE() << step << " did not show\n" << readFile(dir_ / "program.log");
        return {};
    }
    // Waits (bounded by the program's own work) until the display shows what `holds` looks
    // for; that grab, kept as `step` (a null image when it never did).
    QImage awaitShown(const std::string& step, const std::function<bool(const QImage&)>& holds) {
        QImage shown;
        if (!awaitScreen(shot(step), [&](const QImage& image) {
                if (holds(image)) shown = image;
                return !shown.isNull();
            }))
            ADD_FAILURE() << step << " did not show\n" << readFile(dir_ / "program.log");
        return shown;
    }
    // Clicks the only enabled primary button of the display at rest until the display's
    // primary buttons are others (a change behind the sheet's scrim shows none) and `holds`.
    // At rest: a page's parts may still be growing in and moving the button when its step first
    // shows (the verdict's notice once took the acceptance's place, the click fell on the
    // notice and its moved button read as the next page).
    QImage clickPrimaryUntil(const std::string& step, const std::function<bool(const std::vector<QPoint>&)>& holds) {
        const QImage before = awaitSettled(shot(step + "-from"));
        const std::vector<QPoint> buttons = primaryButtons(before, scale_);
        if (buttons.size() != 1) {
            ADD_FAILURE() << "primary buttons on the display before " << step << ": " << buttons.size();
            return {};
        }
        return actUntil([&] { clickAt(buttons.front()); }, step, [&](const QImage& image) {
            const std::vector<QPoint> now = primaryButtons(image, scale_);
            return now != buttons && holds(now);
        });
    }
    // Whether `point` lies in the sheet's bottom row (its "Назад", continue and "Готово").
    bool atBottom(const QPoint& point) const { return point.y() > 650 * scale_; }
    // One primary button, in the sheet's bottom row or above it (a page's start action).
    std::function<bool(const std::vector<QPoint>&)> oneButton(bool bottom) const {
        return [this, bottom](const std::vector<QPoint>& buttons) {
            return buttons.size() == 1 && atBottom(buttons.front()) == bottom;
        };
    }

    // The disks screen, then its "Подключить новый диск…" (the topmost primary button) opens
    // the wizard's sheet; a click on intent card `card` (found on the display) shows the setup
    // page, whose continue is its only primary button.
    QImage openWizardAndChooseCard(int card) {
        const std::string window = launch(scale_ == 1 ? nullptr : "2");
        if (window.empty()) return {};
        runX({"xdotool", "mousemove", "5", std::to_string(880 * scale_)});
        const QImage disks = awaitSettled(shot("disks"));
        EXPECT_FALSE(dimmed(disks, scale_)) << "no alert over the disks screen\n" << readFile(dir_ / "program.log");
        if (primaryButtons(disks, scale_).empty()) {
            ADD_FAILURE() << "no primary button on the disks screen";
            return {};
        }
        // Each try finds the button on the display at rest anew: the catalog's banner comes in
        // above the screen once the catalog's state is known, on a loaded machine after the
        // first grab, and moves the button down (four clicks on its old place opened nothing).
        const QImage opening = actUntil(
            [&] {
                const std::vector<QPoint> buttons = primaryButtons(awaitSettled(shot("disks")), scale_);
                if (!buttons.empty()) clickAt(buttons.front());
            },
            "intent", [&](const QImage& image) { return intentCards(image, scale_).size() == 3; });
        if (opening.isNull()) return {};
        // The sheet and the scrim behind it at rest.
        const QImage intent = awaitSettled(shot("intent"), disks);
        EXPECT_TRUE(dimmed(intent, scale_)) << "the sheet dims the window";
        if (intentCards(intent, scale_).size() != 3) {
            ADD_FAILURE() << "no intent cards once the sheet settled";
            return {};
        }
        const QPoint chosen = intentCards(intent, scale_).at(static_cast<std::size_t>(card));
        return actUntil([&] { clickAt(chosen); }, "setup", [&](const QImage& image) {
            return intentCards(image, scale_).empty() && oneButton(true)(primaryButtons(image, scale_));
        });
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
    // The third card: "Замена сломанного диска".
    const QImage setup = openWizardAndChooseCard(2);
    ASSERT_FALSE(setup.isNull());
    EXPECT_TRUE(dimmed(setup, scale_));

    // "К сверке клона": the replacement page with the old disk chosen, the quick comparison
    // its first primary button.
    const QImage replacement = clickPrimaryUntil("replacement", oneButton(false));
    ASSERT_FALSE(replacement.isNull());

    // The quick comparison reads the new disk's list of files, then the tiles, the verdict
    // and the acceptance (the only primary button then).
    ASSERT_FALSE(clickPrimaryUntil("verdict", [](const auto&) { return true; }).isNull());
    const QImage verdict = awaitShown("verdict", [&](const QImage& image) {
        return primaryButtons(image, scale_).size() == 1;
    });
    ASSERT_FALSE(verdict.isNull());
    // The comparison's scan of the new disk's track folder, completed.
    const std::string newVolume = volume_->blkidUUID();
    EXPECT_EQ(column(databaseFile(), "SELECT root_path||' '||state FROM local_archive_scans WHERE volume_uuid='" +
                                         newVolume + "';"),
              std::vector<std::string>{trackFolder().string() + " completed"})
        << readFile(dir_ / "program.log");

    // The acceptance: the database holds the completed replacement with the jobs and the
    // sticker on the new disk, and the model offers to start the track's queue over the sheet
    // (its "Начать" a primary button above the sheet's bottom row).
    ASSERT_FALSE(clickPrimaryUntil("done-start", [](const auto&) { return true; }).isNull());
    const QImage offer = awaitShown("done-start", [&](const QImage& image) {
        const std::vector<QPoint> buttons = primaryButtons(image, scale_);
        return std::any_of(buttons.begin(), buttons.end(), [&](const QPoint& button) { return !atBottom(button); });
    });
    ASSERT_FALSE(offer.isNull());
    EXPECT_EQ(column(databaseFile(), "SELECT old_volume_uuid||' '||state FROM archive_volume_replacements;"),
              std::vector<std::string>{std::string(kOldVolume) + " completed"})
        << readFile(dir_ / "program.log");
    const auto jobVolumes = column(databaseFile(), "SELECT destination_volume_uuid_snapshot FROM jobs ORDER BY id;");
    ASSERT_EQ(jobVolumes.size(), 2u);
    for (const std::string& volume : jobVolumes) EXPECT_EQ(volume, newVolume);
    EXPECT_EQ(column(databaseFile(), "SELECT sticker_number FROM archive_volumes WHERE volume_uuid='" + newVolume + "';"),
              std::vector<std::string>{"03 video"})
        << "the sticker went over to the new disk";

    // Escape declines the offer and leaves the done banner with "Готово", which closes the
    // sheet.
    const QImage done = actUntil([&] { key("Escape"); }, "done", [&](const QImage& image) {
        return oneButton(true)(primaryButtons(image, scale_));
    });
    ASSERT_FALSE(done.isNull());
    EXPECT_TRUE(dimmed(done, scale_)) << "the sheet stays";
    const QImage closed = clickPrimaryUntil("closed", [](const auto&) { return true; });
    ASSERT_FALSE(closed.isNull());
    EXPECT_FALSE(dimmed(awaitSettled(shot("closed")), scale_));
    EXPECT_EQ(column(databaseFile(), "SELECT count(*) FROM jobs WHERE state IN('downloading','verifying');"),
              std::vector<std::string>{"0"})
        << "nothing started";
}

class XvfbDriveWizardCheckTest : public XvfbDriveWizardScenarioTest, public ::testing::WithParamInterface<int> {
protected:
    XvfbDriveWizardCheckTest() : XvfbDriveWizardScenarioTest(GetParam()) {}
};

TEST_P(XvfbDriveWizardCheckTest, ShowsTheCloudsPlan) {
    const auto store = seedHome();
    seedCloudSource(*store);
    seedQueuedProject();
    // The first card: "Наш диск с архивом".
    const QImage setup = openWizardAndChooseCard(0);
    ASSERT_FALSE(setup.isNull());

    // "К проверке": the check page, "Свериться с Dropbox" its first primary button; it lists
    // the fake's folder, and the page ends with the plan and "Готово" enabled (the only
    // primary button, at the bottom).
    const QImage check = clickPrimaryUntil("check", oneButton(false));
    ASSERT_FALSE(check.isNull());
    ASSERT_FALSE(clickPrimaryUntil("check-plan", [](const auto&) { return true; }).isNull());
    const QImage plan = awaitShown("check-plan", [&](const QImage& image) {
        return oneButton(true)(primaryButtons(image, scale_));
    });
    ASSERT_FALSE(plan.isNull());
    bool listed = false;
    for (const auto& request : server_.requestsFor("files/list_folder"))
        listed = listed || request.body.find("2026") != std::string::npos;
    EXPECT_TRUE(listed) << "the check listed the source folder\n" << readFile(dir_ / "program.log");
    // The plan's banner and first tile in the success tone, no warning (a failed check's
    // banner).
    EXPECT_GT(sheetPixelsOf(plan, "success", scale_), 0) << readFile(dir_ / "program.log");
    EXPECT_EQ(sheetPixelsOf(plan, "warning", scale_), 0) << readFile(dir_ / "program.log");
    // The inventory recorded the fake's two shoots and three files.
    EXPECT_EQ(column(databaseFile(), "SELECT count(*) FROM files WHERE display_path LIKE '/Съёмки 2026/%';"),
              std::vector<std::string>{"3"});
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbDriveWizardCheckTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
