// The inventory run over the real engine and the fake cloud: its stages and activities, the
// download proof before the first plan, the fixture proposal, a stop in the listing and in
// the plan, and the mended faults (overlapping runs, a change during a run, the fixture bound
// overflowing).
#include <limits>

#include <gmock/gmock.h>

#include "CloudModelTestSupport.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// A stop in the listing shows this text twice, as the inventory's error and as the activity's
// detail.
const char* const kCancelledText = "Inventory отменён безопасно. Уже существующий manifest не изменён.";

class InventoryRunTest : public ShootsModelTest {
protected:
};

// The checks follow the start with no settling between, so the refusal has to happen inside
// startInventory itself, before a task is stored.
TEST_F(InventoryRunTest, WithoutAnEngineNothingStarts) {
    auto model = makeModel({}, true);
    model->startInventory();
    EXPECT_FALSE(model->inventoryRunning());
    EXPECT_FALSE(model->inventoryTask.has_value());
}

TEST_F(InventoryRunTest, APassedReportSkipsTheDownloadProof) {
    auto model = sourcesModel();
    model->setAcceptanceReport(passedReport());
    // Set beforehand so that the flag read as false at the end proves that the run cleared it.
    model->setInventoryConfigurationStale(true);
    // The titles seen along the way are collected, because the model's own title at the end shows
    // only the last of them.
    const auto titles = runInventory(*model);

    EXPECT_THAT(titles, Not(Contains("Проверяем скачивание на этом компьютере…")));
    EXPECT_THAT(titles, Contains("Готовим будущую очередь"));
    EXPECT_THAT(titles, Contains("Готовим план очереди…"));
    // The log entry carries the bound in bytes, so the expected name is built from the model's own
    // bound in MiB.
    EXPECT_EQ(callCount("checkDownloadReadiness:" + std::to_string(model->acceptanceMaxMiB() * kShootMiB)), 0);
    EXPECT_FALSE(model->inventory().empty());
    EXPECT_FALSE(model->inventoryConfigurationStale());
    EXPECT_FALSE(model->inventoryRunning());
    EXPECT_FALSE(model->inventoryTask.has_value());
    // A failed plan is not an inventory error: its text goes to queuePreparationError and the
    // activity, and this message stays empty.
    EXPECT_EQ(model->inventoryErrorMessage(), std::nullopt);
    // No archive folder is chosen: the plan fails and the inventory stays.
    EXPECT_EQ(model->activityTitle(), "Inventory готов, preview не подготовлен");
    EXPECT_TRUE(model->activityNeedsAttention());
    EXPECT_EQ(model->queuePreparationError(), model->activityDetail());
    EXPECT_EQ(model->queuePreparation(), std::nullopt);
    EXPECT_EQ(callCount("recordApplicationEvent:inventory_started"), 1);
    // Completion is recorded once the inventory itself is done, even though the plan after it
    // failed.
    EXPECT_EQ(callCount("recordApplicationEvent:inventory_completed"), 1);
}

TEST_F(InventoryRunTest, AMissingReportRunsTheDownloadProofFirst) {
    // Gives the plan a place to archive to, which the test above lacks; with it the run can reach
    // a finished plan.
    addVideoDestination();
    auto model = sourcesModel();
    const auto titles = runInventory(*model);
    // The test sets no bound, so 256 MiB is the one the model comes with.
    EXPECT_EQ(callCount("checkDownloadReadiness:" + std::to_string(256 * kShootMiB)), 1);
    ASSERT_TRUE(model->acceptanceReport()) << model->activityTitle() << " / " << model->activityDetail() << " / " << model->inventoryErrorMessage().value_or("");
    EXPECT_EQ(model->acceptanceReport()->result, AcceptanceReport::kPassed);
    // Each search below starts where the one before it ended, so the three titles are found only
    // in this order: the proof, the preview, the plan. A plan title shown before the proof would
    // not count.
    const auto proof = std::find(titles.begin(), titles.end(), "Проверяем скачивание на этом компьютере…");
    ASSERT_NE(proof, titles.end());
    const auto passed = std::find(proof, titles.end(), "Готовим предварительный просмотр очереди…");
    ASSERT_NE(passed, titles.end());
    EXPECT_NE(std::find(passed, titles.end(), "Готовим план очереди…"), titles.end());
    EXPECT_FALSE(model->inventory().empty());
    // The plan is ready and waits for the user.
    ASSERT_TRUE(model->queuePreparation()) << model->activityDetail();
    EXPECT_EQ(model->activityTitle(), "Будущая очередь рассчитана");
    // The text is built from the plan's own counts, so the message and the stored plan have to
    // agree.
    EXPECT_EQ(model->activityDetail(), std::to_string(model->queuePreparation()->eligibleProjects) + " проектов, " +
                                           std::to_string(model->queuePreparation()->eligibleFiles) +
                                           " файлов. Текущая загрузка не изменена.");
    EXPECT_TRUE(model->activityNeedsAttention());
    ASSERT_TRUE(model->inventoryProgress());
    // The last progress report stays after the run, with its phase changed to the final one.
    EXPECT_EQ(model->inventoryProgress()->phase, "Готово · будущая очередь рассчитана");
    EXPECT_EQ(model->inventoryProgress()->completedSources, 3);
}

