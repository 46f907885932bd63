// The engine's live download acceptance and the readiness gate on it: a real database, the
// loopback fake cloud and a simulated archive disk.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "acceptance/DownloadAcceptance.h"
#include "acceptance/HookedVolumes.h"
#include "destinations/DestinationCoordinator.h"
#include "model/DisplayTexts.h"
#include "support/Crypto.h"
#include "support/FakeCloudServer.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// File sizes and limits in these tests are written as multiples of this; 8 * kMiB, for example, is
// 8,388,608 bytes.
constexpr std::int64_t kMiB = 1'048'576;

// Every test gets a connected archive disk with a video destination, a stored token the fake cloud
// accepts, and an empty project "p". A test then adds files with inventory() and runs the
// acceptance directly or through checkDownloadReadiness, on the plain volumes or on the hooked
// ones.
class VandrelCoreLiveAcceptanceTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        cloudOrigin_ = cloud_.baseURL();
        volumes_.add({"ARCHIVE", media_ / "ARCHIVE", "", "ext4", false, std::nullopt, {}});
        fs::create_directories(media_ / "ARCHIVE" / "RAW VIDEO");
        DestinationIdentity identity =
            DestinationCoordinator(volumes_).makeIdentity(media_ / "ARCHIVE" / "RAW VIDEO", false).identity;
        // With no reserve on the disk, a reserve cannot decide whether a test download is allowed.
        identity.safetyReserveBytes = 0;
        store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
        storeToken("fake-access-token");
        // A second connection to the engine's database file, used to seed and alter rows directly.
        // The project must be there before inventory() adds files that refer to it.
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedProject(*db_, {.id = "p", .title = "P"});
    }
    // Same parts as makeCore() except for the volumes, which go through hooked_ and its
    // predicates. The core keeps a bare pointer to that fixture member, so it must be destroyed
    // before the fixture; the tests hold it in a local variable.
    std::unique_ptr<VandrelCore> makeHookedCore() {
        VandrelCoreParts p = parts();
        p.volumes = &hooked_;
        return std::make_unique<VandrelCore>(std::move(p));
    }
    // An inventoried file that the fake cloud serves; returns its cloud id.
    std::string inventory(const std::string& rowID, const std::string& displayPath, std::int64_t size) {
        // The file is created in the cloud first, because the id, revision and content hash
        // written to the row below are read back from there. The row therefore describes exactly
        // what a download will deliver.
        const std::string cloudID = cloud_.addGeneratedFile(displayPath, size, size);
        seedFile(*db_, {.id = rowID, .projectID = "p", .displayPath = displayPath, .size = size});
        Statement update(db_->handle(), "UPDATE files SET dropbox_id=?2,rev=?3,content_hash=?4 WHERE id=?1;");
        update.bindText(1, rowID)
            .bindText(2, cloudID)
            .bindText(3, cloud_.fileRev(displayPath))
            .bindText(4, cloud_.fileContentHash(displayPath));
        update.run();
        return cloudID;
    }
    // Fills three fields and leaves the rest at their defaults, which is enough for tests that
    // compare whole reports or look at the result.
    static AcceptanceReport storedReport(std::string generatedAt, std::string result) {
        AcceptanceReport report;
        report.generatedAt = std::move(generatedAt);
        report.appVersion = "0.9";
        report.result = std::move(result);
        return report;
    }
    bool acceptanceFolderExists() const { return fs::exists(media_ / "ARCHIVE" / "RAW VIDEO" / ".vandrel-acceptance"); }
    // Runs the body and returns the text of the expected error. An exception of another type is
    // not caught here and fails the test. If nothing is thrown, the failure is recorded without
    // leaving the function, since it must return a string, and "" goes to the caller.
    template <class E, class F>
    static std::string refusal(F&& body) {
        try {
            body();
        } catch (const E& error) {
            return error.what();
        }
        ADD_FAILURE() << "not refused";
        return "";
    }

    FakeCloudServer cloud_;
    HookedVolumes hooked_{volumes_};
    std::unique_ptr<RawConnection> db_;
};

TEST_F(VandrelCoreLiveAcceptanceTest, AFixtureFromTheInventoryPassesAndIsStored) {
    // The lookup is given "shoots/clip.wav" for the stored "/Shoots/Clip.wav", so neither the
    // leading slash nor the letter case has to match.
    const std::string cloudID = inventory("f", "/Shoots/Clip.wav", 10 * kMiB);
    auto core = makeCore();
    const AcceptanceReport report = core->runLiveAcceptance("shoots/clip.wav", 536'870'912);
    EXPECT_EQ(report.result, "passed");
    // The 10 MiB file is fetched in two parts: the download breaks off and carries on from 4 MiB,
    // which is the offset the report names.
    EXPECT_EQ(report.resumedFromOffset, 4 * kMiB);
    // The report holds the SHA-256 of the cloud id, not the id itself.
    EXPECT_EQ(report.fixtureIDHash, sha256Hex(cloudID));
    EXPECT_EQ(store_->loadAcceptanceReport(), report);
    EXPECT_EQ(rows("SELECT event_type FROM audit_log WHERE event_type LIKE 'live_acceptance%'"),
              (Rows{row({"live_acceptance_passed"})}));
    for (const auto& request : cloud_.requestsFor("files/download")) EXPECT_EQ(request.bearer, "fake-access-token");

    // An in-process caller's token is used instead of the stored one.
    cloud_.addAccessToken("caller-token");
    // The limit equals the file size of 10 MiB and the run goes ahead, so the limit is inclusive.
    // The server must know the caller's token first, or it would refuse the download.
    core->runLiveAcceptance("/Shoots/Clip.wav", 10 * kMiB, std::string("caller-token"));
    EXPECT_EQ(cloud_.requestsFor("files/download").back().bearer, "caller-token");
}

