// The live and queue runners as processes of the real program: per switch, on a live
// database prepared for it, the exact report line, the exit code, an empty standard error
// and what the run leaves; none of them downloads a file, also with the video track armed
// and the queue authorised; the folder tree lists at most two pages of 25 (from the fake
// cloud's log). A data folder that is a file gives every runner its failure report.
#include <functional>

#include "CommandLineHarness.h"
#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class LiveAndQueueRunnersProcessTest : public CommandLineTest {
protected:
    void SetUp() override {
        CommandLineTest::SetUp();
        if (IsSkipped()) return;
        server_.addFile("/Shoots/2024-05-17 Свадьба/A001.MOV", "frame");
        server_.addFile("/Shoots/2024-05-18 Портрет/B001.MOV", "portrait");
        server_.addFile("/Clients/Иванов/notes.txt", "n");
        server_.addFileRequest({"fr1", "Request", std::nullopt, true, 0});
        server_.addFileRequest({"fr2", "Other", std::nullopt, false, 0});
    }
    // Acceptance passed, a video destination in the database, a completed inventory of one
    // video project with two files: what the queue preview and its confirmation need.
    void preparePlan() {
        auto store = liveStore();
        storePassedAcceptance(*store);
        store->saveDestinationProfile(testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO"));
        RawConnection db(databaseFile());
        seedQueueJob(db, {.id = "job:seed", .projectID = "P1"}, {{.id = "f1", .size = 10}, {.id = "f2", .size = 32}});
        db.exec("DELETE FROM job_files; DELETE FROM jobs;");
        db.exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started',"
                "datetime('now')),('application','inventory_completed',datetime('now'));");
    }
    // The plan stored and confirmed: one queued video job, the queue authorised.
    void prepareQueue() {
        preparePlan();
        auto store = liveStore();
        (void)store->prepareQueuePreview(/*store=*/true);
        (void)store->confirmQueuePreview();
    }
    Cell value(const std::string& sql) const { return queryValue(databaseFile(), sql); }
};

