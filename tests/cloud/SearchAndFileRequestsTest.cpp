/*
 * Checks the two read paths of the Dropbox client that build lists: folder search, which makes one
 * request and then filters, merges and sorts the matches, and the listing of file requests, which
 * follows cursors from page to page. Both fixtures extend the shared one with its fake server.
 * Answers come either from folders, files and records put on that server or from a raw body queued
 * for the next request, which allows shapes a well-behaved server would not send. The request log
 * shows what was asked and how often.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"

namespace vandrel::test {
namespace {

class SearchTest : public CloudTest {
protected:
    // Queues the body as a successful answer to the next search, in place of the server's own
    // result.
    void answerSearchWith(const std::string& body) {
        Fault canned = Fault::httpStatus(200);
        canned.rawBody = body;
        server.injectFault("files/search_v2", canned);
    }
    static std::vector<std::string> displayPaths(const std::vector<DropboxSourceFolder>& folders) {
        std::vector<std::string> out;
        for (const auto& f : folders) out.push_back(f.pathDisplay);
        return out;
    }
};

TEST_F(SearchTest, BlankQuerySendsNothing) {
    // U+2003 is an em space, so blank covers Unicode whitespace too. The query is judged before a
    // token is asked for, hence no token call either.
    EXPECT_TRUE(client()->searchFolders(" \n\t\u2003 ", 100, std::nullopt).empty());
    EXPECT_TRUE(client()->searchFolders("", 100, std::nullopt).empty());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(tokenCalls, 0);
}

TEST_F(SearchTest, QueryIsTrimmedAndResultCountClamped) {
    auto c = client();
    // The count is forced into the range 1 to 1000: 0 and -3 are sent as 1, 999 goes through
    // unchanged and 5000 becomes 1000.
    for (auto [asked, sent] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {-3, 1}, {1, 1}, {100, 100}, {999, 999}, {1000, 1000}, {5000, 1000}}) {
        // Without clearing the log, at(0) would keep returning the request of the first round.
        server.clearLog();
        c->searchFolders("  Свадьба Ивановых \n", asked, std::nullopt);
        json body = json::parse(server.requests().at(0).body);
        EXPECT_EQ(body, json({{"query", "Свадьба Ивановых"},
                              {"options",
                               {{"path", ""}, {"max_results", sent}, {"filename_only", false}, {"file_status", "active"}}}}))
            << asked;
    }
}

TEST_F(SearchTest, FindsFoldersOnlySortedByDisplayPath) {
    server.addFolder("/Клиенты/Свадьба Б");
    server.addFolder("/Архив/свадьба А");
    server.addFolder("/Zeta/Свадьба");
    server.addFile("/Архив/свадьба.mov", "x");
    // The .mov file matches the query too but is left out, as only folders count. The expected
    // order is not that of the bytes, which would put the Latin /Zeta before the Cyrillic paths.
    auto folders = client()->searchFolders("свадьба", 100, std::nullopt);
    EXPECT_EQ(displayPaths(folders),
              (std::vector<std::string>{"/Архив/свадьба А", "/Клиенты/Свадьба Б", "/Zeta/Свадьба"}));
}

TEST_F(SearchTest, MatchesAreReadInBothFormsAndDeduplicated) {
    // The first match wraps its folder in a second metadata object, while the next holds it
    // directly; both forms count. Folders are the same when their id matches or, without an id,
    // their lower-case path. Files, deleted entries, a folder without a display path and objects
    // that cannot be read are skipped without an error, so eleven matches give three folders.
    answerSearchWith(R"({"matches":[
        {"metadata":{".tag":"metadata","metadata":{".tag":"folder","name":"B","id":"id:1","path_lower":"/b","path_display":"/B"}}},
        {"metadata":{".tag":"folder","name":"A","path_lower":"/a","path_display":"/A"}},
        {"metadata":{".tag":"folder","name":"B2","id":"id:1","path_lower":"/b2","path_display":"/B2"}},
        {"metadata":{".tag":"folder","name":"a","path_lower":"/a","path_display":"/a"}},
        {"metadata":{".tag":"folder","name":"C","path_lower":"/c","path_display":"/C"}},
        {"metadata":{".tag":"file","name":"f","path_lower":"/f","path_display":"/f"}},
        {"metadata":{".tag":"deleted","name":"d","path_lower":"/d","path_display":"/d"}},
        {"metadata":{".tag":"folder","name":"noDisplay","path_lower":"/nodisplay"}},
        {"metadata":{"size":"broken"}},
        {"match_type":{".tag":"filename"}},
        {"metadata":{".tag":"metadata","metadata":{"name":7}}}
    ],"has_more":true,"cursor":"more"})");
    // The order ignores case: by bytes, "/B2" and "/C" would come before "/a". A folder that came
    // without an id gets its path as the id.
    auto folders = client()->searchFolders("x", 100, std::nullopt);
    // id:1 once with the later match's values; "/a" twice without id -> the later one.
    EXPECT_EQ(displayPaths(folders), (std::vector<std::string>{"/a", "/B2", "/C"}));
    EXPECT_EQ(folders[1].id, "id:1");
    EXPECT_EQ(folders[0].id, "/a");
    EXPECT_EQ(server.requestCount(), 1u);  // more results are never asked for
}

TEST_F(SearchTest, MatchThatIsNotAnObjectFailsTheAnswer) {
    // Tolerance ends here: an unreadable object is skipped, but an entry that is no object, or an
    // answer without matches, fails the whole search.
    answerSearchWith(R"({"matches":[42]})");
    EXPECT_THROW(client()->searchFolders("x", 10, std::nullopt), JsonError);
    answerSearchWith(R"({"has_more":false})");
    EXPECT_THROW(client()->searchFolders("x", 10, std::nullopt), JsonError);
}

class FileRequestsTest : public CloudTest {
protected:
    void addRequests(int count) {
        for (int i = 1; i <= count; ++i) {
            FakeCloudServer::FileRequestRecord record;
            record.id = "fr" + std::to_string(i);
            record.title = "Запрос " + std::to_string(i);
            record.destination = "/File requests/" + std::to_string(i);
            record.fileCount = i;
            // Odd numbers are open and even ones closed, so fr2 is the closed request checked
            // below.
            record.isOpen = i % 2 == 1;
            server.addFileRequest(record);
        }
    }
    static std::vector<std::string> ids(const std::vector<DropboxFileRequest>& requests) {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.id);
        return out;
    }
};

TEST_F(FileRequestsTest, PagesAreConcatenatedInOrder) {
    addRequests(5);  // three pages of two
    auto requests = client()->listFileRequests();
    EXPECT_EQ(ids(requests), (std::vector<std::string>{"fr1", "fr2", "fr3", "fr4", "fr5"}));
    EXPECT_EQ(requests[1].title, "Запрос 2");
    EXPECT_FALSE(requests[1].isOpen);
    EXPECT_EQ(requests[4].fileCount, std::optional<std::int64_t>(5));

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].route, "file_requests/list_v2");
    // The client asks for up to 1000 entries but gets two per page. It must go on by the cursor
    // and the flag in the answer and not take a short page for the last.
    EXPECT_EQ(json::parse(sent[0].body), json({{"limit", 1000}}));
    EXPECT_EQ(sent[1].route, "file_requests/list/continue");
    EXPECT_EQ(json::parse(sent[1].body), json({{"cursor", "frq-2"}}));
    EXPECT_FALSE(sent[1].header("dropbox-api-path-root").has_value());
}

TEST_F(FileRequestsTest, MissingCursorOrMoreFlagEndsTheListing) {
    Fault canned = Fault::httpStatus(200);
    // The flag promises more, but there is no cursor to continue with, so the listing ends with
    // what it has.
    canned.rawBody = R"({"file_requests":[{"id":"a","title":"A","is_open":true}],"has_more":true})";
    server.injectFault("file_requests/list_v2", canned);
    EXPECT_EQ(ids(client()->listFileRequests()), std::vector<std::string>{"a"});

    // A missing flag counts as no more pages. The total of two requests shows that neither listing
    // asked for another page.
    canned.rawBody = R"({"file_requests":[{"id":"b","title":"B","is_open":false}]})";
    server.injectFault("file_requests/list_v2", canned);
    EXPECT_EQ(ids(client()->listFileRequests()), std::vector<std::string>{"b"});
    EXPECT_EQ(server.requestCount(), 2u);

    // Unlike the paging fields, is_open is required, and one entry without it fails the whole
    // listing.
    canned.rawBody = R"({"file_requests":[{"id":"c","title":"C"}]})";  // no is_open
    server.injectFault("file_requests/list_v2", canned);
    EXPECT_THROW(client()->listFileRequests(), JsonError);
}

TEST_F(FileRequestsTest, UnauthorizedSecondPageIsRepeatedOnceWithRefresh) {
    // Four records make two pages, so the continue route is normally called once; the second call
    // is the repeat with the new token. Only the failed page is repeated, and the first page's
    // entries are kept without duplicates.
    addRequests(4);
    server.injectFault("file_requests/list/continue", Fault::unauthorized());
    EXPECT_EQ(ids(client(true)->listFileRequests()), (std::vector<std::string>{"fr1", "fr2", "fr3", "fr4"}));
    EXPECT_EQ(server.requestCount("file_requests/list/continue"), 2u);
    EXPECT_EQ(refreshCalls, 1);

    // The first page still succeeds here, but its entries are dropped when the second fails, so a
    // caller cannot mistake a part for the full list.
    server.injectFault("file_requests/list/continue", Fault::serverError(500));
    EXPECT_THROW(client()->listFileRequests(), DropboxAPIError);  // no partial list
}

}  // namespace
}  // namespace vandrel::test
