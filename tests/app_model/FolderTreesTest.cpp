// The two cloud folder trees over the real engine and the fake cloud: flattening, expanding,
// paging by cursor, the merge by id, the include switch, the 20 s race of a page and of the
// search, the retention marks, the search and the jump.
#include <chrono>
#include <cstdio>

#include <QThread>

#include "CloudModelTestSupport.h"
#include "cloud/DropboxErrors.h"
#include "support/UrlError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Drives the model through the fixture's fake cloud, store, gateway and timers. The helpers here
// build folder values, fill the cloud, and turn rows and stored events into plain strings, so a
// whole tree state can be compared in one expectation.
class FolderTreesTest : public CloudModelTest {
protected:
    // Takes the id from the fake cloud, so the value matches what a listing of the same folder
    // returns. The name is what follows the last slash ("/Shoots/Inner" gives "Inner"), and the
    // lowercased path is the key under which the trees keep children.
    DropboxSourceFolder folder(const std::string& path) {
        return {cloud_.fileID(path), path.substr(path.rfind('/') + 1), path, unicode::lowercased(path)};
    }
    // A count of 201 makes S000 to S200, one more than the 200 folders of a first page, so exactly
    // one is left for the cursor.
    void addSubfolders(const std::string& parent, int count) {
        for (int i = 0; i < count; ++i) {
            // Enough for the largest int too: "/S", ten digits and the terminator take 13 bytes.
            char name[16];
            std::snprintf(name, sizeof name, "/S%03d", i);
            cloud_.addFolder(parent + name);
        }
    }
    // Writes the depth as leading dots, so "../A/B/C" is the folder /A/B/C shown at depth 2. Depth
    // and path stay independent, which matters when a folder appears under a parent other than its
    // own.
    static std::vector<std::string> paths(const std::vector<DropboxFolderTreeRow>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(std::string(row.depth, '.') + row.folder.pathDisplay);
        return out;
    }
    // An event without a reason gives an empty string rather than being left out, so the size of
    // the result is still the number of matching events.
    std::vector<std::string> events(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& row : store_->loadApplicationEvents(100))
            if (row.event == name) out.push_back(row.reason.value_or(""));
        return out;
    }
    // Waits until the fake has received `count` requests of `route` (a stalled one included;
    // settle() would wait for the stalled worker).
    void waitForRequests(const std::string& route, std::size_t count) {
        // `count` is the total since the fake started, not the number of new requests: a test that
        // has already made one search waits for 2. Processing events lets the model go on while
        // the loop polls, and nothing but reaching the count ends it.
        while (cloud_.requestCount(route) < count) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }
    // Builds the error a timeout should raise and takes its text, so the expectations follow the
    // wording of DropboxNetworkError instead of repeating it.
    static std::string timeoutText(const char* route, const char* description) {
        return DropboxNetworkError(route, urlerror::timedOut, description).what();
    }
};

TEST_F(FolderTreesTest, RowsFollowTheExpandedFoldersAndShowARepeatedIdOnce) {
    auto model = makeModel();
    const DropboxSourceFolder a{"id:a", "A", "/A", "/a"}, b{"id:b", "B", "/A/B", "/a/b"},
        c{"id:c", "C", "/A/B/C", "/a/b/c"}, d{"id:d", "D", "/D", "/d"};
    model->setAvailableDropboxFolders({a, d});
    // "/a/b" lists "A" again (a link back up): shown once, not descended into.
    model->setSourceFolderChildren({{"/a", {b}}, {"/a/b", {c, a}}, {"/d", {b}}});
    // Expansion is recorded by folder id, children by lowercased path. All of A, B and D are open
    // here, but D's only child B has already been shown under A and so adds no row.
    model->setSourceExpandedFolders({"id:a", "id:b", "id:d"});
    EXPECT_EQ(paths(model->visibleSourceFolderRows()), (std::vector<std::string>{"/A", "./A/B", "../A/B/C", "/D"}));
    // With A closed, B is first met under D and appears there at depth 1, still with its own path
    // /A/B. B itself is no longer expanded, so C is gone.
    model->setSourceExpandedFolders({"id:d"});
    EXPECT_EQ(paths(model->visibleSourceFolderRows()), (std::vector<std::string>{"/A", "/D", "./A/B"}));
}

