/*
 * Checks that the Dropbox client can reach just a fixed set of reading routes, and that a refusal
 * happens before anything leaves the process. The first tests call the static route checks
 * directly: the exact allowlists, near misses, and the search for changing words. The fixture then
 * takes one route at a time out of a client's allowlist and runs real operations against the fake
 * server. Its request log and the token counters show how far each operation got. Listings that
 * need several pages are checked again on the continuation route, so their first request may go
 * out and the next may not.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/DropboxClient.h"
#include "cloud/DropboxStreamingDownload.h"

namespace vandrel::test {
namespace {

// Serves both as the expected allowlist and as the harmless base to which the self-check test adds
// one changing route at a time.
const std::vector<std::string> kRPCRoutes = {
    "files/list_folder",     "files/list_folder/continue",  "files/get_metadata",        "files/search_v2",
    "file_requests/list_v2", "file_requests/list/continue", "users/get_current_account",
};

TEST(ReadOnlyPolicy, AllowlistsHoldExactlyTheReadRoutes) {
    EXPECT_EQ(DropboxClient::allowedRPCRoutes(), std::set<std::string>(kRPCRoutes.begin(), kRPCRoutes.end()));
    EXPECT_EQ(DropboxClient::allowedContentRoutes(), std::set<std::string>{"files/download"});
    // The two allowlists must not overlap: a route for RPC calls is refused as a content route,
    // and the download route the other way round.
    for (const auto& route : kRPCRoutes) {
        EXPECT_NO_THROW(DropboxClient::requireRPCRoute(route)) << route;
        EXPECT_THROW(DropboxClient::requireContentRoute(route), DropboxEndpointPolicyError) << route;
    }
    EXPECT_NO_THROW(DropboxClient::requireContentRoute("files/download"));
    EXPECT_THROW(DropboxClient::requireRPCRoute("files/download"), DropboxEndpointPolicyError);
}

TEST(ReadOnlyPolicy, NearMissesAndChangingRoutesAreRefused) {
    // Routes are compared exactly, so another letter case, a trailing slash or an empty name is
    // refused just like a route that changes data.
    for (const char* route : {"Files/List_Folder", "files/list_folder/", "files/delete_v2", "files/upload",
                              "files/move_v2", "sharing/create_shared_link", ""}) {
        auto error = expectThrow<DropboxEndpointPolicyError>([&] { DropboxClient::requireRPCRoute(route); });
        EXPECT_EQ(error.route(), route);
        // The whole message is fixed here, with the refused route inside it, so a change of
        // wording has to be made in both places.
        EXPECT_EQ(std::string(error.what()),
                  "Dropbox endpoint " + std::string(route) + " заблокирован read-only политикой приложения.");
    }
}

TEST(ReadOnlyPolicy, SelfCheckFindsMutatingWordsAnywhereInAnyCase) {
    // False means that no changing route was found; the self-check reports a problem with true.
    EXPECT_FALSE(DropboxClient::checkReadOnlyEndpointPolicy());
    std::vector<std::string> routes = kRPCRoutes;
    routes.push_back("files/download");
    EXPECT_FALSE(DropboxClient::routesContainMutation(routes));
    // The words match inside longer names too: "permanently_deletex" contains "delete" and
    // "x/autocreated" contains "create".
    for (const char* added : {"files/delete_v2", "files/UPLOAD", "files/permanently_deletex", "files/copy_v2",
                              "files/move", "files/create_folder_v2", "Sharing/list_links", "x/autocreated"}) {
        // A fresh copy for each route, so a hit can come from the added one alone.
        auto withAdded = routes;
        withAdded.push_back(added);
        EXPECT_TRUE(DropboxClient::routesContainMutation(withAdded)) << added;
    }
    EXPECT_FALSE(DropboxClient::routesContainMutation({"sharing"}));  // only "sharing/" counts
}

class RefusedRouteTest : public CloudTest {
protected:
    // A client whose RPC allowlist lacks `refused`.
    std::unique_ptr<DropboxClient> clientWithout(const std::string& refused) {
        // Starts from the full default list and removes one name, so whatever else the operation
        // needs stays allowed. Refresh is switched on, which gives a refreshCalls of zero its
        // meaning.
        DropboxClientOptions options;
        options.allowedRPCRoutes = DropboxClient::allowedRPCRoutes();
        options.allowedRPCRoutes->erase(refused);
        return client(true, options);
    }

    // The routes the fake server saw, in order.
    std::vector<std::string> sentRoutes() const {
        std::vector<std::string> routes;
        for (const auto& request : server.requests()) routes.push_back(request.route);
        return routes;
    }
};

TEST_F(RefusedRouteTest, EveryOperationRefusesBeforeAnyTokenOrRequest) {
    server.addFolder("/Съёмки/a");
    // Pairs an operation with the route it needs first. A listing that is given a cursor begins at
    // the continue route, so it is refused there without any earlier request.
    struct Case {
        const char* route;
        std::function<void(DropboxClient&)> operation;
    };
    const auto ignore = [](const std::vector<DropboxEntry>&, const std::string&, bool) {};
    const std::vector<Case> cases = {
        {"users/get_current_account", [](DropboxClient& c) { c.currentAccount(); }},
        {"files/list_folder", [&](DropboxClient& c) { c.listFolderPages("/Съёмки", std::nullopt, std::nullopt, ignore); }},
        {"files/list_folder/continue",
         [&](DropboxClient& c) { c.listFolderPages("/Съёмки", std::nullopt, std::string("cursor"), ignore); }},
        {"files/list_folder/continue", [&](DropboxClient& c) { c.listFolderChanges("cursor", std::nullopt, ignore); }},
        {"files/list_folder", [](DropboxClient& c) { c.listSubfolders("/Съёмки"); }},
        {"files/list_folder", [](DropboxClient& c) { c.listSubfoldersPage("/Съёмки", std::nullopt, 10, std::nullopt); }},
        {"files/get_metadata", [](DropboxClient& c) { c.folderMetadata("/Съёмки", std::nullopt); }},
        {"files/get_metadata", [](DropboxClient& c) { c.entryMetadata("/Съёмки/a", std::nullopt); }},
        {"files/search_v2", [](DropboxClient& c) { c.searchFolders("Съёмки", 10, std::nullopt); }},
        {"file_requests/list_v2", [](DropboxClient& c) { c.listFileRequests(); }},
    };
    // The counters are not reset between rows: they must stay at zero through the whole table, so
    // the first operation that sends something or fetches a token fails its row.
    for (const auto& c : cases) {
        auto refusing = clientWithout(c.route);
        auto error = expectThrow<DropboxEndpointPolicyError>([&] { c.operation(*refusing); });
        EXPECT_EQ(error.route(), c.route);
        EXPECT_EQ(server.requestCount(), 0u) << c.route;
        EXPECT_EQ(tokenCalls, 0) << c.route;
        EXPECT_EQ(refreshCalls, 0) << c.route;
    }
}

TEST_F(RefusedRouteTest, ContinuationPagesCheckTheirRouteToo) {
    // Five files in pages of three: the first page reaches the callback, and the second needs the
    // continue route, which is refused. Hence one page and one logged request.
    for (int i = 0; i < 5; ++i) server.addFile("/Съёмки/" + std::to_string(i) + ".mov", "x");  // pages of 3
    int pages = 0;
    auto error = expectThrow<DropboxEndpointPolicyError>([&] {
        clientWithout("files/list_folder/continue")
            ->listFolderPages("/Съёмки", std::nullopt, std::nullopt,
                              [&](const std::vector<DropboxEntry>&, const std::string&, bool) { ++pages; });
    });
    EXPECT_EQ(error.route(), "files/list_folder/continue");
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(sentRoutes(), std::vector<std::string>{"files/list_folder"});

    server.clearLog();
    // Three records in pages of two again force a second page, this time on the file request
    // routes.
    for (int i = 0; i < 3; ++i) {  // pages of 2
        FakeCloudServer::FileRequestRecord record;
        record.id = "r" + std::to_string(i);
        record.title = "t";
        server.addFileRequest(record);
    }
    error = expectThrow<DropboxEndpointPolicyError>(
        [&] { clientWithout("file_requests/list/continue")->listFileRequests(); });
    EXPECT_EQ(error.route(), "file_requests/list/continue");
    EXPECT_EQ(sentRoutes(), std::vector<std::string>{"file_requests/list_v2"});

    server.clearLog();
    auto folders = clientWithout("files/list_folder/continue");
    // A limit of 1 is below the five entries in the folder, so the page has to come with a cursor.
    // The same client then refuses that cursor, and the log still holds the first request alone.
    DropboxFolderPage first = folders->listSubfoldersPage("/Съёмки", std::nullopt, 1, std::nullopt);
    ASSERT_TRUE(first.cursor.has_value());
    EXPECT_THROW(folders->listSubfoldersPage("/Съёмки", first.cursor, 1, std::nullopt), DropboxEndpointPolicyError);
    EXPECT_EQ(sentRoutes(), std::vector<std::string>{"files/list_folder"});
}

TEST_F(RefusedRouteTest, StreamingDownloadWithoutTheContentRouteSendsNothing) {
    const std::string id = server.addFile("/a.mov", std::string(100, 'a'));
    RemoteFileIdentity file;
    file.id = id;
    auto c = client(true);
    // The empty set at the end replaces the content allowlist for this call, so even
    // files/download is refused, before a token is fetched.
    auto error = expectThrow<DropboxEndpointPolicyError>(
        [&] { openDropboxStream(*c, file, 0, 100, 1 << 16, 1 << 16, nullptr, {}, std::set<std::string>{}); });
    EXPECT_EQ(error.route(), "files/download");
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
