// The source folder tree's items: the lines of an open folder (loading, further page, error),
// the top level's button, indents at two depths, a repeated id; FolderTreeList keeping the
// shown list equal to a whole build through random changes while a page, a mark, an expansion
// or a state change touches only its rows; and the sources presenter's part over a scripted
// model: header values, locks by depth and state, commands with the row's values, a state
// change reaching only the affected rows, and one update per event-loop turn.
#include "ui/sections/FolderTreeItems.h"
#include "ui/sections/SourceFolderTreeDerivations.h"
#include "ui/sections/SourcesViewPresenter.h"

#include "ScriptedAppModel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using Kind = FolderTreeItem::Kind;

// The name is the part after the last slash; a path without a slash becomes the name whole,
// because npos + 1 wraps to 0. Lowering goes byte by byte, and the cast to unsigned char is needed
// because std::tolower is undefined for negative values other than EOF.
DropboxSourceFolder folder(const std::string& id, const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string lower = path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return {id, path.substr(slash + 1), path, lower};
}

// A tree as the model publishes it, with a configuration for the include states.
struct TreeData {
    // Member order matters: the tables below fill a TreeData by position, as top, children,
    // expanded, loading, hasMore, errors, configuration.
    std::vector<DropboxSourceFolder> top;
    FolderLists children;
    // Two kinds of key are in use. expanded holds folder ids, while loading and hasMore, like the
    // keys of children and errors, hold lower-cased paths, with "" for the top level. An open
    // /Shoots that is being read is therefore "id:s" in one set and "/shoots" in the other.
    std::set<std::string> expanded, loading, hasMore;
    std::map<std::string, std::string> errors;
    SourceConfiguration configuration;

    FolderTreeInputs inputs() const {
        // The result points into this TreeData and its check captures this, so it may be used only
        // while the TreeData is alive and stays in place.
        FolderTreeInputs in{&top, &children, &expanded, &loading, &hasMore, &errors, {}};
        in.check = [this](const DropboxSourceFolder& folder, std::int64_t depth) {
            const int code = includeStateCode(configuration.folderSelectionState(folder));
            // Codes 3 and 4 lock a folder below the top level: with code 4, depth 1 is locked but
            // depth 0 is not, since a top-level folder can still be chosen as a root.
            return FolderCheck{code, depth > 0 && code >= 3};
        };
        return in;
    }
};

// "kind:name" per item, with the depth's indent for folders.
std::vector<std::string> outline(const std::vector<FolderTreeItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        std::string line = std::string(rawValue(item.kind)) + ":" + item.folder().name + "@" + std::to_string(item.indent);
        // Buttons end in "+" when enabled and "-" when disabled, and an error line ends in its
        // text, so one string comparison covers order, indent and these values.
        if (item.kind == Kind::more || item.kind == Kind::rootMore) line += item.enabled ? "+" : "-";
        if (item.kind == Kind::error) line += "=" + item.text();
        out.push_back(line);
    }
    return out;
}

