// A manager's first day in the real program on a private X server, from a fresh home to
// archived files, through the window alone: nothing of the program's is seeded (no user
// defaults, no database, no token in the keyring). The cloud is the fake server of
// XvfbCloudProgramTest, whose authorisation page the browser stand-in of
// XvfbCatalogProgramTest approves; two ext4 loop disks stand mounted where the desktop mounts
// removable disks. In order, as a person does it:
// - the catalog gate: "Подключить к каталогу…" tried, then "Продолжить без каталога";
// - "Настройки": the App Key typed, "Подключить Dropbox…", the browser's approval;
// - the media profile "Фото и видео" and the cloud folder ticked;
// - "Диски": a disk for each track through the drive wizard ("Новый пустой диск") and the
//   folder panel, each followed by the wizard's read-only check to its plan;
// - "Архивирование": "Поставить в очередь" and its confirmation (the jobs in the database);
//   the video track chosen, "Начать архивирование" and its "Начать", "Приостановить" while
//   the big clip is in flight, "Продолжить" (nothing below the clip's durable checkpoint
//   fetched again), the queue to its end ("Всё заархивировано"); the photo track the same way;
// - every file on its track's disk below its shoot's folder with the cloud's content, and
//   nothing else there;
// - "Диски": "Пересчитать всё и продолжить" under each disk (the catalog reads them back);
//   "Каталог": a part of a shoot's name finds the shoot with its disk;
// - back on "Архивирование", the program ended and launched again: the archive screen
//   without the catalog's sign-in, the queue as it was;
// - at the end the database's integrity check.
// Every step waits for what the display shows next (OCR), bounded by the program's own
// patience; a screenshot of each goes to the build tree. Skipped with the reason where
// XvfbCatalogProgramTest or a loop device is missing.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>

#include "StoreTestSupport.h"
#include "XvfbCatalogProgramTest.h"
#include "cloud/ContentHash.h"
#include "destinations/DestinationCoordinator.h"

