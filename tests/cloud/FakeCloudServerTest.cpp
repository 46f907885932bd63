// The fake cloud server is a fixture for many later tests; these check that it behaves like
// the service where the client relies on it, and that the HTTP library does not rewrite its
// range answers.
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/ContentHash.h"
#include "cloud/HttpSession.h"
#include "support/FakeCloudServer.h"
#include "support/Json.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

// GoogleTest builds a new fixture for each test, so files, faults and request counts start afresh
// with the server. The session is declared after the server and is therefore destroyed first,
// while the server still exists.
class FakeCloudServerTest : public ::testing::Test {
protected:
    // Sends exactly the headers it is given, to a path on the fake server. With no body argument
    // the request's body stays unset, which is not the same as an empty string; download() relies
    // on that.
    HttpResult post(const std::string& path, HttpHeaders headers, std::optional<std::string> body = std::nullopt) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + path;
        request.headers = std::move(headers);
        request.body = std::move(body);
        return session.perform(request);
    }
    // The argument travels in a header, and dump() leaves non-ASCII characters as raw UTF-8, which
    // the server refuses there. Use this helper with ASCII paths only.
    HttpResult download(const std::string& path, const std::string& range) {
        return post("/2/files/download", {{"Authorization", "Bearer fake-access-token"},
                                          {"Dropbox-API-Arg", json{{"path", path}}.dump()},
                                          {"Range", range}});
    }
    // The body is always sent as JSON text: a nullptr argument becomes the four characters "null",
    // not a missing body. The content type can be replaced to test how the server checks it.
    HttpResult rpc(const std::string& route, const json& body, const std::string& contentType = "application/json") {
        return post("/2/" + route, {{"Authorization", "Bearer fake-access-token"}, {"Content-Type", contentType}},
                    body.dump());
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
    // Both ends of a range are inclusive, so 2-5 is four bytes. An open range runs to the last
    // byte, offset 9 here, and an end past the file is cut back to it: 8-100 answers as 8-9.
    for (const Case& c : {Case{"bytes=2-5", "bytes 2-5/10", "2345"}, Case{"bytes=0-0", "bytes 0-0/10", "0"},
                          Case{"bytes=7-", "bytes 7-9/10", "789"}, Case{"bytes=8-100", "bytes 8-9/10", "89"}}) {
        HttpResult result = download("/f.bin", c.range);
        EXPECT_EQ(result.response.status, 206) << c.range;
        EXPECT_EQ(result.response.header("Content-Range"), std::optional<std::string>(c.contentRange));
        // The length is that of the slice, not of the ten-byte file; an HTTP library that applied
        // the range a second time would show up here or in the body.
        EXPECT_EQ(result.response.header("Content-Length"), std::optional<std::string>(std::to_string(strlen(c.body))));
        EXPECT_EQ(result.body, c.body);
    }
    // The fault moves the announced range by one, from 2-5 to 3-6, so that client tests can check
    // that the header is compared with what was asked.
    server.injectFault("files/download", FakeCloudServer::Fault::wrongContentRange());
    EXPECT_EQ(download("/f.bin", "bytes=2-5").response.header("Content-Range"),
              std::optional<std::string>("bytes 3-6/10"));
    // Offsets end at 9, so a range starting at 10 has no byte to send and is refused instead of
    // being cut back.
    EXPECT_EQ(download("/f.bin", "bytes=10-12").response.status, 416);
}

