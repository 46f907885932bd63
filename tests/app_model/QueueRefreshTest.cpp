// The queue snapshot refresh on the real engine: the light and the heavy part and their
// rhythm, the failure table, the expanded file lists (reload or current-file patch) and the
// pause line it clears.
#include <QSignalSpy>

#include "QueueDisplayTestSupport.h"
#include "store/JobChanges.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kHeavyReads = {
    "loadQueueAggregateSummary",   "loadRecentlyVerified:photo", "loadUnqueuedBacklog:photo",
    "loadRecentlyVerified:video",  "loadUnqueuedBacklog:video",  "trackOverviews",
    "capacityForecast:photo",      "capacitySuggestions:photo",  "capacityForecast:video",
    "capacitySuggestions:video",   "loadTrackJobsByVolume:photo", "loadTrackJobsByVolume:video"};
const std::vector<std::string> kLightReads = {"loadQueueSnapshots", "persistPendingETAEstimates", "projectPreflight",
                                              "loadRecentUnplayableSources:30", "loadPerformanceSnapshot:video"};

// The catalog stamp check that ends a heavy part: its first look reads the stamp and the lists,
// later ones within 300 s read nothing.
const std::vector<std::string> kFirstStampReads = {"archiveIndexFingerprint", "loadArchiveVolumeListing"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class QueueRefreshTest : public QueueDisplayTest {};

TEST_F(QueueRefreshTest, MonitorRefreshesRunTheHeavyPartAtMostEveryTenSecondsCommandsAlways) {
    seedJobWithFiles("job:a", 3, 1);
    seedJobWithFiles("job:p", 2, 0, "photo");
    auto model = makeModel();

    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);  // the first one is heavy
    // The catalog stamp check ends the heavy part.
    EXPECT_EQ(readsSinceMark(), plus(plus(kLightReads, kHeavyReads), kFirstStampReads));
    EXPECT_EQ(model->queue().size(), 2u);
    ASSERT_TRUE(model->queueAggregate());
    EXPECT_EQ(model->trackQueueOverviews().size(), 2u);
    EXPECT_EQ(model->queueVolumeBindings().size(), 2u);
    EXPECT_EQ(model->realizedThroughput().at(MediaTrack::video).size(), 3u);
    EXPECT_EQ(model->queueLastRefreshedAt(), clock_->now());
    const auto aggregate = model->queueAggregate();

    const struct {
        const char* what;
        Duration after;
        bool fromMonitor;
        bool heavy;
    } steps[] = {
        {"monitor, 9.9 s later", 9900ms, true, false},
        {"monitor, exactly 10 s after the last heavy part", 100ms, true, true},
        {"monitor, at once", 0s, true, false},
        {"command, at once", 0s, false, true},
        {"monitor after a command's heavy part", 5s, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        clock_->advance(s.after);
        exec("UPDATE jobs SET state='downloading' WHERE id='job:a';");
        ASSERT_EQ(run(model->refreshQueue(false, s.fromMonitor)), std::nullopt);
        EXPECT_EQ(readsSinceMark(), s.heavy ? plus(kLightReads, kHeavyReads) : kLightReads);
        EXPECT_EQ(model->queue()[0].state, TransferState::downloading);  // the light part always
        EXPECT_EQ(model->queueLastRefreshedAt(), clock_->now());
        if (s.heavy) EXPECT_EQ(model->queueHeavyRefreshedAt, clock_->now());
        exec("UPDATE jobs SET state='queued' WHERE id='job:a';");
    }
    (void)aggregate;
}

TEST_F(QueueRefreshTest, AWallClockSetBackOrForwardDoesNotHoldBackOrHastenTheHeavyPart) {
    // The 10 s gate compares wall times: a clock set back an hour keeps the
    // monitor light for an hour, one set forward makes every refresh heavy. The gate counts
    // the continuous clock instead; queueHeavyRefreshedAt stays wall time.
    seedJobWithFiles("job:a", 1);
    auto model = makeModel();
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    callsSinceMark();
    const SystemTime heavyAt = clock_->now();

    clock_->setNow(heavyAt - 1h);  // set back
    clock_->advance(10s);
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    EXPECT_TRUE(called(callsSinceMark(), "trackOverviews"));
    EXPECT_EQ(model->queueHeavyRefreshedAt, heavyAt - 1h + 10s);
    EXPECT_EQ(model->queueLastRefreshedAt(), heavyAt - 1h + 10s);

    clock_->setNow(clock_->now() + 5h);  // set forward
    clock_->advance(1s);
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    EXPECT_FALSE(called(callsSinceMark(), "trackOverviews"));
}

TEST_F(QueueRefreshTest, WithoutAnEngineNothingIsReadOrPublished) {
    auto model = makeModel({"--ui-smoke"}, true);
    const auto queue = model->queue();
    EXPECT_EQ(run(model->refreshQueue(true, false)), std::nullopt);
    EXPECT_EQ(model->queueLastRefreshedAt(), std::nullopt);
    EXPECT_EQ(model->queue(), queue);
}

TEST_F(QueueRefreshTest, EachFailingReadEndsTheRefreshOrIsAbsorbedAsTheTableSays) {
    seedJobWithFiles("job:a", 300, 1);
    seedJobWithFiles("job:p", 2, 0, "photo");
    const std::string text = "database disk image is malformed";
    const std::string shown = StoreError::execute(text).what();
    int touches = 0;
    const struct {
        const char* operation;
        bool throws;
        bool queuePublished;   // the new rows replaced the sentinel
        bool heavyStamped;     // queueHeavyRefreshedAt set by this refresh
    } cases[] = {
        {"loadQueueSnapshots", true, false, false},
        {"loadRecentUnplayableSources", false, true, true},
        {"loadPerformanceSnapshot", true, true, false},
        {"loadQueueAggregateSummary", true, true, true},
        {"loadRecentlyVerified:photo", false, true, true},
        {"loadUnqueuedBacklog:photo", false, true, true},
        {"trackOverviews", true, true, true},
        {"capacityForecast:photo", false, true, true},
        {"capacitySuggestions:video", false, true, true},
        {"loadTrackJobsByVolume:photo", false, true, true},
        {"loadQueueFiles", true, true, true},
        {"loadCurrentQueueFile", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        auto model = makeModel();
        model->setExpandedQueueJobs({"job:a"});
        ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);  // lists loaded, values in place
        callsSinceMark();
        // The rows shown plus one the store does not have: gone once new rows are published.
        QueueSnapshot sentinel;
        sentinel.id = "sentinel";
        auto shownRows = model->queue();
        shownRows.push_back(sentinel);
        model->setQueue(shownRows);
        const SystemTime lastRefreshed = clock_->now();
        model->setQueueLastRefreshedAt(lastRefreshed);
        model->queueHeavyRefreshedAt.reset();
        model->setSourceUnplayableFiles({SourceUnplayableFile{}});
        clock_->advance(1s);

        exec("INSERT INTO app_settings(key,value_json,updated_at) VALUES('test_touch_" + std::to_string(++touches) +
             "','{}',datetime('now'));");  // a commit: nothing cached is reused
        gateway_->fail(c.operation, std::make_exception_ptr(StoreError::execute(text)));
        const bool reloadLists = std::string(c.operation) == "loadQueueFiles";
        const auto failure = run(model->refreshQueue(reloadLists, false));
        gateway_->clearFailures();
        const auto calls = callsSinceMark();

        EXPECT_EQ(failure, c.throws ? std::optional<std::string>(shown) : std::nullopt);
        EXPECT_EQ(model->queue().back().id == "sentinel", !c.queuePublished);
        EXPECT_EQ(model->queueLastRefreshedAt(), c.throws ? lastRefreshed : clock_->now());
        EXPECT_EQ(model->queueHeavyRefreshedAt.has_value(), c.heavyStamped);
        const std::string op = c.operation;
        if (op == "loadRecentUnplayableSources") EXPECT_TRUE(model->sourceUnplayableFiles().empty());
        if (op == "loadRecentlyVerified:photo") {
            EXPECT_TRUE(model->realizedThroughput().at(MediaTrack::photo).empty());
            EXPECT_EQ(model->realizedThroughput().at(MediaTrack::video).size(), 3u);
        }
        if (op == "loadUnqueuedBacklog:photo") EXPECT_EQ(model->queueCandidates().at(MediaTrack::photo), QueueCandidateSummary{});
        if (op == "capacityForecast:photo" || op == "capacitySuggestions:video") {
            // The other capacity values are still asked for.
            for (const char* call : {"capacityForecast:photo", "capacitySuggestions:photo", "capacityForecast:video",
                                     "capacitySuggestions:video"})
                EXPECT_TRUE(called(calls, call)) << call;
            EXPECT_EQ(model->capacityForecasts().count(MediaTrack::photo), 0u);
        }
        if (op == "loadTrackJobsByVolume:photo") {
            EXPECT_TRUE(model->queueVolumeBindings().at(MediaTrack::photo).empty());
            EXPECT_EQ(model->queueVolumeBindings().at(MediaTrack::video).size(), 1u);
        }
    }
}

TEST_F(QueueRefreshTest, BacklogAndVolumeBindingsAreReadAgainOnlyAfterACommit) {
    // The two heavy reads that depend on the database alone (about 1.9 s and 1.7 s on the
    // benchmark database) are reused while the display store's stamp holds; after scripted
    // changes the published values equal fresh reads, as reading every time would give.
    seedJobWithFiles("job:a", 3, 1);
    seedJobWithFiles("job:p", 2, 0, "photo");
    auto model = makeModel();
    ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);
    auto calls = readsSinceMark();
    EXPECT_TRUE(called(calls, "loadUnqueuedBacklog:photo") && called(calls, "loadTrackJobsByVolume:video"));

    ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);  // nothing committed
    calls = readsSinceMark();
    EXPECT_FALSE(called(calls, "loadUnqueuedBacklog:photo") || called(calls, "loadUnqueuedBacklog:video"));
    EXPECT_FALSE(called(calls, "loadTrackJobsByVolume:photo") || called(calls, "loadTrackJobsByVolume:video"));
    EXPECT_TRUE(called(calls, "loadRecentlyVerified:photo"));  // counted in time windows: always read

    const std::vector<std::function<void()>> changes = {
        [&] { seedJobWithFiles("job:v2", 4, 0, "video", "queued", 2); },
        [&] {
            RawConnection db(databaseFile());
            seedFile(db, {.id = "loose", .projectID = "project-job:p", .displayPath = "/p/loose", .mediaTrack = "photo"});
        },
        [&] { exec("UPDATE jobs SET state='verified' WHERE id='job:a';"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            EXPECT_EQ(model->queueCandidates().at(track), gateway_->CoreGateway::loadUnqueuedBacklog(track));
            EXPECT_EQ(model->queueVolumeBindings().at(track), gateway_->CoreGateway::loadTrackJobsByVolume(track));
        }
    }
}