namespace vandrel::test {
namespace {

// The cloud folder the manager archives and its shoots: two of photos, one of video clips
// (one clip above the checkpointed-transfer size), names with Cyrillic letters, spaces, "#"
// and "%".
constexpr const char* kSourceFolder = "/Заказы 2026";
struct CloudFile {
    const char* path;
    std::int64_t size;
};
constexpr CloudFile kCloudFiles[] = {
    {"/Заказы 2026/2026-03-14 Свадьба #12 Петровых/IMG_0001.CR3", 9'000'000},
    {"/Заказы 2026/2026-03-14 Свадьба #12 Петровых/IMG_0002.CR3", 190'000},
    {"/Заказы 2026/2026-04-02 Портрет 100% Ивановой/DSC 0001.NEF", 170'000},
    {"/Заказы 2026/2026-05-20 Клип группы Рассвет/A001.MOV", 300 * 1024 * 1024},
    {"/Заказы 2026/2026-05-20 Клип группы Рассвет/A002.MOV", 12'000'000},
};
constexpr std::int64_t kDiskBytes = 600LL * 1024 * 1024 * 1024;
// A stream's durable checkpoints come every 64 MiB; the fake holds the big clip after 96.
constexpr std::int64_t kCheckpointBytes = 64LL * 1024 * 1024;
constexpr std::int64_t kHeldAfterBytes = 96LL * 1024 * 1024;
// The desktop's names of the two disks (mixed-case Latin, which OCR reads as Latin).
constexpr const char* kPhotoDiskName = "Photo Archive";
constexpr const char* kVideoDiskName = "Video Archive";
// The App Key a manager types: digits, which OCR reads alike in either script (a Latin word
// beside a caret came back with Cyrillic letters or its "f" as "1").
constexpr const char* kAppKey = "4815162342";
// The catalog screen's search field (the window at the display's top left, at scale 1).
constexpr QPoint kCatalogSearchField{400, 182};

class XvfbFirstDayTest : public XvfbCatalogProgramTest {
protected:
    void SetUp() override {
        XvfbCatalogProgramTest::SetUp();
        if (IsSkipped()) return;
        std::string reason;
        // Each above the free space a newly chosen disk keeps in reserve (500 GiB): sparse
        // images, of which the file system's metadata takes about a gigabyte each.
        photoDisk_ = desktopDisk(kPhotoDiskName, kDiskBytes, reason);
        if (!photoDisk_) GTEST_SKIP() << reason;
        videoDisk_ = desktopDisk(kVideoDiskName, kDiskBytes, reason);
        if (!videoDisk_) GTEST_SKIP() << reason;
        server_.setAppKey(kAppKey);
        server_.addFolder(kSourceFolder);
        server_.addFolder("/Личное");
        std::uint64_t seed = 1;
        for (const CloudFile& file : kCloudFiles) server_.addGeneratedFile(file.path, file.size, seed++);
    }

    bool namesFakeCatalogInDatabase() const override { return false; }
    std::vector<std::string> programCommand() const override { return namespaced(withMediaFolder({VANDREL_EXECUTABLE})); }

    fs::path database() const { return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName; }
    // The first cell of each row of the program's database's answer to `sql` (NULL as
    // "NULL"); nothing before the program has made its database.
    std::vector<std::string> query(const std::string& sql) const {
        if (!fs::exists(database())) return {};
        std::vector<std::string> out;
        for (const Row& row : RawConnection(database()).rows(sql)) out.push_back(row.at(0).value_or("NULL"));
        return out;
    }
    // The durable bytes the transfer recorded for the cloud file `id` (0 without a row).
    std::int64_t durableBytes(const std::string& id) const {
        const std::vector<std::string> rows =
            query("SELECT durable_bytes FROM transfer_telemetry WHERE file_id='" + id + "';");
        return rows.empty() || rows.front() == "NULL" ? 0 : std::stoll(rows.front());
    }
    // The track's stored destination folder, or none.
    std::optional<std::string> destination(MediaTrack track) const {
        if (!fs::exists(database())) return std::nullopt;
        SQLiteStore store(database());
        for (const DestinationProfile& profile : store.loadDestinationProfiles())
            if (profile.mediaTrack == track && profile.enabled && profile.identity)
                return profile.identity->destinationPath;
        return std::nullopt;
    }

    // The drive wizard opened from the disks screen for `track`'s disk ("Выбрать диск для
    // фото/видео…"), its new-disk setup page, the folder panel answered with the disk's
    // folder; whether the track is bound to it, as the database and the setup page show.
    bool chooseDisk(const std::string& window, MediaTrack track, const std::string& diskName, const std::string& shot) {
        const std::string word = track == MediaTrack::video ? "видео" : "фото";
        if (!clickUntilShown(window, "Выбрать диск для " + word, false, shot + "-disks", "Новый пустой диск")) return false;
        if (!clickUntilShown(window, "Новый пустой диск", false, shot + "-intent", "Содержимое")) return false;
        if (!clickUntilShown(window, "Выбрать диск", true, shot + "-setup", "Выбрать эту папку")) return false;
        answerFolderPanel(desktopDiskFolder(diskName), shot + "-path");
        const fs::path expected = desktopDiskFolder(diskName) / std::string(trackFolderName(track));
        if (!awaitTrue([&] { return programEnded() || destination(track) == expected.string(); }) || programEnded()) {
            ADD_FAILURE() << "the " << word << " track was not bound to " << expected << "\n"
                          << readFile(dir_ / "program.log");
            return false;
        }
        if (!awaitText(shot + "-bound", "Выбрать другой диск")) return false;
        // The read-only check: "К проверке", "Свериться с Dropbox", its plan, "Готово".
        if (!clickUntilShown(window, "К проверке", true, shot + "-to-check", "Свериться с Dropbox")) return false;
        if (!clickUntil(window, "Свериться с Dropbox", true, shot + "-check",
                        [&] { return goneNow(shot + "-checking", "Свериться с Dropbox", true); }))
            return false;
        // Its end: the plan's tiles, or the failure's banner.
        bool failed = false;
        const bool ended = awaitScreen(shot + "-plan", [&](const QImage& image) {
            if (programEnded()) return true;
            if (distinctColours(image) <= 4) return false;
            const std::vector<ScreenWord> words = readWords(shot + "-plan");
            failed = findIn(words, "Проверка не завершилась").has_value();
            return failed || findIn(words, "Проектов").has_value();
        });
        if (!ended || failed || programEnded()) {
            ADD_FAILURE() << "the check did not end with a plan (" << shot << "-plan)\n" << readFile(dir_ / "program.log");
            return false;
        }
        return clickUntil(window, "Готово", true, shot + "-plan",
                          [&] { return goneNow(shot + "-closed", "Подключение архивного диска"); });
    }
    // Clicks the lowest place of `phrase` on the display (grabbed into `shot`): a dialog's
    // button over the screen's own of that label. Again while `arrived` does not hold 30 s
    // after a click (a click lost to a repaint), at most four times, the last given the
    // program's patience; whether it held.
    bool clickLowestUntil(const std::string& window, const std::string& phrase, const std::string& shot,
                          const std::function<bool()>& arrived) {
        constexpr int kClicks = 4;
        for (int clicks = 0; clicks < kClicks && !programEnded(); ++clicks) {
            std::optional<QPoint> place;
            awaitScreen(shot, [&](const QImage& image) {
                if (programEnded()) return true;
                if (distinctColours(image) <= 4) return false;
                std::vector<ScreenWord> words = readWords(shot);
                for (auto found = findIn(words, phrase, true); found; found = findIn(words, phrase, true)) {
                    place = found;
                    std::erase_if(words, [&](const ScreenWord& word) { return word.box.top() <= found->y(); });
                }
                return place.has_value();
            });
            if (!place) return false;
            click(window, place->x(), place->y());
            parkPointer(window);
            const auto until = std::chrono::steady_clock::now() +
                               (clicks + 1 == kClicks ? kProgramPatience : std::chrono::seconds(30));
            while (std::chrono::steady_clock::now() < until && !programEnded()) {
                if (arrived()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        return arrived();
    }
    // Whether `phrase` is off the display as grabbed now into `shot`.
    bool goneNow(const std::string& shot, const std::string& phrase, bool wholeLine = false) {
        bool gone = false;
        awaitScreen(shot, [&](const QImage& image) {
            gone = distinctColours(image) > 4 && !findText(shot, phrase, wholeLine);
            return true;
        });
        return gone;
    }

    // The regular files under the disk's root, by their path below it (the file system's
    // "lost+found" left out).
    static std::map<std::string, fs::path> filesOn(const fs::path& root) {
        std::map<std::string, fs::path> files;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it.depth() == 0 && it->path().filename() == "lost+found") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files.emplace(fs::relative(it->path(), root).string(), it->path());
        }
        return files;
    }
    static std::string contentHashOfFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        DropboxContentHasher hasher;
        std::vector<char> block(1024 * 1024);
        while (in.read(block.data(), std::ssize(block)) || in.gcount() > 0)
            hasher.update(block.data(), std::size_t(in.gcount()));
        return hasher.finishHex();
    }
    // Each cloud file once on its track's disk, below its shoot's folder, with the cloud's
    // content hash; every other file on the disks named.
    void expectArchivedExactly() {
        // The disks as this process sees them (the program sees them at desktopDiskFolder).
        const auto mounted = [&](const char* name) { return fs::canonical(dir_.path()) / "media" / userName() / name; };
        std::map<std::string, std::map<std::string, fs::path>> disks{{kPhotoDiskName, filesOn(mounted(kPhotoDiskName))},
                                                                     {kVideoDiskName, filesOn(mounted(kVideoDiskName))}};
        for (const CloudFile& file : kCloudFiles) {
            const std::string path = file.path;
            const bool video = path.ends_with(".MOV");
            auto& files = disks[video ? kVideoDiskName : kPhotoDiskName];
            const std::string relative = path.substr(std::string(kSourceFolder).size() + 1);  // "<shoot>/<name>"
            const std::string shoot = relative.substr(0, relative.find('/'));
            const std::string name = relative.substr(relative.find('/') + 1);
            std::vector<std::string> found;
            for (const auto& [below, absolute] : files)
                if (below.ends_with("/" + name) && below.find(shoot + "/") != std::string::npos) found.push_back(below);
            ASSERT_EQ(found.size(), 1u) << path << " on " << (video ? kVideoDiskName : kPhotoDiskName);
            EXPECT_EQ(contentHashOfFile(files.at(found.front())), server_.fileContentHash(path)) << found.front();
            files.erase(found.front());
        }
        // Besides them, the download check that the first queue plan runs once keeps its
        // verified fixture, a cloud file, for review: "<track folder>/.vandrel-acceptance/<run>/<name>".
        int fixtures = 0;
        for (const auto& [disk, rest] : disks) {
            for (const auto& [below, absolute] : rest) {
                const fs::path path(below);
                const auto parts = std::distance(path.begin(), path.end());
                const bool fixture = parts == 4 && std::next(path.begin())->string() == ".vandrel-acceptance";
                if (!fixture) {
                    ADD_FAILURE() << "not asked for, on " << disk << ": " << below;
                    continue;
                }
                ++fixtures;
                const auto cloud = std::find_if(std::begin(kCloudFiles), std::end(kCloudFiles), [&](const CloudFile& f) {
                    return std::string(f.path).ends_with("/" + path.filename().string());
                });
                ASSERT_NE(cloud, std::end(kCloudFiles)) << below;
                EXPECT_EQ(contentHashOfFile(absolute), server_.fileContentHash(cloud->path)) << below;
            }
        }
        EXPECT_LE(fixtures, 1) << "one download check";
        expectVerifiedRowsMatchTheDisks(mounted(kPhotoDiskName), mounted(kVideoDiskName));
    }
    // Each file row the program counts as verified stands on its track's disk, once, below its
    // shoot's folder, with the row's size and content hash (the verified count alone would not
    // see a row whose file is another or missing).
    void expectVerifiedRowsMatchTheDisks(const fs::path& photoDisk, const fs::path& videoDisk) const {
        const std::map<std::string, std::map<std::string, fs::path>> disks{{"photo", filesOn(photoDisk)},
                                                                           {"video", filesOn(videoDisk)}};
        const std::vector<std::string> rows = query(
            "SELECT media_track||'|'||size||'|'||content_hash||'|'||display_path FROM files "
            "WHERE verification_state='verified';");
        EXPECT_EQ(rows.size(), std::size(kCloudFiles));
        for (const std::string& row : rows) {
            std::vector<std::string> cells;  // track, size, content hash, then the cloud path
            std::size_t start = 0;
            for (; cells.size() < 3; start = row.find('|', start) + 1)
                cells.push_back(row.substr(start, row.find('|', start) - start));
            const std::string cloudPath = row.substr(start);
            ASSERT_TRUE(disks.contains(cells[0]) && cloudPath.size() > std::string(kSourceFolder).size()) << row;
            const std::string relative = cloudPath.substr(std::string(kSourceFolder).size() + 1);  // "<shoot>/<name>"
            const std::string shoot = relative.substr(0, relative.find('/'));
            const std::string name = relative.substr(relative.rfind('/') + 1);
            std::vector<fs::path> found;
            for (const auto& [below, absolute] : disks.at(cells[0]))
                if (below.ends_with("/" + name) && below.find(shoot + "/") != std::string::npos &&
                    below.find(".vandrel-acceptance/") == std::string::npos)
                    found.push_back(absolute);
            ASSERT_EQ(found.size(), 1u) << "the verified row's file on the " << cells[0] << " disk: " << row;
            EXPECT_EQ(std::to_string(fs::file_size(found.front())), cells[1]) << row;
            EXPECT_EQ(contentHashOfFile(found.front()), cells[2]) << row;
        }
    }

    std::unique_ptr<LoopVolume> photoDisk_;
    std::unique_ptr<LoopVolume> videoDisk_;
};

TEST_F(XvfbFirstDayTest, FromAFreshHomeToArchivedFiles) {
    const std::string window = launch();
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    // The catalog gate of a new installation; a pairing tried, then passed by.
    ASSERT_TRUE(clickUntilShown(window, "Подключить к каталогу", false, "firstday-01-gate", "Продолжить без каталога"));
    ASSERT_TRUE(clickUntilShown(window, "Продолжить без каталога", false, "firstday-02-bypass", "Настройки"));

    // The cloud account: the App Key typed, "Подключить Dropbox…", the browser's approval.
    ASSERT_TRUE(clickUntilShown(window, "Настройки", true, "firstday-03-archive", "App Key"));
    // The field stands left of "Подключить Dropbox…" (OCR does not read its faint placeholder).
    const std::optional<QPoint> connect = awaitText("firstday-04-settings", "Подключить Dropbox");
    ASSERT_TRUE(connect);
    ASSERT_TRUE(typeInto(window, *connect - QPoint(250, 0), kAppKey, "firstday-04-settings"));
    ASSERT_TRUE(clickUntilShown(window, "Подключить Dropbox", false, "firstday-05-appkey", "Что архивируем"));
    EXPECT_EQ(server_.issuedAccessTokens().size(), 1u);

    // The cloud folder ticked, and the media profile: both saved at once.
    const auto saved = [&](const std::string& part) {
        return !query("SELECT key FROM app_settings WHERE key='source_configuration' AND value_json LIKE '%" + part +
                      "%';")
                    .empty();
    };
    ASSERT_TRUE(clickUntil(window, "Заказы 2026", false, "firstday-06-connected", [&] { return saved("2026"); }))
        << readFile(dir_ / "program.log");
    ASSERT_TRUE(clickUntil(window, "Фото и видео", true, "firstday-07-folders", [&] { return saved("photo_video"); }))
        << readFile(dir_ / "program.log");
    screenshot("firstday-08-ticked");

    // A disk for each track: the drive wizard and the folder panel.
    ASSERT_TRUE(clickUntilShown(window, "Диски", true, "firstday-09-to-disks", "Выбрать диск для видео"));
    ASSERT_TRUE(chooseDisk(window, MediaTrack::video, kVideoDiskName, "firstday-10-video"));
    ASSERT_TRUE(chooseDisk(window, MediaTrack::photo, kPhotoDiskName, "firstday-11-photo"));

    // The plan on the archive screen: "Поставить в очередь" and its confirmation.
    ASSERT_TRUE(clickUntilShown(window, "Архивирование", true, "firstday-12-to-archive", "Поставить в очередь"));
    ASSERT_TRUE(clickUntilShown(window, "Поставить в очередь", true, "firstday-13-plan", "Отмена"));
    ASSERT_TRUE(clickLowestUntil(window, "Поставить в очередь", "firstday-14-confirm", [&] {
        const std::vector<std::string> jobs = query("SELECT count(*) FROM jobs;");
        return !jobs.empty() && jobs.front() != "0";
    })) << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText("firstday-15-queued", "Начать архивирование", true)) << readFile(dir_ / "program.log");

    // The video track chosen, "Начать архивирование", its confirmation's "Начать": the big
    // clip's stream is held by the fake after 96 MiB, past its first durable checkpoint, so
    // the pause lands while the clip is in flight whatever the machine's pace (the small
    // clip, if it goes first, is below the hold).
    ASSERT_TRUE(clickUntilShown(window, "Видео", false, "firstday-16-track", "Video Archive"));
    ASSERT_TRUE(clickUntilShown(window, "Начать архивирование", true, "firstday-16-start", "Отмена"));
    server_.injectFault("files/download", FakeCloudServer::Fault::stallAfter(kHeldAfterBytes), 2);
    const std::string bigClip = server_.fileID(kCloudFiles[3].path);
    ASSERT_TRUE(clickLowestUntil(window, "Начать", "firstday-17-confirm-start",
                                 [&] { return durableBytes(bigClip) == kCheckpointBytes; }))
        << readFile(dir_ / "program.log");

    // "Приостановить" while the clip is held: the pause is asked for, the held stream goes
    // on to its next checkpoint and stops there.
    ASSERT_TRUE(clickUntil(window, "Приостановить", true, "firstday-18-running",
                           [&] { return query("SELECT count(*) FROM jobs WHERE state='pause_requested';") ==
                                        std::vector<std::string>{"1"}; }))
        << readFile(dir_ / "program.log");
    screenshot("firstday-19-pausing");
    server_.releaseStalls();
    ASSERT_TRUE(awaitText("firstday-20-paused", "Продолжить", true)) << readFile(dir_ / "program.log");
    const std::int64_t durable = durableBytes(bigClip);
    EXPECT_GE(durable, 2 * kCheckpointBytes);
    EXPECT_LT(durable, kCloudFiles[3].size);
    const std::size_t downloadsBefore = server_.requestCount("files/download");

    // "Продолжить": the queue runs on to its end, and the stage says "Всё заархивировано".
    const auto verified = [&](const std::string& track) {
        return query("SELECT count(*) FROM files WHERE media_track='" + track + "' AND verification_state='verified';");
    };
    ASSERT_TRUE(clickUntil(window, "Продолжить", true, "firstday-21-continue",
                           [&] { return verified("video") == std::vector<std::string>{"2"}; }))
        << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText("firstday-22-video-done", "Всё заархивировано")) << readFile(dir_ / "program.log");
    // No byte of the clip below its durable checkpoint was asked for again.
    const std::vector<FakeCloudServer::LoggedRequest> downloads = server_.requestsFor("files/download");
    ASSERT_GT(downloads.size(), downloadsBefore);
    for (std::size_t i = downloadsBefore; i < downloads.size(); ++i) {
        if (downloads[i].header("dropbox-api-arg").value_or("").find(bigClip) != std::string::npos) {
            EXPECT_GE(downloads[i].firstRequestedByte(), durable) << "request " << i;
        }
    }

    // The photo track: chosen, "Начать архивирование", "Начать", to its end.
    ASSERT_TRUE(clickUntilShown(window, "Фото", false, "firstday-23-photo-track", "Photo Archive"));
    ASSERT_TRUE(clickUntilShown(window, "Начать архивирование", true, "firstday-24-photo-start", "Отмена"));
    ASSERT_TRUE(clickLowestUntil(window, "Начать", "firstday-25-photo-confirm",
                                 [&] { return verified("photo") == std::vector<std::string>{"3"}; }))
        << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitText("firstday-26-photo-done", "Всё заархивировано")) << readFile(dir_ / "program.log");

