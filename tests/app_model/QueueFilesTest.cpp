// The job file lists on the real engine: paging by 250, reloading to the rows shown,
// expanding and collapsing, refused duplicate loads, and including or excluding one file.
#include <QSignalSpy>

#include <thread>

#include "QueueDisplayTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// The helpers look a job up with find, so a job the model holds nothing for can be asserted on
// instead of throwing. Tests that wait on a gate hold the gateway operation first, start the load,
// wait for the gate, and release it before settling.
class QueueFilesTest : public QueueDisplayTest {
protected:
    // Gives 0 both for a job with no entry and for one whose loaded list is empty; the reload test
    // also reads the job's total, which tells the two apart.
    std::size_t rows(const AppModel& model, const std::string& job) const {
        const auto found = model.queueFiles().find(job);
        return found == model.queueFiles().end() ? 0 : found->second.size();
    }
    // An empty result means the job has no entry in the map, which is how the model shows that its
    // last page is loaded.
    static std::optional<std::int64_t> nextOffset(const AppModel& model, const std::string& job) {
        const auto found = model.queueFileNextOffset().find(job);
        return found == model.queueFileNextOffset().end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    }
    // Waits, processing events, until the gated operation has a call waiting.
    void waitForGate(const std::string& operation) {
        // The wait is bounded, so a load that never reaches the gateway fails the test after a
        // minute instead of hanging it. The loop pumps events because the model's work may need
        // this thread to proceed.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (gateway_->gated(operation) == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
        // A fatal assertion returns from this helper only, which is why it must return void; the
        // calling test carries on after it.
        ASSERT_GT(gateway_->gated(operation), 0);
    }
};

TEST_F(QueueFilesTest, AReloadGivesTheRowsShownInWholePagesAndNeverFewerThan250) {
    const struct {
        const char* what;
        int files;
        // Passed only as the argument of the reload; the model itself starts without these rows.
        // The count is rounded up to whole pages of 250 and then capped by the job's files: 600
        // becomes 750, while 0 with 120 files gives 120.
        std::size_t shownBefore;
        std::size_t rowsAfter;
        // Equal to the rows loaded while more files remain, and absent once all are loaded. With
        // exactly 250 files the first page is already the last, so no offset of 250 is left
        // behind.
        std::optional<std::int64_t> next;
    } cases[] = {
        {"1,000 files, 40 shown", 1000, 40, 250, 250},
        {"1,000 files, 600 shown", 1000, 600, 750, 750},
        {"120 files in one page", 120, 0, 120, std::nullopt},
        {"no files", 0, 0, 0, std::nullopt},
        {"exactly 250", 250, 250, 250, std::nullopt},
    };
    // Each case gets its own job id, job:1 to job:5, so that one case's files don't add to
    // another's.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string job = "job:" + std::to_string(++n);
        seedJobWithFiles(job, c.files);
        auto model = makeModel();
        // A stale offset is planted so that the cases expecting none prove the reload removes the
        // old entry, not merely that it never wrote one.
        model->setQueueFileNextOffset({{job, 7}});
        ASSERT_EQ(run(model->reloadQueueJobFiles(job, std::int64_t(c.shownBefore))), std::nullopt);
        EXPECT_EQ(rows(*model, job), c.rowsAfter);
        EXPECT_EQ(model->queueFileTotals().at(job), c.files);
        EXPECT_EQ(nextOffset(*model, job), c.next);
        // The guard keeps front() away from the empty list of the job without files.
        if (c.rowsAfter > 0) EXPECT_EQ(model->queueFiles().at(job).front().id, fileID(job, 1));
    }
    // Without an engine the reload ends without a failure and adds no rows for job:1. The check
    // tolerates lists of other jobs in such a model.
    auto engineless = makeModel({"--ui-smoke"}, true);
    EXPECT_EQ(run(engineless->reloadQueueJobFiles("job:1", 0)), std::nullopt);
    EXPECT_TRUE(engineless->queueFiles().empty() || !engineless->queueFiles().count("job:1"));
}

