// The local catalog browser over a seeded database: roots and folder listings, the search
// (folding, sums, caps, fast typing, a failed index read, a reset during a search), the
// reveal and the shared tree.
#include <QSignalSpy>
#include <gmock/gmock.h>

#include "AppModelTestSupport.h"
#include "StoreTestSupport.h"

namespace vandrel::test {
namespace {

// Files are seeded as archive rows through a separate raw connection, then an AppModel is driven
// and its published catalog state is read back: roots, entries by key, expanded rows, search hits.
// Work the model starts is asynchronous, so a test calls settle before it looks at results. Where
// the in-between state matters, the gateway is held first, the loading or running mark is checked,
// and then it is released. The same gateway records each call as text, which lets tests prove that
// something was read once or read again, and it can be scripted to fail or to give a shared tree.
class CatalogBrowserTest : public AppModelTest {
protected:
    // The base set-up runs first, since the raw connection is opened on the database file the base
    // fixture provides. V1 is seeded here because file() attaches its rows to that volume by
    // default.
    void SetUp() override {
        AppModelTest::SetUp();
        db_ = std::make_unique<RawConnection>(databaseFile());
        seedVolume(*db_, "V1", std::nullopt, "Disk one");
    }
    // The path is relative to the root, so "A/b.mov" produces folder A in the listings without a
    // folder row being seeded.
    void file(const std::string& relative, long long size, const std::string& root = "/media/u/V1/Video",
              const std::string& volume = "V1") {
        seedArchiveFile(*db_, volume, root, relative, size);
    }
    // The "dir:" prefix lets one comparison check name, kind and order of the hits together.
    static std::vector<std::string> names(const std::vector<ArchiveCatalogSearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& hit : hits) out.push_back((hit.isFolder ? "dir:" : "") + hit.name);
        return out;
    }
    // Waits for the search to finish, so it suits tests of the outcome only. Tests of overlapping
    // searches call searchArchiveCatalog directly.
    std::vector<ArchiveCatalogSearchHit> search(AppModel& model, const std::string& query) {
        model.searchArchiveCatalog(query);
        settle(model);
        EXPECT_FALSE(model.catalogSearchRunning());
        return model.catalogSearchResults();
    }

    // Compares the whole recorded text, arguments included:
    // "loadArchiveFolderListing:V1|/media/u/V1/Video|A" does not count a listing of another
    // folder.
    long callCount(const std::string& call) const {
        const auto calls = gateway_->calls();
        return std::count(calls.begin(), calls.end(), call);
    }

