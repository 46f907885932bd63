// Track runs end to end: the real engine downloading from the fake cloud onto a simulated
// disk, driven by the model's commands. A cloud that keeps answering 503, a keychain that
// refuses the token, a disk that is gone.
#include "ArchiveEndToEndTestSupport.h"
#include "TrackRunTestSupport.h"
#include "app_model/TrackRunTexts.h"
#include "model/DiagnosticsLog.h"
#include "transfer/RangeTransferEngine.h"

#include <thread>

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class TrackRunsEndToEndTest : public ArchiveEndToEndTest {
protected:
    void SetUp() override {
        ArchiveEndToEndTest::SetUp();
        store_->saveTrackSettings(MediaTrack::video, true, false, false);  // not resumed by the check
    }
    // The model after its start-up check, with the recording notification center.
    std::unique_ptr<AppModel> checkedModel() {
        storeToken("fake-access-token");
        AppModelEnvironment env = environment();
        env.notifications = center_;
        auto model = std::make_unique<AppModel>(std::move(env), false);
        runCheck(*model);
        EXPECT_TRUE(model->dropboxConnected());
        EXPECT_TRUE(model->managerQueueAuthorized());
        return model;
    }
    std::vector<std::string> postedIdentifiers() const {
        std::vector<std::string> out;
        for (const auto& request : center_->posted()) out.push_back(request.identifier);
        return out;
    }
    std::int64_t diagnosticCount(AppModel& model, DiagnosticCode code) {
        model.defaultsWriter().flush();
        for (const auto& entry : DiagnosticsLog::counters(*defaults_))
            if (entry.code == code) return entry.count;
        return 0;
    }
    std::optional<std::string> jobState() { return value("SELECT state FROM jobs WHERE id='job-shoot'"); }

    std::shared_ptr<RecordingNotificationCenter> center_ = std::make_shared<RecordingNotificationCenter>();
};

TEST_F(TrackRunsEndToEndTest, ACloudAnswering503WaitsForTheNetworkAndRestartsAfterAMinute) {
    auto model = checkedModel();
    server_.injectFault("files/download", FakeCloudServer::Fault::serverError(503), 1'000'000);
    model->startQueue(MediaTrack::video);
    settleLongWork(*model);
    EXPECT_EQ(model->activityTitle(), "Сеть не ответила — продолжим сами");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->networkRetryTasks.count(MediaTrack::video), 1u);
    EXPECT_TRUE(model->activeTransferTracks().empty());
    EXPECT_NE(jobState(), "verified");

    // The fault clears; a minute later the track starts again and completes.
    server_.clearFaults();
    timers_->advance(59s);
    settleLongWork(*model);
    EXPECT_NE(jobState(), "verified");
    timers_->advance(1s);
    settleLongWork(*model);
    EXPECT_EQ(jobState(), "verified");
    EXPECT_EQ(model->activityTitle(), "Очередь завершена");
    EXPECT_EQ(model->lastTransferMessage(), "Очередь «Видео» завершена.");
    EXPECT_EQ(postedIdentifiers(), std::vector<std::string>{"vandrel.video.queue_completed.track"});
    EXPECT_EQ(clipCopies(), std::vector<std::string>{server_.fileContent(kClip)});
}

TEST_F(TrackRunsEndToEndTest, AOneFileRunAgainst503IsAnErrorThatDoesNotRestart) {
    auto model = checkedModel();
    server_.injectFault("files/download", FakeCloudServer::Fault::serverError(503), 1'000'000);
    model->downloadNextFileOnly(MediaTrack::video);
    settleLongWork(*model);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage()->rfind("Transfer остановлен безопасно: ", 0), 0u) << *model->errorMessage();
    EXPECT_TRUE(model->networkRetryTasks.empty());
    EXPECT_TRUE(model->activeTransferTracks().empty());
}

TEST_F(TrackRunsEndToEndTest, ARefusedKeychainReadAsksTheUserAndDoesNotRestart) {
    for (const int status : {-25293, -25308}) {
        SCOPED_TRACE(status);
        storeToken("fake-access-token");
        secrets_->forceStatus(platform::SecretTier::dataProtection, platform::MemorySecretStore::Operation::find, status);
        secrets_->forceStatus(platform::SecretTier::legacy, platform::MemorySecretStore::Operation::find, status);
        monitor_ = std::make_shared<FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
        AppModelEnvironment env = environment();
        env.notifications = center_;
        auto model = std::make_unique<AppModel>(std::move(env), false);
        gateway_->core()->startUp();
        gateway_->core()->setManagerQueueAuthorized(true);
        model->setDropboxConnected(true);
        model->startQueue(MediaTrack::video);
        settleLongWork(*model);
        EXPECT_EQ(model->errorMessage(), "Очередь остановлена безопасно: " + std::string(kCredentialAccessText));
        EXPECT_FALSE(model->dropboxConnected());
        EXPECT_EQ(diagnosticCount(*model, DiagnosticCode::dropboxCredentialMissing), 1);
        EXPECT_TRUE(model->networkRetryTasks.empty());
        ASSERT_EQ(center_->posted().size(), 1u);
        EXPECT_EQ(center_->posted()[0].body, kCredentialAccessText);
        EXPECT_NE(jobState(), "verified");
        model.reset();
        secrets_->forceStatus(platform::SecretTier::dataProtection, platform::MemorySecretStore::Operation::find,
                              std::nullopt);
        secrets_->forceStatus(platform::SecretTier::legacy, platform::MemorySecretStore::Operation::find, std::nullopt);
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        center_ = std::make_shared<RecordingNotificationCenter>();
        RawConnection(databaseFile()).exec("DELETE FROM capacity_notifications; UPDATE jobs SET state='queued';");
    }
}

