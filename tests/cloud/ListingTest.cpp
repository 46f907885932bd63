/*
 * Drives the Dropbox client against a test server that records requests, and checks both what
 * callers receive and what was sent. Listing tests gather pages through a handler, then compare
 * them with the request log, following each page's cursor into the next request. Cancellation,
 * injected faults and cursor resets are placed between two pages to pin down which page is the
 * last one delivered. Later tests cover folder picking, where names are sorted by locale, and
 * single-path metadata lookups. The fixtures share the server, its log and a token counter, so a
 * test that counts requests after earlier traffic clears the log first.
 */
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CloudTestSupport.h"

namespace vandrel::test {
namespace {

struct Page {
    // Each string carries the entry's tag in front of the path, as built by pathsOf.
    std::vector<std::string> paths;  // path_display, or name when absent
    std::string cursor;
    bool isComplete;
};

std::vector<std::string> pathsOf(const std::vector<DropboxEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.tag + ":" + e.pathDisplay.value_or(e.name));
    return out;
}

class ListingTest : public CloudTest {
protected:
    void SetUp() override {
        // 1 folder + 8 entries below it = 9 entries = three pages of three.
        server.addFolder("/Shoots/2024-05-01 Свадьба");
        for (int i = 1; i <= 6; ++i) server.addFile("/Shoots/2024-05-01 Свадьба/clip" + std::to_string(i) + ".mov", "v");
        server.addFile("/Shoots/notes.txt", "n");
        // Lies outside /Shoots, so it must not show up in listings of that folder; it also gives
        // the small-folder test its one file.
        server.addFile("/Other/elsewhere.mov", "x");
    }

    // The returned handler holds a reference to the vector, which must outlive the listing call.
    // It appends and does not clear, so a test that reuses a vector for a second listing empties
    // it first.
    DropboxClient::PageHandler collect(std::vector<Page>& pages) {
        return [&pages](const std::vector<DropboxEntry>& entries, const std::string& cursor, bool complete) {
            pages.push_back({pathsOf(entries), cursor, complete});
        };
    }
};

TEST_F(ListingTest, ThreePagesReachTheHandlerInOrderWithTheirCursors) {
    std::vector<Page> pages;
    client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(pages));

    // Fatal on mismatch, because the lines below index three pages.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_FALSE(pages[0].isComplete);
    EXPECT_FALSE(pages[1].isComplete);
    EXPECT_TRUE(pages[2].isComplete);
    std::vector<std::string> all;
    for (const auto& p : pages) all.insert(all.end(), p.paths.begin(), p.paths.end());
    // The listed folder is itself the first entry, which is why nine entries are expected and not
    // eight. Asking for "/shoots" returns "/Shoots": lookup ignores case while the display path
    // keeps it.
    EXPECT_EQ(all.front(), "folder:/Shoots");
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(std::count(all.begin(), all.end(), "file:/Shoots/notes.txt"), 1);

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].route, "files/list_folder");
    // Bodies are compared as parsed JSON, so key order and whitespace do not matter. The limit of
    // 500 is what the client asks for; the server still answers in pages of three.
    EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({"path":"/shoots","recursive":true,"include_deleted":false,
        "include_non_downloadable_files":false,"limit":500})"));
    EXPECT_EQ(sent[1].route, "files/list_folder/continue");
    // Each continue request carries only the cursor of the page before it: page 0's cursor fetches
    // page 1, and page 1's fetches page 2.
    EXPECT_EQ(json::parse(sent[1].body), json({{"cursor", pages[0].cursor}}));
    EXPECT_EQ(json::parse(sent[2].body), json({{"cursor", pages[1].cursor}}));
    EXPECT_EQ(tokenCalls, 3);  // one token per request
}

TEST_F(ListingTest, SmallFolderIsOneCompletePage) {
    std::vector<Page> pages;
    client()->listFolderPages("/Other", std::nullopt, std::nullopt, collect(pages));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].isComplete);
    EXPECT_EQ(pages[0].paths, (std::vector<std::string>{"folder:/Other", "file:/Other/elsewhere.mov"}));
}

