// The read-only live runners in-process against the fake cloud server and a test database:
// the preflight's counts, the folder tree's bounded listing (at most two listings of at most
// 25 entries, read from the server's log) with its cases, the mutation check that fails the
// folder tree, the queue preview's refusal and success without storing anything, and the
// inventory without a destination. No report carries a path or a name.
#include <algorithm>

#include <gtest/gtest.h>

#include "RunnerTestSupport.h"
#include "app/LiveReadonlyRunners.h"
#include "destinations/DestinationAccess.h"
#include "model/AcceptanceRecords.h"
#include "reconcile/InventoryService.h"
#include "support/FakeCloudServer.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

class LiveReadonlyRunnersTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        cloudOrigin_ = server_->baseURL();
    }
    void storeToken() { VandrelCoreTest::storeToken("fake-access-token"); }
    // The limits the listing requests asked for, in order.
    std::vector<std::int64_t> listingLimits() const {
        std::vector<std::int64_t> limits;
        for (const auto& request : server_->requests()) {
            if (request.route.rfind("files/list_folder", 0) != 0) continue;
            const json body = jsonutil::parse(request.body);
            limits.push_back(body.contains("limit") ? body["limit"].get<std::int64_t>() : -1);
        }
        return limits;
    }

    std::unique_ptr<FakeCloudServer> server_ = std::make_unique<FakeCloudServer>();
};

TEST_F(LiveReadonlyRunnersTest, PreflightCountsRootFoldersAndFileRequests) {
    storeToken();
    server_->addFile("/Shoots/a.mov", "a");
    server_->addFile("/Clients/Иванов/b.mov", "b");
    server_->addFolder("/Empty");
    server_->addFolder("/Archive");
    server_->addFile("/loose.txt", "x");  // a file at the root is no folder
    for (int i = 0; i < 5; ++i) server_->addFileRequest({"fr" + std::to_string(i), "Request", std::nullopt, true, 0});
    const EmittedReport report = run(app::runLiveReadonlyPreflight);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.line,
              R"({"cloudMutationAvailable":false,"fileRequestCount":5,"live_readonly_preflight":"passed",)"
              R"("rawVideosSelectable":true,"rootFolderCount":4})");
}

// Without a stored token neither cloud runner sends anything: the failure report (three
// keys) names the authentication the service needs.
TEST_F(LiveReadonlyRunnersTest, WithoutATokenTheCloudRunnersFailBeforeAnyRequest) {
    server_->addFolder("/Shoots");
    const struct Case {
        app::RunnerFunction runner;
        const char* modeKey;
    } cases[] = {{app::runLiveReadonlyPreflight, "live_readonly_preflight"},
                 {app::runLiveReadonlyFolderTree, "live_readonly_folder_tree"}};
    for (const Case& c : cases) {
        const EmittedReport report = run(c.runner);
        SCOPED_TRACE(report.line);
        EXPECT_EQ(report.exitCode, 2);
        std::vector<std::string> keys{"cloudMutationAvailable", "error", c.modeKey};
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(report.keys(), keys);
        EXPECT_EQ(report.report()[c.modeKey], "failed");
        EXPECT_EQ(report.report()["error"], UrlError(urlerror::userAuthenticationRequired).what());
    }
    EXPECT_EQ(server_->requestCount(), 0u);
}

