// The service status snapshot: a golden snapshot of all seven sections for a seeded model,
// the section-name rules, the bounded reads of a busy store, and the deadline primitive.
#include <QThreadPool>

#include <regex>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"
#include "app_model/ServiceAccessDeadline.h"
#include "support/Crypto.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// The snapshot built with the timers driven until it is done.
json snapshotOf(AppModel& model, FakeTimerSource& timers, std::vector<std::string> sections) {
    // Empty until the snapshot is delivered, which tells "not finished" from a finished but empty
    // object. The callback writes to it by reference, so the wait has to end before this function
    // returns.
    std::optional<json> result;
    auto task = model.buildServiceStatusSnapshot(std::move(sections));
    task.then([&](json value) { result = std::move(value); });
    // The fake timers stand still in this loop, so no deadline runs out while the reads are at
    // work. The sleep gives pool threads time, and 200 rounds bound the wait if the snapshot never
    // comes.
    for (int round = 0; round < 200 && !result; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_TRUE(result);
    // The deadline timers of reads that finished first run out too (nothing follows them).
    timers.advance(5s);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // After a failed wait the caller gets a null json, and the expectation above has already
    // marked the test as failed.
    return result.value_or(json());
}

// Builds a plan with fixed totals and the given number of reasons. Numbering from 101 keeps the
// names equally long, so text order is number order; the counts are i % 7, so three reasons get 1,
// 2 and 3.
QueuePreparationSummary planWithReasons(int reasons) {
    QueuePreparationSummary plan;
    plan.generatedAt = SystemTime{} + std::chrono::seconds(1'780'000'000);
    plan.eligibleProjects = 2;
    plan.eligibleFiles = 20;
    plan.eligibleBytes = 2000;
    plan.excludedProjects = 1;
    plan.excludedFiles = 30;
    // The golden snapshot has no excludedBytes, so this value also shows that the field is left
    // out.
    plan.excludedBytes = 99;
    for (int i = 1; i <= reasons; ++i) plan.exclusionReasons["reason-" + std::to_string(100 + i)] = i % 7;
    return plan;
}

// Fills the model so that each section has something to show, then compares the whole json. A key
// added, renamed or dropped in any section fails the test, and the expected value must be changed
// along with it.
TEST_F(AppModelTest, AGoldenSnapshotOfAllSevenSections) {
    auto env = environment();
    env.appVersion = "2.4";
    env.appBuild = "79";
    AppModel model(std::move(env), false);
    // The first of the two log rows; the second comes from the inventory error set further down.
    gateway_->recordApplicationEvent("application_started", "2.4 (79)");

    // Both the activity's start and the snapshot's "now" are expected to equal this one reading of
    // the test clock.
    const SystemTime t0 = clock_->now();
    model.setActivity("Очередь работает", "Файл 3 из 9", std::nullopt, false);
    model.setLocalArchiveQuickCheckRunning(true);
    // The numbers appear as examined 5, total 10 and matched 4. The path in the fourth place must
    // not appear, which the search of the dumped text checks again at the end.
    model.setLocalArchiveQuickCheckProgress(LocalArchiveQuickCheckProgress{5, 10, 4, "/media/u/V1/secret"});
    QueueSnapshot job = queueJob("j1", TransferState::waiting_for_disk, MediaTrack::photo, 3, 1);
    job.projectName = "Свадьба";
    job.bytesTotal = 1234;
    model.setQueue({job});
    // The sticker is left unset and must show as an empty string, not as a missing key.
    ArchiveVolumeSnapshot volume;
    volume.volumeUUID = "V1";
    volume.displayName = "Disk one";
    volume.presentFiles = 7;
    volume.matchedCloudFiles = 6;
    model.setArchiveVolumes({volume});
    model.setInventoryErrorMessage("сбой");
    model.setQueuePreparation(planWithReasons(3));
    DestinationProfile video = DestinationProfile::makeDefault(MediaTrack::video);
    // The spaces around the name are deliberate: the snapshot is expected to show it trimmed.
    video.displayName = "  Архив 2026 ";
    // Just the video track gets a profile, yet the snapshot lists photo as well, with an empty
    // disk name.
    model.setDestinationProfiles({{MediaTrack::video, video}});
    model.setConfiguredBandwidthMbps(25.5);
    CatalogSyncHistoryEntry last;
    last.event = "delta_acked";
    last.records = 3;
    last.createdAt = "2026-12-01 10:00:00";
    model.setCatalogSyncHistory({last});
    settle(model);  // the error line's observer has written its event
    const auto stamps = rows("SELECT timestamp FROM job_history WHERE job_id='application' ORDER BY id;");
    // An assertion rather than an expectation, because the expected json below indexes stamps[0]
    // and stamps[1] and a shorter result would be read past its end.
    ASSERT_EQ(stamps.size(), 2u);

    const json snapshot = snapshotOf(model, *timers_,
                                     {"status", "activity", "errors", "queue", "volumes", "versions", "pipeline"});
    const std::string now = formatIso8601(t0);
    // The activity section lists the newest event first, so stamps[1], the error, stands before
    // stamps[0], the start. The times come from the stored rows, not from the test clock.
    const json expected = {
        {"status",
         {{"activityTitle", "Очередь работает"},
          {"activityDetail", "Файл 3 из 9"},
          {"activityStartedAt", now},
          {"quickCheckRunning", true},
          {"fullScanRunning", false},
          {"now", now},
          {"quickCheck", {{"examined", 5}, {"total", 10}, {"matched", 4}}}}},
        {"activity", json::array({{{"at", *stamps[1][0]}, {"event", "inventory_error"}, {"reason", "сбой"}},
                                  {{"at", *stamps[0][0]}, {"event", "application_started"}, {"reason", "2.4 (79)"}}})},
        {"errors", {{"dumps", json::array()}, {"counters", json::array()}}},
        {"queue", json::array({{{"project", "Свадьба"},
                                {"track", "photo"},
                                {"state", "waitingForDisk"},
                                {"verifiedFiles", 1},
                                {"selectedFiles", 3},
                                {"bytesTotal", 1234},
                                {"lastError", ""}}})},
        {"volumes", json::array({{{"volumeUUID", "V1"},
                                  {"name", "Disk one"},
                                  {"sticker", ""},
                                  {"presentFiles", 7},
                                  {"matchedCloudFiles", 6}}})},
        {"versions", {{"app", "2.4"}, {"build", "79"}, {"macOS", AppModel::systemVersionText()}}},
        {"pipeline",
         {{"serviceAccessEnabled", true},
          {"inventoryRunning", false},
          {"inventoryConfigurationStale", false},
          {"inventoryError", "сбой"},
          {"diskCheckError", ""},
          {"queuePreparationError", ""},
          {"selectedDropboxFolders", 0},
          {"scanFingerprintDigest", sha256Hex(SourceConfiguration{}.inventoryFingerprint())},
          {"downloadReadiness", json::object()},
          {"queuePlan",
           {{"generatedAt", formatIso8601(SystemTime{} + std::chrono::seconds(1'780'000'000))},
            {"eligibleProjects", 2},
            {"eligibleFiles", 20},
            {"eligibleBytes", 2000},
            {"excludedProjects", 1},
            {"excludedFiles", 30},
            {"exclusionReasons", {{"reason-101", 1}, {"reason-102", 2}, {"reason-103", 3}}}}},
          {"destinations", json::array({{{"track", "photo"}, {"disk", ""}, {"configured", false}},
                                        {{"track", "video"}, {"disk", "Архив 2026"}, {"configured", false}}})},
          {"inventorySessions", json::array()},
          {"bandwidthLimitMbps", 25.5},
          {"smallFileLanes", 4},
          {"recentFiles", json::array()},
          {"catalogLastSync", {{"at", "2026-12-01 10:00:00"}, {"event", "delta_acked"}, {"records", 3}, {"error", ""}}}}},
    };
    // On a mismatch the whole snapshot is printed, indented by two, so that the differing key can
    // be found.
    EXPECT_EQ(snapshot, expected) << snapshot.dump(2);
    EXPECT_EQ(snapshot.dump().find("/media/u/V1"), std::string::npos);  // no local path
    EXPECT_TRUE(std::regex_match(AppModel::systemVersionText(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST_F(AppModelTest, SectionNamesAreExactAndRepeatsReplace) {
    auto model = makeModel();
    // Asking for no section gives an empty object, not null.
    EXPECT_EQ(snapshotOf(*model, *timers_, {}), json::object());
    // Of the five names just "versions" matches. Given twice it still makes one key; the two
    // spellings of status in other case and the unknown name are ignored without an error.
    const json snapshot = snapshotOf(*model, *timers_, {"versions", "Status", "versions", "STATUS", "other"});
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_TRUE(snapshot.contains("versions"));
    // The status of an idle model: exactly six keys.
    const json status = snapshotOf(*model, *timers_, {"status"}).at("status");
    // One key fewer than the status in the golden snapshot, which has seven with its quickCheck
    // entry.
    EXPECT_EQ(status.size(), 6u) << status.dump();

    auto engineless = makeModel({"--queue-smoke"}, true);
    // A model made this way answers with an empty object even for sections whose names are right.
    EXPECT_EQ(snapshotOf(*engineless, *timers_, {"versions", "status"}), json::object());
}

TEST_F(AppModelTest, TheTwentyMostFrequentExclusionReasonsTiesByText) {
    auto model = makeModel();
    auto plan = planWithReasons(0);
    // r10 to r14 get count 1 and the twenty from r15 to r34 get count 2. With a-top in first
    // place, 19 places are left for those twenty, so r15 to r33 go in and r34 is cut.
    for (int i = 0; i < 25; ++i) plan.exclusionReasons["r" + std::to_string(10 + i)] = i < 5 ? 1 : 2;
    plan.exclusionReasons["a-top"] = 9;
    model->setQueuePreparation(plan);
    const json reasons = snapshotOf(*model, *timers_, {"pipeline"}).at("pipeline").at("queuePlan").at("exclusionReasons");
    // 26 reasons went in; the limit of twenty includes a-top.
    ASSERT_EQ(reasons.size(), 20u);
    EXPECT_EQ(reasons.at("a-top"), 9);
    EXPECT_FALSE(reasons.contains("r10"));     // count 1: out
    EXPECT_TRUE(reasons.contains("r33"));      // count 2, among the first 19 by text
    EXPECT_FALSE(reasons.contains("r34"));     // the 20th of count 2 by text is out
}

// 1,234,567 bytes in 12.26 s: 1.2 MB and 12.3 s; 99,999 bytes in 3.34 s: 0 MB and 3.3 s.
TEST_F(AppModelTest, RecentFileFiguresRoundAsTheServerReadsThem) {
    auto model = makeModel();
    RawConnection db(databaseFile());
    seedProject(db, {"p1", "Съёмка"});
    // The values sit near rounding edges. 12.26 s must go up to 12.3, which cutting would make
    // 12.2. 99,999 bytes must give 0.0, which rounding 0.099999 would make 0.1: megabytes are cut
    // to tenths, seconds are rounded.
    const std::vector<std::tuple<std::string, long long, std::string>> files = {{"f1", 1'234'567, "12.26"},
                                                                               {"f2", 99'999, "3.34"}};
    for (const auto& [id, size, seconds] : files) {
        seedFile(db, {id, "p1", "/Shoot/" + id + ".mov", size});
        // One statement, so both rows read the same 'now' and lie exactly `seconds` apart.
        db.exec("INSERT INTO job_history(job_id,file_id,event,timestamp) VALUES('j1','" + id +
                "','started',strftime('%Y-%m-%d %H:%M:%f','now','-60 seconds')),('j1','" + id +
                "','download_staged_for_verification',strftime('%Y-%m-%d %H:%M:%f','now','-60 seconds','+" + seconds +
                " seconds'));");
    }
    const json recent = snapshotOf(*model, *timers_, {"pipeline"}).at("pipeline").at("recentFiles");
    // f2 is listed first although its download ended about nine seconds before that of f1, so the
    // list is not ordered by the time of finishing.
    EXPECT_EQ(recent, json::parse(R"([{"seconds":3.3,"mb":0.0},{"seconds":12.3,"mb":1.2}])")) << recent.dump();
}

// A store held by a long operation: each bounded read answers at its deadline, the rest of
// the snapshot is built as usual, and the late reads are dropped.
TEST_F(AppModelTest, ABusyStoreDelaysTheSnapshotBySecondsNotForever) {
    auto model = makeModel();
    for (const char* read : {"loadApplicationEvents", "loadInventorySessions", "loadRecentDownloadDurations"})
        gateway_->hold(read);
    // Stays empty until the whole snapshot is delivered; the steps below rely on that to see how
    // long the caller is kept waiting.
    std::optional<json> result;
    auto task = model->buildServiceStatusSnapshot({"activity", "pipeline"});
    task.then([&](json value) { result = std::move(value); });
    // Delivers what is pending without moving the fake timers, so time passes just where the test
    // advances it.
    const auto pump = [] {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    // The three held reads wait one after another, each with 5 s of its own. The snapshot is still
    // missing at 0, 5 and 10 s and arrives after the third advance, at 15 s.
    for (int step = 0; step < 3; ++step) {
        pump();
        EXPECT_FALSE(result) << step;
        timers_->advance(5s);
    }
    pump();
    ASSERT_TRUE(result);
    const json& snapshot = *result;
    // A busy store leaves one row in the activity section that says so, where a failed read,
    // tested further down, leaves an empty list.
    EXPECT_EQ(snapshot.at("activity").size(), 1u);
    EXPECT_EQ(snapshot.at("activity")[0].at("event"), "busy");
    EXPECT_EQ(snapshot.at("activity")[0].at("reason"), "база занята долгой операцией — журнал не прочитан за 5 с");
    EXPECT_EQ(snapshot.at("pipeline").at("storeBusy"), true);
    EXPECT_EQ(snapshot.at("pipeline").at("inventorySessions"), json::array());
    // After a timeout the recentFiles key is missing altogether, while inventorySessions stays as
    // an empty list; a reader of the snapshot has to allow for both forms.
    EXPECT_FALSE(snapshot.at("pipeline").contains("recentFiles"));
    for (const char* read : {"loadApplicationEvents", "loadInventorySessions", "loadRecentDownloadDurations"})
        gateway_->release(read);
    // The held reads still occupy threads of the pool. They are released, waited for and their
    // late results delivered before the next part, so that it starts with a free pool.
    model->pools().longWork().waitForDone();
    pump();

    // A read that fails within its time: empty lists, no "storeBusy".
    for (const char* read : {"loadApplicationEvents", "loadInventorySessions", "loadRecentDownloadDurations"})
        gateway_->fail(read, std::make_exception_ptr(std::runtime_error("ошибка чтения")));
    const json failed = snapshotOf(*model, *timers_, {"activity", "pipeline"});
    EXPECT_EQ(failed.at("activity"), json::array());
    EXPECT_FALSE(failed.at("pipeline").contains("storeBusy"));
    // A failed read gives an empty recentFiles list, unlike a timed-out one, which gives no key.
    // Together with storeBusy this tells the two cases apart.
    EXPECT_EQ(failed.at("pipeline").at("recentFiles"), json::array());
}

TEST_F(AppModelTest, TheDeadlineResumesItsCallerOnce) {
    auto model = makeModel();
    // The operation first: its value at once; the timer sleeps on and then does nothing.
    auto quick = ServiceAccessDeadline::run<int>(model->pools().longWork(), timers_, 5s, [] { return 7; });
    // The fake timer has not moved, so the value can have come just from the operation itself.
    EXPECT_EQ(QCoro::waitFor(std::move(quick)), 7);
    // The finished operation does not cancel its timer. The one left over has to run out without
    // resuming the caller a second time, which the advance below puts to the test.
    EXPECT_EQ(timers_->pendingCount(), 1u);
    timers_->advance(5s);
    QCoreApplication::processEvents();

    // The deadline first: nothing; the operation runs on to its end, its value dropped.
    std::atomic<bool> finished = false;
    // Holds the operation on its pool thread until the deadline has passed. Both flags are atomic
    // because that thread and the test thread share them.
    std::atomic<bool> go = false;
    // Two levels for two facts: the outer optional is filled once the caller has been resumed, and
    // the inner one is empty when the deadline came first.
    std::optional<std::optional<int>> late;
    auto slow = ServiceAccessDeadline::run<int>(model->pools().longWork(), timers_, 3s, [&] {
        while (!go) QThread::msleep(1);
        finished = true;
        return 8;
    });
    slow.then([&](std::optional<int> value) { late = value; });
    QCoreApplication::processEvents();
    // Neither side is done yet: the operation waits for go and the timer has not been advanced, so
    // the caller must still be suspended.
    EXPECT_FALSE(late);
    timers_->advance(3s);
    for (int round = 0; round < 20 && !late; ++round) QCoreApplication::processEvents();
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, std::nullopt);
    // Must come before the wait below, which would otherwise never end. That wait also keeps go
    // and finished alive for as long as the operation uses them by reference.
    go = true;
    model->pools().longWork().waitForDone();
    // Gives a late value the chance to be delivered. If the caller were resumed again, late would
    // now hold 8 and the last check would fail.
    QCoreApplication::processEvents();
    // The deadline gives up on the waiting, not on the work: the operation was not cancelled and
    // ran to its end.
    EXPECT_TRUE(finished);
    EXPECT_EQ(*late, std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