TEST(FolderTreeItemsTest, LinesOfOpenFoldersAndTheTopLevelsButton) {
    const auto shoots = folder("id:s", "/Shoots");
    const auto day = folder("id:d", "/Shoots/Day");
    const auto clients = folder("id:c", "/Clients");
    const auto empty = folder("id:e", "/Empty");
    // Folders are indented 18 per depth and the lines under a folder 56 more than the folder
    // itself, so Day at depth 1 stands at 18 and its loading line at 74. Those lines come directly
    // below their folder, before its children. In the last case the walk goes depth first: Clients
    // is met under Shoots and shown at 18, so its later top-level entry is dropped, as is the
    // second "id:s".
    const struct {
        const char* name;
        TreeData data;
        std::vector<std::string> outline;
    } cases[] = {
        {"an open folder whose first page is read: its loading line only",
         {{shoots}, {}, {"id:s"}, {"/shoots"}, {}, {}, {}},
         {"folder:Shoots@0", "loading:Shoots@56"}},
        {"a further page read: no loading line, the button disabled",
         {{shoots}, {{"/shoots", {day}}}, {"id:s"}, {"/shoots"}, {"/shoots"}, {}, {}},
         {"folder:Shoots@0", "more:Shoots@56-", "folder:Day@18"}},
        {"a failed page: its error, then the button",
         {{shoots}, {{"/shoots", {day}}}, {"id:s"}, {}, {"/shoots"}, {{"/shoots", "timeout"}}, {}},
         {"folder:Shoots@0", "error:Shoots@56=timeout", "more:Shoots@56+", "folder:Day@18"}},
        {"lines at the second depth, the top level's button enabled",
         {{shoots, clients}, {{"/shoots", {day}}}, {"id:s", "id:d"}, {"/shoots/day"}, {""}, {}, {}},
         {"folder:Shoots@0", "folder:Day@18", "loading:Day@74", "folder:Clients@0", "rootMore:@0+"}},
        {"the top level's button disabled while its page loads; collapsed folders show no lines",
         {{shoots}, {}, {}, {"", "/shoots"}, {"", "/shoots"}, {{"/shoots", "x"}}, {}},
         {"folder:Shoots@0", "rootMore:@0-"}},
        {"a folder without subfolders: nothing under it once read",
         {{empty}, {{"/empty", {}}}, {"id:e"}, {}, {}, {}, {}},
         {"folder:Empty@0"}},
        {"a repeated id shows once, at its first place, without its second subtree",
         {{shoots, folder("id:s", "/Shoots copy"), clients}, {{"/shoots", {day, clients}}}, {"id:s"}, {}, {}, {}, {}},
         {"folder:Shoots@0", "folder:Day@18", "folder:Clients@18"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = folderTreeItems(c.data.inputs(), sourceFolderTreeRules());
        EXPECT_EQ(outline(items), c.outline);
    }
}

TEST(FolderTreeItemsTest, TextsActionPathsAndStates) {
    TreeData data{{folder("id:s", "/Shoots")}, {{"/shoots", {folder("id:d", "/Shoots/Day")}}}, {"id:s"}, {}, {"/shoots", ""},
                  {{"/shoots", "Sources folder tree timeout"}}, {}};
    // Choosing /Shoots as a root gives it state 0 and gives Day, which inherits from it, state 1.
    data.configuration.setFolderSelected(data.top[0], true);
    const auto items = folderTreeItems(data.inputs(), sourceFolderTreeRules());
    // The five rows are Shoots, its error, its button, Day and the top level's button. This is an
    // ASSERT because the checks below index into the list and would read past the end of a shorter
    // one.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].text(), "Sources folder tree timeout");
    EXPECT_EQ(items[1].folder().pathLower, "/shoots") << "the retry's path";
    EXPECT_EQ(items[2].text(), "Показать ещё подпапки…");
    EXPECT_EQ(items[4].text(), "Показать ещё корневые папки…");
    EXPECT_EQ(items[0].state, 0);
    EXPECT_TRUE(items[0].expanded);
    EXPECT_EQ(items[3].state, 1);
    EXPECT_EQ(items[3].depth, 1);
    // A row's id is a letter for its kind and the folder's id, so the rows that belong to one
    // folder stay distinct. The top level's button has no folder and ends after the bar.
    EXPECT_EQ(RowFace<FolderTreeItem>::id(items[0]), "f|id:s");
    EXPECT_EQ(RowFace<FolderTreeItem>::id(items[1]), "e|id:s");
    EXPECT_EQ(RowFace<FolderTreeItem>::id(items[4]), "r|");
}

// ---- FolderTreeList ---------------------------------------------------------------------

struct ListUnderTest {
    // The model is declared before the sink because members are initialised in declaration order
    // and the sink is built from the model.
    RecordListModel<FolderTreeItem> model;
    RecordListFolderTreeSink sink{model};
    FolderTreeList list{sourceFolderTreeRules()};
};

// Random changes of every kind the model makes; after each update the shown list is the
// whole build's.
TEST(FolderTreeListTest, ShowsTheWholeBuildThroughRandomChanges) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The standard fixes the output of mt19937 for a given seed, and the values are reduced
        // with % instead of a library distribution, whose results differ between implementations.
        // The seed in the trace is thus enough to repeat a failing run.
        std::mt19937 random(seed);
        // Gives 0 to n - 1, and 0 when n is 0, where a plain % would divide by zero. Code that
        // indexes with the result must still have a non-empty list.
        const auto pick = [&](std::size_t n) { return std::size_t(random() % std::max<std::size_t>(n, 1)); };
        TreeData data;
        std::vector<DropboxSourceFolder> known;
        int next = 0;
        // Repeated ids occur only in seeds divisible by 4, and there for about one folder in ten.
        // A repeat is a copy of a known folder with its old path, even when it is placed under
        // another parent. In the other seeds the growing number keeps ids and paths unique.
        const auto fresh = [&](const std::string& parent, bool repeat) {
            if (repeat && !known.empty() && seed % 4 == 0) return known[pick(known.size())];
            const auto f = folder("id:" + std::to_string(next), parent + "/F" + std::to_string(next));
            ++next;
            known.push_back(f);
            return f;
        };
        const auto page = [&](const std::string& parentPath, std::size_t n) {
            std::vector<DropboxSourceFolder> folders;
            for (std::size_t i = 0; i < n; ++i) folders.push_back(fresh(parentPath, random() % 10 == 0));
            return folders;
        };
        for (auto& f : page("", 4)) data.top.push_back(f);
        ListUnderTest t;
        // No change is reported here, yet the list fills: the first update builds the whole list
        // whatever the changes say.
        t.list.update(data.inputs(), {}, t.sink);
        for (int step = 0; step < 120; ++step) {
            FolderTreeChanges changes;
            // known keeps folders that have since been removed from the tree, so later steps also
            // change the data of folders that have no row, and the list must not show them.
            const auto someFolder = [&]() -> const DropboxSourceFolder& { return known[pick(known.size())]; };
            const std::string key = normalizeDropboxPath(someFolder().pathLower);
            switch (random() % 11) {
            case 0:
                for (auto& f : page("", 1 + pick(3))) data.top.push_back(f);
                changes.top = true;
                break;
            case 1:
            case 2: {
                // Copied, not held by reference: page() adds to known, which may reallocate and
                // would leave a reference from someFolder() dangling before the loop is done.
                const DropboxSourceFolder parent = someFolder();
                auto& list = data.children[normalizeDropboxPath(parent.pathLower)];
                // pick(4) may give 0, which stores an empty list for the parent. That differs from
                // having no entry: the folder then counts as read and shows no loading line.
                for (auto& f : page(parent.pathDisplay, pick(4))) list.push_back(f);
                changes.children = true;
                break;
            }
            case 3:
                if (data.children.contains(key)) {
                    auto& list = data.children[key];
                    // A non-empty list either loses one folder or has one renamed, which keeps the
                    // id while the record differs. An empty list has its entry removed, so the
                    // folder counts as unread again.
                    if (!list.empty() && random() % 2) list.erase(list.begin() + std::ptrdiff_t(pick(list.size())));
                    else if (!list.empty()) list[pick(list.size())].name += "!";
                    else data.children.erase(key);
                    changes.children = true;
                    // A page changes a level while its key loads: the mark set now or cleared now.
                    if (!data.loading.erase(key)) data.loading.insert(key);
                    changes.loading = true;
                }
                break;
            case 4:
            case 5: {
                const std::string id = someFolder().id;
                // erase returns the number of elements removed, so the line is a toggle: an id
                // that was present is gone, and one that was absent (0 removed) is inserted.
                if (!data.expanded.erase(id)) data.expanded.insert(id);
                changes.expanded = true;
                break;
            }
            case 6:
                if (!data.loading.erase(key)) data.loading.insert(key);
                changes.loading = true;
                break;
            case 7:
                if (!data.hasMore.erase(random() % 3 ? key : std::string())) data.hasMore.insert(key);
                changes.hasMore = true;
                break;
            case 8:
                // The step number makes each new error text different, so a row left with an older
                // text fails the comparison.
                if (!data.errors.erase(key)) data.errors[key] = "error " + std::to_string(step);
                changes.errors = true;
                break;
            case 9: {
                const DropboxSourceFolder f = someFolder();
                if (random() % 2) data.configuration.setFolderSelected(f, random() % 3 != 0);
                else data.configuration.setFolderIncluded(f, random() % 2 == 0);
                // The list gets folder states through check and is not told what changed in the
                // configuration. recheck names the rows to ask again; answering true for each row
                // is the widest choice and needs no knowledge of which folders the change reaches.
                changes.recheck = [](const FolderTreeItem&) { return true; };
                break;
            }
            case 10:
                if (random() % 4 == 0) {
                    // Replaces the top level outright, while children, expanded and the marks of
                    // the old folders stay in the data. The old subtrees must leave the list all
                    // the same.
                    data.top = page("", 3);
                    changes.top = true;
                } else {
                    if (!data.loading.erase(std::string())) data.loading.insert(std::string());
                    changes.loading = true;
                }
                break;
            }
            t.list.update(data.inputs(), changes, t.sink);
            // The outlines are compared first because their strings read well in a failure
            // message; the comparison of whole records after it also covers state, lock and
            // expansion. Both stop the test at the first difference, since later steps would start
            // from a wrong list.
            ASSERT_EQ(outline(t.model.rows()), outline(folderTreeItems(data.inputs(), sourceFolderTreeRules())))
                << "step " << step;
            ASSERT_EQ(t.model.rows(), folderTreeItems(data.inputs(), sourceFolderTreeRules())) << "step " << step;
        }
        // Out of 121 updates fewer than 12 may be whole builds. Seeds with repeated ids are exempt
        // from the limit.
        if (seed % 4 != 0) EXPECT_LT(t.list.rebuilds(), 12) << "most changes placed where they belong";
    }
}