TEST_F(LiveAndQueueRunnersProcessTest, EachRunnerAsAProcess) {
    struct Case {
        std::string runnerSwitch;
        std::function<void()> prepare;
        std::string line;
        int exitCode;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"--live-readonly-queue-preview", [&] { preparePlan(); },
         R"({"cloudMutationAvailable":false,"eligibleBytes":42,"eligibleFiles":2,"eligibleProjects":1,)"
         R"("excludedBytes":0,"excludedFiles":0,"excludedProjects":0,"live_readonly_queue_preview":"passed",)"
         R"("queueCommitted":false,"transferStarted":false})",
         0,
         [&] {
             EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE key='queue_preview';"), "0");
             EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
         }},
        {"--confirm-prepared-queue-local", [&] {
             preparePlan();
             (void)liveStore()->prepareQueuePreview(/*store=*/true);
         },
         R"({"cloudMutationAvailable":false,"local_queue_confirmation":"passed","projectsUpdated":1,)"
         R"("transferStarted":false,"videoQueueProjects":1})",
         0, [&] { EXPECT_EQ(value("SELECT state FROM jobs;"), "queued"); }},
        {"--pause-video-local", [&] { prepareQueue(); },
         R"({"cloudMutationAvailable":false,"currentOwnerFinishesAtDurableBoundary":true,"graceful":true,)"
         R"("transferStartedByCommand":false,"video_queue_pause":"requested"})",
         0,
         [&] {
             EXPECT_EQ(value("SELECT state FROM jobs;"), "paused");
             EXPECT_EQ(value("SELECT paused FROM track_settings WHERE media_track='video';"), "1");
         }},
        // Armed and authorised: the armed track is left to the application, nothing starts.
        {"--arm-video-auto-resume-local",
         [&] {
             prepareQueue();
             storeToken();
         },
         R"({"autoResumeEnabled":true,"cloudMutationAvailable":false,"continuousQueueEnabled":true,)"
         R"("queuePaused":false,"transferStartedByCommand":false,"video_auto_resume":"armed"})",
         0,
         [&] {
             EXPECT_EQ(value("SELECT state FROM jobs;"), "queued");
             EXPECT_EQ(value("SELECT count(*) FROM job_history WHERE event='started';"), "0");
         }},
        {"--reconcile-blocked-queue-local", [&] { prepareQueue(); },
         R"({"blocked_queue_reconciled":0,"cloudMutationAvailable":false,"localBytesDeleted":0,)"
         R"("queueReset":false,"transferStartedByCommand":false,"videoPausedAfterReconciliation":false})",
         0, [&] { EXPECT_EQ(value("SELECT state FROM jobs;"), "queued"); }},
        {"--live-readonly-preflight", [&] { storeToken(); },
         R"({"cloudMutationAvailable":false,"fileRequestCount":2,"live_readonly_preflight":"passed",)"
         R"("rawVideosSelectable":true,"rootFolderCount":2})",
         0, [] {}},
        {"--live-readonly-folder-tree", [&] { storeToken(); },
         R"({"cloudMutationAvailable":false,"endpointPolicyContainsMutation":false,"live_readonly_folder_tree":"passed",)"
         R"("oneLazyChildPageFolderCount":1,"pathsOrNamesIncluded":false,"rootHasMore":false,"rootPageFolderCount":2})",
         0,
         [&] {
             const auto listings = server_.requestsFor("files/list_folder");
             EXPECT_EQ(listings.size(), 2u);
             for (const auto& request : listings) EXPECT_EQ(jsonutil::parse(request.body)["limit"], 25);
             EXPECT_EQ(server_.requestCount("files/list_folder/continue"), 0u);
         }},
        {"--live-readonly-inventory",
         [&] {
             storeToken();
             SourceConfiguration configuration;
             configuration.selectedFolders = {{server_.fileID("/Shoots"), "Shoots", "/Shoots", "/shoots"}};
             liveStore()->saveSourceConfiguration(configuration);
         },
         R"({"cloudBytes":13,"cloudFiles":2,"cloudMutationAvailable":false,"live_readonly_inventory":"passed",)"
         R"("localFiles":0,"massQueueCreated":false,"projects":2})",
         0, [&] { EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runnerSwitch);
        fs::remove_all(dataHome());
        removeToken();
        c.prepare();
        server_.clearLog();
        const ProgramRun result = run({c.runnerSwitch});
        EXPECT_EQ(result.standardOutput, c.line + "\n");
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(server_.requestCount("files/download"), 0u);
        c.check();
    }
}

// A file where the data folder belongs: every runner of the live and queue modes gives its
// failure report (its mode key "failed", the error, its fixed flags false), exit 2, and
// sends nothing to the cloud.
TEST_F(LiveAndQueueRunnersProcessTest, AnUnopenableDatabaseGivesEveryFailureReport) {
    const std::pair<const char*, std::size_t> runners[] = {
        {"--live-readonly-inventory", 4},      {"--live-readonly-queue-preview", 5},
        {"--confirm-prepared-queue-local", 4}, {"--arm-video-auto-resume-local", 4},
        {"--pause-video-local", 4},            {"--reconcile-blocked-queue-local", 4},
        {"--live-readonly-preflight", 3},      {"--live-readonly-folder-tree", 3},
    };
    storeToken();
    fs::create_directories(dataHome());
    writeFile(dataDirectory(), "a file");
    for (const auto& [runnerSwitch, keys] : runners) {
        SCOPED_TRACE(runnerSwitch);
        const ProgramRun result = run({runnerSwitch});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.standardError, "");
        const json report = result.report();
        EXPECT_EQ(report.size(), keys);
        ASSERT_TRUE(report.contains("error") && report["error"].is_string());
        std::size_t failed = 0;
        for (const auto& [key, entry] : report.items()) {
            if (entry.is_boolean()) {
                EXPECT_FALSE(entry.get<bool>()) << key;
            }
            failed += entry == "failed" ? 1 : 0;
        }
        EXPECT_EQ(failed, 1u);
    }
    EXPECT_EQ(readFile(dataDirectory()), "a file");
    EXPECT_EQ(server_.requestCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