// The folder tree reads the first page of the root and, only when it holds a folder, the
// first page of that folder: at most two listings of limit 25, whatever the account holds.
TEST_F(LiveReadonlyRunnersTest, FolderTreeReadsAtMostTwoPagesOfTwentyFive) {
    const struct Case {
        const char* name;
        std::vector<std::string> folders;  // created below the root, in this order
        std::vector<std::string> files;
        std::string line;
        std::size_t listings;
    } cases[] = {
        {"only files at the root", {}, {"/a.mov", "/b.mov"},
         R"({"cloudMutationAvailable":false,"endpointPolicyContainsMutation":false,"live_readonly_folder_tree":"passed",)"
         R"("oneLazyChildPageFolderCount":0,"pathsOrNamesIncluded":false,"rootHasMore":false,"rootPageFolderCount":0})",
         1},
        {"a first folder without subfolders", {"/Archive", "/Shoots", "/Shoots/2024"}, {"/Shoots/a.mov"},
         R"({"cloudMutationAvailable":false,"endpointPolicyContainsMutation":false,"live_readonly_folder_tree":"passed",)"
         R"("oneLazyChildPageFolderCount":0,"pathsOrNamesIncluded":false,"rootHasMore":false,"rootPageFolderCount":2})",
         2},
        {"more than a page at the root", {}, {},
         R"({"cloudMutationAvailable":false,"endpointPolicyContainsMutation":false,"live_readonly_folder_tree":"passed",)"
         R"("oneLazyChildPageFolderCount":1,"pathsOrNamesIncluded":false,"rootHasMore":true,"rootPageFolderCount":25})",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_ = std::make_unique<FakeCloudServer>(FakeCloudServer::Options{.listPageSize = 500});
        cloudOrigin_ = server_->baseURL();
        storeToken();
        for (const std::string& folder : c.folders) server_->addFolder(folder);
        for (const std::string& file : c.files) server_->addFile(file, "x");
        if (c.folders.empty() && c.files.empty()) {
            // Thirty folders, each with one subfolder.
            for (int i = 0; i < 30; ++i) server_->addFolder("/F" + std::to_string(100 + i) + "/Inner");
        }
        const EmittedReport report = run(app::runLiveReadonlyFolderTree);
        EXPECT_EQ(report.line, c.line);
        EXPECT_EQ(report.exitCode, 0);
        EXPECT_EQ(listingLimits(), std::vector<std::int64_t>(c.listings, 25));
    }
}

// The first folder is gone by the time its page is asked for: the root page already read
// is dropped, and the failure report (three keys, the service's error) ends with 2.
TEST_F(LiveReadonlyRunnersTest, FolderTreeFailsWhenTheFirstFolderListingFails) {
    storeToken();
    server_->addFolder("/Archive/2023");
    server_->addFolder("/Shoots");
    server_->injectFault("files/list_folder", FakeCloudServer::Fault::pathNotFound(), 1, /*after=*/1);
    const EmittedReport report = run(app::runLiveReadonlyFolderTree);
    EXPECT_EQ(report.exitCode, 2);
    EXPECT_EQ(report.keys(), (std::vector<std::string>{"cloudMutationAvailable", "error", "live_readonly_folder_tree"}));
    EXPECT_EQ(report.report()["live_readonly_folder_tree"], "failed");
    EXPECT_EQ(report.report()["cloudMutationAvailable"], false);
    EXPECT_TRUE(report.report()["error"].get<std::string>().starts_with("Папка Dropbox не найдена.")) << report.line;
    EXPECT_EQ(listingLimits(), (std::vector<std::int64_t>{25, 25}));
    const auto listings = server_->requestsFor("files/list_folder");
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(jsonutil::parse(listings[0].body)["path"], "");
    EXPECT_EQ(jsonutil::parse(listings[1].body)["path"], "/archive");
}

// A cloud client whose allowlists hold a route that could change the cloud fails the check:
// the whole report, "failed", cloudMutationAvailable true and exit 2.
TEST_F(LiveReadonlyRunnersTest, AClientThatCouldChangeTheCloudFailsTheFolderTree) {
    storeToken();
    server_->addFolder("/Shoots/2024");
    app::RunnerEnvironment mutating = environment();
    mutating.endpointPolicyContainsMutation = [] { return true; };
    emitted_.clear();
    app::runLiveReadonlyFolderTree(mutating, app::RunnerInvocation{{"vandrel"}, 1});
    ASSERT_EQ(emitted_.size(), 1u);
    EXPECT_EQ(emitted_.front().line,
              R"({"cloudMutationAvailable":true,"endpointPolicyContainsMutation":true,"live_readonly_folder_tree":"failed",)"
              R"("oneLazyChildPageFolderCount":1,"pathsOrNamesIncluded":false,"rootHasMore":false,"rootPageFolderCount":1})");
    EXPECT_EQ(emitted_.front().exitCode, 2);
}

TEST_F(LiveReadonlyRunnersTest, QueuePreviewNeedsAPassedAcceptanceAndStoresNothing) {
    // A completed inventory of one project with two files, and a video destination.
    RawConnection db(databaseFile());
    DestinationProfile profile = testProfile(MediaTrack::video, "VOL-V", "/media/u/VOL-V/RAW VIDEO");
    store_->saveDestinationProfile(profile);
    seedQueueJob(db, {.id = "job:seed", .projectID = "P1"}, {{.id = "f1", .size = 10}, {.id = "f2", .size = 32}});
    db.exec("DELETE FROM job_files; DELETE FROM jobs;");
    db.exec("INSERT INTO job_history(job_id,event,timestamp) VALUES('application','inventory_started',datetime('now')),"
            "('application','inventory_completed',datetime('now'));");
    db.exec("INSERT INTO app_settings(key,value_json,updated_at) VALUES('queue_preview','\"kept\"',datetime('now'));");
    const auto unchanged = [&] {
        EXPECT_EQ(value("SELECT value_json FROM app_settings WHERE key='queue_preview';"), "\"kept\"");
        EXPECT_EQ(value("SELECT count(*) FROM audit_log WHERE event_type='queue_preview_prepared';"), "0");
        EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
    };

    for (const char* result : {"", "failed"}) {
        SCOPED_TRACE(result);
        if (*result) {
            AcceptanceReport report;
            report.generatedAt = "2026-05-01T10:00:00Z";
            report.appVersion = "1.0";
            report.result = result;
            store_->saveAcceptanceReport(report);
        }
        const EmittedReport refused = run(app::runLiveReadonlyQueuePreview);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.keys(), (std::vector<std::string>{"cloudMutationAvailable", "error", "live_readonly_queue_preview",
                                                            "queueCommitted", "transferStarted"}));
        EXPECT_EQ(refused.report()["error"],
                  QueuePreparationError(QueuePreparationError::Kind::acceptanceRequired).what());
        unchanged();
    }

    AcceptanceReport passed;
    passed.generatedAt = "2026-05-01T10:00:00Z";
    passed.appVersion = "1.0";
    passed.result = AcceptanceReport::kPassed;
    store_->saveAcceptanceReport(passed);
    const EmittedReport preview = run(app::runLiveReadonlyQueuePreview);
    EXPECT_EQ(preview.exitCode, 0);
    EXPECT_EQ(preview.line,
              R"({"cloudMutationAvailable":false,"eligibleBytes":42,"eligibleFiles":2,"eligibleProjects":1,)"
              R"("excludedBytes":0,"excludedFiles":0,"excludedProjects":0,"live_readonly_queue_preview":"passed",)"
              R"("queueCommitted":false,"transferStarted":false})");
    unchanged();
}