TEST_F(QueueFilesTest, ExpandMoreMoreCollapseExpand) {
    seedJobWithFiles("job:a", 600);
    auto model = makeModel();
    // The steps run on one model and each starts from the state the previous one left, so their
    // order matters: 250, then 500, then 600, where the last page brings only 100 rows.
    const struct {
        const char* what;
        std::function<void(AppModel&)> act;
        std::size_t rows;
        std::optional<std::int64_t> next;
        bool expanded;
    } steps[] = {
        {"expand", [](AppModel& m) { m.toggleQueueJobFiles("job:a", true); }, 250, 250, true},
        {"more", [](AppModel& m) { m.loadMoreQueueJobFiles("job:a"); }, 500, 500, true},
        {"more", [](AppModel& m) { m.loadMoreQueueJobFiles("job:a"); }, 600, std::nullopt, true},
        {"more without a next offset does nothing", [](AppModel& m) { m.loadMoreQueueJobFiles("job:a"); }, 600,
         std::nullopt, true},
        {"collapse keeps the rows", [](AppModel& m) { m.toggleQueueJobFiles("job:a", false); }, 600, std::nullopt,
         false},
        {"expand reloads the first page", [](AppModel& m) { m.toggleQueueJobFiles("job:a", true); }, 250, 250, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        callsSinceMark();
        s.act(*model);
        settle(*model);
        EXPECT_EQ(rows(*model, "job:a"), s.rows);
        EXPECT_EQ(nextOffset(*model, "job:a"), s.next);
        EXPECT_EQ(model->queueFileTotals().at("job:a"), 600);
        EXPECT_EQ(model->expandedQueueJobs().count("job:a") > 0, s.expanded);
        EXPECT_TRUE(model->queueFilesLoading().empty());
    }
    // The per-job list model follows the rows.
    QAbstractListModel* list = model->queueFilesModel("job:a");
    // The pointer is taken once and read again after the next page, so the same list object must
    // follow the rows from 250 to 500.
    EXPECT_EQ(list->rowCount(), 250);
    model->loadMoreQueueJobFiles("job:a");
    settle(*model);
    EXPECT_EQ(list->rowCount(), 500);
}

TEST_F(QueueFilesTest, OddIdsPageAndPatchLikeAnyOther) {
    // Quotes, percent and hash signs, spaces, Cyrillic, emoji and a decomposed "й" in the job
    // and file ids (bound values: nothing of them reaches the SQL text).
    const std::string job = "job:video:Съёмка 'Весна' 100% #2 🎞 и\xcc\x86";
    seedJobWithFiles(job, 300);
    auto model = makeModel();
    model->toggleQueueJobFiles(job, true);
    settle(*model);
    model->loadMoreQueueJobFiles(job);
    settle(*model);
    ASSERT_EQ(rows(*model, job), 300u);
    EXPECT_EQ(model->queueFiles().at(job)[299].id, fileID(job, 300));
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);  // counts known: patches from here
    callsSinceMark();
    // The row is changed behind the model's back, so only the next refresh can bring the new
    // current file and its bytes in.
    RawConnection db(databaseFile());
    Statement current(db.handle(), "UPDATE jobs SET current_file_id=?1 WHERE id=?2;");
    current.bindText(1, fileID(job, 7)).bindText(2, job);
    current.run();
    seedTelemetry(db, fileID(job, 7), 33);
    ASSERT_EQ(run(model->refreshQueue(false, true)), std::nullopt);
    // The last call reads a single file, so the row at index 6, which is file 7, is patched within
    // the 300 loaded rows.
    EXPECT_EQ(callsSinceMark().back(), "loadCurrentQueueFile:" + job);
    EXPECT_EQ(model->queueFiles().at(job)[6].durableBytes, 33);
    EXPECT_TRUE(model->queueFiles().at(job)[6].isCurrent);
    EXPECT_EQ(rows(*model, job), 300u);
}

TEST_F(QueueFilesTest, ALoadInFlightRefusesASecondLoadOfTheSameJob) {
    seedJobWithFiles("job:a", 600);
    auto model = makeModel();
    // The hold is set before the expansion, so the first page is certain to be still in flight
    // when the other calls arrive.
    gateway_->hold("loadQueueFiles");
    model->toggleQueueJobFiles("job:a", true);
    waitForGate("loadQueueFiles");
    model->toggleQueueJobFiles("job:a", true);
    model->loadQueueJobFiles("job:a");
    // The first page hasn't landed, so there is no next offset yet. One is set by hand because
    // loading more without it does nothing anyway, and the refusal for a load in flight would go
    // untested.
    model->setQueueFileNextOffset({{"job:a", 250}});
    model->loadMoreQueueJobFiles("job:a");
    EXPECT_EQ(model->queueFilesLoading(), AppModel::Texts{"job:a"});
    gateway_->release("loadQueueFiles");
    settle(*model);
    EXPECT_EQ(count(callsSinceMark(), "loadQueueFiles:job:a@0"), 1);
    EXPECT_TRUE(model->queueFilesLoading().empty());
}

