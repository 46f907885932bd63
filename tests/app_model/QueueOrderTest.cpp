// The pause line from the rows, and the manual queue order on the real engine: pins after a
// reorder and a restore, active jobs kept first, an empty list, failures that stay silent.
#include <unicode/locid.h>

#include <cstdlib>

#include "QueueDisplayTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

QueueSnapshot pauseRow(const char* id, TransferState state, std::optional<std::int64_t> chunk = std::nullopt) {
    QueueSnapshot r;
    r.id = id;
    r.state = state;
    r.currentChunk = chunk;
    return r;
}

TEST_F(AppModelTest, PauseLineFromTheRows) {
    ::setenv("TZ", "UTC", 1);  // the time below is read in the local zone
    ::tzset();
    clock_->setNow(fromSecondsSince1970(1'800'000'000.0 - 1'800'000'000 % 86400 + 8 * 3600));
    const std::string requested = "Пауза запрошена — докачиваю текущую часть…";
    const std::string stopping = "Останавливаем: дочитываем текущий файл, затем очередь встанет.";
    const struct {
        const char* what;
        std::vector<QueueSnapshot> rows;
        bool runInFlight;
        std::optional<std::string> expected;
        bool pauseAsked = false;  // the user paused the rows' track
    } cases[] = {
        {"requested with its part", {pauseRow("a", TransferState::pause_requested, 3)}, false,
         requested + " Часть 3. Новые части не начнутся.", true},
        {"requested without a part", {pauseRow("a", TransferState::pause_requested)}, false,
         requested + " Новые части не начнутся.", true},
        {"requested wins over an earlier paused row",
         {pauseRow("a", TransferState::paused), pauseRow("b", TransferState::pause_requested, 12)}, false,
         requested + " Часть 12. Новые части не начнутся.", true},
        {"paused while a run is in flight", {pauseRow("a", TransferState::queued), pauseRow("b", TransferState::paused)}, true,
         stopping},
        {"paused, nothing running", {pauseRow("a", TransferState::paused)}, false,
         "Загрузка приостановлена безопасно • 08:00:00"},
        {"neither: the line stays", {pauseRow("a", TransferState::downloading), pauseRow("b", TransferState::queued)}, false,
         "earlier line"},
        {"empty queue: the line stays", {}, false, "earlier line"},
        // Deferring the downloading project marks its job the same way; no pause was asked.
        {"requested by a deferral: no pause line, the line stays", {pauseRow("a", TransferState::pause_requested, 3)},
         false, "earlier line"},
    };
    // The time in the user's locale: Russian where the environment names none.
    const struct {
        const char* locale;
        const char* time;
    } locales[] = {{"en_US_POSIX", "08:00:00"}, {"ru_RU", "08:00:00"}, {"en_US", "8:00:00\u202FAM"}};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale original = icu::Locale::getDefault();
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        icu::Locale::setDefault(icu::Locale(l.locale), status);
        auto model = makeModel({"--ui-smoke"}, true);
        model->setQueue({pauseRow("a", TransferState::paused)});
        model->updatePauseStatusMessage();
        std::string expected;
        icu::UnicodeString(l.time).unescape().toUTF8String(expected);
        EXPECT_EQ(model->pauseStatusMessage(), "Загрузка приостановлена безопасно • " + expected);
    }
    icu::Locale::setDefault(icu::Locale("ru_RU"), status);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A pause is asked through the engine, which the smoke mode's model has not.
        auto model = c.pauseAsked ? makeModel() : makeModel({"--ui-smoke"}, true);
        if (c.pauseAsked) {
            model->pauseTrack(MediaTrack::video, true);
            settle(*model);
        }
        model->setQueue(c.rows);
        model->setActiveTransferTracks(c.runInFlight ? AppModel::Tracks{MediaTrack::photo} : AppModel::Tracks{});
        model->setPauseStatusMessage("earlier line");
        model->updatePauseStatusMessage();
        EXPECT_EQ(model->pauseStatusMessage(), c.expected);
    }
    icu::Locale::setDefault(original, status);
}

