// The header of the layout by sections (VANDREL_WINDOW_LAYOUT=sections) and its transfer
// control island in the real program on a private X server, read by OCR, at scale 1 and 2.
// The home is seeded before the launch: the video track's disk on a loop device and a clip
// the fake cloud serves, queued through a plan the manager authorised. The island's button
// starts the queue ("Запустить", the start dialog's "Начать"), the clip's download is held
// at a drip ("Пауза" shows while it runs), the figures fold into the compact button of a
// 1100 px window whose popover opens, "Пауза" asks to pause ("Останавливаем…" while the held
// part still comes), the drip is released and the pause lands at the next checkpoint
// ("Продолжить"), and "Продолжить" goes on from it until the queue is done. A home with a
// video job that failed for good shows "Исправить". A screenshot of every state in the build
// tree. Skipped with the reason without Xvfb, xdotool, tesseract, the Secret Service session
// or loop devices.
#include "FailedJobSeed.h"
#include "StoreTestSupport.h"
#include "VideoQueueSeed.h"
#include "XvfbScreenTextTest.h"
#include "model/SourceConfiguration.h"
#include "platform/KeyValueStore.h"
#include "platform/LoopImage.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "support/LoopVolume.h"
#include "transfer/StreamingDiskWriter.h"

namespace vandrel::test {
namespace {

constexpr const char* kClipPath = "/Свадьба Ивановых/A001.mov";
// Past the first checkpoint of a streamed download, where a pause lands.
constexpr std::int64_t kClipBytes = kStreamCheckpointBytes + 16 * 1024 * 1024;
// The held download's pace: the first checkpoint lies further than a case's time limit
// (900 s) at it, so the download runs, and a pause waits, until the test releases the drip.
constexpr std::int64_t kHeldBytesPerSecond = 64 * 1024;
// The header's strip, in window pixels at scale 1.
constexpr int kHeaderHeight = 52;

class XvfbHeaderIslandTest : public XvfbScreenTextTest, public ::testing::WithParamInterface<int> {
protected:
    // The display holds the whole window at the scale.
    XvfbHeaderIslandTest() : XvfbScreenTextTest(GetParam() == 1 ? "1600x1000x24" : "2900x1900x24") {}

    int scale() const { return GetParam(); }
    std::string shotName(const std::string& state) const {
        return "header-island-" + state + (scale() == 1 ? "" : "-scale" + std::to_string(scale()));
    }
    const char* scaleFactor() const { return scale() == 1 ? nullptr : "2"; }

    // The words are read in the header (enlarged three times at scale 1: its text is small)
    // or in the window of `width` px, until the object goes.
    class ReadIn {
    public:
        ReadIn(XvfbHeaderIslandTest& test, bool header, int width = 1400)
            : test_(test), area_(test.readArea_), magnify_(test.readMagnify_) {
            const int s = test.scale();
            test.readArea_ = QRect(0, 0, width * s, (header ? kHeaderHeight : 900) * s);
            test.readMagnify_ = header && s == 1 ? 3 : 1;
        }
        ~ReadIn() {
            test_.readArea_ = area_;
            test_.readMagnify_ = magnify_;
        }
        ReadIn(const ReadIn&) = delete;
        ReadIn& operator=(const ReadIn&) = delete;

    private:
        XvfbHeaderIslandTest& test_;
        QRect area_;
        int magnify_;
    };

    // Whether `phrase` stands in the header (or the window of `width` px) now, grabbed into `shot`.
    bool showsNow(const std::string& shot, const std::string& phrase, bool header = true, int width = 1400) {
        ReadIn in(*this, header, width);
        bool found = false;
        awaitScreen(shot, [&](const QImage& image) {
            found = distinctColours(image) > 4 && findText(shot, phrase).has_value();
            return true;
        });
        return found;
    }
    // Waits until `phrase` stands in the header (grabbed into `state`'s shot); whether it did.
    bool headerShows(const std::string& state, const std::string& phrase) {
        ReadIn in(*this, true);
        const bool shown = awaitText(shotName(state), phrase).has_value();
        EXPECT_TRUE(shown) << "the header shows \"" << phrase << "\" (" << shotName(state) << ")\n"
                           << readFile(dir_ / "program.log");
        return shown;
    }

    void SetUp() override {
        XvfbScreenTextTest::SetUp();
        if (IsSkipped()) return;
        if (const auto missing = platform::loopImageFacilityMissing()) GTEST_SKIP() << "the disk needs " << *missing;
        std::string reason;
        LoopVolume::Options options;
        // The clip and the room the engine keeps for temporary data beside it.
        options.sizeBytes = 512 * 1024 * 1024;
        volume_ = LoopVolume::create(fs::canonical(dir_.path()), options, reason);
        if (!volume_) GTEST_SKIP() << reason;
        platform::FileKeyValueStore defaults(dir_ / "config" / "Vandrel" / "defaults.json");
        defaults.set("catalogGateBypassed", true);
        storeToken();
    }