TEST_F(InventoryRunTest, AnEmptyFixturePathIsProposedAndAFilledOneKept) {
    struct Case {
        std::string path;
        std::int64_t maxMiB;
        std::string expected;
    };
    // About 9.2e15 MiB, which is near 9.7e21 bytes, while the largest int64 is about 9.2e18.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 1000;  // × 1 MiB overflows
    // A path of blanks alone counts as empty and is replaced, while one filled in by hand is kept.
    // A bound of 8 MiB leaves the path empty, and the huge bound must still propose the fixture,
    // which a product wrapped to a negative number would rule out.
    for (const Case& c : {Case{"", 256, kShootFixturePath}, Case{" \n\t", 256, kShootFixturePath},
                          Case{"/filled/by/hand.mov", 256, "/filled/by/hand.mov"}, Case{"", 8, ""},
                          Case{"", huge, kShootFixturePath}}) {
        SCOPED_TRACE(c.path + " / " + std::to_string(c.maxMiB));
        // A new model for each case, so a path proposed in one is not taken for a filled one in
        // the next.
        auto model = sourcesModel();
        model->setAcceptanceReport(passedReport());
        model->setAcceptanceRemotePath(c.path);
        model->setAcceptanceMaxMiB(c.maxMiB);
        runInventory(*model);
        EXPECT_EQ(model->acceptanceRemotePath(), c.expected);
    }
}

// Before any disk is chosen the download proof has nowhere to download: the plan's failure
// says to choose a disk first, not the proof's refusal code.
TEST_F(InventoryRunTest, WithoutADiskTheDownloadProofAsksForOne) {
    // No destination is added here, unlike in the test where the proof passes.
    auto model = sourcesModel();
    runInventory(*model);
    // The proof is still asked for once; its refusal is then turned into the text about the disk.
    EXPECT_EQ(callCount("checkDownloadReadiness:" + std::to_string(256 * kShootMiB)), 1);
    EXPECT_EQ(model->queuePreparationError(), std::optional<std::string>(kReadinessNeedsDiskText));
    EXPECT_EQ(model->activityTitle(), "Inventory готов, preview не подготовлен");
    EXPECT_FALSE(model->inventory().empty());
}

TEST_F(InventoryRunTest, TheDownloadProofBoundSaturatesInsteadOfOverflowing) {
    auto model = sourcesModel();
    // The same overflowing bound as in the fixture test, here on its way to the download proof.
    model->setAcceptanceMaxMiB(std::numeric_limits<std::int64_t>::max() / 1000);
    runInventory(*model);
    // The bound is part of the logged call, so finding the entry with the largest int64 shows that
    // the product stopped there.
    EXPECT_EQ(callCount("checkDownloadReadiness:" + std::to_string(std::numeric_limits<std::int64_t>::max())), 1);
}

TEST_F(InventoryRunTest, ASecondStartWhileOneRunsDoesNothing) {
    auto model = sourcesModel();
    model->setAcceptanceReport(passedReport());
    model->startInventory();
    // Nothing settles between the two starts, so the first must mark the run as going before it
    // returns for the second to see it.
    model->startInventory();
    settleLongWork(*model);
    EXPECT_EQ(callCount("refreshInventory"), 1);
    EXPECT_EQ(callCount("recordApplicationEvent:inventory_started"), 1);
}

