// The archive screen in the real program on a private X server, one launch per state: the
// home seeded before the launch (the user's defaults; the database through the store: the
// video track's disk profile on a disk of a loop device, the choice of cloud sources, jobs and
// files), the cloud at a fake server in the test process, its token in the private Secret
// Service session the CTest command starts. xdotool presses the screen's main button
// (Ctrl+Return) where a state needs it; a running copy shows the project's progress panel; a
// queue too big for the disk offers the fill, whose button the pointer clicks and whose
// confirmation reorders the queue in the database; a clip already at its place on the disk,
// read through a throttle, keeps the queue's local preflight hashing while its clock ticks. A
// screenshot per state in the build tree, one at scale factor 2. Every state is shot, and
// acted on, only once the stage card reads the state's headline and the start-up check has
// ended (a loaded program can rest for seconds on the screen it shows while it starts, whose
// main button connects the cloud). Skipped with the reason without Xvfb, xdotool, tesseract,
// the session, loop devices or (the preflight) a block I/O controller.
#include <fstream>
#include <ostream>
#include <optional>

#include "StoreTestSupport.h"
#include "VideoQueueSeed.h"
#include "XvfbScreenTextTest.h"
#include "model/ArchivePaths.h"
#include "model/SourceConfiguration.h"
#include "platform/FileAttributes.h"
#include "platform/KeyValueStore.h"
#include "platform/LoopImage.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/DeviceReadLimit.h"
#include "support/LoopVolume.h"

