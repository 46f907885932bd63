// An update installed while the real engine downloads a large file from the fake cloud: the
// model pauses both tracks, the run stops at a durable checkpoint, the wait on the real
// continuous clock sees the queue quiet, and the recorded helper is started with the package
// and version before the recorded quit. The database stays sound and the download resumable;
// a process killed during the installation, after the pause, comes back paused with nothing
// lost.
#include <QCoreApplication>

#include <fstream>
#include <future>
#include <thread>

#include "AppModelTestSupport.h"
#include "QueueRunnerTestSupport.h"
#include "catalog/CatalogUpdateFlag.h"
#include "support/KillTestSupport.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class UpdateInstallEndToEndTest : public QueueRunnerTest {
protected:
    void TearDown() override {
        setUpdateInstalling(false);
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        QueueRunnerTest::TearDown();
    }
    void record(std::string step) { recorded_.record(std::move(step)); }
    std::vector<std::string> steps() const { return recorded_.steps(); }

    // The engine running the video track's large download (dripped from the fake cloud) and
    // a model on it whose install steps are recorded; returns once a durable checkpoint is
    // written. `launchBlocks`: the helper's start never returns (the process is killed).
    void startDownloadAndModel(bool launchBlocks) {
        constexpr std::int64_t kLarge = VandrelCore::kLargeFileThreshold + 1;
        server_.addGeneratedFile("/job:l/large.mov", kLarge, 12);
        queueJob("job:l", {{"/job:l/large.mov", kLarge}});
        server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(std::int64_t{16} << 20), 1000);
        authorise();
        core_ = std::shared_ptr<VandrelCore>(makeCore());
        core_->replaceDropboxToken(
            {"fakeappkey1", "fake-access-token", "refresh", std::nullopt, clock_->now() + std::chrono::hours(24)});
        core_->startNetworkMonitor();
        core_->setContinuousQueue(true, MediaTrack::video);

        AppModelEnvironment env;
        env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
        env.arguments = {"vandrel"};
        env.updateSigningPublicKeyBase64 = std::optional<std::string>();
        env.openEngine = [core = core_] { return std::make_shared<ScriptedCoreGateway>(core); };
        env.downloadUpdatePackage = [this](const UpdateCandidate& candidate) {
            record("download:" + candidate.version);
            return fs::path("/cache/Vandrel/Updates/Vandrel-" + candidate.version + ".zip");
        };
        env.launchUpdateHelper = [this, launchBlocks](const fs::path& package, const UpdateCandidate& candidate) {
            record("launch:" + package.string() + "|" + candidate.version + "|flag=" +
                   (isUpdateInstalling() ? "set" : "clear"));
            while (launchBlocks) std::this_thread::sleep_for(1s);
        };
        env.quitForUpdate = [this] { record("quit"); };
        model_ = std::make_unique<AppModel>(std::move(env), false);  // the real continuous timers
        ASSERT_NE(model_->core, nullptr);

        run_ = std::async(std::launch::async, [core = core_] { core->runQueue(true, MediaTrack::video); });
        while (count("SELECT count(*) FROM chunks WHERE state='queued' AND \"offset\">0;") == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline_) << "no durable checkpoint was written";
            ASSERT_EQ(run_.wait_for(5ms), std::future_status::timeout) << "the run ended before the install";
        }
    }
    void turnTheEventLoop() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        model_->pools().engineCalls().waitForDone(20);
    }
    static UpdateCandidate candidate() {
        UpdateCandidate c;
        c.version = "2.1.0";
        return c;
    }

    RecordedSteps recorded_;
    std::shared_ptr<VandrelCore> core_;
    std::unique_ptr<AppModel> model_;
    std::future<void> run_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 180s;
};

