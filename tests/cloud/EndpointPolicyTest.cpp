#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/DropboxClient.h"

namespace vandrel::test {
namespace {

const std::vector<std::string> kRPCRoutes = {
    "files/list_folder",     "files/list_folder/continue",  "files/get_metadata",        "files/search_v2",
    "file_requests/list_v2", "file_requests/list/continue", "users/get_current_account",
};

TEST(ReadOnlyPolicy, AllowlistsHoldExactlyTheReadRoutes) {
    EXPECT_EQ(DropboxClient::allowedRPCRoutes(), std::set<std::string>(kRPCRoutes.begin(), kRPCRoutes.end()));
    EXPECT_EQ(DropboxClient::allowedContentRoutes(), std::set<std::string>{"files/download"});
    for (const auto& route : kRPCRoutes) {
        EXPECT_NO_THROW(DropboxClient::requireRPCRoute(route)) << route;
        EXPECT_THROW(DropboxClient::requireContentRoute(route), DropboxEndpointPolicyError) << route;
    }
    EXPECT_NO_THROW(DropboxClient::requireContentRoute("files/download"));
    EXPECT_THROW(DropboxClient::requireRPCRoute("files/download"), DropboxEndpointPolicyError);
}

TEST(ReadOnlyPolicy, NearMissesAndChangingRoutesAreRefused) {
    for (const char* route : {"Files/List_Folder", "files/list_folder/", "files/delete_v2", "files/upload",
                              "files/move_v2", "sharing/create_shared_link", ""}) {
        auto error = expectThrow<DropboxEndpointPolicyError>([&] { DropboxClient::requireRPCRoute(route); });
        EXPECT_EQ(error.route(), route);
        EXPECT_EQ(std::string(error.what()),
                  "Dropbox endpoint " + std::string(route) + " заблокирован read-only политикой приложения.");
    }
}

TEST(ReadOnlyPolicy, SelfCheckFindsMutatingWordsAnywhereInAnyCase) {
    EXPECT_FALSE(DropboxClient::checkReadOnlyEndpointPolicy());
    std::vector<std::string> routes = kRPCRoutes;
    routes.push_back("files/download");
    EXPECT_FALSE(DropboxClient::routesContainMutation(routes));
    for (const char* added : {"files/delete_v2", "files/UPLOAD", "files/permanently_deletex", "files/copy_v2",
                              "files/move", "files/create_folder_v2", "Sharing/list_links", "x/autocreated"}) {
        auto withAdded = routes;
        withAdded.push_back(added);
        EXPECT_TRUE(DropboxClient::routesContainMutation(withAdded)) << added;
    }
    EXPECT_FALSE(DropboxClient::routesContainMutation({"sharing"}));  // only "sharing/" counts
}

class RefusedRouteTest : public CloudTest {};

TEST_F(RefusedRouteTest, RefusalComesBeforeAnyTokenOrRequest) {
    // Every operation checks before it asks for a token; the check itself is the same call,
    // so a blocked content route in the caller's range path shows the order.
    auto c = client(true);
    EXPECT_THROW(
        {
            DropboxClient::requireContentRoute("files/upload");
            c->downloadRange("/a", 0, 1, std::nullopt, nullptr);
        },
        DropboxEndpointPolicyError);
    EXPECT_EQ(tokenCalls, 0);
    EXPECT_EQ(refreshCalls, 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vandrel::test