// A generated body is produced piece by piece as it is sent: any range, at once or at a
// drip's pace, is the same bytes as the whole body, whose content hash is the listed one.
TEST_F(FakeCloudServerTest, GeneratedBodyRangesAreSlicesOfTheWholeBody) {
    constexpr std::int64_t kSize = 9 * 1'048'576 + 5;  // past two hash blocks, an odd tail
    server.addGeneratedFile("/g.bin", kSize, 7);
    // Fetched before any fault is set, so this copy is the undisturbed reference for both rounds
    // below.
    const std::string whole = download("/g.bin", "bytes=0-").body;
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), kSize);
    // Ties the bytes that were really sent to the hash the server lists for the file, computed
    // here by the client's own function.
    EXPECT_EQ(dropboxContentHash(whole), server.fileContentHash("/g.bin"));
    for (const bool drip : {false, true}) {
        if (drip) server.injectFault("files/download", FakeCloudServer::Fault::slowDrip(64 * 1'048'576), 1000);
        // Inclusive pairs picked around edges: a single byte, a short run, one crossing the first
        // MiB, one crossing the 4 MiB hash block at 4'194'304 (five bytes before it, seven from it
        // on), the last 13 bytes, and the whole body less one byte at each end.
        for (const auto& [first, last] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {3, 10}, {5, 1'048'586},
                                          {4'194'299, 4'194'310}, {kSize - 13, kSize - 1}, {1, kSize - 2}}) {
            const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on a
            // mismatch, and they can be about 9 MiB long. The + 1 turns the inclusive end into a
            // length: 3-10 is eight bytes.
            EXPECT_TRUE(download("/g.bin", range).body ==
                        whole.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)))
                << range << (drip ? " at a drip's pace" : "");
        }
    }
}

// A held drip sends its first bytes, then drips (a day's pace for this body) until the stalls
// are released, then the rest at once: the whole body, unchanged.
TEST_F(FakeCloudServerTest, AHeldDripSendsTheRestOnceReleased) {
    constexpr std::int64_t kSize = 3 * 1'048'576;
    server.addGeneratedFile("/h.bin", kSize, 3);
    // This plain download is also the first counted request on the route; the wait below depends
    // on that.
    const std::string whole = download("/h.bin", "bytes=0-").body;
    server.injectFault("files/download", FakeCloudServer::Fault::heldDrip(20, 1000));
    // Written by the reader thread and read here only after join(), which orders the two accesses,
    // so no lock is needed.
    std::string held;
    std::thread reader([&] {
        HttpSession own;
        HttpRequest request;
        request.method = "POST";
        request.url = server.baseURL() + "/2/files/download";
        request.headers = {{"Authorization", "Bearer fake-access-token"},
                           {"Dropbox-API-Arg", json{{"path", "/h.bin"}}.dump()},
                           {"Range", "bytes=0-"}};
        held = own.perform(request).body;
    });
    while (server.requestCount("files/download") < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(server.requests().back().endedAt) << "held until released";
    // Must come before join(): the reader returns only when its whole body is in, and at the
    // drip's pace that would take about a day.
    server.releaseStalls();
    reader.join();
    EXPECT_TRUE(held == whole) << held.size();
}

TEST_F(FakeCloudServerTest, NonAsciiApiArgIsRefusedLikeTheService) {
    // The file exists, so the 400 below is about the raw characters in the header and not about a
    // path that was not found, which this server answers with 409.
    server.addFile("/Ж.bin", "x");
    HttpResult raw = post("/2/files/download", {{"Authorization", "Bearer fake-access-token"},
                                                {"Dropbox-API-Arg", R"({"path":"/Ж.bin"})"},
                                                {"Range", "bytes=0-0"}});
    EXPECT_EQ(raw.response.status, 400);
}

TEST_F(FakeCloudServerTest, UnknownTokensAndRoutesAreAnsweredAndCounted) {
    // An unknown token gives 401. The next request carries a good token and an unknown route, so
    // its 400 comes from the route.
    EXPECT_EQ(post("/2/users/get_current_account", {{"Authorization", "Bearer stolen"}}).response.status, 401);
    EXPECT_EQ(post("/2/files/delete_v2", {{"Authorization", "Bearer fake-access-token"}, {"Content-Type", "application/json"}},
                   R"({"path":"/x"})")
                  .response.status,
              400);
    // Refused requests are counted too, which lets client tests prove that something was or was
    // not sent. The count for one route takes its name without the leading "/2/".
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requestCount("files/delete_v2"), 1u);
    EXPECT_TRUE(server.requests()[0].header("x-dropbox-request-id") == std::nullopt);  // request headers only
}