TEST_F(FolderTreesTest, ExpandingLoadsOnceAndPagesByCursor) {
    cloud_.addFolder("/Shoots");
    addSubfolders("/Shoots", 201);
    cloud_.addFolder("/Empty");
    auto model = connectedModel();
    // The top level has to be loaded for the rows counted later: /Shoots and /Empty are the 2 in 2
    // + 200.
    QCoro::waitFor(model->loadDropboxTopFolders());
    const DropboxSourceFolder shoots = folder("/Shoots");

    model->toggleSourceFolderExpanded(shoots);
    settle(*model);
    EXPECT_EQ(model->sourceFolderChildren().at("/shoots").size(), 200u);
    // One of the 201 folders is still to come, so the key is marked as having more and a cursor is
    // kept for it. Both disappear once the last page has arrived.
    EXPECT_EQ(model->sourceFolderHasMore(), (AppModel::Texts{"/shoots"}));
    EXPECT_EQ(model->sourceFolderCursors().count("/shoots"), 1u);
    EXPECT_TRUE(model->sourceTreeLoadingPaths().empty());

    model->toggleSourceFolderExpanded(shoots);  // collapse, then expand: no request
    model->toggleSourceFolderExpanded(shoots);
    settle(*model);
    EXPECT_EQ(callCount("listDropboxFolderPage:/shoots"), 1);
    EXPECT_EQ(model->visibleSourceFolderRows().size(), 2u + 200u);

    model->loadSourceFolderChildren("/SHOOTS//", false);  // same key, continues from the cursor
    settle(*model);
    EXPECT_EQ(model->sourceFolderChildren().at("/shoots").size(), 201u);
    EXPECT_TRUE(model->sourceFolderHasMore().empty());
    EXPECT_EQ(model->sourceFolderCursors().count("/shoots"), 0u);
    model->loadSourceFolderChildren("/shoots", false);  // complete: nothing
    settle(*model);
    // The gateway records the path as the caller spelled it, while the model's state uses the
    // normalised key. The two pages are therefore counted under two spellings, and the load of the
    // complete folder adds to neither.
    EXPECT_EQ(callCount("listDropboxFolderPage:/shoots"), 1);
    EXPECT_EQ(callCount("listDropboxFolderPage:/SHOOTS//"), 1);

    model->setSourceFolderChildren({{"/empty", {}}});  // loaded and empty: no request
    model->toggleSourceFolderExpanded(folder("/Empty"));
    settle(*model);
    EXPECT_EQ(callCount("listDropboxFolderPage:/empty"), 0);
}

TEST_F(FolderTreesTest, TopLevelPagesAppendNewIdsToTheAvailableFoldersOnly) {
    cloud_.addFolder("/A");
    cloud_.addFolder("/B");
    auto model = connectedModel();
    // /B is already known under the id the cloud will return, and "Old" is not in the cloud at
    // all. This separates the two halves of the merge: known ids are not repeated, and entries
    // absent from the page are not removed.
    model->setAvailableDropboxFolders({folder("/B"), {"id:old", "Old", "/Old", "/old"}});
    model->loadSourceFolderChildren("", false);
    settle(*model);
    std::vector<std::string> shown;
    for (const auto& f : model->availableDropboxFolders()) shown.push_back(f.pathDisplay);
    // The existing order stays and the new folder goes to the end, although the cloud was given /A
    // first.
    EXPECT_EQ(shown, (std::vector<std::string>{"/B", "/Old", "/A"}));
    // The empty path means the top level. In the sources tree its folders live in
    // availableDropboxFolders, so no children entry appears under that key; the retention tree
    // does keep one.
    EXPECT_EQ(model->sourceFolderChildren().count(""), 0u);
    EXPECT_EQ(callCount("saveSourceConfigurationMetadata"), 1);
}

