// The engine's inventory refresh, reservation folder refresh and cloud pass-throughs
// against the fake cloud service, simulated volumes and a real database file.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "cloud/DropboxOAuthToken.h"
#include "destinations/DestinationAccess.h"
#include "destinations/DestinationCoordinator.h"
#include "reconcile/InventoryService.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with a fake cloud that holds two files under /Shoots and accepts the token
// "stored-access". The engine has no token yet at that point: a test calls storeToken() first, and
// the test of a missing token leaves it out. Destinations are likewise added per test.
class VandrelCoreInventoryTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        cloudOrigin_ = server_.baseURL();
        server_.addAccessToken("stored-access");
        server_.addFile("/Shoots/2024-05-17 Свадьба/A001.MOV", "a");
        server_.addFile("/Shoots/Брак/x.MOV", "x");
        // The folders were never added on their own; they came into being with the files above, so
        // their ids can be asked for only after those calls.
        shootsID_ = server_.fileID("/Shoots");
        excludedID_ = server_.fileID("/Shoots/Брак");
    }
    // Hides the base method of the same name and fixes the token to the one SetUp registered with
    // the server, so that stored token and accepted token cannot drift apart.
    void storeToken() { VandrelCoreTest::storeToken("stored-access"); }
    // A destination profile of `track` on the simulated volume `uuid`, with `folder` holding
    // one file in the top-level folder `project`.
    void addDestination(MediaTrack track, const std::string& uuid, const std::string& project) {
        // The uuid doubles as the name of the mount folder. The volume is registered and the
        // folder filled before makeIdentity below is asked about that folder through volumes_.
        volumes_.add({uuid, media_ / uuid, "", "ext4", false, std::nullopt, {}});
        const fs::path folder = media_ / uuid / std::string(trackFolderName(track));
        writeFile(folder / project / "file.bin", "12345");
        DestinationProfile profile;
        // The profile id follows from the track alone, so a test can have one photo and one video
        // destination; a second call for the same track would use the same id again.
        profile.id = std::string(track == MediaTrack::photo ? "destination:photo" : "destination:video");
        profile.mediaTrack = track;
        profile.displayName = uuid;
        profile.identity = DestinationCoordinator(volumes_).makeIdentity(folder, false, 0).identity;
        store_->saveDestinationProfile(profile);
    }
    // Keeps the order and any duplicates of the rows, so callers can check the sequence as well as
    // how often an id occurs.
    std::vector<std::string> ids(const std::vector<InventoryRow>& rows) const {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.id);
        return out;
    }

    FakeCloudServer server_;
    std::string shootsID_;
    std::string excludedID_;
};

TEST_F(VandrelCoreInventoryTest, SelectedAndExcludedFoldersFollowTheirIdsAndAreSaved) {
    storeToken();
    SourceConfiguration configuration;
    // The id is the real one while name and paths are out of date. Only a lookup by id can find
    // the folder, since nothing exists at /Old.
    configuration.selectedFolders = {{shootsID_, "Old", "/Old", "/old"}};
    // One excluded folder exists under another path and the other has an id the server does not
    // know, which covers both outcomes of the lookup in one refresh.
    configuration.excludedFolders = {{excludedID_, "Old excluded", "/Old/Брак", "/old/брак"},
                                     {"id:deleted", "Gone", "/Old/Gone", "/old/gone"}};
    auto core = makeCore();
    const auto rows = core->refreshInventory(configuration, std::nullopt, {});
    const SourceConfiguration saved = store_->loadSourceConfiguration();
    // What is checked is the configuration read back from the store, so the refresh must have
    // saved the new name, display path and lower-case path itself.
    EXPECT_EQ(saved.selectedFolders,
              (std::vector<SourceFolderReference>{{shootsID_, "Shoots", "/Shoots", "/shoots"}}));
    // The deleted folder keeps its last known reference.
    EXPECT_EQ(saved.excludedFolders,
              (std::vector<SourceFolderReference>{{excludedID_, "Брак", "/Shoots/Брак", "/shoots/брак"},
                                                  {"id:deleted", "Gone", "/Old/Gone", "/old/gone"}}));
    // The inventory listed the folder at its new place (and failed nothing for the deleted one).
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"2024-05-17 Свадьба", "Брак"}));
    // Excluding a folder does not drop it from the result: it stays as a row and carries the
    // exclusion in its status.
    EXPECT_EQ(rows[1].status, "Исключено: нет файлов выбранных media-профилей");
}