TEST_F(FakeCloudServerTest, AuthorizationCodeWithPkceAndRefresh) {
    const std::string verifier = "dBjftJeZ4CVP-mJ92K27uhbUJU1p1r_wW1gFWFOEjXk";
    EXPECT_EQ(pkceChallenge(verifier), "ngF5GsXcbwljx6u133FFr3Xht9xooA_DuaX_3QwODtc");  // computed independently
    const std::string redirect = "http://127.0.0.1:53682/oauth/callback";

    // The code is tied to the challenge and the redirect address given here. The forms below
    // repeat that address percent-encoded, as a form body requires.
    std::string code = server.issueAuthorizationCode(pkceChallenge(verifier), redirect);
    // The other verifier does not hash to the challenge, so the exchange fails. It must not use up
    // the code either: the next exchange sends the same one and succeeds.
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

    // Identical to the exchange that succeeded, so only the code's having been spent can explain
    // the refusal.
    HttpResult reused = token("grant_type=authorization_code&code=" + code + "&code_verifier=" + verifier +
                              "&client_id=fakeappkey1&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Foauth%2Fcallback");
    EXPECT_EQ(reused.response.status, 400);

    HttpResult refreshed =
        token("grant_type=refresh_token&refresh_token=" + answer["refresh_token"].get<std::string>() + "&client_id=fakeappkey1");
    ASSERT_EQ(refreshed.response.status, 200);
    std::string second = json::parse(refreshed.body)["access_token"];
    EXPECT_NE(second, access);
    // Tokens are listed in the order of issue, and the two refused exchanges added none. The fixed
    // token that the helpers send is not in the list.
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
    // The session must hand back the 302 itself. If it followed the redirect, the Location header
    // with the code would be lost to the caller.
    HttpResult result = session.perform(request);
    EXPECT_EQ(result.response.status, 302);
    auto location = result.response.header("Location");
    ASSERT_TRUE(location);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // code differs from run to run or is at least not fixed here.
    EXPECT_EQ(location->rfind("http://127.0.0.1:53682/oauth/callback?code=fake-code-", 0), 0u) << *location;
    // The state has to come back as it was sent, with its space as %20, since the client compares
    // it with its own.
    EXPECT_NE(location->find("&state=s%20t"), std::string::npos);
    EXPECT_EQ(server.requestsFor("oauth2/authorize").size(), 1u);
}

// ---- The service's published shapes ------------------------------------------------------

TEST_F(FakeCloudServerTest, ErrorAnswersCarryTheServicesNestedUnions) {
    server.addFile("/a.mov", "x");
    server.injectFault("files/get_metadata", FakeCloudServer::Fault::tooManyRequests("7"));
    server.injectFault("users/get_current_account", FakeCloudServer::Fault::missingScope());
    struct Case {
        const char* route;
        json body;
        int status;
        json answer;
    };
    // The order of the rows matters. The first one spends the 429 fault set on files/get_metadata,
    // so the second reaches the real look-up and gets its 409. The account row passes nullptr,
    // which rpc() sends as the JSON text "null".
    const Case cases[] = {
        {"files/get_metadata", {{"path", "/a.mov"}}, 429,
         R"({"error_summary":"too_many_requests/..","error":{"reason":{".tag":"too_many_requests"},"retry_after":7}})"_json},
        {"files/get_metadata", {{"path", "/gone.mov"}}, 409,
         R"({"error_summary":"path/not_found/..","error":{".tag":"path","path":{".tag":"not_found"}}})"_json},
        {"files/list_folder", {{"path", "/a.mov"}}, 409,
         R"({"error_summary":"path/not_folder/..","error":{".tag":"path","path":{".tag":"not_folder"}}})"_json},
        {"users/get_current_account", nullptr, 401,
         R"({"error_summary":"missing_scope/..",
             "error":{".tag":"missing_scope","required_scope":"files.content.read"}})"_json},
    };
    for (const Case& c : cases) {
        HttpResult result = rpc(c.route, c.body);
        EXPECT_EQ(result.response.status, c.status) << c.route;
        EXPECT_EQ(result.response.header("Content-Type"), std::optional<std::string>("application/json"));
        EXPECT_EQ(json::parse(result.body), c.answer) << c.route;
        // The delay is given twice: as text in the header and as the number 7 in the body's
        // retry_after.
        if (c.status == 429) EXPECT_EQ(result.response.header("Retry-After"), std::optional<std::string>("7"));
    }
}