namespace vandrel::test {
namespace {

constexpr std::int64_t kClipBytes = 8 * 1024 * 1024;  // fits the loop disk
// The title of the activity the program shows while it starts.
constexpr const char* kStartupCheckTitle = "Проверяем состояние";
constexpr const char* kClipPath = "/Свадьба Ивановых/A001.mov";
// The clip already on the disk, read first at 64 KiB/s (below the 1,000,000 bytes a second
// the preflight's remaining time is shown for, so its clock shows alone however late the
// test's first grabs come), then at 2 MiB/s (a rate the remaining time is shown for): its
// preflight hash lasts 40 s at the least.
constexpr std::int64_t kArchivedClipBytes = 80 * 1024 * 1024;
constexpr std::int64_t kHeldReadBytesPerSecond = 64 * 1024;
constexpr std::int64_t kThrottledReadBytesPerSecond = 2 * 1024 * 1024;
// The height of one line of the screen's text at scale 1, in pixels, with room to spare.
constexpr int kTextLineHeight = 40;
// How far left the preflight's clock moves when its remaining time shows beside it, at the least.
constexpr int kRemainingTextWidth = 60;

// The overfull queue in its order: the second project does not fit on the 256 MiB disk, the
// two after it do, so the fill offers them ahead of it.
struct OverfullProject {
    const char* key;
    const char* title;
    long long bytes;
};
constexpr OverfullProject kOverfullQueue[] = {
    {"first", "Свадьба Ивановых", 20'000'000},
    {"big", "Концерт в филармонии", 4'000'000'000},
    {"small1", "Выпускной", 30'000'000},
    {"small2", "Юбилей", 10'000'000},
};

// What the home holds before the launch, and what the test does after it.
struct ArchiveHome {
    const char* name;                         // the screenshot's name after "archive-xvfb-"
    const char* headline;                     // words of the stage card's header in this state
    bool token = true;                        // the cloud's token in the keyring
    bool disk = true;                         // the video track's disk profile
    bool diskMounted = true;                  // its disk mounted at the launch
    std::optional<std::string> jobState{};    // one video job of one file in that state
    bool plannedQueue = false;                // a checked project queued through the plan and authorised
    bool start = false;                       // Ctrl+Return starts the queue, Return confirms; the cloud drips
    bool backlog = false;                     // a project's files not yet queued
    bool changedSources = false;              // the source choice saved as a change (the last check stale)
    bool failingCheck = false;                // Ctrl+Return starts the check; the cloud refuses its listings
    bool overfullQueue = false;               // four queued projects, the second too big for the disk
    bool archivedClip = false;                // the planned clip already at its place, in the disk's index;
                                              // Ctrl+Return starts the queue, whose preflight hashes it slowly
    const char* scaleFactor = nullptr;        // QT_SCALE_FACTOR
};

// The box of the pixels in the right third of the display (where the preflight's clock and
// remaining time stand, right of its title) where two grabs differ; empty when they do not.
QRect changedBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = a.width() * 2 / 3; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// The leftmost column of the display's right third where a row of `rows` shows text (a
// channel above 90 on the dark panel); the image's width when none does.
int textLeft(const QImage& image, const QRect& rows) {
    for (int x = image.width() * 2 / 3; x < image.width(); ++x)
        for (int y = std::max(rows.top(), 0); y <= std::min(rows.bottom(), image.height() - 1); ++y)
            if (const QRgb pixel = image.pixel(x, y); std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 90) return x;
    return image.width();
}

// A grab in which the preflight's clock ticked, and the box of what changed.
struct ClockTick {
    QImage image;
    QRect changed;
};

class XvfbArchiveTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<ArchiveHome> {
protected:
    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        if (GetParam().disk) {
            if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "the disk needs " << *missing;
            std::string reason;
            LoopVolume::Options options;
            // A copy needs room for the clip beside the free space the engine keeps.
            if (GetParam().start || GetParam().overfullQueue) options.sizeBytes = 256 * 1024 * 1024;
            // The clip already there leaves room for the copy of it the plan still counts.
            if (GetParam().archivedClip) options.sizeBytes = 512 * 1024 * 1024;
            volume_ = LoopVolume::create(fs::canonical(dir_.path()), options, reason);
            if (!volume_) GTEST_SKIP() << reason;
            if (GetParam().archivedClip) {
                readLimit_ = DeviceReadLimit::create(volume_->device(), kHeldReadBytesPerSecond, reason);
                if (!readLimit_) GTEST_SKIP() << "the slow disk needs " << reason;
            }
        }
    }
    void TearDown() override {
        XvfbScreenTextTest::TearDown();
        readLimit_.reset();
    }

    void seed(const ArchiveHome& home) {
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        if (home.token) storeToken();
        const fs::path file = dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
        fs::create_directories(file.parent_path());
        SQLiteStore store(file);
        store.migrate();
        if (!home.disk) return;
        seedVideoDisk(store, *volume_, home.overfullQueue ? std::optional<std::int64_t>(1024 * 1024) : std::nullopt);
        // The cloud's file requests as the source: chosen, and (unless the test wants the
        // change) as the last check read them.
        SourceConfiguration source;
        source.includeFileRequests = true;
        if (home.changedSources)
            store.saveSourceConfiguration(source);
        else
            store.saveSourceConfigurationMetadata(source);
        RawConnection db(file);
        if (home.jobState) {
            seedQueueJob(db, {.id = "job:wedding", .projectID = "project:wedding", .state = *home.jobState,
                              .currentFileID = "file:a001", .profileID = "destination:video"},
                         {{.id = "file:a001", .size = 4'000'000'000}});
            db.exec("UPDATE projects SET title='Свадьба Ивановых' WHERE id='project:wedding';");
        }
        if (home.backlog) {
            seedProject(db, {.id = "project:concert", .title = "Концерт в филармонии"});
            for (const char* id : {"file:c001", "file:c002"})
                seedFile(db, {.id = id, .projectID = "project:concert",
                              .displayPath = std::string("/Концерт/") + id + ".mov", .size = 2'000'000'000});
        }
        if (home.plannedQueue)
            seedPlannedClip(store, db, server_, kClipPath, home.archivedClip ? kArchivedClipBytes : kClipBytes);
        if (home.archivedClip) archiveClip(store, db);
        if (home.overfullQueue) {
            long long position = 0;
            for (const OverfullProject& project : kOverfullQueue) {
                const std::string id = std::string("project:") + project.key;
                seedQueueJob(db, {.id = std::string("job:") + project.key, .projectID = id, .queuePosition = ++position,
                                  .profileID = "destination:video"},
                             {{.id = std::string("file:") + project.key, .size = project.bytes}});
                Statement title(db.handle(), "UPDATE projects SET title=?1 WHERE id=?2;");
                title.bindText(1, project.title).bindText(2, id);
                title.run();
            }
        }
        if (!home.diskMounted) volume_->unmount();
    }
    // The planned clip's cloud bytes written at the place the engine expects it, the volume
    // mounted again (its pages no longer cached: the program reads the disk), and the disk's
    // index row of the file with its size and modification time, so the preflight hashes it.
    void archiveClip(SQLiteStore& store, RawConnection& db) {
        const std::optional<PendingTransfer> clip = store.nextPendingTransfer(MediaTrack::video);
        ASSERT_TRUE(clip) << "the planned clip is pending";
        const std::string root = clip->destination.destinationPath;
        const fs::path place = expectedArchiveFileURL(root, clip->projectName, clip->sourceLabel, clip->relativePath);
        fs::create_directories(place.parent_path());
        {
            std::ofstream out(place, std::ios::binary);
            std::vector<char> block(1024 * 1024);
            for (std::int64_t offset = 0; offset < kArchivedClipBytes; offset += std::ssize(block)) {
                generatedBytes(0, offset, block.data(), block.size());
                out.write(block.data(), std::ssize(block));
            }
            ASSERT_TRUE(out.flush()) << place;
        }
        const fs::path mountPoint = volume_->mountPoint();
        volume_->unmount();
        volume_->mountAt(mountPoint);
        const double modified = platform::FileAttributeReader::system().attributesOfItem(place).modificationTime;
        seedArchiveFile(db, clip->destination.volumeUUID, root, fs::relative(place, root).string(), kArchivedClipBytes,
                        modified);
    }

    // Grabs into `name` until the right third of the display differs from the last grab in
    // one line of text at the most (the preflight's clock ticking while nothing else there
    // moves; a grab changing more, such as the panel appearing, becomes the one compared).
    ClockTick awaitClockTick(const std::string& name, QImage last) {
        ClockTick tick;
        EXPECT_TRUE(awaitScreen(name, [&](const QImage& image) {
            const QRect changed = changedBox(last, image);
            last = image;
            if (changed.isEmpty() || changed.height() > kTextLineHeight) return false;
            tick = {image, changed};
            return true;
        })) << name << ": the clock did not tick\n" << readFile(dir_ / "program.log");
        if (tick.image.isNull()) tick.image = last;
        return tick;
    }
    std::unique_ptr<LoopVolume> volume_;
    std::unique_ptr<DeviceReadLimit> readLimit_;
};

// The centre of the lowest secondary button on the display: the lowest box of rows whose
// run of the button's fill (46, 46, 50) is at least 120 pixels long; nullopt without one.
std::optional<std::pair<int, int>> lowestSecondaryButton(const QImage& image) {
    const QRgb fill = qRgb(46, 46, 50) & 0xFFFFFF;
    std::optional<std::pair<int, int>> found;
    int top = -1;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0, longest = 0, longestEnd = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = (image.pixel(x, y) & 0xFFFFFF) == fill ? run + 1 : 0;
            if (run > longest) longest = run, longestEnd = x;
        }
        if (longest >= 120) {
            if (top < 0) top = y;
            found = std::pair{longestEnd - longest / 2, (top + y) / 2};
        } else {
            top = -1;
        }
    }
    return found;
}

// The planned clip's verification state, as the database holds it.
std::string clipVerification(const fs::path& database) {
    RawConnection db(database);
    Statement query(db.handle(), "SELECT verification_state FROM files;");
    return query.step() ? query.text(0) : std::string();
}

// The video track's project titles in queue order, as the database holds them.
std::vector<std::string> videoQueueTitles(const fs::path& database) {
    RawConnection db(database);
    Statement query(db.handle(), "SELECT p.title FROM jobs j JOIN projects p ON p.id=j.project_id "
                                 "WHERE j.media_track='video' ORDER BY j.queue_position,j.id;");
    std::vector<std::string> titles;
    while (query.step()) titles.push_back(query.text(0));
    return titles;
}

TEST_P(XvfbArchiveTest, StateShot) {
    const ArchiveHome& home = GetParam();
    seed(home);
    if (home.failingCheck) {
        FakeCloudServer::Fault refused;
        refused.status = 403;
        for (const char* route : {"files/list_folder", "file_requests/list_v2"})
            server_.injectFault(route, refused, 1000);
    }
    const std::string window = launch(home.scaleFactor);
    ASSERT_FALSE(window.empty());
    if (readLimit_) readLimit_->add(program_->pid());
    // The pointer off every control (the display's centre lies on the main button at scale 2,
    // whose help would show): on the sidebar below the routes.
    runX({"xdotool", "mousemove", "100", "600"});
    const std::string name = std::string("archive-xvfb-") + home.name;
    ASSERT_TRUE(awaitText(name, home.headline)) << "the stage card never read \"" << home.headline << "\"\n"
                                                << readFile(dir_ / "program.log");
    ASSERT_TRUE(awaitTextGone(name, kStartupCheckTitle)) << "the start-up check never ended";
    const QImage shown = awaitSettled(name);
    if (home.failingCheck) {
        pressUntilChanged("ctrl+Return", name, shown);
        // The check's own end: its notice, then the screen at rest.
        ASSERT_TRUE(awaitText(name, "Проверка не завершилась")) << readFile(dir_ / "program.log");
        awaitSettled(name, shown);
        EXPECT_GT(server_.requestCount("file_requests/list_v2") + server_.requestCount("files/list_folder"), 0u)
            << "the check asked the cloud";
    }
    const fs::path database = dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
    QImage started;
    if (home.start || home.archivedClip) {
        // The clip comes at 64 KiB/s: the copy runs for minutes.
        if (home.start) server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(64 * 1024), 1000);
        pressUntilChanged("ctrl+Return", name + "-confirmation", shown);
        const QImage confirming = awaitSettled(name + "-confirmation", shown);
        // Return pressed again while the display still shows the dialog (a key lost to a
        // repaint on a loaded machine), as the fill's confirmation below.
        ASSERT_TRUE(actUntilChanged([&] { key("Return"); }, name, confirming))
            << "the confirmation took no Return\n" << readFile(dir_ / "program.log");
        ASSERT_TRUE(awaitScreen(name, [&](const QImage& image) {
            started = image;
            return image != confirming && image != shown;
        })) << readFile(dir_ / "program.log");
    }
    if (home.archivedClip) {
        // The preflight hashes the clip at the held rate, too slow for a remaining time: its
        // clock ticks alone. Then at the disk's throttled rate (40 s at the least) the remaining
        // time shows beside it (five seconds into the hash, once the hash has a rate), pushing
        // the clock left of where it stood alone; then two grabs a tick apart differ in that
        // line alone, both with the remaining time, while the clip is still not verified.
        ClockTick tick = awaitClockTick(name, started);
        ASSERT_FALSE(tick.changed.isEmpty()) << "the clock ticked alone";
        const int clockAloneLeft = textLeft(tick.image, tick.changed);
        readLimit_->setRate(kThrottledReadBytesPerSecond);
        for (int ticks = 0; ticks < 60; ++ticks) {
            tick = awaitClockTick(name, tick.image);
            if (tick.changed.isEmpty() || textLeft(tick.image, tick.changed) < clockAloneLeft - kRemainingTextWidth)
                break;
        }
        ASSERT_LT(textLeft(tick.image, tick.changed), clockAloneLeft - kRemainingTextWidth)
            << "the remaining time shows beside the clock";
        const ClockTick later = awaitClockTick(name + "-later", tick.image);
        EXPECT_FALSE(later.changed.isEmpty()) << "the clock moved";
        EXPECT_LE(later.changed.height(), kTextLineHeight) << "only the clock's line changed";
        EXPECT_LT(textLeft(later.image, later.changed), clockAloneLeft - kRemainingTextWidth)
            << "the remaining time still shows";
        EXPECT_EQ(clipVerification(database), "discovered") << "the preflight still ran at the second grab";
        // It ends finding the clip on the disk: verified, nothing downloaded.
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (clipVerification(database) != "verified" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(clipVerification(database), "verified") << readFile(dir_ / "program.log");
        EXPECT_EQ(server_.requestCount("files/download"), 0u) << "the clip on the disk was not downloaded";
        awaitSettled(name + "-done", later.image);
    }
    if (home.start) {
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (server_.requestCount("files/download") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GT(server_.requestCount("files/download"), 0u)
            << "the copy asked the cloud for the clip\n" << readFile(dir_ / "program.log");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // The project's progress panel under the stage card: its bar's filled start and track.
        EXPECT_TRUE(awaitScreen(name, [](const QImage& image) { return showsProgressBar(image, 300); }))
            << readFile(dir_ / "program.log");
    }
    if (home.overfullQueue) {
        // The plan panel offers the fill: its button is the lowest on the screen.
        const auto button = lowestSecondaryButton(shown);
        ASSERT_TRUE(button) << "no fill button";
        // Clicked again while the display shows no change (a click lost to a repaint), and
        // Return pressed again until the dialog goes (a key lost the same way).
        ASSERT_TRUE(actUntilChanged(
            [&] {
                runX({"xdotool", "mousemove", std::to_string(button->first), std::to_string(button->second), "click",
                      "1"});
            },
            name + "-fillDialog", shown))
            << "the fill button opened nothing";
        const QImage dialog = awaitSettled(name + "-fillDialog", shown);
        runX({"xdotool", "mousemove", "100", "600"});
        pressUntilChanged("Return", name + "-filled", dialog);
        // The two that fit in the rest go ahead of the one that does not, the rest keep their order.
        const std::vector<std::string> filled{"Свадьба Ивановых", "Юбилей", "Выпускной", "Концерт в филармонии"};
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        while (videoQueueTitles(database) != filled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(videoQueueTitles(database), filled) << readFile(dir_ / "program.log");
        awaitSettled(name + "-filled", dialog);
    }
}

// A home prints as its name, so each state's test keeps one name from build to build (the
// default print shows the bytes of its name's pointer, and CTest then knows no earlier time
// for it and runs it last).
void PrintTo(const ArchiveHome& home, std::ostream* out) { *out << home.name; }

constexpr const char* kConnectDropbox = "Подключите Dropbox";
constexpr const char* kNeedsCheck = "нужна проверка";
constexpr const char* kReady = "Готово к архивированию";
const ArchiveHome kHomes[] = {
    {.name = "connectDropbox", .headline = kConnectDropbox, .token = false, .disk = false},
    {.name = "connectDisk", .headline = "Подключите архивный диск", .disk = false},
    {.name = "needsCheck", .headline = kNeedsCheck},
    {.name = "blocked", .headline = "начаты на этом диске", .diskMounted = false, .jobState = "waiting_for_new_disk"},
    {.name = "newShoots", .headline = "Есть новые", .backlog = true},
    {.name = "ready", .headline = kReady, .plannedQueue = true},
    {.name = "running", .headline = kReady, .plannedQueue = true, .start = true},
    {.name = "paused", .headline = "На паузе", .jobState = "paused"},
    {.name = "notice", .headline = kNeedsCheck, .failingCheck = true},
    {.name = "notice-changedSources", .headline = kNeedsCheck, .changedSources = true},
    {.name = "overfull", .headline = kReady, .overfullQueue = true},
    {.name = "ready-scale2", .headline = kReady, .plannedQueue = true, .scaleFactor = "2"},
    {.name = "preflight", .headline = kReady, .plannedQueue = true, .archivedClip = true},
};

INSTANTIATE_TEST_SUITE_P(States, XvfbArchiveTest, ::testing::ValuesIn(kHomes),
                         [](const ::testing::TestParamInfo<ArchiveHome>& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace vandrel::test
