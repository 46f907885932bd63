// The fake cloud server is a fixture for many later tests; these check that it behaves like
// the service where the client relies on it, and that the HTTP library does not rewrite its
// range answers.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cloud/HttpSession.h"
#include "support/FakeCloudServer.h"
#include "support/Json.h"

namespace vandrel::test {
namespace {

class FakeCloudServerTest : public ::testing::Test {
protected:
    HttpResult post(const std::string& path, HttpHeaders headers, std::optional<std::string> body = std::nullopt) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + path;
        request.headers = std::move(headers);
        request.body = std::move(body);
        return session.perform(request);
    }
    HttpResult download(const std::string& path, const std::string& range) {
        return post("/2/files/download", {{"Authorization", "Bearer fake-access-token"},
                                          {"Dropbox-API-Arg", json{{"path", path}}.dump()},
                                          {"Range", range}});
    }
    HttpResult token(const std::string& form) {
        return post("/oauth2/token", {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
    }

    FakeCloudServer server;
    HttpSession session;
};

TEST_F(FakeCloudServerTest, RangeAnswersAreSentExactlyAsTheHandlerSetThem) {
    server.addFile("/f.bin", "0123456789");
    struct Case {
        const char* range;
        const char* contentRange;
        const char* body;
    };
    for (const Case& c : {Case{"bytes=2-5", "bytes 2-5/10", "2345"}, Case{"bytes=0-0", "bytes 0-0/10", "0"},
                          Case{"bytes=7-", "bytes 7-9/10", "789"}, Case{"bytes=8-100", "bytes 8-9/10", "89"}}) {
        HttpResult result = download("/f.bin", c.range);
        EXPECT_EQ(result.response.status, 206) << c.range;
        EXPECT_EQ(result.response.header("Content-Range"), std::optional<std::string>(c.contentRange));
        EXPECT_EQ(result.response.header("Content-Length"), std::optional<std::string>(std::to_string(strlen(c.body))));
        EXPECT_EQ(result.body, c.body);
    }
    server.injectFault("files/download", FakeCloudServer::Fault::wrongContentRange());
    EXPECT_EQ(download("/f.bin", "bytes=2-5").response.header("Content-Range"),
              std::optional<std::string>("bytes 3-6/10"));
    EXPECT_EQ(download("/f.bin", "bytes=10-12").response.status, 416);
}

TEST_F(FakeCloudServerTest, NonAsciiApiArgIsRefusedLikeTheService) {
    server.addFile("/Ж.bin", "x");
    HttpResult raw = post("/2/files/download", {{"Authorization", "Bearer fake-access-token"},
                                                {"Dropbox-API-Arg", R"({"path":"/Ж.bin"})"},
                                                {"Range", "bytes=0-0"}});
    EXPECT_EQ(raw.response.status, 400);
}

TEST_F(FakeCloudServerTest, UnknownTokensAndRoutesAreAnsweredAndCounted) {
    EXPECT_EQ(post("/2/users/get_current_account", {{"Authorization", "Bearer stolen"}}).response.status, 401);
    EXPECT_EQ(post("/2/files/delete_v2", {{"Authorization", "Bearer fake-access-token"}, {"Content-Type", "application/json"}},
                   R"({"path":"/x"})")
                  .response.status,
              400);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requestCount("files/delete_v2"), 1u);
    EXPECT_TRUE(server.requests()[0].header("x-dropbox-request-id") == std::nullopt);  // request headers only
}

TEST_F(FakeCloudServerTest, AuthorizationCodeWithPkceAndRefresh) {
    const std::string verifier = "dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk";
    EXPECT_EQ(pkceChallenge(verifier), "ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc");  // computed independently
    const std::string redirect = "http://127.0.0.1:53682/oauth/callback";

    std::string code = server.issueAuthorizationCode(pkceChallenge(verifier), redirect);
    HttpResult wrong = token("grant_type=authorization_code&code=" + code + "&code_verifier=other&client_id=fakeappkey1"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Foauth%2Fcallback");
    EXPECT_EQ(wrong.response.status, 400);
    EXPECT_EQ(json::parse(wrong.body)["error"], "invalid_grant");

    HttpResult ok = token("grant_type=authorization_code&code=" + code + "&code_verifier=" + verifier +
                          "&client_id=fakeappkey1&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Foauth%2Fcallback");
    ASSERT_EQ(ok.response.status, 200) << ok.body;
    json answer = json::parse(ok.body);
    EXPECT_EQ(answer["token_type"], "bearer");
    EXPECT_EQ(answer["expires_in"], 14400);
    std::string access = answer["access_token"];
    EXPECT_TRUE(server.isValidAccessToken(access));

    HttpResult reused = token("grant_type=authorization_code&code=" + code + "&code_verifier=" + verifier +
                              "&client_id=fakeappkey1&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Foauth%2Fcallback");
    EXPECT_EQ(reused.response.status, 400);

    HttpResult refreshed =
        token("grant_type=refresh_token&refresh_token=" + answer["refresh_token"].get<std::string>() + "&client_id=fakeappkey1");
    ASSERT_EQ(refreshed.response.status, 200);
    std::string second = json::parse(refreshed.body)["access_token"];
    EXPECT_NE(second, access);
    EXPECT_EQ(server.issuedAccessTokens(), (std::vector<std::string>{access, second}));
    EXPECT_EQ(post("/2/users/get_current_account", {{"Authorization", "Bearer " + second}}).response.status, 200);
    EXPECT_EQ(token("grant_type=refresh_token&refresh_token=bogus&client_id=fakeappkey1").response.status, 400);
}

TEST_F(FakeCloudServerTest, AuthorizePageRedirectsWithCodeAndState) {
    HttpRequest request;
    request.method = "GET";
    request.url = server.baseURL() +
                  "/oauth2/authorize?client_id=fakeappkey1&response_type=code&code_challenge=abc"
                  "&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Foauth%2Fcallback"
                  "&state=s%20t";
    HttpResult result = session.perform(request);
    EXPECT_EQ(result.response.status, 302);
    auto location = result.response.header("Location");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->rfind("http://127.0.0.1:53682/oauth/callback?code=fake-code-", 0), 0u) << *location;
    EXPECT_NE(location->find("&state=s%20t"), std::string::npos);
    EXPECT_EQ(server.requestsFor("oauth2/authorize").size(), 1u);
}

}  // namespace
}  // namespace vandrel::test