TEST_F(InventoryRunTest, AStopInTheListingEndsTheRunSafely) {
    // The stalled answer keeps the run inside the listing until the test cancels it.
    cloud_.injectFault("files/list_folder", FakeCloudServer::Fault::stallAfter(0), 1);
    auto model = sourcesModel();
    model->setAcceptanceReport(passedReport());
    model->startInventory();
    // Waits until the request has reached the server. A cancel before that would test a stop ahead
    // of the listing, not in it.
    while (cloud_.requestCount("files/list_folder") == 0) {
        settle(*model);
        QThread::msleep(5);
    }
    ASSERT_TRUE(model->inventoryTask.has_value());
    model->inventoryTask->cancel();
    settleLongWork(*model);
    cloud_.waitUntilAnswered();

    EXPECT_EQ(model->inventoryErrorMessage(), kCancelledText);
    EXPECT_EQ(model->activityTitle(), "Inventory остановлен");
    EXPECT_EQ(model->activityDetail(), kCancelledText);
    EXPECT_TRUE(model->activityNeedsAttention());
    EXPECT_FALSE(model->inventoryRunning());
    EXPECT_FALSE(model->inventoryTask.has_value());
    // The stop ends the whole run: no plan is asked for after it.
    EXPECT_EQ(callCount("queuePreparationSummary"), 0);
}

TEST_F(InventoryRunTest, AStopInThePlanKeepsTheInventory) {
    auto model = sourcesModel();
    model->setAcceptanceReport(passedReport());
    // The hold is set before the start, so the run cannot slip past this call before the test
    // looks.
    gateway_->hold("loadDestinationProfile:photo");  // the job-state refresh just before the plan
    model->startInventory();
    while (gateway_->gated("loadDestinationProfile:photo") == 0) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    // Cancel first, release second: the other way round, the run could go on into the plan before
    // it saw the stop.
    model->inventoryTask->cancel();
    gateway_->release("loadDestinationProfile:photo");
    settleLongWork(*model);
    // The listing had already finished, so the stop is shown as a missing plan, with the title a
    // failed plan gets, and not as a stopped inventory.
    EXPECT_EQ(model->activityTitle(), "Inventory готов, preview не подготовлен");
    EXPECT_EQ(model->inventoryErrorMessage(), std::nullopt);
    EXPECT_FALSE(model->inventory().empty());
    EXPECT_EQ(callCount("queuePreparationSummary"), 0);
    EXPECT_FALSE(model->inventoryRunning());
}

// A change saved while the run lists is not lost: the plan stays stale, the change is stored
// as such and one new run starts.
TEST_F(InventoryRunTest, AChangeDuringARunStartsOneMoreRun) {
    auto model = sourcesModel();
    model->setAcceptanceReport(passedReport());
    // Keeps the first run in its listing while the settings change.
    gateway_->hold("refreshInventory");
    model->startInventory();
    while (gateway_->gated("refreshInventory") == 0) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    model->setVideoExtensions("mkv", true);  // its own re-plan finds the run going
    // The fake clock moves on before the release, so that the delayed work after the change
    // happens while the first run is still going.
    timers_->advance(std::chrono::seconds(3));
    gateway_->release("refreshInventory");
    // Bounded by the rounds alone (runUntil), never by how fast the machine runs the save.
    runUntil(*model, [&] { return callCount("refreshInventory") >= 2; });
    EXPECT_EQ(callCount("replaceSourceConfiguration"), 1);
    // One run for the first start and one for the change.
    EXPECT_EQ(callCount("refreshInventory"), 2);
    settleLongWork(*model);
    EXPECT_FALSE(model->inventoryRunning());
    EXPECT_FALSE(model->inventoryConfigurationStale());  // the second run completed
    // The extension was given as "mkv" and is stored in capitals.
    EXPECT_THAT(store_->loadSourceConfiguration().videoExtensions, Contains("MKV"));
}