TEST_F(QueueRefreshTest, ExpandedListsAreReloadedWhenTheirVerifiedCountMovedElsePatchedAtTheCurrentFile) {
    seedJobWithFiles("job:a", 300, 0);
    auto model = makeModel();
    model->setExpandedQueueJobs({"job:a"});
    ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);  // no list yet: loaded
    ASSERT_EQ(model->queueFiles().at("job:a").size(), 250u);
    EXPECT_EQ(count(callsSinceMark(), "loadQueueFiles:job:a@0"), 1);
    model->loadMoreQueueJobFiles("job:a");
    settle(*model);
    ASSERT_EQ(model->queueFiles().at("job:a").size(), 300u);
    callsSinceMark();
    QSignalSpy filesChanged(model.get(), &AppModel::queueFilesChanged);

    const struct {
        const char* what;
        const char* change;
        bool reloadExpanded;
        std::vector<std::string> fileReads;  // loadQueueFiles / loadCurrentQueueFile calls
        std::size_t rows;
        bool listChanged;
    } steps[] = {
        {"count unchanged, no current file", "", false, {"loadCurrentQueueFile:job:a"}, 300, false},
        {"current file among the rows: patched in place",
         "UPDATE jobs SET current_file_id='job:a-f0005' WHERE id='job:a';"
         "INSERT INTO transfer_telemetry(file_id,durable_bytes,updated_at) VALUES('job:a-f0005',40,datetime('now'));",
         false, {"loadCurrentQueueFile:job:a"}, 300, true},
        {"count moved: reloaded to the rows shown", "UPDATE files SET verification_state='verified' WHERE id='job:a-f0001';",
         false, {"loadQueueFiles:job:a@0", "loadQueueFiles:job:a@250"}, 300, true},
        {"asked to reload", "", true, {"loadQueueFiles:job:a@0", "loadQueueFiles:job:a@250"}, 300, false},
        {"job gone from the queue: only its current file", "DELETE FROM job_files WHERE job_id='job:a';"
                                                            "DELETE FROM jobs WHERE id='job:a';",
         false, {"loadCurrentQueueFile:job:a"}, 300, false},
        {"job gone, asked to reload", "", true, {"loadQueueFiles:job:a@0"}, 0, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Marked as the store's own writes mark what they change.
        if (*s.change) exec(std::string(s.change) + store_detail::kMarkEveryJobSql);
        filesChanged.clear();
        ASSERT_EQ(run(model->refreshQueue(s.reloadExpanded, true)), std::nullopt);
        std::vector<std::string> fileReads;
        for (const auto& call : callsSinceMark())
            if (call.rfind("loadQueueFiles", 0) == 0 || call.rfind("loadCurrentQueueFile", 0) == 0) fileReads.push_back(call);
        EXPECT_EQ(fileReads, s.fileReads);
        EXPECT_EQ(model->queueFiles().at("job:a").size(), s.rows);
        EXPECT_EQ(filesChanged.count() > 0, s.listChanged);
    }
}