// 30 open folders of 200 children under 2,000 top-level folders.
TreeData largeTree() {
    TreeData data;
    for (int i = 0; i < 2000; ++i) data.top.push_back(folder("id:t" + std::to_string(i), "/Top " + std::to_string(i)));
    for (int i = 0; i < 30; ++i) {
        // Open folders are spread out, at 0, 60 and so on up to 1740, so changes fall between many
        // other rows. Top 600, used below, is one of them.
        const auto& parent = data.top[std::size_t(i * 60)];
        data.expanded.insert(parent.id);
        auto& list = data.children[normalizeDropboxPath(parent.pathLower)];
        for (int j = 0; j < 200; ++j)
            list.push_back(folder(parent.id + "-" + std::to_string(j), parent.pathDisplay + "/Sub " + std::to_string(j)));
        data.hasMore.insert(normalizeDropboxPath(parent.pathLower));
    }
    data.hasMore.insert("");
    return data;
}

TEST(FolderTreeListTest, APageAMarkAnExpansionAndAStateChangeTouchOnlyTheirRows) {
    TreeData data = largeTree();
    ListUnderTest t;
    t.list.update(data.inputs(), {}, t.sink);
    // Each open folder adds 200 children and one button, and the top level adds its own button:
    // 2000 + 6030 + 1 = 8031 rows.
    ASSERT_EQ(t.model.rowCount(), 2000 + 30 * 201 + 1);
    const std::string key = normalizeDropboxPath(data.top[600].pathLower);
    const auto counts = [&] { return t.model.counts(); };
    // inserted and removed count runs of adjacent rows, while changed counts single rows: 200 rows
    // placed together add 1 to inserted, but 201 altered rows add 201 to changed. moved is
    // compared with 0 and not with the earlier value, so no move may happen in the whole test.
    const auto expectDelta = [&](const RecordListModelBase::Counts& before, int inserted, int removed, int changed) {
        EXPECT_EQ(counts().inserted - before.inserted, inserted);
        EXPECT_EQ(counts().removed - before.removed, removed);
        EXPECT_EQ(counts().changed - before.changed, changed);
        EXPECT_EQ(counts().moved, 0);
        EXPECT_EQ(t.model.rows(), folderTreeItems(data.inputs(), sourceFolderTreeRules()));
    };

    auto before = counts();
    // The first page is already stored, so the loading mark adds no loading line and shows only in
    // the button.
    data.loading.insert(key);
    t.list.update(data.inputs(), {.loading = true}, t.sink);
    expectDelta(before, 0, 0, 1);  // the folder's button disabled

    before = counts();
    auto& list = data.children[key];
    for (int j = 200; j < 400; ++j) list.push_back(folder("id:p" + std::to_string(j), "/Top 600/Sub " + std::to_string(j)));
    data.loading.erase(key);
    // Both changes go into one update, as the new page and the cleared mark belong together. The
    // row count rises from 8031 to 8231.
    t.list.update(data.inputs(), {.children = true, .loading = true}, t.sink);
    expectDelta(before, 1, 0, 1);  // the page's 200 rows at once; the button enabled again
    EXPECT_EQ(t.model.rowCount(), 2000 + 30 * 201 + 200 + 1);

    before = counts();
    // The run removed is the button and 400 children, 401 rows. The children stay in the data, so
    // opening the folder again below brings the same rows back as one run.
    data.expanded.erase(data.top[600].id);
    t.list.update(data.inputs(), {.expanded = true}, t.sink);
    expectDelta(before, 0, 1, 1);  // the subtree removed, the chevron turned

    before = counts();
    data.expanded.insert(data.top[600].id);
    t.list.update(data.inputs(), {.expanded = true}, t.sink);
    expectDelta(before, 1, 0, 1);

    before = counts();
    data.configuration.setFolderSelected(data.top[0], true);
    const std::string chosen = normalizeDropboxPath(data.top[0].pathLower);
    t.list.update(data.inputs(),
                  {.recheck = [&](const FolderTreeItem& item) {
                       // The added slash limits the match to real descendants; a bare prefix would
                       // also take in a sibling whose name merely begins with the same characters.
                       return item.pathKey() == chosen || item.pathKey().starts_with(chosen + "/");
                   }},
                  t.sink);
    expectDelta(before, 0, 0, 201);  // the root and its 200 children
    EXPECT_EQ(t.list.rebuilds(), 1) << "only the first build was whole";
}

