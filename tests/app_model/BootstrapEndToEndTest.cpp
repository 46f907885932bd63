// The start-up check end to end: the real engine on a seeded database, the fake cloud over
// loopback and a simulated archive disk; in the kill test the model runs in a child process.
#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "ArchiveEndToEndTestSupport.h"
#include "platform/LaunchAtLogin.h"
#include "support/ChildProcess.h"
// GLib names a struct member `signals`, which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include "support/FakeSystemBus.h"
#pragma pop_macro("signals")

namespace vandrel::test {
namespace {

class BootstrapEndToEndTest : public ArchiveEndToEndTest {};

TEST_F(BootstrapEndToEndTest, ASeededDatabaseIsPublishedAndTheArmedTrackEndsWithAVerifiedFile) {
    storeToken("fake-access-token");
    platform::setLaunchAtLogin(true);
    // Offline while the check runs: the track is resumed by the check, not by the engine's
    // network monitor.
    monitor_ = std::make_shared<FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
    auto model = makeModel();
    TrackStarts starts(*model);
    const auto titles = runCheck(*model);
    ASSERT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(titles.front(), "Проверка состояния…");

    EXPECT_NE(model->recovery().message, "Recovery ещё не запускался");
    EXPECT_TRUE(model->dropboxConnected());
    EXPECT_EQ(json(model->sourceConfiguration()).dump(), json(store_->loadSourceConfiguration()).dump());
    EXPECT_TRUE(model->yearGroupingEnabled());
    EXPECT_EQ(model->retentionSelectedFolders().size(), 1u);
    EXPECT_EQ(model->retentionSelectedFolders().at("id:keep").pathDisplay, "/Keep");
    EXPECT_EQ(model->inventory().size(), store_->loadInventoryRows().size());
    EXPECT_EQ(model->acceptanceReport(), store_->loadAcceptanceReport());
    EXPECT_EQ(model->physicalAcceptance(), store_->loadPhysicalAcceptanceStatus());
    if (!model->inventory().empty()) EXPECT_EQ(model->acceptanceRemotePath(), kClip);
    EXPECT_EQ(model->destinationLabel(), video_.destinationPath);
    EXPECT_EQ(model->destinationVolumeLabel(), video_.expectedMountPoint);
    EXPECT_EQ(model->destinationFilesystemLabel(), video_.filesystem);
    EXPECT_EQ(model->destinationURL, (media_ / "ARCHIVE" / "RAW VIDEO").string());
    EXPECT_EQ(model->destinationProfiles().size(), 2u);
    ASSERT_EQ(model->archiveVolumes().size(), 1u);
    EXPECT_EQ(model->archiveVolumeStickerDrafts(), (AppModel::TextMap{{kDisk, "7"}}));
    EXPECT_EQ(model->archiveFolders().size(), store_->loadArchiveTopLevelFolders(2000).size());
    EXPECT_EQ(model->catalogIndex, nullptr);
    EXPECT_EQ(model->catalogSyncSettings(), store_->loadCatalogSyncSettings());
    EXPECT_FALSE(model->catalogEverPaired());
    EXPECT_EQ(model->catalogSyncHistory().size(), store_->loadCatalogSyncHistory(100).size());
    EXPECT_EQ(model->trackQueueOverviews().size(), 2u);
    EXPECT_TRUE(model->replacedVolumeUUIDs().empty());
    ASSERT_EQ(model->queue().size(), 1u);
    EXPECT_EQ(model->queue().front().id, "job-shoot");
    EXPECT_TRUE(model->queueAggregate().has_value());
    EXPECT_EQ(model->queuePreparation(), store_->loadQueuePreview());
    EXPECT_EQ(model->queueCandidates().size(), 2u);
    EXPECT_TRUE(model->managerQueueAuthorized());
    EXPECT_TRUE(gateway_->core()->managerQueueAuthorized());
    EXPECT_FALSE(model->inventoryConfigurationStale());
    EXPECT_EQ(model->configuredBandwidthMbps(), 12.5);
    EXPECT_EQ(model->autoResume(), gateway_->core()->autoResume());
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_TRUE(model->continuousQueueEnabled());
    EXPECT_EQ(model->continuousQueueByTrack(),
              (AppModel::TrackFlags{{MediaTrack::photo, false}, {MediaTrack::video, true}}));
    EXPECT_FALSE(model->isBootstrapping());
    EXPECT_EQ(model->mountedVolumeUUIDs().count(kDisk), 1u);
    EXPECT_EQ(model->selectedArchiveTrack(), MediaTrack::video);
    // Connected and authorised: the repairs ran, the readiness line shows, the armed video
    // track is resumed.
    const auto repairs = gateway_->calls();  // one copy: calls() returns a fresh list each time
    EXPECT_TRUE(std::find(repairs.begin(), repairs.end(), "releaseMissingDropboxFiles") != repairs.end());
    EXPECT_EQ(starts.calls(), std::vector<std::string>{"started:video"});
    const auto ready = std::find(titles.begin(), titles.end(), "Готово к анализу");
    ASSERT_NE(ready, titles.end());
    ASSERT_NE(ready + 1, titles.end());
    EXPECT_EQ(*(ready + 1), "Очередь работает");

    // The track's run (started offline by the model; the engine resumes the armed track when
    // the network is back): the file arrives on the disk, verified. Bounded by the run's own
    // work, not by a time budget.
    monitor_->report(platform::NetworkPathStatus::satisfied);
    // (The deadline only keeps a broken run from hanging the suite.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        const auto state = value("SELECT state FROM jobs WHERE id='job-shoot'").value_or("");
        if (state != "queued" && state != "downloading" && state != "verifying" && state != "retry_backoff") break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "job state " << state;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job-shoot'"), "verified");
    EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='verified'"), "1");
    EXPECT_EQ(clipCopies(), std::vector<std::string>{server_.fileContent(kClip)});
}

TEST_F(BootstrapEndToEndTest, AFailingTokenRefreshSkipsTheRepairs) {
    DropboxOAuthToken token;  // expired, with a refresh token the cloud does not know
    token.appKey = "fakeappkey1";
    token.accessToken = "old-access-token";
    token.refreshToken = "unknown-refresh-token";
    token.expiresAt = fromSecondsSince1970(secondsSince1970(clock_->now()) - 60);
    keychain_->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
    auto model = makeModel();
    TrackStarts starts(*model);
    const auto titles = runCheck(*model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->dropboxConnected());
    EXPECT_TRUE(std::find(titles.begin(), titles.end(), "Нужно заново подключить Dropbox") != titles.end());
    const auto calls = gateway_->calls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "refreshDropboxToken") != calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "restoreDropboxCredentialFailures") == calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "releaseMissingDropboxFiles") == calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "requeueInterruptedJobs:video") == calls.end());
    EXPECT_TRUE(starts.calls().empty());
    EXPECT_EQ(model->activityTitle(), "Нужно подключить Dropbox");
    // The rest of the check still ran.
    EXPECT_EQ(model->queue().size(), 1u);
    EXPECT_FALSE(model->isBootstrapping());
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job-shoot'"), "queued");
}

