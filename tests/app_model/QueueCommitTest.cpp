// The future queue's preview and its commit over the real engine and the fake cloud: the
// guards, the texts and attention of each outcome, an empty plan refused with the queue
// kept, and a commit made after a new inventory began.
#include <gmock/gmock.h>

#include <latch>

#include "CloudModelTestSupport.h"

namespace vandrel::test {
namespace {

const std::string kPreviewMissing =
    "Предварительный просмотр очереди отсутствует или устарел. Подготовьте его заново.";

class QueueCommitTest : public ShootsModelTest {
protected:
    // A model whose inventory ran and whose plan of one shoot is stored.
    std::unique_ptr<AppModel> plannedModel() {
        addVideoDestination();
        auto model = sourcesModel();
        model->setAcceptanceReport(passedReport());
        runInventory(*model);
        EXPECT_TRUE(model->queuePreparation()) << model->activityDetail();
        return model;
    }
    void waitUntilGated(const std::string& operation) {
        while (gateway_->gated(operation) == 0) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

TEST_F(QueueCommitTest, WithoutAnEngineNeitherCommandStarts) {
    auto model = makeModel({}, true);
    model->prepareQueuePreview();
    model->commitQueue();
    EXPECT_FALSE(model->queuePreparing());
    EXPECT_FALSE(model->queueCommitting());
}

TEST_F(QueueCommitTest, ASecondCallWhileOneRunsDoesNothing) {
    auto model = makeModel();
    model->setAcceptanceReport(passedReport());
    gateway_->hold("queuePreparationSummary");
    gateway_->hold("confirmQueuePlan");
    model->prepareQueuePreview();
    model->commitQueue();
    EXPECT_TRUE(model->queuePreparing());
    EXPECT_TRUE(model->queueCommitting());
    waitUntilGated("queuePreparationSummary");
    waitUntilGated("confirmQueuePlan");
    model->prepareQueuePreview();
    model->commitQueue();
    gateway_->release("queuePreparationSummary");
    gateway_->release("confirmQueuePlan");
    settleLongWork(*model);
    EXPECT_EQ(callCount("queuePreparationSummary"), 1);
    EXPECT_EQ(callCount("confirmQueuePlan"), 1);
    EXPECT_FALSE(model->queuePreparing());
    EXPECT_FALSE(model->queueCommitting());
}

TEST_F(QueueCommitTest, AnEmptyPlanIsRefusedAndTheQueueKept) {
    auto model = makeModel();
    model->setManagerQueueAuthorized(true);
    model->setQueue({queueJob("shown", TransferState::queued)});
    model->commitQueue();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), "Очередь не создана: " + kPreviewMissing);
    EXPECT_EQ(model->queuePreparationError(), kPreviewMissing);
    EXPECT_TRUE(model->managerQueueAuthorized());
    ASSERT_EQ(model->queue().size(), 1u);
    EXPECT_EQ(model->queue()[0].id, "shown");
    EXPECT_FALSE(model->queueCommitting());
}

TEST_F(QueueCommitTest, TheStoredPlanBecomesJobsThatAreNotStarted) {
    auto model = plannedModel();
    model->prepareQueuePreview();
    settleLongWork(*model);
    EXPECT_EQ(model->activityTitle(), "Предварительный просмотр очереди готов");
    EXPECT_THAT(model->activityDetail(), ::testing::EndsWith(" файлов. Нужна отдельная команда подтверждения."));
    EXPECT_TRUE(model->activityNeedsAttention());

    model->commitQueue();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_FALSE(model->queue().empty());
    EXPECT_TRUE(model->managerQueueAuthorized());
    EXPECT_EQ(model->selection(), SidebarSection::queue);
    EXPECT_EQ(model->activityTitle(), "Очередь сохранена");
    EXPECT_EQ(model->activityDetail(), "1 проектов добавлено. Загрузка не запущена; для неё нужна отдельная кнопка.");
    EXPECT_FALSE(model->activityNeedsAttention());
    // The totals are those of the new queue, published with its rows (not the empty queue's
    // zeros until the next refresh).
    ASSERT_TRUE(model->queueAggregate());
    EXPECT_EQ(model->queueAggregate()->totalProjects, 1);
    EXPECT_EQ(model->queueAggregate()->remainingProjects, 1);
    EXPECT_GT(model->queueAggregate()->totalFiles, 0);
    EXPECT_GT(model->queueAggregate()->remainingBytes, 0);
    EXPECT_TRUE(model->activeTransferTracks().empty());  // no track started
    EXPECT_EQ(callCount("runQueue:video") + callCount("runQueueOnce:video"), 0);
    EXPECT_FALSE(model->queueCommitting());
}

// The commit held inside its transaction, after all its writes, until the model's stop: the
// queue, the stored plan and the model's plan stay as they were; the next commit stores it.
TEST_F(QueueCommitTest, AStopBeforeTheJobsAreStoredLeavesQueueAndPlanAsTheyWere) {
    auto model = plannedModel();
    const auto planShown = model->queuePreparation();
    const auto planStored = gateway_->loadQueuePreview();
    ASSERT_TRUE(planStored);
    std::latch entered(1);
    std::latch released(1);
    gateway_->core()->store().setConfirmationHookForTesting([&] {
        entered.count_down();
        released.wait();
    });
    model->commitQueue();
    while (!entered.try_wait()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_TRUE(model->queueCommitTask.has_value());
    model->queueCommitTask->cancel();
    released.count_down();
    settleLongWork(*model);
    gateway_->core()->store().setConfirmationHookForTesting({});

    EXPECT_EQ(model->errorMessage(), std::string("Очередь не создана: ") + CancelledError().what());
    EXPECT_EQ(model->queuePreparationError(), std::nullopt);
    EXPECT_EQ(model->queuePreparation(), planShown);
    EXPECT_EQ(gateway_->loadQueuePreview(), planStored);
    EXPECT_TRUE(model->queue().empty());
    EXPECT_TRUE(gateway_->loadQueueSnapshots().empty());
    EXPECT_FALSE(gateway_->isQueueStartAuthorized());
    EXPECT_FALSE(model->queueCommitting());
    EXPECT_FALSE(model->queueCommitTask.has_value());

    model->setErrorMessage(std::nullopt);
    model->commitQueue();
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), "Очередь сохранена");
    ASSERT_EQ(model->queue().size(), 1u);
    EXPECT_EQ(gateway_->loadQueueSnapshots().size(), 1u);
}

// A stop that comes after the jobs were stored changes nothing: the queue is reloaded and shown.
TEST_F(QueueCommitTest, AStopAfterTheJobsAreStoredIsTooLateToMatter) {
    auto model = plannedModel();
    gateway_->hold("loadQueueSnapshots");
    model->commitQueue();
    waitUntilGated("loadQueueSnapshots");
    model->queueCommitTask->cancel();
    gateway_->release("loadQueueSnapshots");
    settleLongWork(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->activityTitle(), "Очередь сохранена");
    EXPECT_EQ(model->queue().size(), 1u);
    EXPECT_FALSE(model->queueCommitTask.has_value());
}

TEST_F(QueueCommitTest, ACommitAfterANewInventoryBeganFindsNoPlan) {
    auto model = plannedModel();
    gateway_->hold("refreshInventory");
    model->startInventory();
    waitUntilGated("refreshInventory");
    settle(*model);  // the run's start event, which drops the stored plan
    model->commitQueue();
    for (int round = 0; round < 200 && model->queueCommitting(); ++round) {
        settle(*model);
        QThread::msleep(2);
    }
    EXPECT_EQ(model->errorMessage(), "Очередь не создана: " + kPreviewMissing);
    EXPECT_TRUE(model->queue().empty());
    gateway_->release("refreshInventory");
    settleLongWork(*model);
}

TEST_F(QueueCommitTest, AFailedPreviewKeepsTheEarlierPlan) {
    auto model = makeModel();
    model->setAcceptanceReport(passedReport());
    QueuePreparationSummary earlier;
    earlier.eligibleProjects = 4;
    model->setQueuePreparation(earlier);
    model->prepareQueuePreview();
    settleLongWork(*model);
    EXPECT_EQ(model->activityTitle(), "Предварительный просмотр очереди не готов");
    EXPECT_TRUE(model->activityNeedsAttention());
    ASSERT_TRUE(model->queuePreparationError());
    EXPECT_EQ(model->activityDetail(), *model->queuePreparationError());
    EXPECT_EQ(model->queuePreparation(), earlier);
    EXPECT_FALSE(model->queuePreparing());
}

}  // namespace
}  // namespace vandrel::test

namespace vandrel::test {
namespace {

// After a commit the next run refreshes the job states of the track's disk and renumbers the
// track unless its order was set by hand.
TEST_F(QueueCommitTest, APinnedTrackKeepsItsOrderAcrossARun) {
    cloud_.addFile("/Shoots/2024-06-01 Выпускной/B001.MOV", "other shoot");
    auto model = plannedModel();
    model->commitQueue();
    settleLongWork(*model);
    ASSERT_EQ(model->queue().size(), 2u);
    const std::vector<std::string> pinned = {model->queue()[1].id, model->queue()[0].id};
    gateway_->core()->setQueuePosition(MediaTrack::video, pinned);

    runInventory(*model);
    EXPECT_EQ(callCount("refreshJobsAfterReconciliation:VOL-V"), 2);  // the first run's and this one's
    std::vector<std::string> order;
    for (const auto& job : gateway_->loadQueueSnapshots()) order.push_back(job.id);
    EXPECT_EQ(order, pinned);
}

}  // namespace
}  // namespace vandrel::test