TEST_F(ListingTest, StoredCursorResumesWithoutThePath) {
    std::vector<Page> first;
    client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(first));
    // Drops the first listing's requests, so the checks below see only the resumed one.
    server.clearLog();

    std::vector<Page> resumed;
    // The path is deliberately a folder that does not exist. With a cursor given, no
    // files/list_folder request goes out and the path appears nowhere in the first request, so the
    // listing picks up at the second page.
    client()->listFolderPages("/ignored", std::nullopt, first[0].cursor, collect(resumed));
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(resumed[0].paths, first[1].paths);
    EXPECT_EQ(resumed[1].paths, first[2].paths);
    EXPECT_EQ(server.requestCount("files/list_folder"), 0u);
    EXPECT_EQ(json::parse(server.requests()[0].body), json({{"cursor", first[0].cursor}}));
}

// An exception from the handler reaches the caller with its type intact, and no further page is
// requested: one call, one request, although two more pages were waiting.
TEST_F(ListingTest, HandlerErrorEndsTheListing) {
    int calls = 0;
    EXPECT_THROW(client()->listFolderPages("/shoots", std::nullopt, std::nullopt,
                                           [&](const auto&, const auto&, bool) {
                                               ++calls;
                                               throw std::runtime_error("disk full");
                                           }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.requestCount(), 1u);
}

// Delegates to a real session and requests a stop once a chosen answer has arrived, so the
// cancellation is seen after the answer and before its page is handed on.
class StopAfterAnswer : public HttpSession {
public:
    // Keeps a reference to the stop source, which must outlive this session. The count is of
    // answers, so it has to be at least 1 for a stop to happen.
    StopAfterAnswer(std::stop_source& source, int afterAnswers) : source_(source), remaining_(afterAnswers) {}
    HttpResult perform(const HttpRequest& request, const HttpTransferOptions& options) override {
        HttpResult result = inner_.perform(request, options);
        // Fires only when the count lands exactly on zero. With 2, the first answer leaves 1 and
        // the second leaves 0 and requests the stop; later answers go negative and do nothing.
        if (--remaining_ == 0) source_.request_stop();
        return result;
    }

private:
    HttpSession inner_;
    std::stop_source& source_;
    int remaining_;
};

// The client has to check for a stop between receiving an answer and calling the handler. The
// server saw two requests but only the first page was delivered, and the error is CancelledError,
// unlike a stop noticed when the next request starts.
TEST_F(ListingTest, CancellationAfterAnAnswerDropsThatPage) {
    std::stop_source source;
    DropboxClientOptions options = cancellable(source);
    options.session = std::make_shared<StopAfterAnswer>(source, 2);
    std::vector<Page> pages;
    EXPECT_THROW(client(false, options)->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(pages)),
                 CancelledError);
    EXPECT_EQ(pages.size(), 1u);  // the second answer arrived but was not handed on
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ListingTest, CancellationInsideTheHandlerStopsBeforeTheNextPage) {
    std::stop_source source;
    std::vector<Page> pages;
    auto c = client(false, cancellable(source));
    auto handler = collect(pages);
    EXPECT_THROW(c->listFolderPages("/shoots", std::nullopt, std::nullopt,
                                    [&](const auto& entries, const auto& cursor, bool complete) {
                                        handler(entries, cursor, complete);
                                        // The stop comes after the page is stored, so that page
                                        // counts as delivered. The following request is refused
                                        // before it reaches the server, hence a request count of
                                        // 1.
                                        source.request_stop();
                                    }),
                 DropboxNetworkError);  // the next request is refused as cancelled (-999)
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ListingTest, UnauthorizedLaterPageRepeatsOnlyWithRefreshProvider) {
    // The injected fault is used up by one request, so a repeat of the same request succeeds. It
    // hits the second page, after the first has already been handed on.
    server.injectFault("files/list_folder/continue", Fault::unauthorized());
    std::vector<Page> pages;
    client(true)->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(pages));
    EXPECT_EQ(pages.size(), 3u);
    auto continued = server.requestsFor("files/list_folder/continue");
    ASSERT_EQ(continued.size(), 3u);  // the second page twice, then the third
    // The repeat must use the same cursor, otherwise a page would be skipped or delivered twice;
    // only the bearer token differs.
    EXPECT_EQ(continued[0].body, continued[1].body);
    EXPECT_EQ(continued[1].bearer, std::optional<std::string>("refreshed-token-1"));

    server.clearLog();
    // Second half, without a refresh provider: the 401 goes straight to the caller after one
    // delivered page. The two requests are the initial listing and the refused continue, with no
    // repeat.
    server.injectFault("files/list_folder/continue", Fault::unauthorized());
    pages.clear();
    auto error = expectThrow<DropboxAPIError>(
        [&] { client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(pages)); });
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ListingTest, ChangesSinceACompletedListingIncludeDeletions) {
    std::vector<Page> listing;
    client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(listing));
    // The cursor of the final, complete page is the one to store: it marks the state from which
    // later changes are reported.
    std::string stored = listing.back().cursor;

    server.addFile("/Shoots/new.mov", "new");
    server.updateFile("/Shoots/notes.txt", "changed");
    server.removePath("/Shoots/2024-05-01 Свадьба/clip1.mov");
    // A change outside the listed folder, which must be missing from the result.
    server.addFile("/Other/not-below.mov", "x");

    std::vector<Page> changes;
    client()->listFolderChanges(stored, std::nullopt, collect(changes));
    std::vector<std::string> all;
    for (const auto& p : changes) all.insert(all.end(), p.paths.begin(), p.paths.end());
    // An added and an updated file look alike, both tagged "file"; only the removal has its own
    // tag. Unchanged entries are not repeated.
    EXPECT_EQ(all, (std::vector<std::string>{"file:/Shoots/new.mov", "file:/Shoots/notes.txt",
                                             "deleted:/Shoots/2024-05-01 Свадьба/clip1.mov"}));
    EXPECT_TRUE(changes.back().isComplete);

    // Nothing changed since: one empty, complete page.
    std::vector<Page> none;
    client()->listFolderChanges(changes.back().cursor, std::nullopt, collect(none));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].paths.empty());
    EXPECT_TRUE(none[0].isComplete);
}

