// The archive disks' catalog card of the destinations section (VANDREL_WINDOW_LAYOUT=sections)
// in the real program on a private X server, read by OCR, over a home seeded before the
// launch: the video track on an ext4 loop disk ("Archive A") holding a few catalogued clips
// and 50,000 small files (so a full scan runs for a while), a video job not started yet, and a
// catalog of three disks (the loop disk and two known only to the database, one without a
// sticker) with 100 top-level folders. As a person does it, after Ctrl+4:
// - "Быстро проверить": the check ends ("Быстрая проверка завершена" on the overview);
// - "Полностью сканировать HDD", its confirmation, then "Остановить безопасно": the check
//   buttons come back without a result line, and the overview says the scan was stopped;
// - "42" typed into the sticker field of the disk without a sticker and "Сохранить": the
//   database holds it;
// - the finder opened and "anna" typed: the one matching folder listed, the others not.
// Then the program again at scale factor 2, its card grabbed. Screenshots of every state in
// the build tree. Skipped with the reason where XvfbCatalogProgramTest or a loop device is
// missing.
#include "XvfbSectionsDiskTest.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/LinuxVolumeInfo.h"

namespace vandrel::test {
namespace {

constexpr const char* kDiskA = "Archive A";
constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

class XvfbArchiveCatalogCardTest : public XvfbSectionsDiskTest {
protected:
    void SetUp() override {
        XvfbSectionsDiskTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        diskA_ = desktopDisk(kDiskA, 2 * kGiB, reason);
        if (!diskA_) GTEST_SKIP() << reason;
        seedDefaults({{"catalogGateBypassed", true}});
        seedHome();
    }

    // A disk known only to the database, with `folders` top-level folders of one clip each.
    static void catalogOnlyDisk(SQLiteStore& store, RawConnection& db, const std::string& uuid, const std::string& name,
                                const std::optional<std::string>& sticker, const std::vector<std::string>& folders) {
        DestinationIdentity identity;
        identity.volumeUUID = uuid;
        identity.expectedMountPoint = "/media/archive/" + name;
        identity.destinationPath = identity.expectedMountPoint + "/RAW video";
        identity.filesystem = "exfat";
        store.registerArchiveVolume(identity);
        if (sticker) store.setVolumeStickerNumber(uuid, *sticker);
        for (const std::string& folder : folders)
            seedArchiveFile(db, uuid, identity.destinationPath, folder + "/C0001.MP4", 1'000'000);
    }
    void seedHome() {
        SQLiteStore store(databaseFile());
        const fs::path root = diskA_->mountPoint() / "Видеоархив";
        fs::create_directories(root);
        platform::LinuxVolumeInfo volumes;
        DestinationIdentity video = DestinationCoordinator(volumes).makeIdentity(root, false).identity;
        video.safetyReserveBytes = 0;
        store.saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, video));
        store.registerArchiveVolume(video);
        store.setVolumeStickerNumber(video.volumeUUID, "7");
        diskUUID_ = video.volumeUUID;

        RawConnection db(databaseFile());
        std::vector<std::string> a, b, c;
        for (int i = 1; i <= 99; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "Shoot %03d Lisbon", i);
            (i % 3 == 0 ? a : i % 3 == 1 ? b : c).push_back(name);
        }
        c.push_back("2025-11-23 Anna Maxim");
        for (const std::string& folder : a) {
            fs::create_directories(root / folder);
            std::ofstream(root / folder / "A001.MOV") << folder;
            seedArchiveFile(db, diskUUID_, root.string(), folder + "/A001.MOV",
                            static_cast<long long>(folder.size()));
        }
        // 50,000 small files not catalogued yet: a full scan indexes and hashes them for a while.
        for (int folder = 0; folder < 500; ++folder) {
            const fs::path bulk = root / "Bulk" / std::to_string(folder);
            fs::create_directories(bulk);
            for (int file = 0; file < 100; ++file)
                std::ofstream(bulk / ("F" + std::to_string(file) + ".MOV")) << folder << '/' << file;
        }
        catalogOnlyDisk(store, db, "B0B0B0B0-0000-4000-8000-00000000000B", "Archive Bravo", std::nullopt, b);
        catalogOnlyDisk(store, db, "C0C0C0C0-0000-4000-8000-00000000000C", "Archive Charlie", std::string("12"), c);
        seedQueueJob(db, {.id = "job:wedding", .projectID = "project:wedding", .volumeSnapshot = diskUUID_,
                          .profileID = "destination:video"},
                     {{.id = "file:a001", .size = 4'000'000}});
    }

    // The destinations screen scrolled down by `notches` of the wheel over its column.
    void scrollDown(const std::string& window, int notches) {
        for (int i = 0; i < notches; ++i)
            runX({"xdotool", "mousemove", "--window", window, "800", "500", "click", "5"});
        parkPointer(window);
    }

    // Ctrl+4 (the destinations section) until the display (grabbed into `shot`) shows a track
    // card: a key sent before the window takes input is lost on a loaded machine.
    bool openDestinations(const std::string& shot) {
        if (!awaitText(shot + "-sidebar", "Назначения").has_value()) return false;
        return pressUntilShown("ctrl+4", shot, "Photo archive", std::chrono::seconds(20));
    }
    // Ctrl+1 (the overview) until it shows `phrase`; whether it did.
    bool overviewShows(const std::string& shot, const std::string& phrase) {
        return pressUntilShown("ctrl+1", shot, phrase);
    }

    std::unique_ptr<LoopVolume> diskA_;
    std::string diskUUID_;
};

