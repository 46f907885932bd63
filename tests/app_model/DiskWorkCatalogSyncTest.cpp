// The catalog follow-up of disk work: per-track job states and queue order, removed empty
// folders, and the push with its status report.
#include "CatalogCommandsTestSupport.h"

namespace vandrel::test {
namespace {

using R = CatalogAPIRoute;

// The gateway's call log keeps growing through a test, so each stage notes its length first and
// looks only at what came later. The start position must not exceed the log's size.
std::vector<std::string> callsFrom(const std::vector<std::string>& calls, std::size_t from) {
    return {calls.begin() + static_cast<long>(from), calls.end()};
}

// Matches the whole entry, argument included, so a call for the photo track is not taken for one
// for the video track.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The last two digits decide before the last one does: 101 is singular like 1 and 104 goes with 2,
// but 111 and 112 end in 11 and 12 and take the form of 5. Zero takes that form too.
TEST(DiskWorkTexts, TheNounOfRemovedFolders) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "пустая папка проекта"},    {21, "пустая папка проекта"},    {101, "пустая папка проекта"},
        {2, "пустые папки проектов"},   {22, "пустые папки проектов"},   {104, "пустые папки проектов"},
        {5, "пустых папок проектов"},   {11, "пустых папок проектов"},   {12, "пустых папок проектов"},
        {111, "пустых папок проектов"}, {112, "пустых папок проектов"}, {0, "пустых папок проектов"}};
    for (const auto& [n, noun] : cases)
        EXPECT_EQ(AppModel::removedEmptyFoldersText(n),
                  std::to_string(n) + " " + noun +
                      " без единого файла удалены с диска. Папка проекта создаётся только когда начинается его "
                      "скачивание.")
            << n;
}

// Three passes over one model: with changes to send, with nothing to send and one track failing,
// and with sync turned off. The report count and the call positions are taken after pairing, so
// its own traffic does not count.
TEST_F(CatalogCommandsTest, DiskWorkRefreshesEachTrackAndPushesWhatChanged) {
    auto model = makeCatalogModel();
    pair(*model);
    gateway_->saveDestinationProfile(testProfile(MediaTrack::video, "VIDEO-VOL", "/media/u/VIDEO-VOL/Archive"));
    // The two tracks' counts are added into one message: 1 + 2 = 3 folders.
    gateway_->scriptRepairCount("removeEmptyProjectFolders:photo", 1);
    gateway_->scriptRepairCount("removeEmptyProjectFolders:video", 2);
    seedFolderVolumes(2, "NEW-");
    const auto reports = requestsOf(R::report);
    const auto before = gateway_->calls().size();
    QCoro::waitFor(model->syncCatalogAfterDiskChange());
    settleLongWork(*model);
    const auto calls = callsFrom(gateway_->calls(), before);
    // Photo has no profile: skipped silently. Video: its volume's job states, then its order.
    EXPECT_TRUE(contains(calls, "loadDestinationProfile:photo"));
    EXPECT_TRUE(contains(calls, "refreshJobsAfterReconciliation:VIDEO-VOL"));
    EXPECT_TRUE(contains(calls, "refreshAutomaticQueueOrder:video"));
    EXPECT_FALSE(contains(calls, "refreshAutomaticQueueOrder:photo"));
    EXPECT_EQ(model->activityTitle(), "Убраны пустые папки");
    EXPECT_EQ(model->activityDetail(), AppModel::removedEmptyFoldersText(3));
    EXPECT_TRUE(model->activityDetail().starts_with("3 пустые папки проектов"));
    EXPECT_EQ(model->activityProgress(), 1.0);
    EXPECT_TRUE(contains(calls, "pushCatalogChanges:8"));
    // The two seeded volumes are the two outbox entries, both acknowledged by the push. That
    // leaves the next pass with nothing to send.
    EXPECT_EQ(outboxStates(), (Rows{{"acked", "2"}}));
    EXPECT_EQ(requestsOf(R::report), reports + 1);  // something was sent

    // Nothing to send: no report. A failing transaction of one track leaves the other's.
    gateway_->saveDestinationProfile(testProfile(MediaTrack::photo, "PHOTO-VOL", "/media/u/PHOTO-VOL/Archive"));
    // The failure is tied to the photo volume's argument, so the same operation still works for
    // the video volume.
    gateway_->fail("refreshJobsAfterReconciliation:PHOTO-VOL", std::make_exception_ptr(std::runtime_error("занято")));
    gateway_->scriptRepairCount("removeEmptyProjectFolders:photo", 0);
    gateway_->scriptRepairCount("removeEmptyProjectFolders:video", 0);
    // A known title is set first, so any activity published by the second pass would replace it
    // and be noticed.
    model->setActivity("прежняя", "", std::nullopt, false);
    const auto second = gateway_->calls().size();
    QCoro::waitFor(model->syncCatalogAfterDiskChange());
    settleLongWork(*model);
    const auto again = callsFrom(gateway_->calls(), second);
    // The queue order comes after the job states for the same track, so the failed refresh also
    // keeps the photo order from being touched.
    EXPECT_FALSE(contains(again, "refreshAutomaticQueueOrder:photo"));
    EXPECT_TRUE(contains(again, "refreshAutomaticQueueOrder:video"));
    EXPECT_EQ(model->activityTitle(), "прежняя");  // nothing removed: no activity
    EXPECT_EQ(requestsOf(R::report), reports + 1);

    // Sync off: no push.
    auto settings = *model->catalogSyncSettings();
    settings.enabled = false;
    model->setCatalogSyncSettings(settings);
    const auto third = gateway_->calls().size();
    QCoro::waitFor(model->syncCatalogAfterDiskChange());
    settleLongWork(*model);
    EXPECT_FALSE(contains(callsFrom(gateway_->calls(), third), "pushCatalogChanges:8"));
}