TEST_F(FolderTreesTest, NamesOfEveryKindGiveOneKeyPerFolder) {
    // The last letter is a plain "e" followed by the two UTF-8 bytes of a combining acute accent.
    // Together with the quote, percent sign, Cyrillic and emoji it tests that a key survives
    // normalising for more than ASCII.
    const std::string odd = "/O'Brien 100% Свадьба 🎉 Cafe\xCC\x81";
    cloud_.addFolder(odd);
    cloud_.addFolder(odd + "/Inner");
    auto model = connectedModel();
    // A trailing slash, doubled slashes and upper case must all lead to the same key. Each load
    // passes true and so lists from the start, yet the single child is still there only once after
    // four loads.
    for (const std::string& path : {odd, odd + "/", "/" + odd + "//", unicode::uppercased(odd)}) {
        model->loadSourceFolderChildren(path, true);
        settle(*model);
    }
    ASSERT_EQ(model->sourceFolderChildren().size(), 1u);
    EXPECT_EQ(model->sourceFolderChildren().begin()->first, unicode::lowercased(odd));
    EXPECT_EQ(model->sourceFolderChildren().begin()->second.size(), 1u);
}

TEST_F(FolderTreesTest, TheIncludeSwitchFollowsTheFolderState) {
    auto model = makeModel();
    const DropboxSourceFolder root{"id:r", "R", "/R", "/r"}, inner{"id:i", "I", "/R/I", "/r/i"},
        deeper{"id:d", "D", "/R/J/D", "/r/j/d"}, other{"id:o", "O", "/X/O", "/x/o"};
    const std::string refusedByParent =
        "Эта папка исключена родительской папкой. Сначала снова включите ближайшую исключённую родительскую папку.";
    struct Case {
        const char* name;
        DropboxFolderTreeRow row;
        // What sourceIncludeState should give before the switch. It is true in exactly the two
        // rows whose toggle is then refused with a message.
        bool locked;
        std::optional<std::string> message;
        // Each case starts with one selected root and one exclusion, so 1 and 1 mean that nothing
        // changed.
        std::size_t selectedAfter, excludedAfter;
    };
    // Depth decides what the switch does to a selected root: at depth 0 it deselects the root, and
    // the exclusion inside goes too (0 and 0), while the same folder at depth 1 is left as it was.
    // Excluding /R/J/D raises the exclusions to 2, and switching /R/I back on lowers them to 0.
    const std::vector<Case> cases = {
        {"selected root, nested row", {root, 1}, false, std::nullopt, 1, 1},
        {"inside a selected root", {deeper, 2}, false, std::nullopt, 1, 2},
        {"itself excluded", {inner, 1}, false, std::nullopt, 1, 0},
        {"inside an excluded folder", {{"id:e", "E", "/R/I/E", "/r/i/e"}, 2}, true, refusedByParent, 1, 1},
        {"under no selected root", {other, 1}, true, "Сначала включите корневую Dropbox-папку.", 1, 1},
        {"top level deselects", {root, 0}, false, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the toggle of the previous one may have changed the
        // selection or the exclusions.
        SourceConfiguration configuration;
        configuration.setFolderSelected(root, true);
        configuration.setFolderIncluded(inner, false);
        model->setSourceConfiguration(configuration);
        // Cleared by hand so that a refusal from an earlier case can't be taken for a message of
        // this one.
        model->setSourceFoldersErrorMessage(std::nullopt);
        // Has to be read before the toggle, which may change the very state it reports.
        EXPECT_EQ(model->sourceIncludeState(c.row), c.locked);
        model->toggleSourceFolderIncluded(c.row);
        EXPECT_EQ(model->sourceFoldersErrorMessage(), c.message);
        EXPECT_EQ(model->sourceConfiguration().selectedFolders.size(), c.selectedAfter);
        EXPECT_EQ(model->sourceConfiguration().excludedFolders.size(), c.excludedAfter);
    }
}

// A switch that changes the configuration stores it and re-plans two seconds later; a refused
// one stores nothing and plans nothing.
TEST_F(FolderTreesTest, AnIncludeSwitchIsSavedAndReplannedARefusedOneIsNot) {
    cloud_.addFile("/Shoots/P/a.MOV", "a");
    cloud_.addFolder("/Shoots/Inner");
    cloud_.addFolder("/Other/O");
    struct Case {
        const char* name;
        std::string path;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"a folder inside the root excluded", "/Shoots/Inner", true},
        {"a folder under no selected root", "/Other/O", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is new for each case, but the gateway and the store are shared by both.
        auto model = connectedModel();
        model->setSourceConfiguration(selecting("/Shoots"));
        // Taken just before the switch, since the call counts run on across the cases; only the
        // differences below belong to this one.
        const long saves = callCount("saveSourceConfiguration"), plans = callCount("refreshInventory");
        model->toggleSourceFolderIncluded({folder(c.path), 1});
        settle(*model);
        // The save runs on a pool of its own. Waiting for that pool makes sure the write has
        // finished before the store is read back.
        model->pools().sourceSaves().waitForDone();
        EXPECT_EQ(callCount("saveSourceConfiguration") - saves, c.changes ? 1 : 0);
        if (c.changes) {
            const SourceConfiguration stored = store_->loadSourceConfiguration();
            ASSERT_EQ(stored.excludedFolders.size(), 1u);
            EXPECT_EQ(stored.excludedFolders.front().id, cloud_.fileID(c.path));
        }
        // Fake time moves only here, so the delayed plan can't start earlier, and the refused case
        // gets the same two seconds in which to show that nothing was scheduled.
        timers_->advance(2s);
        settleLongWork(*model);
        EXPECT_EQ(callCount("refreshInventory") - plans, c.changes ? 1 : 0);
    }
}

TEST_F(FolderTreesTest, AnExclusionStoredUnderAnotherIdIsLiftedByItsPath) {
    auto model = makeModel();
    const DropboxSourceFolder root{"id:r", "R", "/R", "/r"}, inner{"id:new", "I", "/R/I", "/r/i"};
    SourceConfiguration configuration;
    configuration.setFolderSelected(root, true);
    // The stored exclusion has another id and an untidy path. "/R//I/" normalises to "/r/i", the
    // key of the folder being switched, and this match by path is what lifts it.
    configuration.setFolderIncluded({"id:old", "I", "/R/I", "/R//I/"}, false);
    model->setSourceConfiguration(configuration);
    model->toggleSourceFolderIncluded({inner, 1});
    EXPECT_TRUE(model->sourceConfiguration().excludedFolders.empty());
}

TEST_F(FolderTreesTest, AStalledPageTimesOutAndTheRetryContinuesFromTheCursor) {
    cloud_.addFolder("/Shoots");
    addSubfolders("/Shoots", 201);
    auto model = connectedModel();
    model->loadSourceFolderChildren("/shoots", true);
    settle(*model);
    ASSERT_EQ(model->sourceFolderChildren().at("/shoots").size(), 200u);

    // Only the continuation route stalls, and only once: the first page is already in, and the
    // later retry meets a working server.
    cloud_.injectFault("files/list_folder/continue", FakeCloudServer::Fault::stallAfter(0), 1);
    model->loadSourceFolderChildren("/shoots", false);
    // The page must be in flight before time moves, so that the 20 s advanced below are those of
    // its own race.
    waitForRequests("files/list_folder/continue", 1);
    EXPECT_EQ(model->sourceTreeLoadingPaths(), (AppModel::Texts{"/shoots"}));
    timers_->advance(20s);
    settle(*model);
    cloud_.waitUntilAnswered();  // the cancelled request's connection was closed

    // The timeout names the route files/list_folder even though the request that stalled went to
    // files/list_folder/continue.
    const std::string text = timeoutText("files/list_folder", "Sources folder tree timeout");
    EXPECT_EQ(model->sourceTreeErrors().at("/shoots"), text);
    // The log entry puts the folder's key before the error text, while the error kept in the tree
    // is the text alone.
    EXPECT_EQ(events("sources_tree_error"), (std::vector<std::string>{"/shoots: " + text}));
    EXPECT_TRUE(model->sourceTreeLoadingPaths().empty());
    // A failed next page costs nothing already shown. The cursor survives as well, which lets the
    // retry fetch just the one remaining folder: 200 + 1.
    EXPECT_EQ(model->sourceFolderChildren().at("/shoots").size(), 200u);

    model->retrySourceFolderChildren("/Shoots");
    settle(*model);
    EXPECT_EQ(model->sourceFolderChildren().at("/shoots").size(), 201u);
    EXPECT_EQ(model->sourceTreeErrors().count("/shoots"), 0u);
    EXPECT_EQ(cloud_.requestCount("files/list_folder"), 1u);  // the first page was not asked again
}

TEST_F(FolderTreesTest, ARetryOfAFailedFirstPageListsFromTheStart) {
    cloud_.addFolder("/A");
    cloud_.addFolder("/A/B");
    auto model = connectedModel();
    cloud_.injectFault("files/list_folder", FakeCloudServer::Fault::pathNotFound(), 1);
    model->loadSourceFolderChildren("/a", true);
    settle(*model);
    // No entry is made for a failed first page, not even an empty one, because an empty list would
    // count as loaded. With neither children nor a cursor, the retry starts at the beginning.
    EXPECT_EQ(model->sourceFolderChildren().count("/a"), 0u);
    EXPECT_EQ(model->sourceTreeErrors().count("/a"), 1u);
    model->retrySourceFolderChildren("/a");
    settle(*model);
    EXPECT_EQ(model->sourceFolderChildren().at("/a").size(), 1u);
}

// A subfolder's listing refused for the sign-in ends the connection beside the folder's error.
TEST_F(FolderTreesTest, ARefusedSignInEndsTheConnection) {
    cloud_.addFolder("/A");
    cloud_.addFolder("/A/B");
    auto model = connectedModel();
    // Up to ten listings are refused, so repeating the request would not get through either;
    // clearFaults() removes whatever is left.
    cloud_.injectFault("files/list_folder", FakeCloudServer::Fault::unauthorized(), 10);
    model->loadSourceFolderChildren("/a", true);
    settle(*model);
    cloud_.clearFaults();
    EXPECT_EQ(model->sourceTreeErrors().count("/a"), 1u);
    EXPECT_FALSE(model->dropboxConnected());
}

TEST_F(FolderTreesTest, AFailedMetadataSaveKeepsTheFoldersButNotTheCursor) {
    cloud_.addFolder("/Shoots");
    addSubfolders("/Shoots", 201);
    auto model = connectedModel();
    // Only the save of the metadata fails. The listing itself succeeds, so its folders are kept in
    // memory.
    gateway_->fail("saveSourceConfigurationMetadata", std::make_exception_ptr(std::runtime_error("диск занят")));
    model->loadSourceFolderChildren("/shoots", true);
    settle(*model);
    EXPECT_EQ(model->sourceFolderChildren().at("/shoots").size(), 200u);
    // The cursor and the "has more" mark go together: a mark without a cursor would offer a next
    // page that has no place to continue from.
    EXPECT_EQ(model->sourceFolderCursors().count("/shoots"), 0u);
    EXPECT_TRUE(model->sourceFolderHasMore().empty());
    EXPECT_EQ(model->sourceTreeErrors().at("/shoots"), "диск занят");
    // The failure is shown at the folder it concerns and does not become the model's general
    // error.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// ---- The retention tree ---------------------------------------------------------------

TEST_F(FolderTreesTest, RetentionPagesCountEveryShownFolder) {
    cloud_.addFolder("/Shoots");
    addSubfolders("/Shoots", 201);
    auto model = connectedModel();
    model->reloadRetentionFolders(false);
    settle(*model);
    EXPECT_EQ(model->activityTitle(), "Папки Dropbox загружены");
    EXPECT_EQ(model->activityDetail(), "Показано 1 папок верхнего уровня. Подпапки загружаются только при раскрытии.");
    // With false the call loads only what is not there yet; true, used in the tests below, starts
    // the tree over.
    model->reloadRetentionFolders(false);  // loaded: nothing
    settle(*model);
    EXPECT_EQ(callCount("listDropboxFolderPage"), 1);

    model->toggleRetentionFolderExpanded(folder("/Shoots"));
    settle(*model);
    model->loadRetentionFolderChildren("/shoots", false);
    settle(*model);
    // The number covers both pages, 200 + 1, not just the one folder of the last page.
    EXPECT_EQ(model->activityDetail(), "/shoots: показано 201 подпапок.");
    // The 201 subfolders and /Shoots itself.
    EXPECT_EQ(model->visibleRetentionFolderRows().size(), 202u);
    // The two trees share no state: browsing here neither fills the sources list nor saves source
    // metadata.
    EXPECT_TRUE(model->availableDropboxFolders().empty());
    EXPECT_EQ(callCount("saveSourceConfigurationMetadata"), 0);
}

TEST_F(FolderTreesTest, AForcedReloadWhileTheTopLevelLoadsStartsNoSecondRequest) {
    cloud_.addFolder("/A");
    auto model = connectedModel();
    // Holding the listing keeps the top level in its loading state while the second reload
    // arrives.
    gateway_->hold("listDropboxFolderPage");
    model->reloadRetentionFolders(false);
    // An arbitrary id, put there so that the clearing done by the forced reload can be seen.
    model->setRetentionExpandedFolders({"id:x"});
    model->reloadRetentionFolders(true);
    // The forced reload still collapses the tree at once; only its request is left out, because
    // the listing under way will supply the same top level.
    EXPECT_TRUE(model->retentionExpandedFolders().empty());
    EXPECT_EQ(model->retentionLoadingPaths(), (AppModel::Texts{""}));
    gateway_->release("listDropboxFolderPage");
    settle(*model);
    EXPECT_EQ(callCount("listDropboxFolderPage"), 1);
    EXPECT_EQ(model->retentionFolderChildren().at("").size(), 1u);
}

// A reload of the tree while an open folder's next page is on its way stops that page: its
// late answer is dropped, so the folder reopened lists from its first page again (with
// "Показать ещё…"), never only the late page. Both trees, each with its own reload.
TEST_F(FolderTreesTest, AReloadStopsANextPageInFlightAndItsAnswerIsDropped) {
    cloud_.addFolder("/Shoots");
    addSubfolders("/Shoots", 250);
    const DropboxSourceFolder shoots = folder("/Shoots");
    // The operations and views of one tree as functions, so that a single test body covers both
    // trees.
    struct Tree {
        const char* name;
        std::function<void(AppModel&)> open;
        std::function<void(AppModel&)> nextPage;
        std::function<void(AppModel&)> reload;
        // The views return references, and the lambdas below spell out their return types for that
        // reason. Without them a lambda would return a copy, and the reference handed on by
        // std::function would refer to a destroyed temporary.
        std::function<const AppModel::FoldersByPath&(const AppModel&)> children;
        std::function<const AppModel::Texts&(const AppModel&)> hasMore;
        std::function<const AppModel::Texts&(const AppModel&)> loading;
    };
    const std::vector<Tree> trees = {
        {"sources", [&](AppModel& m) { m.toggleSourceFolderExpanded(shoots); },
         [](AppModel& m) { m.loadSourceFolderChildren("/shoots", false); },
         [](AppModel& m) { QCoro::waitFor(m.loadDropboxTopFolders()); },
         [](const AppModel& m) -> const AppModel::FoldersByPath& { return m.sourceFolderChildren(); },
         [](const AppModel& m) -> const AppModel::Texts& { return m.sourceFolderHasMore(); },
         [](const AppModel& m) -> const AppModel::Texts& { return m.sourceTreeLoadingPaths(); }},
        {"reservations", [&](AppModel& m) { m.toggleRetentionFolderExpanded(shoots); },
         [](AppModel& m) { m.loadRetentionFolderChildren("/shoots", false); },
         [](AppModel& m) { m.reloadRetentionFolders(true); },
         [](const AppModel& m) -> const AppModel::FoldersByPath& { return m.retentionFolderChildren(); },
         [](const AppModel& m) -> const AppModel::Texts& { return m.retentionFolderHasMore(); },
         [](const AppModel& m) -> const AppModel::Texts& { return m.retentionLoadingPaths(); }},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.name);
        auto model = connectedModel();
        // Both top levels are loaded in each round, so `open` finds /Shoots in whichever tree is
        // being tested.
        QCoro::waitFor(model->loadDropboxTopFolders());
        model->reloadRetentionFolders(false);
        settle(*model);
        tree.open(*model);
        settle(*model);
        ASSERT_EQ(tree.children(*model).at("/shoots").size(), 200u);

        // Held only after the first page is in, so the call that waits at the gate is the next
        // page.
        gateway_->hold("listDropboxFolderPage");
        tree.nextPage(*model);  // "Показать ещё…"
        while (gateway_->gated("listDropboxFolderPage") < 1) QCoreApplication::processEvents();
        EXPECT_EQ(tree.loading(*model), (AppModel::Texts{"/shoots"}));
        gateway_->release("listDropboxFolderPage");  // the next page, answering after the reload
        tree.reload(*model);
        // The loading mark is gone as soon as the reload returns, before the remaining work is
        // settled.
        EXPECT_EQ(tree.loading(*model).count("/shoots"), 0u);
        settle(*model);
        // Settling has given the late answer its chance to arrive. Had it been accepted, the
        // folder would now hold only the last 50 of its 250 subfolders and would look complete.
        EXPECT_EQ(tree.children(*model).count("/shoots"), 0u);
        EXPECT_EQ(tree.hasMore(*model).count("/shoots"), 0u);

        tree.open(*model);  // reopened: from the first page again
        settle(*model);
        EXPECT_EQ(tree.children(*model).at("/shoots").size(), 200u);
        EXPECT_EQ(tree.hasMore(*model).count("/shoots"), 1u);
        tree.nextPage(*model);
        settle(*model);
        // The new listing has its own working cursor: 200 from the first page and 50 from the
        // next.
        EXPECT_EQ(tree.children(*model).at("/shoots").size(), 250u);
        EXPECT_TRUE(tree.loading(*model).empty());
    }
}

TEST_F(FolderTreesTest, MarksNeverNestAndTheSavedListEqualsTheMarks) {
    auto model = connectedModel();
    const DropboxSourceFolder a{"id:a", "A", "/A", "/a"}, ab{"id:ab", "B", "/A/B", "/a/b"},
        ac{"id:ac", "C", "/A/C", "/a/c"};
    // B and C are siblings, so neither contains the other and both marks stay.
    model->toggleRetentionFolderSelection(ab);
    model->toggleRetentionFolderSelection(ac);
    EXPECT_EQ(model->retentionSelectedFolders().size(), 2u);
    model->toggleRetentionFolderSelection(a);  // the parent replaces its children
    EXPECT_EQ(model->retentionSelectedFolders(), (AppModel::FolderById{{"id:a", a}}));
    model->toggleRetentionFolderSelection(ab);  // inside a mark: dropped at once
    EXPECT_EQ(model->retentionSelectedFolders(), (AppModel::FolderById{{"id:a", a}}));
    settle(*model);
    // The list in the store is the final one: the children replaced by their parent are no longer
    // in it.
    EXPECT_EQ(store_->loadRetentionFolderSelection(), (std::vector<DropboxSourceFolder>{a}));
    // One save for each of the four toggles, including the last, which left the marks as they
    // were.
    EXPECT_EQ(callCount("saveRetentionFolderSelection"), 4);
}

TEST_F(FolderTreesTest, AFailedSelectionSaveShowsItsText) {
    auto model = connectedModel();
    gateway_->fail("saveRetentionFolderSelection", std::make_exception_ptr(std::runtime_error("только чтение")));
    model->toggleRetentionFolderSelection({"id:a", "A", "/A", "/a"});
    settle(*model);
    EXPECT_EQ(model->errorMessage(), "Выбор папок не сохранён: только чтение");
    // The mark is not taken back when its save fails, so at this point the model holds a selection
    // that was not stored.
    EXPECT_EQ(model->retentionSelectedFolders().size(), 1u);
}

TEST_F(FolderTreesTest, ASearchOfSpacesContactsNothing) {
    auto model = connectedModel();
    // Leftovers of an earlier search. A blank query must clear both the results and the error, not
    // merely skip the request.
    model->setRetentionSearchResults({{"id:a", "A", "/A", "/a"}});
    model->setRetentionSearchError("старая");
    model->setRetentionSearchQuery(" \n\t ");
    model->searchRetentionFolders();
    settle(*model);
    EXPECT_TRUE(model->retentionSearchResults().empty());
    EXPECT_EQ(model->retentionSearchError(), std::nullopt);
    // Without a route the count covers all requests, so connecting the model has not contacted the
    // fake either.
    EXPECT_EQ(cloud_.requestCount(), 0u);
}

TEST_F(FolderTreesTest, ASearchFindsFoldersAndAStalledOneTimesOut) {
    cloud_.addFolder("/Свадьба Ивановых");
    auto model = connectedModel();
    model->setRetentionSearchQuery("  Свадьба ");
    model->searchRetentionFolders();
    settle(*model);
    ASSERT_EQ(model->retentionSearchResults().size(), 1u);
    EXPECT_FALSE(model->retentionSearchRunning());

    // Injected after the first search has succeeded, so that there are results which the timeout
    // could wrongly discard.
    cloud_.injectFault("files/search_v2", FakeCloudServer::Fault::stallAfter(0), 1);
    model->searchRetentionFolders();
    // The total includes the successful search, so the stalled request is the second.
    waitForRequests("files/search_v2", 2);
    timers_->advance(20s);
    settle(*model);
    cloud_.waitUntilAnswered();
    const std::string text = timeoutText("files/search_v2", "Folder search timeout");
    EXPECT_EQ(model->retentionSearchError(), text);
    // The event of a search holds only the error text, with no path before it as in the sources
    // tree.
    EXPECT_EQ(events("retention_search_error"), (std::vector<std::string>{text}));
    EXPECT_EQ(model->retentionSearchResults().size(), 1u);  // the previous results stay
    EXPECT_FALSE(model->retentionSearchRunning());
}

TEST_F(FolderTreesTest, TheJumpAddsOneSlashAndFailsWithoutAnEvent) {
    const std::string id = cloud_.addFolder("/Клиент");
    cloud_.addFile("/Клиент/a.MOV", "x");
    auto model = connectedModel();
    struct Case {
        std::string text;
        std::string lookedUp;
        bool found;
    };
    // Outer whitespace is dropped, then a slash is put in front unless the text already starts
    // with one or is an id. A file is refused just like a missing path, because only a folder can
    // be jumped to.
    const std::vector<Case> cases = {
        {"  Клиент\n", "/Клиент", true},
        {"/Клиент", "/Клиент", true},
        {id, id, true},                             // "id:..." unchanged
        {"Клиент/a.MOV", "/Клиент/a.MOV", false},   // 409 path/not_folder
        {"Нет такой", "/Нет такой", false},         // 409 path/not_found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A failed jump keeps the folder found before, so without this reset the failing cases
        // would still see the result of an earlier one.
        model->setRetentionJumpedFolder(std::nullopt);
        model->jumpToRetentionPath(c.text);
        settle(*model);
        // The last recorded call carries the path after trimming and prefixing, which shows what
        // was really looked up.
        EXPECT_EQ(gateway_->calls().back(), "lookupDropboxFolder:" + c.lookedUp);
        EXPECT_EQ(model->retentionJumpedFolder().has_value(), c.found);
        EXPECT_EQ(model->retentionSearchError().has_value(), !c.found);
        EXPECT_FALSE(model->retentionSearchRunning());
    }
    // Gives the failing jump below an earlier result to preserve.
    model->setRetentionJumpedFolder(folder("/Клиент"));
    cloud_.injectFault("files/get_metadata", FakeCloudServer::Fault::unauthorized(), 1);
    model->jumpToRetentionPath("Клиент");
    settle(*model);
    EXPECT_EQ(model->retentionJumpedFolder(), folder("/Клиент"));  // kept
    EXPECT_TRUE(model->retentionSearchError().has_value());
    // Covers all the failed jumps of this test, the two in the table and the refused sign-in: each
    // sets the error on screen but writes no event, unlike a failed search.
    EXPECT_TRUE(events("retention_search_error").empty());
}

TEST_F(FolderTreesTest, ASearchIsRefusedDuringAJumpButNotTheReverse) {
    cloud_.addFolder("/A");
    auto model = connectedModel();
    model->setRetentionSearchQuery("A");
    // Keeps the jump unfinished while the search is requested, so the order of the two doesn't
    // depend on timing.
    gateway_->hold("lookupDropboxFolder");
    model->jumpToRetentionPath("A");
    model->searchRetentionFolders();
    gateway_->release("lookupDropboxFolder");
    settle(*model);
    // The refused search is dropped rather than queued: it has not run even after the jump has
    // finished.
    EXPECT_EQ(callCount("searchDropboxFolders:A"), 0);

    gateway_->hold("searchDropboxFolders");
    model->searchRetentionFolders();
    model->jumpToRetentionPath("A");
    gateway_->release("searchDropboxFolders");
    settle(*model);
    // The first jump and the one started during the held search; the second went ahead without
    // waiting to be asked again.
    EXPECT_EQ(callCount("lookupDropboxFolder:/A"), 2);
}

}  // namespace
}  // namespace vandrel::test