TEST_F(QueueRefreshTest, ACurrentFileBeyondTheLoadedRowsLeavesTheListAsItWas) {
    seedJobWithFiles("job:a", 300, 0);
    auto model = makeModel();
    model->setExpandedQueueJobs({"job:a"});
    ASSERT_EQ(run(model->refreshQueue(false, false)), std::nullopt);
    const auto rows = model->queueFiles().at("job:a");
    exec("UPDATE jobs SET current_file_id='job:a-f0280' WHERE id='job:a';"
         "INSERT INTO transfer_telemetry(file_id,durable_bytes,updated_at) VALUES('job:a-f0280',40,datetime('now'));");
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    EXPECT_EQ(model->queueFiles().at("job:a"), rows);  // never appended
}

// Work under way clears a stale pause line (a job pause_requested without a pause asked: a
// deferral of the running project); a pause the user asked for that is still being reached
// shows its own line (the pause command's, naming the part in flight), not none while the
// part finishes.
TEST_F(QueueRefreshTest, ThePauseLineIsClearedByWorkUnderWayAndKeptWhileAPauseIsReached) {
    const std::string stale = "Загрузка приостановлена безопасно • 14:05:09";
    const std::string pending = "Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.";
    const struct {
        const char* state;
        std::optional<std::string> line;
    } cases[] = {
        {"queued", stale},          {"downloading", std::nullopt},   {"pause_requested", std::nullopt},
        {"waiting_for_disk", stale}, {"waiting_for_network", stale}, {"paused", stale},
        {"verifying", std::nullopt}, {"verified", stale},            {"retry_backoff", std::nullopt},
        {"failed_needs_attention", stale}, {"skipped_for_now", stale}, {"waiting_for_new_disk", stale},
        {"insufficient_space", stale},
    };
    seedJobWithFiles("job:a", 1);
    seedJobWithFiles("job:b", 1, 0, "video", "paused", 2);
    auto model = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        exec(std::string("UPDATE jobs SET state='") + c.state + "' WHERE id='job:a';");
        model->setPauseStatusMessage(stale);
        ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
        EXPECT_EQ(model->pauseStatusMessage(), c.line);
    }
    // The user's pause of the track: its pause_requested job keeps the pause line.
    model->pauseTrack(MediaTrack::video, true);
    settle(*model);
    exec("UPDATE jobs SET state='pause_requested' WHERE id='job:a';");
    model->setPauseStatusMessage(stale);
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    EXPECT_EQ(model->pauseStatusMessage(), pending);

    exec("DELETE FROM job_files; DELETE FROM jobs;");
    model->setPauseStatusMessage("x");
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);  // an empty queue leaves it
    EXPECT_EQ(model->pauseStatusMessage(), "x");
}

}  // namespace
}  // namespace vandrel::test