// A failed push counts as nothing sent: no status report.
TEST_F(CatalogCommandsTest, AFailedPushAfterDiskWorkSendsNoReport) {
    // One volume is waiting to be sent, so the missing report is due to the failed push and not to
    // an empty outbox.
    auto model = makeCatalogModel();
    pair(*model);
    seedFolderVolumes(1, "NEW-");
    gateway_->fail("pushCatalogChanges", std::make_exception_ptr(std::runtime_error("сеть")));
    const auto reports = requestsOf(R::report);
    QCoro::waitFor(model->syncCatalogAfterDiskChange());
    settleLongWork(*model);
    EXPECT_EQ(requestsOf(R::report), reports);
}

// A pinned order keeps its positions after disk work while the job states are refreshed.
TEST_F(AppModelTest, APinnedOrderKeepsItsPositionsAfterDiskWork) {
    auto model = makeModel();
    RawConnection db(databaseFile());
    gateway_->saveDestinationProfile(testProfile(MediaTrack::video, "V1", "/media/u/V1/Archive"));
    seedProject(db, {"pa", "A", std::string("2024-01-01")});
    seedProject(db, {"pb", "B", std::string("2024-02-01")});
    seedQueueJob(db, {"ja", "pa", "video", "queued", 1}, {{"fa"}});
    seedQueueJob(db, {"jb", "pb", "video", "queued", 2}, {{"fb"}});
    // Pins the reverse of the automatic order, which would put the January project's job first; if
    // disk work re-sorted the queue, the positions would change.
    gateway_->setQueuePosition(MediaTrack::video, {"jb", "ja"});
    const auto order = [&] { return rows("SELECT id FROM jobs WHERE media_track='video' ORDER BY queue_position;"); };
    ASSERT_EQ(order(), (Rows{{"jb"}, {"ja"}}));
    QCoro::waitFor(model->syncCatalogAfterDiskChange());
    settleLongWork(*model);
    EXPECT_EQ(order(), (Rows{{"jb"}, {"ja"}}));
    // Shows that the job states of V1 were refreshed, so the order did not survive merely because
    // the track was skipped.
    EXPECT_TRUE(contains(gateway_->calls(), "refreshJobsAfterReconciliation:V1"));

    // Unpinned, the automatic order comes back.
    gateway_->restoreAutomaticQueueOrder(MediaTrack::video);
    EXPECT_EQ(order(), (Rows{{"ja"}, {"jb"}}));
}

}  // namespace
}  // namespace vandrel::test