    std::unique_ptr<RawConnection> db_;
};

TEST_F(CatalogBrowserTest, ADiskWithOneRootListsThatRootByItself) {
    file("2024/Wedding/a.mov", 10);
    file("top.mov", 5);
    auto model = makeModel();
    gateway_->hold();  // the reads wait, so the loading mark is surely still up
    model->loadArchiveCatalogRoots("V1");
    EXPECT_TRUE(model->catalogLoading().count("roots|V1"));
    gateway_->release();
    settle(*model);
    // ASSERT rather than EXPECT guards the lookups and indexing below, which would throw or run
    // out of range on a missing element.
    ASSERT_EQ(model->catalogRoots().at("V1").size(), 1u);
    // An empty relative path is the key of the root's own top level.
    const std::string rootKey = catalogListingKey("V1", "/media/u/V1/Video", "");
    ASSERT_TRUE(model->catalogEntries().count(rootKey));
    const auto& entries = model->catalogEntries().at(rootKey);
    // The nested file shows up only as its first path component, so two files give one folder and
    // one file, with the folder first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "2024");
    EXPECT_EQ(entries[1].name, "top.mov");
    EXPECT_FALSE(model->catalogExpanded().count(rootKey));  // listed, not opened
    EXPECT_TRUE(model->catalogLoading().empty());
    // Every read went to the read-write store through the gateway.
    EXPECT_THAT(gateway_->calls(), testing::IsSupersetOf({"loadArchiveVolumeRoots:V1",
                                                          "loadArchiveFolderListing:V1|/media/u/V1/Video|"}));

    // Two roots: none listed by itself.
    file("x.mov", 1, "/media/u/V1/Photo");
    auto second = makeModel();
    // A fresh model is used because the first one already holds the listing of the Video root,
    // which would make the empty check below meaningless.
    second->loadArchiveCatalogRoots("V1");
    settle(*second);
    EXPECT_EQ(second->catalogRoots().at("V1").size(), 2u);
    EXPECT_TRUE(second->catalogEntries().empty());
}

TEST_F(CatalogBrowserTest, ToggleListsOnceAndAFailedListingKeepsTheOldOne) {
    file("A/b.mov", 10);
    auto model = makeModel();
    const std::string key = catalogListingKey("V1", "/media/u/V1/Video", "A");
    // The first toggle both opens the row and reads its listing; the key enters the expanded set
    // and the entries map.
    model->toggleArchiveCatalogFolder("V1", "/media/u/V1/Video", "A");
    settle(*model);
    EXPECT_TRUE(model->catalogExpanded().count(key));
    ASSERT_EQ(model->catalogEntries().at(key).size(), 1u);
    model->toggleArchiveCatalogFolder("V1", "/media/u/V1/Video", "A");  // closed: listing kept
    model->toggleArchiveCatalogFolder("V1", "/media/u/V1/Video", "A");  // opened: not read again
    settle(*model);
    EXPECT_EQ(callCount("loadArchiveFolderListing:V1|/media/u/V1/Video|A"),
              1);

    gateway_->fail("loadArchiveFolderListing", std::make_exception_ptr(std::runtime_error("disk I/O error")));
    // Fetches directly, because toggling a folder that is already listed would not read it again
    // and so would never meet the failure.
    auto fetch = model->fetchArchiveCatalogEntries("V1", "/media/u/V1/Video", "A");
    QCoro::waitFor(std::move(fetch));
    EXPECT_EQ(model->localArchiveScanError(), std::optional<std::string>("Каталог недоступен: disk I/O error"));
    // The error is reported, yet the entry read earlier stays, so a passing disk error does not
    // empty an open folder.
    EXPECT_EQ(model->catalogEntries().at(key).size(), 1u);
}

TEST_F(CatalogBrowserTest, SearchFoldsCaseAndDiacriticsAndSumsFolders) {
    file("Проекты/Ёлка 2024/a.mov", 10);
    file("Проекты/Ёлка 2024/b.mov", 20);
    file("Проекты/Ёлка 2024/sub/c.mov", 30);
    file("Misc/Café.jpg", 7);
    file("Misc/other.jpg", 1);
    auto model = makeModel();

    // The query is trimmed, lower-cased and has ё folded to е, so "  ЕЛКА " finds "Ёлка 2024".
    // Matching goes by an item's own name: the files below that folder have it in their path but
    // are not hits.
    const auto hits = search(*model, "  ЕЛКА ");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].isFolder);
    EXPECT_EQ(hits[0].relativePath, "Проекты/Ёлка 2024");
    // The sums cover the whole subtree: a.mov, b.mov and sub/c.mov make 3 files and 10 + 20 + 30 =
    // 60 bytes.
    EXPECT_EQ(hits[0].fileCount, 3);
    EXPECT_EQ(hits[0].totalBytes, 60);
    EXPECT_EQ(names(search(*model, "cafe")), std::vector<std::string>{"Café.jpg"});
    EXPECT_EQ(names(search(*model, "CAFÉ")), std::vector<std::string>{"Café.jpg"});
    // The index was read once and reused.
    EXPECT_EQ(callCount("loadCatalogSearchIndex"), 1);

    // One character, or spaces only: emptied at once, nothing running, nothing scanned.
    for (const char* query : {"е", "   ", "Ё"}) {
        // No settle here: the clearing has to happen within the call itself. The first round
        // starts with the Café.jpg hit still published, so it shows old results really go. A
        // single Cyrillic letter takes two bytes in UTF-8, so the minimum length is counted in
        // characters, not bytes.
        model->searchArchiveCatalog(query);
        EXPECT_TRUE(model->catalogSearchResults().empty()) << query;
        EXPECT_FALSE(model->catalogSearchRunning()) << query;
    }
}

TEST_F(CatalogBrowserTest, TwoHundredFileHitsOfTwoHundredFifty) {
    for (int i = 0; i < 250; ++i) {
        char name[32];
        // Names are inserted in descending order, clip249 down to clip000, so a sorted result
        // cannot come from insertion order alone.
        std::snprintf(name, sizeof name, "F/clip%03d.mov", 249 - i);
        file(name, 1);
    }
    auto model = makeModel();
    const auto hits = search(*model, "clip");
    ASSERT_EQ(hits.size(), 200u);
    // Folder F does not contain "clip", so the 200 rows are all file hits and the cap is measured
    // on files alone.
    EXPECT_FALSE(hits.front().isFolder);
    // The first 200 rows in index order (whatever order the database returns), sorted by name.
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
}