TEST_F(ListingTest, ResetStoredCursorBecomesCursorReset) {
    std::vector<Page> listing;
    client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(listing));
    server.resetCursors();
    std::vector<Page> changes;
    // A reset on the first request of a change listing gets its own exception type, so a caller
    // can tell that the stored cursor is dead and start a full listing. The handler has not run by
    // then.
    EXPECT_THROW(client()->listFolderChanges(listing.back().cursor, std::nullopt, collect(changes)),
                 DropboxClient::CursorReset);
    EXPECT_TRUE(changes.empty());

    // The same listing from the start still works.
    listing.clear();
    EXPECT_NO_THROW(client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(listing)));
}

// Five new files make two pages, of three and two. The handler resets the cursors during the
// first, so the second request fails after changes were already delivered, and the caller gets the
// plain 409 with its summary instead of CursorReset.
TEST_F(ListingTest, ResetOnALaterPageIsTheServiceError) {
    std::vector<Page> listing;
    client()->listFolderPages("/shoots", std::nullopt, std::nullopt, collect(listing));
    for (int i = 0; i < 5; ++i) server.addFile("/Shoots/late" + std::to_string(i) + ".mov", "x");

    int calls = 0;
    auto error = expectThrow<DropboxAPIError>([&] {
        client()->listFolderChanges(listing.back().cursor, std::nullopt, [&](const auto&, const auto&, bool) {
            ++calls;
            server.resetCursors();
        });
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.statusCode(), 409);
    EXPECT_EQ(error.summary(), std::optional<std::string>("reset/.."));
}

TEST_F(ListingTest, MissingFolderIsTheServiceNotFound) {
    std::vector<Page> pages;
    auto error = expectThrow<DropboxAPIError>(
        [&] { client()->listFolderPages("/nope", std::nullopt, std::nullopt, collect(pages)); });
    EXPECT_EQ(error.statusCode(), 409);
    EXPECT_EQ(error.summary(), std::optional<std::string>("path/not_found/.."));
}

// Covers the folder-only listings, which drop files and deeper levels.
class SubfolderTest : public CloudTest {};

TEST_F(SubfolderTest, SubfoldersComeBackSortedForTheUser) {
    for (const char* name : {"яблоко", "Beta", "Арбуз", "alpha", "жук", "10 мая", "Ель", "gamma"})
        server.addFolder(std::string("/Клиенты/") + name);
    server.addFile("/Клиенты/readme.txt", "r");
    server.addFolder("/Клиенты/Арбуз/inner");  // not an immediate child

    // Both orders hold the same eight folders; readme.txt and inner are in neither. They arrive
    // over three pages, so the sort has to cover the combined result and not each page.
    const std::vector<std::string> russian = {"10 мая", "Арбуз", "Ель", "жук", "яблоко", "alpha", "Beta", "gamma"};
    const std::vector<std::string> english = {"10 мая", "alpha", "Beta", "gamma", "Арбуз", "Ель", "жук", "яблоко"};
    struct Case {
        const char* lcAll;
        const char* lang;
        // A reference to one of the two vectors above, which outlive the loop.
        const std::vector<std::string>& expected;
    };
    // ru_RU: digits, then Cyrillic, then Latin; en_US: Latin before Cyrillic; letter case
    // ignored. A C or unknown locale sorts as Russian.
    for (const Case& c : {Case{"ru_RU.UTF-8", "", russian}, Case{"", "en_US.UTF-8", english},
                          Case{"C.UTF-8", "en_US.UTF-8", russian}, Case{"", "xx_YY.UTF-8", russian}}) {
        SCOPED_TRACE(std::string(c.lcAll) + " " + c.lang);
        locale.set("LC_ALL", c.lcAll);
        locale.set("LANG", c.lang);
        server.clearLog();
        std::vector<std::string> names;
        for (const auto& f : client()->listSubfolders("/клиенты")) names.push_back(f.name);
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(server.requestCount("files/list_folder"), 1u);
        EXPECT_EQ(server.requestCount("files/list_folder/continue"), 2u);  // nine children, three a page
    }
}

// Sorting here applies within one page: the three folders come back as Alpha, beta, gamma,
// ignoring case. The fourth, zeta, needs the second call, made with the cursor of the first.
TEST_F(SubfolderTest, PageSortsByNameAndKeepsTheCursorOnlyWhileMoreFollow) {
    for (const char* name : {"gamma", "beta", "Alpha"}) server.addFolder(std::string("/P/") + name);
    server.addFolder("/P/zeta");
    auto c = client();
    DropboxFolderPage first = c->listSubfoldersPage("/p", std::nullopt, 3, std::nullopt);
    std::vector<std::string> names;
    for (const auto& f : first.folders) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.cursor);

    DropboxFolderPage last = c->listSubfoldersPage("/p", first.cursor, 3, std::nullopt);
    EXPECT_FALSE(last.hasMore);
    // Without more pages the cursor is left empty, so a caller cannot ask for a page that does not
    // exist.
    EXPECT_FALSE(last.cursor.has_value());
    ASSERT_EQ(last.folders.size(), 1u);
    EXPECT_EQ(last.folders[0].pathDisplay, "/P/zeta");
    EXPECT_EQ(last.folders[0].pathLower, "/p/zeta");
}