TEST_F(InventoryRunTest, ReportsAreShownAsTheyCome) {
    // One model takes all the reports in turn, so each must replace what the last one left: the
    // second has to clear the 0.25 of the first.
    auto model = makeModel();
    struct Case {
        std::string phase;
        std::int64_t completed, total;
        std::string title;
        std::optional<double> progress;
    };
    // Progress is completed over total, so 1 of 4 gives 0.25, and a total of 0 gives no value
    // instead of a division by zero. The disk title depends on "HDD" in capitals: "hdd" keeps the
    // Dropbox title.
    for (const Case& c : {Case{"Dropbox · список файлов", 1, 4, "Смотрим, что есть в Dropbox", 0.25},
                          Case{"Dropbox · подготовка", 0, 0, "Смотрим, что есть в Dropbox", std::nullopt},
                          Case{"HDD · быстрая сверка верхнего уровня", 2, 2, "Быстрая сверка с диском · список файлов", 1.0},
                          Case{"hdd · lower case", 1, 2, "Смотрим, что есть в Dropbox", 0.5}}) {
        SCOPED_TRACE(c.phase);
        InventoryProgress report;
        report.phase = c.phase;
        report.completedSources = c.completed;
        report.totalSources = c.total;
        // The report is handed over directly, with no run started, so only the mapping from report
        // to activity is tested.
        model->applyInventoryProgress(report);
        EXPECT_EQ(model->inventoryProgress(), report);
        EXPECT_EQ(model->activityTitle(), c.title);
        EXPECT_EQ(model->activityDetail(), report.summaryText());
        EXPECT_EQ(model->activityProgress(), c.progress);
        EXPECT_FALSE(model->activityNeedsAttention());
    }
}

}  // namespace
}  // namespace vandrel::test

namespace vandrel::test {
namespace {

// A cloud that answers listings two entries a page, so a run can be stopped between pages.
class PagedInventoryRunTest : public ShootsModelTest {
protected:
    // Points the models at the paged cloud. The base set-up goes first so that it cannot undo
    // this, and the address has to be in place before a test makes its model.
    void SetUp() override {
        ShootsModelTest::SetUp();
        cloudOrigin_ = paged_.baseURL();
        paged_.addAccessToken("stored-access");
        // Six files at two entries a page take at least three pages: one answer to
        // files/list_folder and two to its continuation.
        for (int i = 0; i < 6; ++i)
            paged_.addFile("/Shoots/2024-05-17 Свадьба/C00" + std::to_string(i) + ".MOV", "clip");
    }
    // The page size is given at construction, and the member exists before SetUp runs, which asks
    // it for its address.
    FakeCloudServer paged_{[] {
        FakeCloudServer::Options options;
        options.listPageSize = 2;
        return options;
    }()};
};

// Stopped in a stalled page, the run ends at its stop; the next one goes on from the
// cursor the stopped one staged instead of listing from the start.
TEST_F(PagedInventoryRunTest, AStoppedListingIsResumedAtItsStagedCursor) {
    // The first continuation is let through and the second stalls, so the run has already moved
    // past its first cursor when it is stopped.
    paged_.injectFault("files/list_folder/continue", FakeCloudServer::Fault::stallAfter(0), 1, 1);
    auto model = connectedModel();
    SourceConfiguration configuration;
    configuration.setFolderSelected({paged_.fileID("/Shoots"), "Shoots", "/Shoots", "/shoots"}, true);
    model->setSourceConfiguration(configuration);
    model->setAcceptanceReport(passedReport());
    model->startInventory();
    // Two continuations seen means that the second, stalled one has been sent.
    while (paged_.requestCount("files/list_folder/continue") < 2) {
        settle(*model);
        QThread::msleep(5);
    }
    model->inventoryTask->cancel();
    settleLongWork(*model);
    paged_.waitUntilAnswered();
    ASSERT_EQ(model->inventoryErrorMessage(), kCancelledText);
    // The body of the stalled request holds the cursor the run had reached. It is copied before
    // the log is cleared below.
    const auto stalled = paged_.requestsFor("files/list_folder/continue").back().body;

    // From here the counts cover the second run alone.
    paged_.clearLog();
    model->startInventory();
    settleLongWork(*model);
    EXPECT_EQ(model->inventoryErrorMessage(), std::nullopt);
    // A request to this endpoint would mean that the listing began again from the start.
    EXPECT_EQ(paged_.requestCount("files/list_folder"), 0u);
    ASSERT_FALSE(paged_.requestsFor("files/list_folder/continue").empty());
    // An equal body means an equal cursor: the second run asks for exactly the page that was never
    // answered, neither repeating the one before nor skipping one.
    EXPECT_EQ(paged_.requestsFor("files/list_folder/continue").front().body, stalled);
}

}  // namespace
}  // namespace vandrel::test