TEST_F(FakeCloudServerTest, AccountAndFileRequestsHaveEveryRequiredField) {
    // This route takes no argument, so the request goes out with neither a body nor a Content-Type
    // and still succeeds.
    json account = json::parse(post("/2/users/get_current_account", {{"Authorization", "Bearer fake-access-token"}}).body);
    EXPECT_EQ(account["account_id"].get<std::string>().size(), 40u);
    for (const char* key : {"name", "email", "email_verified", "disabled", "locale", "referral_link", "is_paired",
                            "account_type", "root_info"}) {
        EXPECT_TRUE(account.contains(key)) << key;
    }
    EXPECT_EQ(account["root_info"][".tag"], "user");
    EXPECT_TRUE(account["root_info"].contains("root_namespace_id"));
    EXPECT_TRUE(account["root_info"].contains("home_namespace_id"));

    server.addFileRequest({"fr1", "Съёмка", std::nullopt, true});
    // An object with no members is sent, as "{}"; a default-constructed json would go out as
    // "null" instead.
    json requests = json::parse(rpc("file_requests/list_v2", json::object()).body)["file_requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["file_count"], 0);
}

TEST_F(FakeCloudServerTest, SearchPagesGoOnThroughTheirCursor) {
    // Three matches in three folders with a page size of two, so the results cannot fit on one
    // page and the cursor has to be used.
    for (const char* name : {"/a/clip1.mov", "/b/clip2.mov", "/c/clip3.mov"}) server.addFile(name, "x");
    json page = json::parse(rpc("files/search_v2", {{"query", "clip"}, {"options", {{"max_results", 2}}}}).body);
    std::vector<std::string> found;
    for (int pages = 1;; ++pages) {
        // Ends the test if has_more never turns false; without a bound such a server would keep
        // the loop going for ever.
        ASSERT_LE(pages, 3);
        // The entry sits two levels down, because each match wraps its metadata in a tagged union
        // of the same name.
        for (const auto& match : page["matches"]) found.push_back(match["metadata"]["metadata"]["name"]);
        if (!page["has_more"].get<bool>()) {
            EXPECT_FALSE(page.contains("cursor"));
            break;
        }
        ASSERT_TRUE(page["cursor"].is_string());
        HttpResult next = rpc("files/search/continue_v2", {{"cursor", page["cursor"]}});
        ASSERT_EQ(next.response.status, 200) << next.body;
        page = json::parse(next.body);
    }
    // Comparing the whole list also rules out a match repeated or skipped where one page ends and
    // the next begins.
    EXPECT_EQ(found, (std::vector<std::string>{"clip1.mov", "clip2.mov", "clip3.mov"}));
    EXPECT_EQ(rpc("files/search/continue_v2", {{"cursor", "bogus"}}).response.status, 400);
}

TEST_F(FakeCloudServerTest, RpcRoutesTakeOnlyJsonContentTypes) {
    struct Case {
        const char* contentType;
        int status;
    };
    // Parameters after application/json are accepted. Plain text passes only with the special
    // charset, so "text/plain" alone is refused just like a form.
    for (const Case& c : {Case{"application/json", 200}, Case{"application/json; charset=utf-8", 200},
                          Case{"text/plain; charset=dropbox-cors-hack", 200},
                          Case{"application/x-www-form-urlencoded", 400}, Case{"text/plain", 400}}) {
        HttpResult result = rpc("files/list_folder", {{"path", ""}}, c.contentType);
        EXPECT_EQ(result.response.status, c.status) << c.contentType;
        if (c.status == 400) {
            EXPECT_NE(result.body.find("Bad HTTP \"Content-Type\" header: \"" + std::string(c.contentType) + "\""),
                      std::string::npos)
                << result.body;
        }
    }
}

TEST_F(FakeCloudServerTest, FolderServedAtTheCloudsRoot) {
    TempDir dir;
    writeFile(dir / "Съёмки" / "a.mov", "abc");
    // Mounting at "/" puts the folder's contents directly under the root: the temporary
    // directory's own name does not appear, and paths start with a single slash.
    server.addTreeFromFolder(dir.path(), "/");
    json page = json::parse(rpc("files/list_folder", {{"path", ""}, {"recursive", true}}).body);
    std::vector<std::string> paths;
    for (const auto& entry : page["entries"]) paths.push_back(entry["path_display"]);
    // A parent comes before its contents, and the root itself is not an entry.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Съёмки", "/Съёмки/a.mov"}));
    EXPECT_EQ(server.fileContent("/Съёмки/a.mov"), "abc");
}

// A move keeps every id below the moved folder: looked up by id, each entry answers at its
// new place; the old path is gone, and a finished listing's cursor sees the old paths
// deleted and the new ones added.
TEST_F(FakeCloudServerTest, AMovedFolderKeepsItsIdsAndListsAsChanges) {
    // addFolder and addFile return the new entry's id, which is kept to follow both through the
    // move. The file's path differs in case from the folder's, yet it must land inside that same
    // folder.
    const std::string folder = server.addFolder("/Клиенты/Иванов");
    const std::string clip = server.addFile("/клиенты/иванов/A001.MOV", "abc");  // spelled in other case
    server.addFile("/Клиенты/other.txt", "x");
    json listed = json::parse(rpc("files/list_folder", {{"path", ""}, {"recursive", true}}).body);
    // The listing has to be read to its end before the move. The last cursor then stands for the
    // old state, and continuing from it yields changes alone.
    for (int pages = 1; listed["has_more"].get<bool>(); ++pages) {  // to the listing's end
        ASSERT_LE(pages, 3);
        listed = json::parse(rpc("files/list_folder/continue", {{"cursor", listed["cursor"]}}).body);
    }

    // Neither /Архив nor /Архив/2024 exists yet; the move creates them, and they appear among the
    // changes further down.
    server.movePath("/Клиенты/Иванов", "/Архив/2024/Иванов (готово)");
    const auto metadata = [&](const std::string& path) { return rpc("files/get_metadata", {{"path", path}}); };
    struct Case {
        std::string id;
        std::string display;
    };
    // The clip was added under a lower-case path, but its new display path takes the moved
    // folder's spelling and keeps its own file name.
    for (const Case& c : {Case{folder, "/Архив/2024/Иванов (готово)"}, Case{clip, "/Архив/2024/Иванов (готово)/A001.MOV"}}) {
        HttpResult found = metadata(c.id);
        ASSERT_EQ(found.response.status, 200) << found.body;
        EXPECT_EQ(json::parse(found.body)["path_display"], c.display);
        EXPECT_EQ(server.fileID(c.display), c.id);
    }
    EXPECT_EQ(server.fileContent("/Архив/2024/Иванов (готово)/A001.MOV"), "abc");
    EXPECT_EQ(metadata("/Клиенты/Иванов").response.status, 409);

    std::set<std::string> seen;
    // has_more starts as true so that the loop asks at least once, beginning at the cursor of the
    // finished listing.
    json changes = {{"has_more", true}, {"cursor", listed["cursor"]}};
    for (int pages = 1; changes["has_more"].get<bool>(); ++pages) {
        ASSERT_LE(pages, 3);
        changes = json::parse(rpc("files/list_folder/continue", {{"cursor", changes["cursor"]}}).body);
        for (const auto& entry : changes["entries"])
            seen.insert(entry[".tag"].get<std::string>() + ":" + entry["path_display"].get<std::string>());
    }
    // A set, so neither the order nor the split into pages matters. The deleted clip still shows
    // the spelling it was added with, and other.txt is absent because it did not move.
    EXPECT_EQ(seen, (std::set<std::string>{"deleted:/Клиенты/Иванов", "deleted:/клиенты/иванов/A001.MOV",
                                           "folder:/Архив", "folder:/Архив/2024", "folder:/Архив/2024/Иванов (готово)",
                                           "file:/Архив/2024/Иванов (готово)/A001.MOV"}));

    // Onto an entry that exists, into itself, or from nowhere: refused, nothing changed.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/Архив", "/Клиенты/other.txt"}, {"/Архив", "/Архив/2024/inner"}, {"/Нет", "/Где-то"}, {"/Архив", "/"}})
        EXPECT_THROW(server.movePath(from, to), std::logic_error) << from << " -> " << to;
    // Three of the four refused moves start at /Архив; had one been carried out even in part, this
    // id would no longer be found at this path.
    EXPECT_EQ(server.fileID("/Архив/2024/Иванов (готово)"), folder);
}

}  // namespace
}  // namespace vandrel::test