TEST_F(SubfolderTest, LimitIsClamped) {
    server.addFolder("/P");
    auto c = client();
    // The limit sent is held to 1 through 2000: -5 goes out as 1, 5000 as 2000, and values inside
    // the range pass unchanged.
    for (auto [asked, sent] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {-5, 1}, {1, 1}, {2, 2},
                                                                                {100, 100}, {2000, 2000}, {5000, 2000}}) {
        server.clearLog();
        c->listSubfoldersPage("/p", std::nullopt, asked, std::nullopt);
        EXPECT_EQ(json::parse(server.requests().at(0).body)["limit"], sent) << asked;
    }
}

// The canned page holds two files and a folder that has neither an id nor a display path, so no
// folder is left to return. The more flag and cursor must survive anyway: an empty page is not the
// end of the listing.
TEST_F(SubfolderTest, PageWithoutCompleteFoldersStillReportsMore) {
    Fault canned = Fault::httpStatus(200);
    canned.rawBody = R"({"entries":[{".tag":"file","name":"a.mov","path_lower":"/a.mov","path_display":"/a.mov"},
        {".tag":"file","name":"b.mov","path_lower":"/b.mov","path_display":"/b.mov"},
        {".tag":"folder","name":"c","path_lower":"/c"}],"cursor":"next","has_more":true})";
    server.injectFault("files/list_folder", canned);
    DropboxFolderPage page = client()->listSubfoldersPage("", std::nullopt, 200, std::nullopt);
    EXPECT_TRUE(page.folders.empty());
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.cursor, std::optional<std::string>("next"));
}