    // The authorised queue of one clip on the loop disk, the cloud's file requests the source
    // as the last check read them.
    void seedQueue() {
        SQLiteStore store(database());
        store.migrate();
        seedVideoDisk(store, *volume_);
        SourceConfiguration source;
        source.includeFileRequests = true;
        store.saveSourceConfigurationMetadata(source);
        RawConnection db(database());
        seedPlannedClip(store, db, server_, kClipPath, kClipBytes);
    }
    fs::path database() const {
        fs::create_directories(dir_ / "data" / "Vandrel");
        return dir_ / "data" / "Vandrel" / SQLiteStore::kDatabaseFileName;
    }
    // The job history and the jobs' states, for a failure's message.
    std::string history() const {
        RawConnection db(database());
        std::string out;
        Statement events(db.handle(), "SELECT timestamp, job_id, event FROM job_history ORDER BY id;");
        while (events.step()) out += events.text(0) + " " + events.text(1) + " " + events.text(2) + "\n";
        Statement jobs(db.handle(), "SELECT id, state FROM jobs;");
        while (jobs.step()) out += jobs.text(0) + ": " + jobs.text(1) + "\n";
        return out;
    }
    // The video job's state, as the database holds it.
    std::string jobState() const {
        RawConnection db(database());
        Statement query(db.handle(), "SELECT state FROM jobs WHERE media_track='video';");
        return query.step() ? query.text(0) : std::string();
    }
    // The window resized to `width` × 900 (scaled), shown so on the display.
    void resize(const std::string& window, int width, const std::string& state) {
        runX({"xdotool", "windowsize", "--sync", window, std::to_string(width * scale()), std::to_string(900 * scale())});
        const int edge = width * scale();
        EXPECT_TRUE(awaitScreen(shotName(state), [&](const QImage& image) {
            return image.width() > edge + 1 && image.pixelColor(edge - 1, 600 * scale()) != image.pixelColor(edge + 1, 600 * scale());
        })) << shotName(state);
    }

    std::unique_ptr<LoopVolume> volume_;
};

TEST_P(XvfbHeaderIslandTest, StartPauseAndContinueTheVideoQueue) {
    seedQueue();
    server_.injectFault("files/download", FakeCloudServer::Fault::heldDrip(kHeldBytesPerSecond), 1000);
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launch(scaleFactor());
    ASSERT_FALSE(window.empty());
    parkPointer(window);

    // Ready: the start dialog, then the run.
    ASSERT_TRUE(headerShows("ready", "Запустить"));
    EXPECT_TRUE(showsNow(shotName("ready"), "Очередь готова"));
    {
        ReadIn header(*this, true);
        ASSERT_TRUE(clickUntil(window, "Запустить", false, shotName("ready"), [&] {
            return showsNow(shotName("start-dialog"), "Начать", false);
        })) << "the start dialog\n" << readFile(dir_ / "program.log");
    }
    {
        ReadIn whole(*this, false);
        // The dialog's button (its title begins with the same word).
        ASSERT_TRUE(clickUntil(window, "Начать", true, shotName("start-dialog"),
                               [&] { return server_.requestCount("files/download") > 0; }))
            << "the clip's download\n" << readFile(dir_ / "program.log");
    }
    ASSERT_TRUE(headerShows("running", "Пауза"));
    EXPECT_FALSE(showsNow(shotName("running"), "Запустить"));
    EXPECT_EQ(jobState(), "downloading") << history();

    // The figures fold into the compact button at 1100 px; its press opens their popover,
    // Escape closes it.
    resize(window, 1100, "compact");
    {
        ReadIn header(*this, true, 1100);
        ASSERT_TRUE(clickUntil(window, "Передача", false, shotName("compact"), [&] {
            return showsNow(shotName("popover"), "Передача данных", false, 1100);
        })) << "the popover\n" << readFile(dir_ / "program.log");
    }
    {
        ReadIn whole(*this, false, 1100);
        key("Escape");
        EXPECT_TRUE(awaitTextGone(shotName("popover-closed"), "Передача данных"));
    }
    resize(window, 1400, "wide-again");
    ASSERT_TRUE(showsNow(shotName("wide-again"), "Пауза")) << "still running\n" << history();

    // The pause waits for the checkpoint the held part has not reached.
    {
        ReadIn header(*this, true);
        ASSERT_TRUE(clickUntil(window, "Пауза", false, shotName("running"), [&] {
            return showsNow(shotName("pausing"), "Останавливаем");
        })) << "the pause\n" << history() << readFile(dir_ / "program.log");
    }
    EXPECT_EQ(jobState(), "pause_requested");
    EXPECT_FALSE(showsNow(shotName("pausing"), "Продолжить"));
    const std::size_t heldDownloads = server_.requestCount("files/download");

    // Released, the part reaches the checkpoint and the run stops there.
    server_.releaseStalls();
    ASSERT_TRUE(headerShows("paused", "Продолжить"));
    EXPECT_EQ(jobState(), "paused");
    EXPECT_EQ(server_.requestCount("files/download"), heldDownloads) << "nothing asked for after the pause";

    // Continued, the clip comes from the checkpoint on, and the queue is done.
    {
        ReadIn header(*this, true);
        ASSERT_TRUE(clickUntil(window, "Продолжить", false, shotName("paused"),
                               [&] { return server_.requestCount("files/download") > heldDownloads; }))
            << "the continued download\n" << readFile(dir_ / "program.log");
    }
    const auto downloads = server_.requestsFor("files/download");
    for (std::size_t i = heldDownloads; i < downloads.size(); ++i)
        EXPECT_GE(downloads[i].firstRequestedByte(), kStreamCheckpointBytes) << "from the checkpoint on";
    EXPECT_TRUE(headerShows("done", "Очередь пуста"));  // beside the disabled "Нет задач"
    EXPECT_TRUE(awaitTrue([&] { return jobState() == "verified"; })) << jobState();
}

TEST_P(XvfbHeaderIslandTest, AFailedJobOffersTheRepair) {
    seedFailedVideoJob(dir_ / "data");
    extraEnvironment_ = {"VANDREL_WINDOW_LAYOUT=sections"};
    const std::string window = launch(scaleFactor());
    ASSERT_FALSE(window.empty());
    parkPointer(window);
    ASSERT_TRUE(headerShows("failed", "Исправить"));
    EXPECT_TRUE(showsNow(shotName("failed"), "Требуется внимание"));
}

INSTANTIATE_TEST_SUITE_P(Scales, XvfbHeaderIslandTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace vandrel::test