TEST_F(XvfbArchiveCatalogCardTest, ChecksStopSearchAndSticker) {
    std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(openDestinations("catalog-destinations")) << readFile(dir_ / "program.log");
    scrollDown(window, 6);
    ASSERT_TRUE(awaitText("catalog-card", "Каталог физических архивных дисков").has_value())
        << readFile(dir_ / "program.log");
    {
        const auto words = readWords("catalog-card");
        for (const char* phrase : {"Автопроверка", "Быстро проверить", "Полностью сканировать"})
            EXPECT_TRUE(findIn(words, phrase).has_value()) << phrase;
    }

    // The quick check: it ends, and the overview says so.
    ASSERT_TRUE(clickText(window, "Быстро проверить", "catalog-quick"));
    EXPECT_TRUE(overviewShows("catalog-quick-done", "Быстрая проверка завершена")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(openDestinations("catalog-back"));
    scrollDown(window, 6);

    // The full scan: confirmed, then stopped while it reads the large files.
    ASSERT_TRUE(clickUntilShown(window, "Полностью сканировать", false, "catalog-full", "Запустить полную проверку"));
    ASSERT_TRUE(clickUntilShown(window, "Запустить полную проверку", false, "catalog-full-confirm",
                                "Остановить безопасно"));
    // Clicked where the display just showed it, at once: the scan runs for a limited time.
    const std::optional<QPoint> stop = findText("catalog-full-confirm-next", "Остановить безопасно");
    ASSERT_TRUE(stop.has_value());
    click(window, stop->x(), stop->y());
    parkPointer(window);
    ASSERT_TRUE(awaitText("catalog-stop-next", "Быстро проверить").has_value()) << readFile(dir_ / "program.log");
    EXPECT_FALSE(findText("catalog-stop-next", "Повторная загрузка предотвращена").has_value()) << "no result line";
    EXPECT_TRUE(overviewShows("catalog-stopped", "Полное сканирование остановлено")) << readFile(dir_ / "program.log");
    ASSERT_TRUE(openDestinations("catalog-back-again"));
    scrollDown(window, 20);

    // The sticker of the disk without one (Archive Bravo): typed and saved. The rows can move
    // while the disks are published again (a stopped scan's counts) and a loaded program may
    // take the click after they did, so the field is found anew in Bravo's row (its title stands
    // on the field's line, just above its middle) before each typing, and the field that reads
    // the typed number is looked for in that row; a draft moves with its disk's row. The field
    // is found by the row's «Сохранить» to its right, not by its placeholder: OCR reads the
    // faint "Номер наклейки" only on some pages (a run's counts and clock beside it decide).
    const std::string bravo = "B0B0B0B0-0000-4000-8000-00000000000B";
    const auto stored = [&] {
        return queryOne("SELECT sticker_number FROM archive_volumes WHERE volume_uuid='" + bravo + "';");
    };
    EXPECT_EQ(stored(), "NULL");
    const auto onLine = [](const ScreenWord& word, const ScreenWord& other) {
        return std::abs(word.box.center().y() - other.box.center().y()) < 20;
    };
    // The «Сохранить» right of `label` on its line, in the words of `shot`, where `label` is
    // Bravo's title or the field that reads the typed number in Bravo's row.
    const auto saveRightOf = [&](const std::vector<ScreenWord>& words, const ScreenWord& label) -> std::optional<QRect> {
        for (const ScreenWord& word : words)
            if (word.text.startsWith("Сохранить") && onLine(word, label) && word.box.left() > label.box.right())
                return word.box;
        return std::nullopt;
    };
    // Bravo's field on the display grabbed into `shot`: 60 px left of its «Сохранить» label,
    // inside the field that ends a button's padding and the row's spacing before it.
    const auto bravosField = [&](const std::string& shot) -> std::optional<QPoint> {
        if (!awaitText(shot, "Archive Bravo").has_value()) return std::nullopt;
        const std::vector<ScreenWord> words = readWords(shot);
        for (const ScreenWord& title : words)
            if (title.text.startsWith("Bravo"))
                if (const std::optional<QRect> save = saveRightOf(words, title))
                    return QPoint(save->left() - 60, save->center().y());
        return std::nullopt;
    };
    const auto saveOfBravosDraft = [&](const std::string& shot) -> std::optional<QPoint> {
        screenshot(shot);
        const std::vector<ScreenWord> words = readWords(shot);
        for (const ScreenWord& field : words) {
            if (!field.text.startsWith("42")) continue;  // the focused field's cursor can read as a third sign
            const bool bravosRow = std::any_of(words.begin(), words.end(), [&](const ScreenWord& word) {
                return word.text.startsWith("Bravo") && onLine(word, field) && word.box.right() < field.box.left();
            });
            if (!bravosRow) continue;
            if (const std::optional<QRect> save = saveRightOf(words, field)) return save->center();
        }
        return std::nullopt;
    };
    const std::optional<QPoint> field = bravosField("catalog-sticker");
    ASSERT_TRUE(field.has_value()) << readFile(dir_ / "program.log");
    ASSERT_TRUE(typeInto(window, *field, "42", "catalog-sticker-typed"));
    std::optional<QPoint> save = saveOfBravosDraft("catalog-sticker-row");
    for (int typed = 0; typed < 3 && !save; ++typed) {
        // Typed into another disk's field (the rows moved under the click): Bravo's again.
        if (const std::optional<QPoint> again = bravosField("catalog-sticker-again"))
            typeInto(window, *again, "42", "catalog-sticker-typed");
        save = saveOfBravosDraft("catalog-sticker-row");
    }
    ASSERT_TRUE(save.has_value()) << "«Сохранить» beside Bravo's field that reads 42";
    for (int clicks = 0; clicks < 3 && save && stored() != "42"; ++clicks) {
        click(window, save->x(), save->y());
        parkPointer(window);
        awaitTrueFor(clicks + 1 == 3 ? kProgramPatience : std::chrono::seconds(20), [&] { return stored() == "42"; });
        if (stored() != "42") save = saveOfBravosDraft("catalog-sticker-row");
    }
    EXPECT_EQ(stored(), "42") << readFile(dir_ / "program.log");
    screenshot("catalog-sticker-saved");

    // The finder: "anna" keeps the one folder. Its field lies just above the first folder.
    ASSERT_TRUE(clickUntilShown(window, "Найти архив на физических дисках", false, "catalog-finder", "Anna Maxim"));
    scrollDown(window, 10);
    ASSERT_TRUE(awaitText("catalog-finder-list", "Lisbon").has_value()) << "the other folders listed";
    const std::optional<QPoint> first = awaitText("catalog-finder-first", "Anna Maxim");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(typeInto(window, QPoint(first->x(), first->y() - 33), "anna", "catalog-search"));
    EXPECT_TRUE(awaitTextGone("catalog-search-result", "Lisbon")) << readFile(dir_ / "program.log");
    EXPECT_TRUE(showsNow("catalog-search-result-anna", "Anna Maxim"));

    // The program again at scale factor 2: the card.
    program_->signal(SIGTERM);
    program_->wait(kProgramPatience);
    window = launch("2");
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    readEnlarged_ = false;
    ASSERT_TRUE(openDestinations("catalog-scale2"));
    scrollDown(window, 10);
    screenshot("catalog-scale2-card");
}

}  // namespace
}  // namespace vandrel::test