// Three malformed bodies, each sent with status 200: no cursor, no has_more, and an entry with
// only an id. All must raise JsonError, so that a damaged answer is not mistaken for an empty
// folder.
TEST_F(SubfolderTest, ListingPageWithoutCursorOrMoreFlagFails) {
    for (const char* body : {R"({"entries":[],"has_more":false})", R"({"entries":[],"cursor":"c"})",
                             R"({"entries":[{"id":"x"}],"cursor":"c","has_more":false})"}) {
        Fault canned = Fault::httpStatus(200);
        canned.rawBody = body;
        server.injectFault("files/list_folder", canned);
        EXPECT_THROW(client()->listSubfoldersPage("", std::nullopt, 10, std::nullopt), JsonError) << body;
    }
}

class MetadataTest : public CloudTest {};

TEST_F(MetadataTest, FolderAndFileMetadataInsistOnTheirKind) {
    std::string folderID = server.addFolder("/Проект");
    server.addFile("/Проект/a.mov", "abc");
    auto c = client();

    DropboxSourceFolder folder = c->folderMetadata("/проект", std::nullopt);
    EXPECT_EQ(folder.id, folderID);
    EXPECT_EQ(folder.name, "Проект");
    EXPECT_EQ(folder.pathLower, "/проект");

    DropboxEntry file = c->entryMetadata("/Проект/a.mov", std::nullopt);
    EXPECT_EQ(file.tag, "file");
    EXPECT_EQ(file.size, std::optional<std::int64_t>(3));

    // The path exists but is of the wrong kind, so the client raises the error itself in the shape
    // of a service error, with status 409 and a path/ summary. The absent request ID, retry delay
    // and excerpt tell it apart from a real service answer.
    auto notFolder = expectThrow<DropboxAPIError>([&] { c->folderMetadata("/Проект/a.mov", std::nullopt); });
    EXPECT_EQ(notFolder.statusCode(), 409);
    EXPECT_EQ(notFolder.summary(), std::optional<std::string>("path/not_folder"));
    EXPECT_FALSE(notFolder.requestID() || notFolder.retryAfter() || notFolder.responseExcerpt());

    auto notFile = expectThrow<DropboxAPIError>([&] { c->entryMetadata("/Проект", std::nullopt); });
    EXPECT_EQ(notFile.summary(), std::optional<std::string>("path/not_file"));

    auto missing = expectThrow<DropboxAPIError>([&] { c->folderMetadata("/gone", std::nullopt); });
    EXPECT_EQ(missing.summary(), std::optional<std::string>("path/not_found/.."));
    EXPECT_TRUE(missing.requestID().has_value());  // the service's own answer

    auto sent = server.requestsFor("files/get_metadata");
    EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({"path":"/проект","include_deleted":false})"));
}

// When the service gives no id, the lower-case path stands in for it, so "/Old Folder" gets the id
// "/old folder" and the field is still filled.
TEST_F(MetadataTest, FolderWithoutIdUsesItsLowerCasePath) {
    server.addFolder("/Old Folder");
    server.omitIdFor("/Old Folder");
    EXPECT_EQ(client()->folderMetadata("/Old Folder", std::nullopt).id, "/old folder");
}

}  // namespace
}  // namespace vandrel::test