TEST_F(TrackRunsEndToEndTest, ARunWhoseDiskIsGoneWaitsForItByName) {
    auto model = checkedModel();
    volumes_.unplug(kDisk);
    model->startQueue(MediaTrack::video);
    settleLongWork(*model);
    EXPECT_EQ(jobState(), "waiting_for_new_disk");
    EXPECT_EQ(model->activityTitle(), "Ждём диск «07 · ARCHIVE»");  // its sticker and name
    EXPECT_TRUE(model->activityNeedsAttention());
    EXPECT_EQ(model->lastTransferMessage(), "Диск для 1 проектов не подключён — ждём его.");
    EXPECT_TRUE(model->activeTransferTracks().empty());
}

// A pause while a large clip downloads in parts under a bandwidth limit (so in ranges of
// kLimitedRangeBytes, each a durable checkpoint): the clip is just over the size that goes
// alone through the checkpointed transfer, whose part in flight the queue shows. The fake
// holds the second range half sent until the test lets it go, so the pause always lands
// while a range is in flight: the three stages of the pause line, the range in flight
// finished and no new one started, then a continue that asks the cloud for nothing below
// the durable checkpoint reached.
class LargeClipEndToEndTest : public TrackRunsEndToEndTest {
protected:
    LargeClipEndToEndTest() { clipBytes_ = kBigBytes; }
    void SetUp() override {
        TrackRunsEndToEndTest::SetUp();
        store_->saveBandwidthLimit(10'000);  // ranged, and never waiting on the limit
    }
    static constexpr std::int64_t kBigBytes = VandrelCore::kLargeFileThreshold + 3 * kLimitedRangeBytes;
};

TEST_F(LargeClipEndToEndTest, APauseStopsAtADurableCheckpointAndContinueResumesFromIt) {
    auto model = checkedModel();
    const std::string asked = "Пауза запрошена — докачиваю текущую часть…";
    ASSERT_NO_FATAL_FAILURE(startWithSecondRangeHeld(*model));

    // Every line shown (cleared ones left out): a queue refresh of the running track may clear the line again once
    // the row reads pause_requested, so the stages are read from what was published.
    std::vector<std::string> lines;
    QObject::connect(model.get(), &AppModel::pauseStatusMessageChanged, model.get(), [&] {
        if (model->pauseStatusMessage()) lines.push_back(*model->pauseStatusMessage());
    });
    model->pauseTrack(MediaTrack::video, true);
    EXPECT_EQ(model->pauseStatusMessage(), asked + " Новые части не начнутся.");  // stage 1, at once
    settle(*model);
    // Stage 2: the engine marked the job; the line names the range in flight (its index, from 1 MiB).
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], asked + " Новые части не начнутся.");
    EXPECT_EQ(lines[1], asked + " Часть 1. Новые части не начнутся.");
    EXPECT_EQ(jobState(), "pause_requested");

    server_.releaseStalls();
    settleLongWork(*model);
    ASSERT_TRUE(model->pauseStatusMessage());
    EXPECT_EQ(model->pauseStatusMessage()->rfind("Загрузка приостановлена безопасно • ", 0), 0u)
        << *model->pauseStatusMessage();  // stage 3: the run ended at the checkpoint
    EXPECT_EQ(jobState(), "paused");
    EXPECT_EQ(model->activityTitle(), "Очередь на паузе");
    const std::int64_t durable = clipDurableBytes();
    EXPECT_EQ(durable, 2 * kLimitedRangeBytes);  // the range in flight finished, no new one started
    const std::size_t before = server_.requestCount("files/download");
    EXPECT_EQ(before, 2u);

    model->continueTrack(MediaTrack::video);  // continuous mode: the whole queue
    settleLongWork(*model);
    EXPECT_EQ(jobState(), "verified");
    EXPECT_EQ(model->activityTitle(), "Очередь завершена");
    const auto downloads = server_.requestsFor("files/download");
    ASSERT_GT(downloads.size(), before);
    for (std::size_t i = before; i < downloads.size(); ++i)
        EXPECT_GE(downloads[i].firstRequestedByte(), durable) << "request " << i;
}

}  // namespace
}  // namespace vandrel::test
