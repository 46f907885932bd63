// The destinations section of the layout by sections (VANDREL_WINDOW_LAYOUT=sections) in the
// real program on a private X server, read by OCR, over a home seeded before the launch: two
// ext4 loop disks mounted where the desktop mounts removable disks, the photo and the video
// track both on the first ("Archive A", so the same-volume warning shows), a video job not
// started yet, and one project folder indexed on both disks with the same contents. As a
// person does it:
// - "Назначения" in the sidebar: both track cards, the duplicate folder and the warning;
// - the year switch off (the stored setting follows), then reached by the keyboard;
// - "Оставить эту…" on the first disk's copy and the confirmation: the second disk's copy goes
//   to that disk's Trash;
// - the video card's "Сменить диск / папку…", a folder of the second disk typed into the
//   folder panel: the box "Подключён другой архивный диск"; "Переназначить не начатые"
//   moves the job to the second disk (the database).
// Then the program again at scale factor 2, its destinations screen grabbed. Screenshots of
// every state in the build tree. Skipped with the reason where XvfbCatalogProgramTest or a
// loop device is missing.
#include "XvfbSectionsDiskTest.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/LinuxVolumeInfo.h"

namespace vandrel::test {
namespace {

constexpr const char* kDiskA = "Archive A";
constexpr const char* kDiskB = "Archive B";
constexpr const char* kProject = "2025-11-23 Anna Maxim";
constexpr const char* kHash = "4e1f6b2a9c3d5e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";

class XvfbDestinationsTest : public XvfbSectionsDiskTest {
protected:
    void SetUp() override {
        XvfbSectionsDiskTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        diskA_ = desktopDisk(kDiskA, 64 * 1024 * 1024, reason);
        if (!diskA_) GTEST_SKIP() << reason;
        diskB_ = desktopDisk(kDiskB, 64 * 1024 * 1024, reason);
        if (!diskB_) GTEST_SKIP() << reason;
        seedDefaults({{"catalogGateBypassed", true}});
        seedHome();
    }

    // A track's profile on the folder `folder` of `disk` (made), without a safety reserve.
    static DestinationIdentity bindTrack(SQLiteStore& store, MediaTrack track, const LoopVolume& disk,
                                         const std::string& folder) {
        const fs::path path = disk.mountPoint() / folder;
        fs::create_directories(path);
        platform::LinuxVolumeInfo volumes;
        DestinationIdentity identity = DestinationCoordinator(volumes).makeIdentity(path, false).identity;
        identity.safetyReserveBytes = 0;
        store.saveDestinationProfile(DestinationProfile::makeDefault(track, identity));
        return identity;
    }
    // The project folder with one clip below `root` of `disk`, indexed with the same content
    // hash on either disk.
    static fs::path indexCopy(SQLiteStore& store, const LoopVolume& disk, const std::string& root) {
        const fs::path rootPath = disk.mountPoint() / root;
        const fs::path folder = rootPath / kProject;
        fs::create_directories(folder);
        std::ofstream(folder / "A001.MOV") << "the same clip";
        platform::LinuxVolumeInfo volumes;
        const DestinationIdentity identity = DestinationCoordinator(volumes).makeIdentity(rootPath, false).identity;
        store.registerArchiveVolume(identity);
        store.indexVerifiedArchiveFile(identity.volumeUUID, rootPath.string(), (folder / "A001.MOV").string(), 1.0, -1,
                                       kHash);
        return folder;
    }
    void seedHome() {
        SQLiteStore store(databaseFile());
        bindTrack(store, MediaTrack::photo, *diskA_, "Фотоархив");
        const DestinationIdentity video = bindTrack(store, MediaTrack::video, *diskA_, "Видеоархив");
        RawConnection db(databaseFile());
        seedQueueJob(db, {.id = "job:wedding", .projectID = "project:wedding", .volumeSnapshot = video.volumeUUID,
                          .profileID = "destination:video"},
                     {{.id = "file:a001", .size = 4'000'000}});
        db.exec("UPDATE projects SET title='Свадьба Ивановых' WHERE id='project:wedding';");
        keptCopy_ = indexCopy(store, *diskA_, "Видеоархив");
        trashedCopy_ = indexCopy(store, *diskB_, "Старый архив");
        // A folder whose path types in ASCII alone: xdotool types a letter the keyboard's map
        // lacks through a key it remaps for a moment, which a loaded program can read after
        // the key means another letter (the panel's field once read "…/Archive B/Вдд").
        fs::create_directories(diskB_->mountPoint() / "Video");
    }

    int windowWidth(const std::string& window) const {
        for (const XWindow& each : xvfb_.windows())
            if (each.id == window) return each.width;
        return 0;
    }
    // Clicks the place of `phrase` right of `fromX` on the display (grabbed into `shot`) until
    // `arrived` holds (a click lost to a repaint is sent again after 30 s, four at most, the
    // last given the program's patience).
    bool clickRightOf(const std::string& window, int fromX, const std::string& phrase, const std::string& shot,
                      const std::function<bool()>& arrived) {
        constexpr int kClicks = 4;
        for (int clicks = 0; clicks < kClicks && !programEnded(); ++clicks) {
            std::optional<QPoint> place;
            awaitScreen(shot, [&](const QImage& image) {
                if (programEnded()) return true;
                if (distinctColours(image) <= 4) return false;
                std::vector<ScreenWord> words = readWords(shot);
                std::erase_if(words, [&](const ScreenWord& word) { return word.box.left() < fromX; });
                place = findIn(words, phrase);
                return place.has_value();
            });
            if (!place) return false;
            click(window, place->x(), place->y());
            parkPointer(window);
            if (awaitTrueFor(clicks + 1 == kClicks ? kProgramPatience : std::chrono::seconds(30), arrived)) return true;
        }
        return arrived();
    }