// Only the old path list is filled here. Each path becomes a reference whose id is "legacy:" plus
// the lower-case path, for example "/Shoots" gives "legacy:/shoots". That id stays even for
// /Shoots, which the server knows under a real id, and /Other is kept although it does not exist
// there.
TEST_F(VandrelCoreInventoryTest, LegacyPathsBecomeReferencesBeforeTheLookups) {
    storeToken();
    SourceConfiguration configuration;
    configuration.selectedFolderPaths = {"/Shoots", "/Other"};
    auto core = makeCore();
    DropboxClientOptions options;
    options.endpoints = DropboxEndpoints::allAt(cloudOrigin_);
    // resolveSelectedFolders works with the client it is handed, so this one gets its token from a
    // lambda and has its endpoints set to the fake server.
    DropboxClient client([] { return std::string("stored-access"); }, nullptr, options);
    const SourceConfiguration resolved = core->resolveSelectedFolders(configuration, client);
    // A fatal check, because the next lines index both elements.
    ASSERT_EQ(resolved.selectedFolders.size(), 2u);
    EXPECT_EQ(resolved.selectedFolders[0].id, "legacy:/shoots");
    EXPECT_EQ(resolved.selectedFolders[1].id, "legacy:/other");
    // One lookup per path: the references are made first and then looked up, including the one
    // that finds nothing.
    EXPECT_EQ(server_.requestCount("files/get_metadata"), 2u);
}