TEST_F(VandrelCoreLiveAcceptanceTest, LimitsPathsAndSizesAreRefusedBeforeAnythingIsWritten) {
    // One byte below the smallest size that qualifies: 8,388,607 bytes.
    inventory("small", "/Shoots/small.wav", 8 * kMiB - 1);
    auto core = makeCore();
    const std::string tooLarge = SafetyGateError(SafetyGateError::Kind::fixtureTooLarge).what();
    const std::string noFixture = AcceptanceError(AcceptanceError::Kind::noSmallFixture).what();
    // The first three limits are refused whatever the file is: 0, a negative one, and 536,870,913,
    // one byte over 512 MiB. With the limit exactly at 512 MiB the file decides: too small and
    // unknown give the same answer. A blank path fails as a path.
    const std::vector<std::tuple<const char*, std::int64_t, std::string>> cases = {
        {"/Shoots/small.wav", 0, tooLarge},
        {"/Shoots/small.wav", -1, tooLarge},
        {"/Shoots/small.wav", 536'870'913, tooLarge},
        {"/Shoots/small.wav", 536'870'912, noFixture},
        {"/Shoots/other.wav", 536'870'912, noFixture},
        {"  ", 536'870'912, DropboxPathValidationError(DropboxPathValidationError::Kind::empty).what()},
    };
    for (const auto& [path, limit, text] : cases) {
        SCOPED_TRACE(std::string(path) + " " + std::to_string(limit));
        // Caught as std::exception because the table mixes three error types; the text tells them
        // apart.
        EXPECT_EQ(refusal<std::exception>([&] { core->runLiveAcceptance(path, limit); }), text);
    }
    // A refusal comes before the working folder is made on the archive disk, before any request
    // and before a report is saved.
    EXPECT_FALSE(acceptanceFolderExists());
    EXPECT_EQ(cloud_.requestCount(), 0u);
    EXPECT_EQ(store_->loadAcceptanceReport(), std::nullopt);

    // Exactly 8 MiB qualifies under the largest limit.
    inventory("exact", "/Shoots/exact.wav", 8 * kMiB);
    EXPECT_EQ(core->runLiveAcceptance("/Shoots/exact.wav", 536'870'912).fixtureBytes, 8 * kMiB);
}

TEST_F(VandrelCoreLiveAcceptanceTest, AFailedReportIsReturnedAndTheStoredOneKept) {
    inventory("f", "/Shoots/clip.wav", 9 * kMiB);
    const AcceptanceReport earlier = storedReport("2026-01-01T00:00:00Z", "passed");
    store_->saveAcceptanceReport(earlier);
    // The volume's UUID is withheld for paths named clip.wav, so the check that the file lies on
    // the expected volume cannot succeed.
    hooked_.hidesUUID = [](const fs::path& path) { return path.filename() == "clip.wav"; };
    auto core = makeHookedCore();
    const AcceptanceReport report = core->runLiveAcceptance("/Shoots/clip.wav", 64 * kMiB);
    EXPECT_EQ(report.result, "failed");
    EXPECT_FALSE(report.volumeUUIDMatched);
    // A failed run is handed to the caller but does not replace the saved report, so an earlier
    // pass stays in force.
    EXPECT_EQ(store_->loadAcceptanceReport(), earlier);
}

TEST_F(VandrelCoreLiveAcceptanceTest, AStoredPassedReportIsTheReadinessWithoutAnyWork) {
    const AcceptanceReport stored = storedReport("2026-01-01T00:00:00Z", "passed");
    store_->saveAcceptanceReport(stored);
    inventory("f", "/Shoots/clip.wav", 9 * kMiB);
    auto core = makeCore();
    // The limit of 0 would otherwise leave no room for the 9 MiB file and end in an error. The
    // stored pass is returned before the limit or the inventory matters.
    EXPECT_EQ(core->checkDownloadReadiness(0), stored);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(cloud_.requestCount(), 0u);
}