// ---- The presenter's part ------------------------------------------------------------------

struct Section {
    test::ScriptedAppModel model;
    // Declared after the model, so it is destroyed first and the model it was given outlives it.
    SourcesViewPresenter presenter;
    Section() { presenter.setAppModel(&model); }
    const std::vector<FolderTreeItem>& rows() {
        // Applies a pending update now instead of waiting for the event loop. Tests that need no
        // rows call rows() just for this, before reading header values.
        presenter.flushFolderTree();
        return presenter.folderRowList().rows();
    }
    // The reference points into the presenter's list, so it should be used before the next change
    // to the model. An id without a row throws, which gtest reports as a failure.
    const FolderTreeItem& row(const std::string& id) {
        for (const auto& item : rows())
            if (item.kind == Kind::folder && item.folder().id == id) return item;
        throw std::runtime_error("no row " + id);
    }
};

TEST(SourcesFolderTreePresenterTest, HeaderValuesFollowTheModel) {
    Section s;
    s.rows();
    EXPECT_FALSE(s.presenter.folderListRefreshEnabled()) << "not connected";
    EXPECT_FALSE(s.presenter.folderTreeShown());
    EXPECT_EQ(s.presenter.excludedFoldersText(), "Исключено вручную: 0");
    s.model.setDropboxConnected(true);
    s.rows();
    EXPECT_TRUE(s.presenter.folderListRefreshEnabled());
    s.model.setSourceFoldersLoading(true);
    // Folders are present while the list still loads, which shows that loading alone keeps the
    // tree hidden and the refresh disabled.
    s.model.setAvailableDropboxFolders({folder("id:a", "/A")});
    s.rows();
    EXPECT_TRUE(s.presenter.folderListLoading());
    EXPECT_FALSE(s.presenter.folderTreeShown()) << "the spinner first";
    EXPECT_FALSE(s.presenter.folderListRefreshEnabled());
    s.model.setSourceFoldersLoading(false);
    s.model.setSourceFoldersErrorMessage("Сначала включите корневую Dropbox-папку.");
    SourceConfiguration configuration;
    configuration.setFolderSelected(folder("id:a", "/A"), true);
    // Only /A is published, so none of these three folders has a row; the count comes from the
    // configuration and not from the tree.
    for (const char* path : {"/A/x", "/A/y", "/A/hidden/z"})
        configuration.setFolderIncluded(folder(std::string("id:") + path, path), false);
    s.model.setSourceConfiguration(configuration);
    s.rows();
    EXPECT_TRUE(s.presenter.folderTreeShown());
    EXPECT_EQ(s.presenter.folderListError(), "Сначала включите корневую Dropbox-папку.");
    EXPECT_EQ(s.presenter.excludedFoldersText(), "Исключено вручную: 3") << "folders not shown count too";
    s.model.setDropboxConnected(false);
    s.rows();
    EXPECT_FALSE(s.presenter.folderListRefreshEnabled());
    EXPECT_TRUE(s.presenter.folderTreeShown()) << "loaded folders kept";
}