TEST_F(QueueFilesTest, AFailedLoadKeepsTheRowsAndShowsTheStoreText) {
    seedJobWithFiles("job:a", 600);
    auto model = makeModel();
    model->toggleQueueJobFiles("job:a", true);
    settle(*model);
    // The expected text comes from the same error factory, so the test doesn't depend on how that
    // wraps the message.
    const std::string text = StoreError::execute("disk I/O error").what();
    gateway_->fail("loadQueueFiles", std::make_exception_ptr(StoreError::execute("disk I/O error")));
    model->loadMoreQueueJobFiles("job:a");
    settle(*model);
    EXPECT_EQ(model->queueFilesErrors().at("job:a"), text);
    EXPECT_EQ(rows(*model, "job:a"), 250u);
    gateway_->clearFailures();
    model->loadMoreQueueJobFiles("job:a");  // a next page leaves the error
    settle(*model);
    EXPECT_EQ(model->queueFilesErrors().count("job:a"), 1u);
    model->loadQueueJobFiles("job:a");  // a first page clears it
    settle(*model);
    EXPECT_EQ(model->queueFilesErrors().count("job:a"), 0u);
}

TEST_F(QueueFilesTest, IncludingOrExcludingOneFile) {
    seedJobWithFiles("job:a", 300, 1);
    // File 1 is seeded as verified and file 2 becomes the current file of an active job, which
    // gives the first two refusals their subjects.
    exec("UPDATE jobs SET state='downloading', current_file_id='job:a-f0002' WHERE id='job:a';");
    auto model = makeModel();
    model->toggleQueueJobFiles("job:a", true);
    settle(*model);
    model->loadMoreQueueJobFiles("job:a");
    settle(*model);
    ASSERT_EQ(rows(*model, "job:a"), 300u);
    // Takes the 1-based file number and returns a copy of the row as it is now. Call it again
    // after a change to see the new values; a copy kept earlier stays as it was.
    const auto file = [&](int index) { return model->queueFiles().at("job:a")[std::size_t(index - 1)]; };

    // Refused before any store call: verified, current, or a change already pending.
    ASSERT_EQ(file(1).verificationState, "verified");
    ASSERT_TRUE(file(2).isCurrent);
    callsSinceMark();
    model->setQueueFileIncluded(file(1), false, "job:a");
    model->setQueueFileIncluded(file(2), false, "job:a");
    model->setQueueFileSelectionPending({file(3).id});
    model->setQueueFileIncluded(file(3), false, "job:a");
    model->setQueueFileSelectionPending({});
    settle(*model);
    const auto refused = callsSinceMark();
    for (int index : {1, 2, 3}) EXPECT_EQ(count(refused, "setFileQueueInclusion:" + file(index).id), 0) << index;
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The store refuses a file that became the current one of the active job.
    auto stale = file(4);
    // Only the database changes. The copy taken before still says the file isn't current, so the
    // model lets the request through and the refusal has to come from the store.
    exec("UPDATE jobs SET current_file_id='job:a-f0004' WHERE id='job:a';");
    const auto before = model->queueFiles().at("job:a");
    model->setQueueFileIncluded(stale, false, "job:a");
    settle(*model);
    EXPECT_EQ(model->errorMessage(),
              "Не удалось изменить выбор файла: " +
                  std::string(StoreError::execute("Активный или уже проверенный файл нельзя исключить из очереди.").what()));
    // The whole list is compared, so a refused change must leave no trace in any row.
    EXPECT_EQ(model->queueFiles().at("job:a"), before);
    EXPECT_TRUE(model->queueFileSelectionPending().empty());

    // An accepted change: the queue refreshed with the lists, the job's list reloaded to the
    // 300 rows shown.
    model->setErrorMessage(std::nullopt);
    callsSinceMark();
    model->setQueueFileIncluded(file(5), false, "job:a");
    // Checked before any event is processed: the file is marked pending within the call itself,
    // which is what blocks a second change to it.
    EXPECT_EQ(model->queueFileSelectionPending(), AppModel::Texts{file(5).id});
    settle(*model);
    const auto calls = callsSinceMark();
    EXPECT_TRUE(called(calls, "setFileQueueInclusion:" + file(5).id));
    EXPECT_TRUE(called(calls, "trackOverviews"));  // a command's refresh is heavy
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(file(5).included);
    // The 300 rows shown round up to two pages, 500, and the job's 300 files cap that, so the
    // reload doesn't shrink the list to its first page.
    EXPECT_EQ(rows(*model, "job:a"), 300u);
    EXPECT_TRUE(model->queueFileSelectionPending().empty());
}

}  // namespace
}  // namespace vandrel::test