// With a limit of 256 MiB the window is 8 to 256 MiB. The 5 MiB file is below it, and 20 MiB is
// not the smallest. Of the two 9 MiB files "a" is taken although "b" was added first, so the order
// of insertion does not settle the tie.
TEST_F(VandrelCoreLiveAcceptanceTest, ReadinessTakesTheSmallestFileOfTheWindowAndRecordsTheCheck) {
    inventory("five", "/Shoots/five.wav", 5 * kMiB);
    inventory("b", "/Shoots/b.wav", 9 * kMiB);
    const std::string chosen = inventory("a", "/Shoots/a.wav", 9 * kMiB);
    inventory("twenty", "/Shoots/twenty.wav", 20 * kMiB);
    // A report that did not pass, and then one that cannot be read, start a new check.
    store_->saveAcceptanceReport(storedReport("2026-01-01T00:00:00Z", "failed"));
    auto core = makeCore();
    const AcceptanceReport report = core->checkDownloadReadiness(256 * kMiB);
    EXPECT_EQ(report.result, "passed");
    EXPECT_EQ(report.fixtureIDHash, sha256Hex(chosen));
    EXPECT_EQ(report.fixtureBytes, 9 * kMiB);
    EXPECT_EQ(store_->loadAcceptanceReport(), report);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"download_readiness_started", "automatic fixture"},
                            {"download_readiness_finished", "result=passed"}}));

    // Valid JSON that says "passed" but lacks the other fields of a report. It does not count as a
    // pass, so a new check runs and adds two more events to the first two.
    db_->exec("UPDATE app_settings SET value_json='{\"result\":\"passed\"}' WHERE key='acceptance_report';");
    EXPECT_EQ(core->checkDownloadReadiness(256 * kMiB).result, "passed");
    EXPECT_EQ(events().size(), 4u);
}

TEST_F(VandrelCoreLiveAcceptanceTest, ReadinessRecordsHowTheCheckEnded) {
    inventory("f", "/Shoots/clip.wav", 9 * kMiB);
    hooked_.hidesUUID = [](const fs::path& path) { return path.filename() == "clip.wav"; };
    auto failing = makeHookedCore();
    EXPECT_EQ(failing->checkDownloadReadiness(64 * kMiB).result, "failed");
    // Nothing was stored before and nothing is stored now: the failure shows up in the events
    // only.
    EXPECT_EQ(store_->loadAcceptanceReport(), std::nullopt);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"download_readiness_started", "automatic fixture"},
                            {"download_readiness_finished", "result=failed"}}));

    // A run that ends with an error records no finish.
    db_->exec("DELETE FROM job_history;");
    // The download is answered as unauthorized, so the run ends in an exception instead of a
    // report. The start was already recorded and stays without a matching finish. This core uses
    // the plain volumes, so the hidden UUID plays no part.
    cloud_.injectFault("files/download", FakeCloudServer::Fault::unauthorized());
    auto core = makeCore();
    EXPECT_THROW(core->checkDownloadReadiness(64 * kMiB), DropboxAPIError);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"download_readiness_started", "automatic fixture"}}));
}

TEST_F(VandrelCoreLiveAcceptanceTest, ReadinessWithoutAFixtureNamesTheLimitItLookedUpTo) {
    inventory("huge", "/Shoots/huge.wav", 600 * kMiB);
    inventory("nine", "/Shoots/nine.wav", 9 * kMiB);
    auto core = makeCore();
    // Limits are moved into the range of 8 to 512 MiB, and the message names the result: 0 gives
    // 8, and 1 GiB gives 512, which still leaves out the 600 MiB file.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "8"},                // raised to 8 MiB: only files of exactly 8 MiB qualify
        {1'073'741'824, "512"},  // lowered to 512 MiB
    };
    // The 9 MiB file would fit the window up to 512 MiB, so it is taken out of the selection; a
    // file with included=0 is not a candidate.
    db_->exec("UPDATE files SET included=0 WHERE id='nine';");
    for (const auto& [limit, mebibytes] : cases) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(refusal<QueuePreparationError>([&] { core->checkDownloadReadiness(limit); }),
                  "Для проверки скачивания нужен хотя бы один файл от 8 до " + mebibytes +
                      " МБ в Dropbox. Сначала сверьтесь с Dropbox.");
    }
    db_->exec("UPDATE files SET included=1 WHERE id='nine';");
    // The file is a candidate again, but a limit of 0 becomes 8 MiB and 9 MiB is above that.
    EXPECT_THROW(core->checkDownloadReadiness(0), QueuePreparationError);
    // The start is recorded only once a file has been found, so these refusals leave no events.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(cloud_.requestCount(), 0u);
}

TEST_F(VandrelCoreLiveAcceptanceTest, TheChosenFileIsLookedUpByItsStoredPathAsItIs) {
    // Typed, the same text is percent-decoded (clipA.wav) and finds nothing.
    inventory("f", "/Shoots/clip%41.wav", 9 * kMiB);
    auto core = makeCore();
    // Both calls have the same file and limit, so the differing outcome comes from the path alone:
    // a caller's text is decoded, with %41 read as "A", while the readiness check uses the row's
    // path unchanged.
    EXPECT_THROW(core->runLiveAcceptance("/Shoots/clip%41.wav", 64 * kMiB), AcceptanceError);
    EXPECT_EQ(core->checkDownloadReadiness(64 * kMiB).result, "passed");
}

}  // namespace
}  // namespace vandrel::test
