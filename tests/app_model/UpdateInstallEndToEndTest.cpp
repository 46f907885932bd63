// An update installed while the real engine downloads a large file from the fake cloud: the
// model pauses both tracks, the run stops at a durable checkpoint, the wait on the real
// continuous clock sees the queue quiet, and the recorded helper is started with the package
// and version before the recorded quit. The database stays sound and the download resumable.
#include <QCoreApplication>

#include <future>

#include "AppModelTestSupport.h"
#include "QueueRunnerTestSupport.h"
#include "catalog/CatalogUpdateFlag.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class UpdateInstallEndToEndTest : public QueueRunnerTest {
protected:
    void TearDown() override {
        setUpdateInstalling(false);
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        QueueRunnerTest::TearDown();
    }
    void record(std::string step) { recorded_.record(std::move(step)); }
    std::vector<std::string> steps() const { return recorded_.steps(); }
    RecordedSteps recorded_;
};

TEST_F(UpdateInstallEndToEndTest, ADownloadStopsAtItsCheckpointBeforeTheHelperStarts) {
    constexpr std::int64_t kLarge = VandrelCore::kLargeFileThreshold + 1;
    server_.addGeneratedFile("/job:l/large.mov", kLarge, 12);
    queueJob("job:l", {{"/job:l/large.mov", kLarge}});
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(std::int64_t{16} << 20), 1000);
    authorise();
    std::shared_ptr<VandrelCore> core(makeCore());
    core->replaceDropboxToken(
        {"fakeappkey1", "fake-access-token", "refresh", std::nullopt, clock_->now() + std::chrono::hours(24)});
    core->startNetworkMonitor();
    core->setContinuousQueue(true, MediaTrack::video);

    AppModelEnvironment env;
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.arguments = {"vandrel"};
    env.updateSigningPublicKeyBase64 = std::optional<std::string>();
    env.openEngine = [core] { return std::make_shared<ScriptedCoreGateway>(core); };
    env.downloadUpdatePackage = [this](const UpdateCandidate& candidate) {
        record("download:" + candidate.version);
        return std::filesystem::path("/cache/Vandrel/Updates/Vandrel-" + candidate.version + ".zip");
    };
    env.launchUpdateHelper = [this](const std::filesystem::path& package, const UpdateCandidate& candidate) {
        record("launch:" + package.string() + "|" + candidate.version + "|flag=" +
               (isUpdateInstalling() ? "set" : "clear"));
    };
    env.quitForUpdate = [this] { record("quit"); };
    AppModel model(std::move(env), false);  // the real continuous timers
    ASSERT_NE(model.core, nullptr);

    auto run = std::async(std::launch::async, [&] { core->runQueue(true, MediaTrack::video); });
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (count("SELECT count(*) FROM chunks WHERE state='queued' AND \"offset\">0;") == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no durable checkpoint was written";
        ASSERT_EQ(run.wait_for(5ms), std::future_status::timeout) << "the run ended before the install";
    }
    UpdateCandidate candidate;
    candidate.version = "2.1.0";
    model.installUpdate(candidate);
    while (!std::holds_alternative<update_check::Installing>(model.updateState()) &&
           !std::holds_alternative<update_check::Failed>(model.updateState())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the install never ended its wait";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        model.pools().engineCalls().waitForDone(20);
    }
    for (int round = 0; round < 50 && steps().size() < 3; ++round) {
        model.pools().engineCalls().waitForDone(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(std::holds_alternative<update_check::Installing>(model.updateState()))
        << std::get<update_check::Failed>(model.updateState()).message;
    EXPECT_EQ(steps(), (std::vector<std::string>{"download:2.1.0",
                                                 "launch:/cache/Vandrel/Updates/Vandrel-2.1.0.zip|2.1.0|flag=set",
                                                 "quit"}));
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "the paused run did not end";
    run.get();
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:l';"), "paused");
    EXPECT_GT(count("SELECT max(\"offset\") FROM chunks WHERE state='queued';"), 0);
    EXPECT_EQ(value("SELECT group_concat(paused) FROM (SELECT paused FROM track_settings ORDER BY media_track);"),
              "1,1");
    EXPECT_EQ(value("PRAGMA integrity_check;"), "ok");
}

}  // namespace
}  // namespace vandrel::test