TEST_F(VandrelCoreInventoryTest, DestinationRootsAreTotalledAndAlwaysClosed) {
    storeToken();
    addDestination(MediaTrack::photo, "VOL-P", "Старое фото");
    addDestination(MediaTrack::video, "VOL-V", "Старое видео");
    // Unplugged only after addDestination, which needs the volume connected to make the identity
    // saved in the profile.
    volumes_.unplug("VOL-V");  // not connected: no root, no error
    SourceConfiguration configuration;
    configuration.selectedFolders = {{shootsID_, "Shoots", "/Shoots", "/shoots"}};
    auto core = makeCore();
    // A count of open roots cannot be -1, so the check below also fails if the progress callback
    // never ran.
    std::int64_t heldDuringRun = -1;
    const auto rows = core->refreshInventory(configuration, std::nullopt, [&](const InventoryProgress&) {
        // Overwritten on every progress call; what remains is the count at the last one, while the
        // inventory is still running.
        heldDuringRun = DestinationAccess::liveCount();
    });
    // Two profiles are saved but one root is held: the photo destination. The unplugged video
    // volume contributes none.
    EXPECT_EQ(heldDuringRun, 1);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
    EXPECT_NE(std::find(ids(rows).begin(), ids(rows).end(), "local:Старое фото"), ids(rows).end());
    const auto all = ids(rows);
    // Exactly one row for the project folder on the connected disk, and none for the one on the
    // unplugged disk.
    EXPECT_EQ(std::count(all.begin(), all.end(), "local:Старое фото"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "local:Старое видео"), 0);

    // An inventory that fails closes the roots too.
    SourceConfiguration empty;
    // A configuration without selected folders is refused with InventoryError. The count below
    // must be back at 0 on this path too, where the roots are released by an exception and not by
    // a normal return.
    EXPECT_THROW(core->refreshInventory(empty, std::nullopt, {}), InventoryError);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// One reservation holds three folders, one for each outcome: A has a known id but another path, B
// still sits at its saved path, and C has an id the server does not know.
TEST_F(VandrelCoreInventoryTest, ReservationFoldersAreFoundMovedActiveOrMissing) {
    storeToken();
    server_.addFolder("/Clients/B");
    server_.addFile("/Clients/file.txt", "f");
    const std::string movedID = server_.addFolder("/Clients/A moved");
    ClientReservationDraft draft;
    draft.clientLabel = "Client";
    draft.projectLabel = "Project";
    draft.folders = {{movedID, "A", "/Clients/A", "/clients/a"},
                     {"legacy-b", "B", "/Clients/B", "/clients/b"},
                     {"id:gone", "C", "/Clients/C", "/clients/c"}};
    store_->createReservation(draft);
    auto core = makeCore();
    // Empties the request log so that the bodies examined below come from the refresh alone.
    server_.clearLog();
    const auto reservations = core->refreshReservationFolderPaths();
    ASSERT_EQ(reservations.size(), 1u);
    std::vector<std::tuple<std::string, ProtectedFolderState, std::optional<std::string>>> seen;
    for (const auto& folder : reservations[0].folders)
        seen.emplace_back(folder.savedPathDisplay, folder.state, folder.observedPathDisplay);
    // The order of folders inside the reservation is not part of the check. Tuples compare by
    // their first element, the saved path, so sorting gives A, B, C.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, ProtectedFolderState, std::optional<std::string>>>{
                        {"/Clients/A", ProtectedFolderState::moved, "/Clients/A moved"},
                        {"/Clients/B", ProtectedFolderState::active, "/Clients/B"},
                        {"/Clients/C", ProtectedFolderState::missing, std::nullopt}}));
    // Looked up by id, by saved path (an id not of the "id:" form), by id.
    std::vector<std::string> bodies;
    for (const auto& request : server_.requestsFor("files/get_metadata")) bodies.push_back(request.body);
    // Three folders, three requests: for "id:gone" the saved path /Clients/C is not tried as a
    // second attempt. The check is fatal because the bodies are indexed next.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(json::parse(bodies[0]).at("path"), movedID);
    EXPECT_EQ(json::parse(bodies[1]).at("path"), "/Clients/B");
    EXPECT_EQ(json::parse(bodies[2]).at("path"), "id:gone");

    // A path that now names a file stops the refresh with the service's answer.
    ClientReservationDraft fileDraft = draft;
    // The id lacks the "id:" prefix, so the lookup goes by path and meets a file. Unlike a folder
    // that is gone, which becomes the state missing, this ends the whole refresh with an
    // exception.
    fileDraft.folders = {{"legacy-f", "file.txt", "/Clients/file.txt", "/clients/file.txt"}};
    store_->createReservation(fileDraft);
    try {
        core->refreshReservationFolderPaths();
        // FAIL() records the failure and returns from the test, so reaching it means the call did
        // not throw.
        FAIL() << "no error";
    } catch (const DropboxAPIError& error) {
        EXPECT_EQ(error.statusCode(), 409);
        EXPECT_EQ(error.summary(), std::optional<std::string>("path/not_folder"));
    }
}