TEST(SourcesFolderTreePresenterTest, LocksByDepthAndState) {
    Section s;
    const auto a = folder("id:a", "/A"), b = folder("id:b", "/B");
    const auto ax = folder("id:ax", "/A/x"), axy = folder("id:axy", "/A/x/y"), ak = folder("id:ak", "/A/k"),
               bz = folder("id:bz", "/B/z");
    s.model.setAvailableDropboxFolders({a, b});
    s.model.setSourceFolderChildren({{"/a", {ax, ak}}, {"/a/x", {axy}}, {"/b", {bz}}});
    // /A/x and /B are opened too, because /A/x/y and /B/z need rows for row() to find them.
    s.model.setSourceExpandedFolders({"id:a", "id:ax", "id:b"});
    SourceConfiguration configuration;
    configuration.setFolderSelected(a, true);
    configuration.setFolderIncluded(ax, false);
    s.model.setSourceConfiguration(configuration);
    // The same code 4 gives two answers: /B at depth 0 is free and /B/z at depth 1 is locked.
    // /A/x, excluded by hand, stays free so that it can be included again, while /A/x/y below it
    // is locked.
    const struct {
        const char* id;
        int state;
        bool locked;
    } cases[] = {{"id:a", 0, false}, {"id:ak", 1, false}, {"id:ax", 2, false}, {"id:axy", 3, true},
                 {"id:b", 4, false}, {"id:bz", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(s.row(c.id).state, c.state);
        EXPECT_EQ(s.row(c.id).locked, c.locked);
        EXPECT_EQ(s.row(c.id).locked,
                  s.model.sourceIncludeState({s.row(c.id).folder(), s.row(c.id).depth})) << "the model's lock";
    }
}

TEST(SourcesFolderTreePresenterTest, CommandsCarryTheRowsValues) {
    Section s;
    const auto a = folder("id:a", "/A"), ax = folder("id:ax", "/A/X");
    s.model.setAvailableDropboxFolders({a});
    s.model.setSourceFolderChildren({{"/a", {ax}}});
    s.model.setSourceExpandedFolders({"id:a"});
    // The commands take just an id; the path and depth in the calls are the row's, so the rows
    // must be there first.
    s.rows();
    // The order matters: /A becomes a chosen root first, which lets /A/X inherit from it (state
    // 1). The next toggle then excludes /A/X and gives the state 2 checked at the end.
    s.presenter.toggleFolderIncluded("id:a");
    s.presenter.toggleFolderIncluded("id:ax");
    s.presenter.loadMoreSubfolders("id:a");
    s.presenter.retrySubfolders("id:ax");
    s.presenter.loadMoreRootFolders();
    s.presenter.toggleFolderExpanded("id:ax");
    s.presenter.toggleFolderExpanded("id:gone");
    s.presenter.refreshFolderList();
    // The whole log is compared in order, so an extra call fails as well. "id:gone" has no row and
    // leaves no entry. The flag of the load call is false for a further page and true for the
    // retry and for opening /A/X, which has no children stored.
    EXPECT_EQ(s.model.calls(), (std::vector<std::string>{
                                   "toggleSourceFolderIncluded(id:a, 0)",
                                   "saveSourceConfiguration(video_raw id:a)",
                                   "toggleSourceFolderIncluded(id:ax, 1)",
                                   "saveSourceConfiguration(video_raw id:a)",
                                   "loadSourceFolderChildren(/a, false)",
                                   "retrySourceFolderChildren(/a/x)",
                                   "loadSourceFolderChildren(/a/x, true)",
                                   "loadSourceFolderChildren(, false)",
                                   "toggleSourceFolderExpanded(id:ax)",
                                   "loadSourceFolderChildren(/a/x, true)",
                                   "refreshDropboxFolderList",
                               }));
    EXPECT_EQ(s.row("id:ax").state, 2) << "excluded by hand";
    EXPECT_TRUE(s.row("id:ax").expanded);
}

TEST(SourcesFolderTreePresenterTest, AStateChangeReachesOnlyTheAffectedRowsOncePerTurn) {
    Section s;
    std::vector<DropboxSourceFolder> top;
    for (int i = 0; i < 50; ++i) top.push_back(folder("id:" + std::to_string(i), "/R" + std::to_string(i)));
    std::vector<DropboxSourceFolder> kids;
    for (int i = 0; i < 20; ++i) kids.push_back(folder("id:k" + std::to_string(i), "/R3/K" + std::to_string(i)));
    s.model.setAvailableDropboxFolders(top);
    // /r3 is a plain prefix of /r30, so a match without the separating slash would wrongly reach
    // the child of R30.
    s.model.setSourceFolderChildren({{"/r3", kids}, {"/r30", {folder("id:r30k", "/R30/K")}}});
    s.model.setSourceExpandedFolders({"id:3", "id:30"});
    ASSERT_EQ(s.rows().size(), 50u + 20u + 1u);
    const auto before = s.presenter.folderRowList().counts();
    const int rebuilds = s.presenter.folderTreeRebuilds();
    s.presenter.toggleFolderIncluded("id:3");
    s.rows();
    // R3 goes from state 4 to 0 and its 20 children from 4 to 1, which makes 21 rows.
    EXPECT_EQ(s.presenter.folderRowList().counts().changed - before.changed, 21) << "R3 and its children, not R30's";
    EXPECT_EQ(s.row("id:k7").state, 1);
    EXPECT_EQ(s.row("id:r30k").state, 4);

    // Many changes in one turn: one update.
    QSignalSpy inserted(&s.presenter.folderRowList(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 5; ++i) {
        // Each pass publishes a complete new list, so the presenter is notified five times before
        // the event loop runs. The five folders then arrive as one run of rows.
        auto more = s.model.availableDropboxFolders();
        more.push_back(folder("id:n" + std::to_string(i), "/N" + std::to_string(i)));
        s.model.setAvailableDropboxFolders(more);
    }
    EXPECT_EQ(inserted.count(), 0) << "not before the turn ends";
    QCoreApplication::processEvents();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(s.presenter.folderTreeRebuilds(), rebuilds) << "placed, not rebuilt";
    // The expected list is built from the model's own collections and its own lock answer, so the
    // presenter is checked against the model and not against itself.
    EXPECT_EQ(s.rows(), folderTreeItems({&s.model.availableDropboxFolders(), &s.model.sourceFolderChildren(),
                                         &s.model.sourceExpandedFolders(), &s.model.sourceTreeLoadingPaths(),
                                         &s.model.sourceFolderHasMore(), &s.model.sourceTreeErrors(),
                                         [&](const DropboxSourceFolder& folder, std::int64_t depth) {
                                             return FolderCheck{includeStateCode(s.model.sourceConfiguration()
                                                                                     .folderSelectionState(folder)),
                                                                s.model.sourceIncludeState({folder, depth})};
                                         }},
                                        sourceFolderTreeRules()));
}

TEST(SourcesFolderTreePresenterTest, EmptyOnceTheModelIsGone) {
    // Held by pointer so that the model can be destroyed while the presenter lives, the reverse of
    // the order in Section.
    auto model = std::make_unique<test::ScriptedAppModel>();
    SourcesViewPresenter presenter;
    presenter.setAppModel(model.get());
    model->setAvailableDropboxFolders({folder("id:a", "/A")});
    model->setDropboxConnected(true);
    presenter.flushFolderTree();
    EXPECT_EQ(presenter.folderRowList().rowCount(), 1);
    model.reset();
    presenter.flushFolderTree();
    EXPECT_EQ(presenter.folderRowList().rowCount(), 0);
    EXPECT_FALSE(presenter.folderTreeShown());
    presenter.toggleFolderExpanded("id:a");  // nothing to call
}

}  // namespace
}  // namespace vandrel