    // Every file of the shoots on its track's disk, below its shoot's folder, with the cloud's
    // content; nothing else on either disk but the file system's own folder.
    expectArchivedExactly();

    // "Диски": "Пересчитать всё и продолжить" under each disk (the photo disk's row above the
    // video disk's) reads it back into the catalog: its files in the catalog's index.
    const auto indexed = [&](const std::string& names) {
        return query("SELECT count(DISTINCT file_name) FROM local_archive_files WHERE present=1 AND file_name IN(" +
                     names + ");");
    };
    const auto index = [&] {
        std::string rows;
        for (const std::string& row : query("SELECT absolute_path||' present='||present FROM local_archive_files;"))
            rows += row + "\n";
        return rows;
    };
    ASSERT_TRUE(clickUntilShown(window, "Диски", true, "firstday-27-to-disks", "Пересчитать всё и продолжить"));
    ASSERT_TRUE(clickUntil(window, "Пересчитать всё и продолжить", false, "firstday-28-scan-photo", [&] {
        return indexed("'IMG_0001.CR3','IMG_0002.CR3','DSC 0001.NEF'") == std::vector<std::string>{"3"};
    })) << index() << readFile(dir_ / "program.log");
    ASSERT_TRUE(clickLowestUntil(window, "Пересчитать всё и продолжить", "firstday-29-scan-video", [&] {
        return indexed("'A001.MOV','A002.MOV'") == std::vector<std::string>{"2"};
    })) << index() << readFile(dir_ / "program.log");