// Without a legacy destination the inventory runs without a fallback folder; with no cloud
// folder chosen the engine's refusal is the failure report (four keys); a legacy destination
// that cannot be resolved fails before any cloud request.
TEST_F(LiveReadonlyRunnersTest, InventoryWithAndWithoutADestination) {
    storeToken();
    const EmittedReport refused = run(app::runLiveReadonlyInventory);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.keys(),
              (std::vector<std::string>{"cloudMutationAvailable", "error", "live_readonly_inventory", "massQueueCreated"}));
    EXPECT_EQ(refused.report()["error"], InventoryError::kNoSourcesSelectedText);

    server_->addFile("/Shoots/2024-05-17 Свадьба/A001.MOV", "abc");
    server_->addFile("/Shoots/2024-05-18 Портрет/B001.MOV", "defg");
    SourceConfiguration configuration;
    configuration.selectedFolders = {{server_->fileID("/Shoots"), "Shoots", "/Shoots", "/shoots"}};
    store_->saveSourceConfiguration(configuration);
    const EmittedReport inventory = run(app::runLiveReadonlyInventory);
    EXPECT_EQ(inventory.exitCode, 0);
    EXPECT_EQ(inventory.line,
              R"({"cloudBytes":7,"cloudFiles":2,"cloudMutationAvailable":false,"live_readonly_inventory":"passed",)"
              R"("localFiles":0,"massQueueCreated":false,"projects":2})");
    EXPECT_EQ(value("SELECT count(*) FROM jobs;"), "0");
    EXPECT_EQ(server_->requestCount("files/download"), 0u);

    // The destination's disk is not mounted.
    store_->saveDestination(testIdentity("VOL-GONE", "/media/u/VOL-GONE/RAW VIDEO"));
    server_->clearLog();
    const EmittedReport unresolved = run(app::runLiveReadonlyInventory);
    EXPECT_EQ(unresolved.exitCode, 2);
    EXPECT_EQ(unresolved.report()["live_readonly_inventory"], "failed");
    EXPECT_EQ(server_->requestCount(), 0u);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

}  // namespace
}  // namespace vandrel::test