TEST_F(CatalogBrowserTest, FastTypingPublishesOnlyTheLastQuery) {
    file("alpha/a.mov", 1);
    file("beta/b.mov", 1);
    auto model = makeModel();
    QSignalSpy published(model.get(), &AppModel::catalogSearchResultsChanged);
    gateway_->hold();  // the index read of the first search waits
    model->searchArchiveCatalog("al");
    model->searchArchiveCatalog("alp");
    // Each call replaces the query before it, so when the gate opens only "beta" may publish. The
    // folder beta matches, while b.mov does not.
    model->searchArchiveCatalog("beta");
    EXPECT_TRUE(model->catalogSearchRunning());
    gateway_->release();
    settle(*model);
    EXPECT_FALSE(model->catalogSearchRunning());
    EXPECT_EQ(names(model->catalogSearchResults()), std::vector<std::string>{"dir:beta"});
    // One signal in total: the replaced searches publish nothing, not even an empty list.
    EXPECT_EQ(published.count(), 1);
}

TEST_F(CatalogBrowserTest, AFailedIndexReadIsNotKeptAsAnEmptyIndex) {
    file("Wedding/a.mov", 1);
    auto model = makeModel();
    gateway_->fail("loadCatalogSearchIndex", std::make_exception_ptr(std::runtime_error("database is locked")));
    EXPECT_TRUE(search(*model, "wedding").empty());
    EXPECT_EQ(model->localArchiveScanError(), std::optional<std::string>("Каталог недоступен: database is locked"));
    // The index pointer must stay null after a failure. An empty index kept here would make the
    // later searches find nothing without reading again.
    EXPECT_EQ(model->catalogIndex, nullptr);

    gateway_->clearFailures();
    // The same model recovers without a restart, because the null index makes this search read it
    // anew.
    EXPECT_EQ(names(search(*model, "wedding")), std::vector<std::string>{"dir:Wedding"});
}

TEST_F(CatalogBrowserTest, ASearchWhileADiskCommandResetsTheIndexEndsCleanly) {
    // The 400 files are spread over Set0 to Set19, and no folder name contains "clip1", so only
    // files can match.
    for (int i = 0; i < 400; ++i) file("Set" + std::to_string(i % 20) + "/clip" + std::to_string(i) + ".mov", i);
    auto model = makeModel();
    for (int round = 0; round < 5; ++round) {
        model->searchArchiveCatalog("clip1");
        auto reload = model->reloadArchiveDiskCatalog(model->core);  // resets the index meanwhile
        QCoro::waitFor(std::move(reload));
        // Drops the index once more after the reload, at a moment when the search may still be
        // under way. The search must neither crash nor lose hits.
        model->catalogIndex.reset();
        settle(*model);
        EXPECT_FALSE(model->catalogSearchRunning());
        // 111 lies below the cap of 200, so a lost hit would show in the count.
        EXPECT_EQ(model->catalogSearchResults().size(), 111u);  // clip1, clip10…19, clip100…199
    }
}

TEST_F(CatalogBrowserTest, RevealOpensTheDiskTheRootAndEveryFolderOnThePath) {
    file("2024/Wedding/Day 1/a.mov", 10);
    file("top.mov", 5);
    auto model = makeModel();
    const std::string root = "/media/u/V1/Video";
    // The hit is built by hand in place of a search: volume, root, relative path, name, folder
    // flag, then 1 file and 10 bytes.
    model->revealInArchiveCatalog({"V1", root, "2024/Wedding/Day 1", "Day 1", true, 1, 10});
    settle(*model);
    // A revealed folder is opened itself as well as its ancestors, which gives the disk, the root
    // and three levels for "2024/Wedding/Day 1".
    for (const std::string& key :
         {std::string("volume|V1"), catalogListingKey("V1", root, ""), catalogListingKey("V1", root, "2024"),
          catalogListingKey("V1", root, "2024/Wedding"), catalogListingKey("V1", root, "2024/Wedding/Day 1")}) {
        EXPECT_TRUE(model->catalogExpanded().count(key)) << key;
        // The disk row has roots instead of a folder listing, so its key is left out of the
        // entries check.
        if (key != "volume|V1") EXPECT_TRUE(model->catalogEntries().count(key)) << key;
    }
    EXPECT_EQ(model->catalogRevealTarget(), std::optional(catalogListingKey("V1", root, "2024/Wedding/Day 1")));
    EXPECT_EQ(model->catalogRoots().at("V1").size(), 1u);

    // A file at the top of the root: the disk and the root, the target the file's key.
    model->revealInArchiveCatalog({"V1", root, "top.mov", "top.mov", false, 1, 5});
    settle(*model);
    EXPECT_EQ(model->catalogRevealTarget(), std::optional(catalogListingKey("V1", root, "top.mov")));
    // A file has nothing to open, so its key becomes the target without entering the expanded set.
    EXPECT_FALSE(model->catalogExpanded().count(catalogListingKey("V1", root, "top.mov")));

    // Without an engine rows open and the target is set, nothing is read.
    auto engineless = makeModel({}, true);
    engineless->revealInArchiveCatalog({"V1", root, "2024/x.mov", "x.mov", false, 1, 5});
    settle(*engineless);
    // For a file below a folder, the parent "2024" is opened even though no listing can be read
    // for it.
    EXPECT_TRUE(engineless->catalogExpanded().count(catalogListingKey("V1", root, "2024")));
    EXPECT_TRUE(engineless->catalogEntries().empty());
    EXPECT_EQ(engineless->catalogRevealTarget(), std::optional(catalogListingKey("V1", root, "2024/x.mov")));
}