// A token is stored, so the absence of requests comes from the empty list of reservations and not
// from a missing login.
TEST_F(VandrelCoreInventoryTest, NoReservationsSendNothing) {
    storeToken();
    auto core = makeCore();
    EXPECT_TRUE(core->refreshReservationFolderPaths().empty());
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(VandrelCoreInventoryTest, PassThroughsClampAndForward) {
    storeToken();
    auto core = makeCore();
    // Parses the latest request sent to a route, so each check has to follow its call directly,
    // before the same route is used again.
    const auto lastBody = [&](const std::string& route) { return json::parse(server_.requestsFor(route).back().body); };
    // Limits outside the range are moved to its nearest end instead of being refused: 0 becomes 1,
    // 5000 becomes 2000, and a search for 0 results asks for 1.
    core->listDropboxFolderPage("/Shoots", std::nullopt, 0);
    EXPECT_EQ(lastBody("files/list_folder").at("limit"), 1);
    core->listDropboxFolderPage("/Shoots", std::nullopt, 5000);
    EXPECT_EQ(lastBody("files/list_folder").at("limit"), 2000);
    core->searchDropboxFolders("Брак", 0);
    EXPECT_EQ(lastBody("files/search_v2").at("options").at("max_results"), 1);
    EXPECT_EQ(core->lookupDropboxFolder(shootsID_), (DropboxSourceFolder{shootsID_, "Shoots", "/Shoots", "/shoots"}));
    try {
        // The same method accepts a path as well as an id. A path that names a file is answered
        // with the service's error and does not yield a folder.
        core->lookupDropboxFolder("/Shoots/Брак/x.MOV");
        FAIL() << "no error";
    } catch (const DropboxAPIError& error) {
        EXPECT_EQ(error.statusCode(), 409);
        EXPECT_EQ(error.summary(), std::optional<std::string>("path/not_folder"));
    }
    EXPECT_EQ(core->listFileRequests(), 0);
    EXPECT_EQ(core->fetchDropboxAccount().email, std::optional<std::string>("archive@example.com"));
    // The server holds /Shoots and two folders inside it; a count of 1 shows that just the top
    // level is listed.
    EXPECT_EQ(core->listDropboxFolders().size(), 1u);

    // A token revoked after it was read: 401, no second attempt, no renewal.
    server_.revokeAccessToken("stored-access");
    // Cleared after the revocation so that the final count covers the refused call only; a retry
    // or a renewal would make it 2 or more.
    server_.clearLog();
    try {
        core->listDropboxFolders();
        FAIL() << "no error";
    } catch (const DropboxAPIError& error) {
        EXPECT_EQ(error.statusCode(), 401);
    }
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(VandrelCoreInventoryTest, WithoutAUsableTokenNothingIsSent) {
    auto core = makeCore();  // no token stored
    // Each call is paired with its name for the trace. The inventory is given an empty
    // configuration, and the expected error is still the missing login, not the complaint about
    // absent folders.
    const std::vector<std::pair<std::string, std::function<void()>>> operations{
        {"listDropboxFolders", [&] { core->listDropboxFolders(); }},
        {"listDropboxFolderPage", [&] { core->listDropboxFolderPage("", std::nullopt, 10); }},
        {"searchDropboxFolders", [&] { core->searchDropboxFolders("a", 10); }},
        {"lookupDropboxFolder", [&] { core->lookupDropboxFolder("/Shoots"); }},
        {"fetchDropboxAccount", [&] { core->fetchDropboxAccount(); }},
        {"listFileRequests", [&] { core->listFileRequests(); }},
        {"refreshInventory", [&] { core->refreshInventoryForCommandLine(SourceConfiguration{}, std::nullopt); }},
        {"refreshReservationFolderPaths", [&] { core->refreshReservationFolderPaths(); }},
    };
    for (const auto& [name, call] : operations) {
        SCOPED_TRACE(name);
        // Stays 0 when a call returns normally, so an operation that does not throw fails the
        // comparison below under its own name.
        int code = 0;
        try {
            call();
        } catch (const UrlError& error) {
            code = error.code();
        }
        EXPECT_EQ(code, urlerror::userAuthenticationRequired);
    }
    EXPECT_EQ(server_.requestCount(), 0u);
    // The refresh saves its configuration only once a token is there; with none, the settings
    // table has no such row.
    EXPECT_EQ(value("SELECT count(*) FROM app_settings WHERE key='source_configuration'"), "0");
}

}  // namespace
}  // namespace vandrel::test