// A desktop without a password store: no session bus at all, or a session bus on which no
// Secret Service answers (and none can be started). The model runs in a child process with
// that session and the desktop's password store as the program reads it: the check shows
// why, counts the cloud as not connected, and still loads the disks and the queue.
TEST_F(BootstrapEndToEndTest, WithoutAPasswordStoreTheDisksAndTheQueueLoad) {
    if (!BareSessionBus::available()) GTEST_SKIP() << BareSessionBus::kDaemon << " is missing (package dbus)";
    const std::vector<std::string> argv = {VANDREL_BOOTSTRAP_CHILD, databaseFile().string(), server_.baseURL(), kDisk,
                                           (media_ / "ARCHIVE").string(), "system-keychain"};
    // This process's environment without a session: no bus address, an empty runtime folder
    // (no bus socket to find there) and no display (for which the bus library would try to
    // start a bus).
    const auto runtime = dir_.path() / "run";
    std::filesystem::create_directories(runtime);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_RUNTIME_DIR" && name != "DISPLAY" &&
            name != "WAYLAND_DISPLAY")
            environment.push_back(entry);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    const auto bareBus = dir_.path() / "bus";
    std::filesystem::create_directories(bareBus);
    BareSessionBus bus(bareBus);
    struct Case {
        std::string name;
        std::vector<std::string> environment;
    };
    const std::vector<Case> cases = {
        {"no session bus", environment},
        {"a session bus without the service", [&] {
             auto withBus = environment;
             withBus.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
             return withBus;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = dir_.path() / (c.name + ".log");
        ChildProcess child(argv, ChildProcess::Options{log, std::nullopt, c.environment});
        ASSERT_TRUE(child.wait(std::chrono::minutes(2))) << readFile(log);
        const std::string output = readFile(log);
        EXPECT_NE(output.find(std::string("checked ") + std::string(kPasswordStoreUnavailableMessage) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("published connected=0 volumes=1 queue=1\n"), std::string::npos) << output;
    }
}

// The model runs headless in a child process that is killed with SIGKILL at random moments
// (during the check, or while the armed track downloads at a slow drip) and started again:
// the last run ends with the file verified, no job left downloading and a sound database.
TEST_F(BootstrapEndToEndTest, KilledAtRandomMomentsTheArmedTrackEndsWithAVerifiedFile) {
    server_.injectFault("files/download", FakeCloudServer::Fault::slowDrip(768 * 1024), 1'000'000);
    const auto log = dir_.path() / "child.log";
    const std::vector<std::string> argv = {VANDREL_BOOTSTRAP_CHILD, databaseFile().string(), server_.baseURL(), kDisk,
                                           (media_ / "ARCHIVE").string()};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, 4000);
    int kills = 0;
    for (int attempt = 0; attempt < 40 && kills < 6; ++attempt) {
        ChildProcess child(argv, log);
        if (child.wait(std::chrono::milliseconds(moment(random)))) continue;  // ended before its kill
        child.kill();
        child.wait(std::chrono::seconds(30));
        ++kills;
    }
    RecordProperty("kills", kills);
    EXPECT_GE(kills, 6);
    ChildProcess last(argv, log);
    const auto status = last.wait(std::chrono::minutes(5));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(log);
    EXPECT_EQ(value("SELECT state FROM jobs WHERE id='job-shoot'"), "verified");
    EXPECT_EQ(value("SELECT count(*) FROM jobs WHERE state='downloading'"), "0");
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(clipCopies(), std::vector<std::string>{server_.fileContent(kClip)});
}

}  // namespace
}  // namespace vandrel::test