class QueueOrderTest : public QueueDisplayTest {
protected:
    std::vector<std::string> ids(const AppModel& model, const std::string& track) const {
        std::vector<std::string> out;
        for (const auto& r : model.queue())
            if (rawValue(r.mediaTrack) == track) out.push_back(r.id);
        return out;
    }
    void seedTracks() {
        seedJobWithFiles("job:v1", 1, 0, "video", "downloading", 1);
        seedJobWithFiles("job:v2", 1, 0, "video", "queued", 2);
        seedJobWithFiles("job:v3", 1, 0, "video", "queued", 3);
        seedJobWithFiles("job:v4", 1, 0, "video", "paused", 4);
        seedJobWithFiles("job:p1", 1, 0, "photo", "queued", 1);
        seedJobWithFiles("job:p2", 1, 0, "photo", "queued", 2);
    }
    static AppModel::TrackFlags pins(bool photo, bool video) {
        return {{MediaTrack::photo, photo}, {MediaTrack::video, video}};
    }
};

TEST_F(QueueOrderTest, AReorderPinsItsTrackAfterTheActiveJobsAndARestoreUnpinsIt) {
    seedTracks();
    auto model = makeModel();
    ASSERT_EQ(run(model->loadQueueOrderPins()), std::nullopt);
    EXPECT_EQ(model->queueOrderPinned(), pins(false, false));

    ASSERT_EQ(run(model->moveQueueProject(MediaTrack::video, {"job:v3", "job:v2"})), std::nullopt);
    // The active jobs (downloading, paused) keep their places before the listed ones.
    EXPECT_EQ(ids(*model, "video"), (std::vector<std::string>{"job:v1", "job:v4", "job:v3", "job:v2"}));
    EXPECT_EQ(ids(*model, "photo"), (std::vector<std::string>{"job:p1", "job:p2"}));
    EXPECT_EQ(model->queueOrderPinned(), pins(false, true));

    model->restoreAutomaticQueueOrder(MediaTrack::video);
    settle(*model);
    EXPECT_EQ(model->queueOrderPinned(), pins(false, false));

    // An empty list writes nothing but reloads rows and pins.
    exec("UPDATE jobs SET state='queued' WHERE id='job:v2';");
    model->setQueueOrderPinned({});
    callsSinceMark();
    ASSERT_EQ(run(model->moveQueueProject(MediaTrack::photo, {})), std::nullopt);
    EXPECT_EQ(model->queueOrderPinned(), pins(false, false));
    EXPECT_EQ(value("SELECT COUNT(*) FROM audit_log WHERE event_type='queue_order_set_manually'"), "1");
    EXPECT_EQ(ids(*model, "photo"), (std::vector<std::string>{"job:p1", "job:p2"}));
    EXPECT_TRUE(called(callsSinceMark(), "loadQueueSnapshots"));
}

TEST_F(QueueOrderTest, FailuresAreSilentAndAFailedRowReadKeepsTheRowsShown) {
    seedTracks();
    auto model = makeModel();
    ASSERT_EQ(run(model->reloadQueueOrderState()), std::nullopt);
    const auto shown = model->queue();
    ASSERT_EQ(shown.size(), 6u);
    exec("INSERT INTO app_settings(key,value_json,updated_at) VALUES('queue_order_pinned:photo','{\"pinned\":1}',"
         "datetime('now'));");

    // A failed row read publishes an empty queue, which shows every track idle
    // until the monitor's next cycle; the rows shown stay instead, the pins are published.
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(StoreError::execute("disk I/O error")));
    gateway_->fail("isQueueOrderPinned:video", std::make_exception_ptr(StoreError::execute("disk I/O error")));
    ASSERT_EQ(run(model->reloadQueueOrderState()), std::nullopt);
    EXPECT_EQ(model->queue(), shown);
    EXPECT_EQ(model->queueOrderPinned(), pins(true, false));  // video's failed read: not pinned

    gateway_->clearFailures();
    gateway_->fail("setQueuePosition", std::make_exception_ptr(StoreError::execute("database is locked")));
    ASSERT_EQ(run(model->moveQueueProject(MediaTrack::video, {"job:v3"})), std::nullopt);
    EXPECT_EQ(ids(*model, "video"), (std::vector<std::string>{"job:v1", "job:v2", "job:v3", "job:v4"}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