    std::unique_ptr<LoopVolume> diskA_, diskB_;
    fs::path keptCopy_, trashedCopy_;
};

TEST_F(XvfbDestinationsTest, CardsYearFoldersDuplicatesAndTheOtherDisk) {
    std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    // The section: both cards, the duplicate folder and the warning of one volume.
    ASSERT_TRUE(clickUntilShown(window, "Назначения", true, "destinations-sidebar", "Video archive"));
    ASSERT_TRUE(awaitText("destinations", "Дубли в архиве").has_value()) << readFile(dir_ / "program.log");
    {
        const auto words = readWords("destinations");
        for (const char* phrase : {"Photo archive", "Video archive", "Оставить эту", "physical volume"})
            EXPECT_TRUE(findIn(words, phrase).has_value()) << phrase;
    }

    // The year switch, at the right end of its box's first line: off, and stored off.
    const std::optional<QPoint> year = awaitText("destinations-year", "Раскладывать проекты по папкам года");
    ASSERT_TRUE(year.has_value());
    const auto grouping = [&] {
        return queryOne("SELECT json_extract(value_json,'$.enabled') FROM app_settings "
                        "WHERE key='destination_year_grouping';");
    };
    const int switchX = windowWidth(window) - 20 - 16 - 30;
    for (int clicks = 0; clicks < 3 && grouping() != "0"; ++clicks) {
        click(window, switchX, year->y() + 6);
        parkPointer(window);
        awaitTrueFor(clicks + 1 == 3 ? kProgramPatience : std::chrono::seconds(20), [&] { return grouping() == "0"; });
    }
    EXPECT_EQ(grouping(), "0") << readFile(dir_ / "program.log");
    screenshot("destinations-year-off");
    // Back to the switch by the keyboard (the click gave it the focus): it shows its ring.
    {
        const QImage clicked = grabTo(screenshotPath("destinations-year-off"));
        const QRect around(switchX - 40, year->y() - 20, 80, 40);
        runX({"xdotool", "key", "--clearmodifiers", "shift+Tab", "Tab"});
        EXPECT_TRUE(awaitScreen("destinations-year-focus", [&](const QImage& image) {
            return image.copy(around) != clicked.copy(around);
        })) << "the switch looks the same with the keyboard's focus";
    }

    // Keeping the first disk's copy: after the confirmation the other goes to its disk's Trash.
    ASSERT_TRUE(clickUntilShown(window, "Оставить эту", false, "destinations-keep", "Оставить выбранную"));
    ASSERT_TRUE(clickUntil(window, "Оставить выбранную, остальные в Корзину", false, "destinations-keep-confirm",
                           [&] { return !fs::exists(trashedCopy_); }))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(fs::exists(keptCopy_));
    EXPECT_TRUE(fs::exists(diskB_->mountPoint() / ".Trash-0" / "files" / kProject)) << "in the disk's own Trash";
    ASSERT_TRUE(awaitTextGone("destinations-kept", "Дубли в архиве"));

    // The video card's folder on the other disk: the box; its retarget moves the job.
    // Its title is the topmost "Video archive": the catalog card's scan button below names the
    // disk too, and OCR may read the title's two words as two blocks in one pass and as one line
    // in another.
    std::optional<QPoint> videoTitle;
    ASSERT_TRUE(awaitScreen("destinations-cards", [&](const QImage& image) {
        if (programEnded() || distinctColours(image) <= 4) return programEnded();
        for (const QPoint& at : findAllIn(readWords("destinations-cards"), "Video archive"))
            if (!videoTitle || at.y() < videoTitle->y()) videoTitle = at;
        return videoTitle.has_value();
    }));
    ASSERT_TRUE(videoTitle.has_value());
    ASSERT_TRUE(clickRightOf(window, videoTitle->x() - 120, "Сменить диск", "destinations-change",
                             [&] { return showsNow("destinations-change-panel", "Выбрать эту папку"); }))
        << readFile(dir_ / "program.log");
    answerFolderPanel(desktopDiskFolder(kDiskB) / "Video", "destinations-panel-path");
    ASSERT_TRUE(awaitText("destinations-other-disk", "Подключён другой архивный диск").has_value())
        << readFile(dir_ / "program.log");
    const std::string diskB = queryOne("SELECT volume_uuid FROM destination_profiles WHERE id='destination:video';");
    EXPECT_NE(diskB, "");
    const auto jobVolume = [&] {
        return queryOne("SELECT destination_volume_uuid_snapshot FROM jobs WHERE id='job:wedding';");
    };
    EXPECT_NE(jobVolume(), diskB) << "nothing moved before the button";
    ASSERT_TRUE(clickUntil(window, "Переназначить не начатые", false, "destinations-retarget",
                           [&] { return jobVolume() == diskB; }))
        << readFile(dir_ / "program.log");
    EXPECT_TRUE(awaitTextGone("destinations-retargeted", "Подключён другой архивный диск"));

    // The program again at scale factor 2: its destinations screen.
    program_->signal(SIGTERM);
    program_->wait(kProgramPatience);
    window = launch("2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    readEnlarged_ = false;
    ASSERT_TRUE(clickUntilShown(window, "Назначения", true, "destinations-scale2-sidebar", "Photo archive"));
    screenshot("destinations-scale2");
}

}  // namespace
}  // namespace vandrel::test