TEST_F(UpdateInstallEndToEndTest, ADownloadStopsAtItsCheckpointBeforeTheHelperStarts) {
    startDownloadAndModel(false);
    model_->installUpdate(candidate());
    while (!std::holds_alternative<update_check::Installing>(model_->updateState()) &&
           !std::holds_alternative<update_check::Failed>(model_->updateState())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline_) << "the install never ended its wait";
        turnTheEventLoop();
    }
    for (int round = 0; round < 50 && steps().size() < 3; ++round) turnTheEventLoop();
    ASSERT_TRUE(std::holds_alternative<update_check::Installing>(model_->updateState()))
        << std::get<update_check::Failed>(model_->updateState()).message;
    EXPECT_EQ(steps(), (std::vector<std::string>{"download:2.1.0",
                                                 "launch:/cache/Vandrel/Updates/Vandrel-2.1.0.zip|2.1.0|flag=set",
                                                 "quit"}));
    ASSERT_EQ(run_.wait_for(60s), std::future_status::ready) << "the paused run did not end";
    run_.get();
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job:l';"), "paused");
    EXPECT_GT(count("SELECT max(\"offset\") FROM chunks WHERE state='queued';"), 0);
    EXPECT_EQ(value("SELECT group_concat(paused) FROM (SELECT paused FROM track_settings ORDER BY media_track);"),
              "1,1");
    EXPECT_EQ(value("PRAGMA integrity_check;"), "ok");
}

// Run only as the child of the kill test: prints its database, installs, never returns.
TEST_F(UpdateInstallEndToEndTest, DISABLED_KilledChild) {
    const char* report = std::getenv("VANDREL_INSTALL_CHILD_REPORT");
    ASSERT_NE(report, nullptr);
    startDownloadAndModel(true);
    std::ofstream(report) << databaseFile().string() << "\n" << (media_ / "VOL-R").string() << "\n";
    model_->installUpdate(candidate());
    for (;;) turnTheEventLoop();  // killed by the parent
}

std::optional<std::string> readOne(const fs::path& database, const std::string& sql) {
    const Rows rows = queryRows(database, sql);
    return rows.empty() || rows[0].empty() ? std::nullopt : rows[0][0];
}

TEST(UpdateInstallKillTest, AProcessKilledAfterThePauseRestartsPausedWithNothingLost) {
    TempDir dir;
    const fs::path report = dir.path() / "child-report";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back("VANDREL_INSTALL_CHILD_REPORT=" + report.string());
    ChildProcess child({fs::read_symlink("/proc/self/exe").string(),
                        "--gtest_filter=UpdateInstallEndToEndTest.DISABLED_KilledChild",
                        "--gtest_also_run_disabled_tests"},
                       ChildProcess::Options{dir.path() / "child-output", std::nullopt, environment});
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    std::string database, volume;
    while (database.empty() || volume.empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never reported";
        ASSERT_EQ(child.wait(20ms), std::nullopt) << "the child ended early";
        std::ifstream in(report);
        std::getline(in, database);
        std::getline(in, volume);
    }
    // Kill once the installation has stored both tracks' pause.
    while (readOne(database, "SELECT count(*) FROM track_settings WHERE paused=1;") != "2") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the install never paused the tracks";
        ASSERT_EQ(child.wait(5ms), std::nullopt) << "the child ended early";
    }
    child.kill();
    ASSERT_TRUE(child.wait(30s).has_value());
    struct RemovedAtEnd {  // the killed child's own test folder
        fs::path folder;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } childFolder{fs::path(database).parent_path()};
    const std::int64_t durableAtKill =
        std::stoll(readOne(database, "SELECT COALESCE(max(\"offset\"),0) FROM chunks WHERE state='queued';").value());

    {
        SQLiteStore store(database);  // the start-up's repair of interrupted work
        store.migrate();
        store.reconcileAfterRestart();
    }
    EXPECT_EQ(integrityCheck(database), "ok");
    EXPECT_EQ(readOne(database, "SELECT state FROM jobs WHERE id='job:l';"), "paused");
    EXPECT_EQ(readOne(database, "SELECT group_concat(paused) FROM (SELECT paused FROM track_settings "
                                "ORDER BY media_track);"),
              "1,1");
    const Rows chunks = queryRows(database, "SELECT \"offset\",partial_path FROM chunks WHERE state='queued' "
                                            "ORDER BY \"offset\" DESC LIMIT 1;");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(std::stoll(chunks[0][0].value()), durableAtKill);  // no checkpoint lost
    EXPECT_GT(durableAtKill, 0);
    std::error_code error;
    const auto partialSize = fs::file_size(chunks[0][1].value(), error);
    EXPECT_FALSE(error) << chunks[0][1].value();
    EXPECT_GE(static_cast<std::int64_t>(partialSize), durableAtKill);  // the durable bytes are on the disk
}

}  // namespace
}  // namespace vandrel::test