TEST_F(CatalogBrowserTest, AnEmptySharedTopLevelMarksTheDiskUnavailableAnEmptySubfolderDoesNot) {
    auto model = makeModel();
    const RemoteTreeEntry folder{"folder", "2024", 3, 30, std::nullopt};
    // An empty list and no answer are scripted differently: the first is a reply with nothing in
    // it, the second is std::nullopt.
    gateway_->scriptSharedTree("V1", "", std::vector<RemoteTreeEntry>{});
    gateway_->scriptSharedTree("V2", "", std::vector<RemoteTreeEntry>{folder});
    gateway_->scriptSharedTree("V2", "2024", std::vector<RemoteTreeEntry>{});
    gateway_->scriptSharedTree("V3", "", std::nullopt);  // no answer

    gateway_->hold();  // the fetches wait, so the loading marks are surely still up
    for (const auto& [volume, path] : std::vector<std::pair<std::string, std::string>>{
             {"V1", ""}, {"V2", ""}, {"V2", "2024"}, {"V3", ""}}) {
        model->loadRemoteCatalogEntries(volume, path);
        EXPECT_TRUE(model->remoteCatalogLoading().count(catalogSharedKey(volume, path)));
    }
    gateway_->release();
    settle(*model);
    EXPECT_TRUE(model->remoteCatalogLoading().empty());
    // V1 is marked for its empty top level and V3 for giving no answer. V2 stays available
    // although its subfolder 2024 is empty.
    EXPECT_EQ(model->remoteCatalogUnavailable(), (std::set<std::string>{"V1", "V3"}));
    EXPECT_EQ(model->remoteCatalogEntries().at(catalogSharedKey("V2", "")), std::vector<RemoteTreeEntry>{folder});
    // The empty subfolder is still stored as a listing, whereas the unanswered V3 gets no entry,
    // which is what lets it be fetched again.
    EXPECT_TRUE(model->remoteCatalogEntries().count(catalogSharedKey("V2", "2024")));
    EXPECT_FALSE(model->remoteCatalogEntries().count(catalogSharedKey("V3", "")));

    // Fetched once per key; an unanswered key is fetched again.
    model->loadRemoteCatalogEntries("V2", "");
    model->loadRemoteCatalogEntries("V3", "");
    settle(*model);
    // The text ends at the bar, so the separate fetch of V2's subfolder 2024 is not counted.
    EXPECT_EQ(callCount("fetchSharedCatalogTree:V2|"), 1);
    EXPECT_EQ(callCount("fetchSharedCatalogTree:V3|"), 2);
}

TEST_F(CatalogBrowserTest, WithoutAnEngineNothingIsReadAndTheSearchIsEmptied) {
    auto model = makeModel({}, true);
    // The running flag is raised by hand so that the search call has something to take down.
    model->setCatalogSearchRunning(true);
    model->searchArchiveCatalog("wedding");
    model->loadArchiveCatalogRoots("V1");
    model->loadRemoteCatalogEntries("V1", "");
    settle(*model);
    EXPECT_FALSE(model->catalogSearchRunning());
    // No loading mark may be left up, since without an engine no read would ever end and remove
    // it.
    EXPECT_TRUE(model->catalogLoading().empty());
    EXPECT_TRUE(model->remoteCatalogLoading().empty());
    EXPECT_TRUE(model->catalogRoots().empty());
}

}  // namespace
}  // namespace vandrel::test