    // "Каталог": a part of a shoot's name finds the shoot and the disk that holds it. The part
    // is its number: a Cyrillic letter is typed through a key mapped to it for a moment, which
    // a loaded program may read after the map changed again (four tries lost letters once).
    ASSERT_TRUE(clickUntilShown(window, "Каталог", true, "firstday-30-catalog", "Что лежит на каждом диске"));
    ASSERT_TRUE(typeInto(window, kCatalogSearchField, "#12", "firstday-31-search"));
    ASSERT_TRUE(awaitScreen("firstday-32-found", [&](const QImage& image) {
        if (programEnded()) return true;
        if (distinctColours(image) <= 4) return false;
        const std::vector<ScreenWord> words = readWords("firstday-32-found");
        return findIn(words, "Свадьба #12 Петровых").has_value() && findIn(words, kPhotoDiskName).has_value();
    }) && !programEnded()) << "the shoot and its disk in the results\n" << readFile(dir_ / "program.log");

    // The next launch opens on the archive screen it was left on, without the catalog's
    // sign-in, the queue as it was.
    ASSERT_TRUE(clickUntilShown(window, "Архивирование", true, "firstday-33-to-archive", "Всё заархивировано"));
    program_->signal(SIGTERM);
    ASSERT_TRUE(program_->wait(kProgramPatience)) << "the program ended on SIGTERM";
    const std::string again = launch();
    ASSERT_FALSE(again.empty());
    parkPointer(again);
    ASSERT_TRUE(awaitText("firstday-34-second-launch", "Всё заархивировано")) << readFile(dir_ / "program.log");
    EXPECT_FALSE(findText("firstday-34-second-launch", "Продолжить без каталога")) << "the gate is passed by";

    EXPECT_EQ(query("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace vandrel::test
