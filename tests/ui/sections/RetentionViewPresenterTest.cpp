// The reservation folder tree's items (the tree's own lines and indents at depths 0 and 2, a
// loading line also over loaded children, checks by id), FolderTreeList keeping them equal to
// a whole build as checks, marks and pages change; and the archive and storage presenter over
// a scripted model: the appearance's calls, the tree area's state, a result and a row of one
// folder sharing the check, the commands with the values they pass, the editor's flag.
#include "ui/sections/FolderTreeItems.h"
#include "ui/sections/RetentionViewPresenter.h"

#include "ScriptedAppModel.h"
#include "sections/FolderTreeFixtures.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace retention_view_test {

using Kind = FolderTreeItem::Kind;
using test::ScriptedAppModel;

// Goes through the shared fixture, so these folders are built the same way as the ones the QML
// driver seeds.
DropboxSourceFolder folder(const char* id, const char* path) {
    return test::fixtureFolder(QString::fromUtf8(id), QString::fromUtf8(path));
}


// Owns by value everything a FolderTreeInputs only points to, so that a case can be written as one
// braced list. The cases below depend on the order of the fields: children, expanded, loading,
// hasMore, errors, checked.
struct TreeData {
    FolderLists children;
    // Two kinds of key meet here: expanded and checked hold folder ids such as "id:s", while
    // children, loading, hasMore and errors go by lower-cased path such as "/shoots", with "" for
    // the root. A key of the wrong kind matches nothing and raises no error.
    std::set<std::string> expanded, loading, hasMore;
    std::map<std::string, std::string> errors;
    std::set<std::string> checked;

    // The result points into this object and its check captures this, so it must not outlive the
    // TreeData or be used after the object has moved.
    FolderTreeInputs inputs() const {
        // Stands in for the top list when the root has no entry, so the pointer is never null. It
        // is static because the pointer is used after this function has returned.
        static const std::vector<DropboxSourceFolder> none;
        const auto top = children.find("");
        FolderTreeInputs in{top == children.end() ? &none : &top->second, &children, &expanded, &loading, &hasMore,
                            &errors, {}};
        // The check goes by id alone and ignores the second argument; the other fields of
        // FolderCheck keep their defaults.
        in.check = [this](const DropboxSourceFolder& folder, std::int64_t) {
            FolderCheck check;
            check.checked = checked.contains(folder.id);
            return check;
        };
        return in;
    }
};

// "kind:name@indent", "+"/"-" for a button's enabling, "*" for a checked folder.
std::vector<std::string> outline(const std::vector<FolderTreeItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        // Lines that are not folders carry a folder too: a loading line under Shoots reads
        // "loading:Shoots@52=…". The root's own button has a folder without a name and so reads
        // "rootMore:@0+…".
        std::string line = std::string(rawValue(item.kind)) + ":" + item.folder().name + "@" + std::to_string(item.indent);
        if (item.kind == Kind::more || item.kind == Kind::rootMore) line += (item.enabled ? "+" : "-") + item.text();
        if (item.kind == Kind::loading) line += "=" + item.text();
        if (item.kind == Kind::folder && item.checked) line += "*";
        out.push_back(line);
    }
    return out;
}

// The first four folders form one chain, each inside the one before, and Clients stands beside it
// at the root. This gives depths 0 to 3 without further fixtures.
const auto shoots = folder("id:s", "/Shoots");
const auto day = folder("id:d", "/Shoots/Day");
const auto take = folder("id:t", "/Shoots/Day/Take");
const auto deep = folder("id:x", "/Shoots/Day/Take/X");
const auto clients = folder("id:c", "/Clients");

// Each case builds the whole list once. A folder's own lines come right after it and before its
// children, so at depth 2 the error and the button of Take stand between Take and X, while the
// root's button closes the list.
TEST(RetentionFolderTreeItemsTest, LinesAndIndentsAtDepthsZeroAndTwo) {
    const struct {
        const char* name;
        TreeData data;
        std::vector<std::string> outline;
    } cases[] = {
        {"the root's first page under a checked folder: loading at 52",
         {{{"", {shoots}}}, {"id:s"}, {"/shoots"}, {}, {}, {"id:s"}},
         {"folder:Shoots@0*", "loading:Shoots@52=Читаем подпапки…"}},
        {"a further page loading over loaded children: the loading line too, the button disabled",
         {{{"", {shoots}}, {"/shoots", {day}}}, {"id:s"}, {"/shoots"}, {"/shoots"}, {}, {}},
         {"folder:Shoots@0", "loading:Shoots@52=Читаем подпапки…", "more:Shoots@52-Показать ещё…", "folder:Day@18"}},
        {"depth 2: its error at 54, its button at 88; the root's button last",
         {{{"", {shoots, clients}}, {"/shoots", {day}}, {"/shoots/day", {take}}, {"/shoots/day/take", {deep}}},
          {"id:s", "id:d", "id:t"},
          {},
          {"", "/shoots/day/take"},
          {{"/shoots/day/take", "Folder tree timeout"}},
          {"id:t"}},
         {"folder:Shoots@0", "folder:Day@18", "folder:Take@36*", "error:Take@54", "more:Take@88+Показать ещё…",
          "folder:X@54", "folder:Clients@0", "rootMore:@0+Показать ещё папки верхнего уровня…"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outline(folderTreeItems(c.data.inputs(), retentionFolderTreeRules())), c.outline) << c.name;
    }
}

// A sink over a plain vector.
class VectorSink final : public FolderTreeSink {
public:
    // Public so that the test can read what the list has written; items() returns the same vector
    // to the list being tested.
    std::vector<FolderTreeItem> shown;
    const std::vector<FolderTreeItem>& items() const override { return shown; }
    void insert(std::size_t at, std::vector<FolderTreeItem> items) override {
        shown.insert(shown.begin() + std::ptrdiff_t(at), items.begin(), items.end());
    }
    void remove(std::size_t first, std::size_t count) override {
        // Erases the half-open range from first to first + count, so a count of 0 removes nothing.
        shown.erase(shown.begin() + std::ptrdiff_t(first), shown.begin() + std::ptrdiff_t(first + count));
    }
    void replace(std::size_t at, FolderTreeItem item) override { shown[at] = std::move(item); }
    // Takes over a complete list, where the three methods above edit the shown one in place.
    void assign(std::vector<FolderTreeItem> items) override { shown = std::move(items); }
};

// Runs one FolderTreeList through six changes and after each compares its sink with a list built
// from scratch from the same data. The from-scratch build is the reference, so no expected lines
// are written out here.
TEST(RetentionFolderTreeItemsTest, TheListFollowsChecksMarksAndPagesWithoutRebuilding) {
    TreeData data;
    data.children[""] = {shoots, clients};
    FolderTreeList list(retentionFolderTreeRules());
    VectorSink sink;
    list.update(data.inputs(), {}, sink);
    // The data must be changed before the call, and the changes must name each part that was
    // touched, since they are what tells the list where to look. The inputs are taken anew for
    // each use, so the top pointer follows the current map.
    const auto step = [&](const char* name, FolderTreeChanges changes) {
        list.update(data.inputs(), changes, sink);
        EXPECT_EQ(outline(sink.shown), outline(folderTreeItems(data.inputs(), retentionFolderTreeRules()))) << name;
    };
    data.expanded = {"id:s"};
    data.loading = {"/shoots"};
    step("opened, its first page loading", {.expanded = true, .loading = true});
    data.children["/shoots"] = {day};
    data.loading = {};
    data.hasMore = {"/shoots"};
    step("the page in, more to read", {.children = true, .loading = true, .hasMore = true});
    data.loading = {"/shoots"};
    step("the next page loading over the children", {.loading = true});
    data.checked = {"id:d"};
    // A check changes no structure, so the step passes only a predicate choosing the rows whose
    // mark is to be asked for again.
    step("a child checked", {.recheck = [](const FolderTreeItem& item) { return item.folder().id == "id:d"; }});
    data.checked = {"id:s"};
    // Moving the check touches two rows: Day loses its mark and Shoots gains one. The predicate
    // has to name both, or the one left out could keep its old mark.
    step("its parent checked instead",
         {.recheck = [](const FolderTreeItem& item) { return item.folder().id == "id:d" || item.folder().id == "id:s"; }});
    data.children[""] = {shoots, clients, folder("id:n", "/New")};
    data.hasMore = {};
    data.loading = {};
    // The root's list is both the top list and the "" entry of the children, so both flags are
    // set. The other two are set because the loading mark and the "more" mark of /shoots go away
    // in the same step.
    step("a further root page", {.top = true, .children = true, .loading = true, .hasMore = true});
    // Seven updates have run, the first of them into an empty sink. A count of 1 means that the
    // six steps after it were all done by edits in place.
    EXPECT_EQ(list.rebuilds(), 1);
}

// ---- The presenter ------------------------------------------------------------------------

struct PresenterFixture : ::testing::Test {
    // Declared before the presenter, so it is destroyed after it and the presenter never outlives
    // the model it was given in SetUp.
    ScriptedAppModel model;
    RetentionViewPresenter presenter;

    void SetUp() override { presenter.setAppModel(&model); }
    // Row changes wait for the event loop, so a test that reads rows or result marks calls this
    // first. The loop runs what is queued, and the direct flush then leaves no tree update
    // waiting.
    void flush() {
        QCoreApplication::processEvents();
        presenter.flushFolderTree();
    }
    // Reading also clears the log, so each expectation covers only the calls made since the
    // previous one.
    std::vector<std::string> calls() {
        auto out = model.calls();
        model.clearCalls();
        return out;
    }
    // Returns a pointer into the presenter's rows, or null when the folder is not shown. Look it
    // up again after each flush, because an update may move or replace the rows. The kind is
    // compared because loading, error and button lines carry their folder's id as well.
    const FolderTreeItem* row(const std::string& id) const {
        for (const auto& item : presenter.folderRowList().rows())
            if (item.kind == Kind::folder && item.folder().id == id) return &item;
        return nullptr;
    }
};

using RetentionViewPresenterTest = PresenterFixture;

TEST_F(RetentionViewPresenterTest, AppearanceLoadsTheReservationsAndTheRootOnlyWhenItHasNoEntry) {
    model.clearCalls();
    presenter.appear();
    // The arguments are logged as text, so the nothing before the comma is the root's key "".
    EXPECT_EQ(calls(), (std::vector<std::string>{"reloadReservations()", "reloadRetentionFolders(false)",
                                                 "loadRetentionFolderChildren(, true)"}));
    // An entry that is present but empty still counts as listed. The presenter asks whether the
    // root has an entry, not whether it has folders, so the third call is missing below.
    model.setRetentionFolderChildren({{"", {}}});  // listed, empty
    presenter.appear();
    EXPECT_EQ(calls(), (std::vector<std::string>{"reloadReservations()", "reloadRetentionFolders(false)"}));
    flush();
    EXPECT_EQ(presenter.treeArea(), "empty");
}

TEST_F(RetentionViewPresenterTest, TreeAreaFollowsTheRootAndALaterPageFailureHidesTheList) {
    // No flush is needed in the steps that follow: the area is right immediately after each
    // setter, unlike the rows, which wait for the event loop.
    EXPECT_EQ(presenter.treeArea(), "empty");
    model.setRetentionLoadingPaths({""});
    EXPECT_EQ(presenter.treeArea(), "rootLoading");
    EXPECT_FALSE(presenter.refreshEnabled());
    // The loading mark of the root is still set here; the entry alone turns the spinner into the
    // list.
    model.setRetentionFolderChildren({{"", {shoots, clients}}});
    EXPECT_EQ(presenter.treeArea(), "list");  // a further page: no spinner
    model.setRetentionLoadingPaths({});
    EXPECT_TRUE(presenter.refreshEnabled());
    model.setRetentionFolderErrors({{"", "Folder tree timeout"}});
    EXPECT_EQ(presenter.treeArea(), "rootError");
    EXPECT_EQ(presenter.rootError(), "Folder tree timeout");
    model.clearCalls();
    presenter.retryRoot();
    presenter.loadMoreRootFolders();
    // The retry accounts for the first two calls, because it loads the root itself, and the "more"
    // button for the third. Both pass false, where the first appearance, with no root entry yet,
    // passed true.
    EXPECT_EQ(calls(), (std::vector<std::string>{"retryRetentionFolderChildren()", "loadRetentionFolderChildren(, false)",
                                                 "loadRetentionFolderChildren(, false)"}));
    // Without an engine "Обновить" empties the tree.
    presenter.refreshFolders();
    // The button passes true to the reload where the appearance passes false. The root is then
    // loaded as if for the first time.
    EXPECT_EQ(calls(), (std::vector<std::string>{"reloadRetentionFolders(true)", "loadRetentionFolderChildren(, true)"}));
    flush();
    EXPECT_EQ(presenter.treeArea(), "empty");
    EXPECT_EQ(presenter.folderRowList().rows().size(), 0u);
}

TEST_F(RetentionViewPresenterTest, AResultAndARowOfOneFolderShareTheCheck) {
    model.setRetentionFolderChildren({{"", {shoots, clients}}});
    // Clients is a root row and also result 0. Day is only result 1, since Shoots is not expanded
    // and Day therefore has no row.
    model.setRetentionSearchResults({clients, day});
    flush();
    // Stops the test here if the row is missing, as the lines below dereference the pointer.
    ASSERT_NE(row("id:c"), nullptr);
    EXPECT_FALSE(row("id:c")->checked);
    QSignalSpy selection(&presenter, &RetentionViewPresenter::selectionChanged);
    presenter.toggleFolderChecked("id:c");  // from the result (also a row)
    flush();
    EXPECT_TRUE(row("id:c")->checked);
    EXPECT_TRUE(presenter.resultRowList().rows().at(0).checked);
    // One toggle gives one signal, although both a row and a result changed their mark.
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(presenter.selectionCountText(), "Выбрано: 1");
    EXPECT_TRUE(presenter.reservationEnabled());
    presenter.toggleFolderChecked("id:d");  // a result that is no row
    presenter.toggleFolderChecked("id:c");  // from the row
    flush();
    EXPECT_FALSE(row("id:c")->checked);
    EXPECT_FALSE(presenter.resultRowList().rows().at(0).checked);
    EXPECT_TRUE(presenter.resultRowList().rows().at(1).checked);
    // Clients was checked and unchecked again, so only Day remains. It is listed under its own
    // path because its parent is not checked.
    EXPECT_EQ(presenter.selectionPaths(), (QStringList{"/Shoots/Day"}));
    model.setReservationOperationPending(true);
    // Day is still checked at this point, so the pending operation alone disables the button.
    EXPECT_FALSE(presenter.reservationEnabled());
    EXPECT_EQ(calls(), (std::vector<std::string>{"toggleRetentionFolderSelection(id:c)",
                                                 "toggleRetentionFolderSelection(id:d)",
                                                 "toggleRetentionFolderSelection(id:c)"}));
}

// The summary's paths are signalled on their own, only when the list of paths changes: a
// nested folder checked, the model publishing the same checks again, or a fifth folder past
// the four listed change the count's line at most, not the paths.
TEST_F(RetentionViewPresenterTest, TheSummaryPathsAreSignalledOnlyWhenTheyChange) {
    // aSub lies inside a and is the only nested folder, so it is the one that should never add to
    // the count or to the paths.
    const auto a = folder("id:a", "/A"), aSub = folder("id:as", "/A/Sub"), b = folder("id:b", "/B"),
               c = folder("id:c", "/C"), d = folder("id:d", "/D"), e = folder("id:e", "/E");
    const auto checks = [](std::initializer_list<DropboxSourceFolder> folders) {
        AppModel::FolderById out;
        for (const auto& f : folders) out.emplace(f.id, f);
        return out;
    };
    // The steps build on each other: the expected signals are for the change from the step before.
    // With a fifth folder the count goes from 4 to 5 while the listed paths stay, hence 0 and 1.
    // With the first one unchecked the count goes back to 4 and "/E" takes the free line, hence 1
    // and 1.
    const struct {
        const char* name;
        std::optional<AppModel::FolderById> checked;  // none: the same checks published again
        QStringList paths;
        int pathSignals;
        int selectionSignals;
    } steps[] = {
        {"the first check", checks({a}), {"/A"}, 1, 1},
        {"a nested folder: the summary as it was", checks({a, aSub}), {"/A"}, 0, 0},
        {"the same checks published again", std::nullopt, {"/A"}, 0, 0},
        {"three more", checks({a, aSub, b, c, d}), {"/A", "/B", "/C", "/D"}, 1, 1},
        {"a fifth past the four listed: the count only", checks({a, aSub, b, c, d, e}), {"/A", "/B", "/C", "/D"}, 0, 1},
        {"the nested one unchecked", checks({a, b, c, d, e}), {"/A", "/B", "/C", "/D"}, 0, 0},
        {"the first unchecked: the fifth moves up", checks({b, c, d, e}), {"/B", "/C", "/D", "/E"}, 1, 1},
        {"all unchecked", checks({}), {}, 1, 1},
    };
    for (const auto& step : steps) {
        // New spies for each step, so the counts start at 0 and belong to this step alone.
        QSignalSpy paths(&presenter, &RetentionViewPresenter::selectionPathsChanged);
        QSignalSpy selection(&presenter, &RetentionViewPresenter::selectionChanged);
        // Without a set of checks the model's signal is emitted by hand, which tells the presenter
        // of a change while the checks stay equal.
        if (step.checked)
            model.setRetentionSelectedFolders(*step.checked);
        else
            emit model.retentionSelectedFoldersChanged();
        EXPECT_EQ(presenter.selectionPaths(), step.paths) << step.name;
        EXPECT_EQ(paths.count(), step.pathSignals) << step.name;
        EXPECT_EQ(selection.count(), step.selectionSignals) << step.name;
    }
}

// The rows and the results show the model's checks however the checks, the tree and the
// model change between updates: a check undone before the rows were updated, a page with a
// checked folder, a check after an update that changed no check, another model, none.
TEST_F(RetentionViewPresenterTest, RowsAndResultsShowTheChecksAfterEveryKindOfChange) {
    // Returns the id of the first folder whose mark differs from the model's checks, with "result
    // " in front if it was a result, and an empty string when all agree. A failing comparison with
    // "" therefore names the folder.
    const auto agree = [this](const AppModel* source) {
        // Without a model nothing counts as checked, so any mark left over from the previous model
        // would be reported.
        static const AppModel::FolderById none;
        const auto& checked = source ? source->retentionSelectedFolders() : none;
        for (const auto& item : presenter.folderRowList().rows())
            if (item.kind == Kind::folder && item.checked != checked.contains(item.folder().id)) return item.folder().id;
        for (const auto& item : presenter.resultRowList().rows())
            if (item.checked != checked.contains(item.folder().id)) return "result " + item.folder().id;
        return std::string();
    };
    model.setRetentionFolderChildren({{"", {shoots, clients}}, {"/shoots", {day}}});
    model.setRetentionExpandedFolders({"id:s"});
    model.setRetentionSearchResults({clients, day});
    flush();
    // Two opposite changes fall between two flushes. The update has to compare with the marks last
    // shown and not merely replay the latest change.
    model.setRetentionSelectedFolders({{"id:c", clients}});
    model.setRetentionSelectedFolders({});  // undone before the rows were updated
    flush();
    EXPECT_EQ(agree(&model), "");
    // Take is checked before it has a row; the page and the expansion set below bring the row in,
    // and it must arrive already marked.
    model.setRetentionSelectedFolders({{"id:c", clients}, {"id:t", take}});
    model.setRetentionFolderChildren({{"", {shoots, clients}}, {"/shoots", {day}}, {"/shoots/day", {take}}});
    model.setRetentionExpandedFolders({"id:s", "id:d"});
    flush();
    // A row that is absent cannot disagree, so agree() proves something about Take only once the
    // row is known to exist.
    ASSERT_NE(row("id:t"), nullptr);
    EXPECT_EQ(agree(&model), "");
    model.setRetentionLoadingPaths({"/shoots"});  // no check changed
    flush();
    // Clients loses its mark, Day gains one and Take keeps its own, all after an update that had
    // no check to apply.
    model.setRetentionSelectedFolders({{"id:t", take}, {"id:d", day}});
    flush();
    EXPECT_EQ(agree(&model), "");

    ScriptedAppModel other;
    other.setRetentionFolderChildren({{"", {shoots, clients}}});
    other.setRetentionSearchResults({clients});
    // The other model checks Clients, which the first one does not, so marks carried over from the
    // first model would show up.
    other.setRetentionSelectedFolders({{"id:c", clients}});
    presenter.setAppModel(&other);
    flush();
    EXPECT_EQ(agree(&other), "");
    other.setRetentionSelectedFolders({});
    flush();
    EXPECT_EQ(agree(&other), "");
    presenter.setAppModel(&model);
    flush();
    EXPECT_EQ(agree(&model), "");
    // The first model kept its checks of Take and Day while it was detached. Take lies inside Day,
    // so the summary lists the parent alone.
    EXPECT_EQ(presenter.selectionPaths(), (QStringList{"/Shoots/Day"}));
    presenter.setAppModel(nullptr);
    flush();
    EXPECT_EQ(agree(nullptr), "");
    EXPECT_EQ(presenter.selectionCountText(), "Выбрано: 0");
}

TEST_F(RetentionViewPresenterTest, CommandsPassTheirValues) {
    model.setRetentionFolderChildren({{"", {shoots}}, {"/shoots", {day}}});
    model.setRetentionExpandedFolders({"id:s"});
    flush();
    model.clearCalls();
    presenter.setSearchQuery("  shoots/Day ");
    // The query is kept and passed on exactly as typed, outer spaces included; trimming matters
    // only for whether the buttons are enabled.
    EXPECT_EQ(presenter.searchQuery(), "  shoots/Day ");
    EXPECT_TRUE(presenter.searchEnabled());
    presenter.jump();
    presenter.search();
    presenter.toggleFolderExpanded("id:d");
    presenter.retrySubfolders("id:s");
    presenter.loadMoreSubfolders("id:s");
    presenter.toggleFolderExpanded("id:unknown");
    // Five commands give seven calls. Expanding Day also loads /shoots/day, with true because that
    // key has no entry yet, and the retry also loads /shoots, with false. Ids go in, but the
    // subfolder calls carry path keys, so id:s becomes /shoots. The unknown id adds nothing.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "jumpToRetentionPath(  shoots/Day )", "searchRetentionFolders(  shoots/Day )",
                           "toggleRetentionFolderExpanded(id:d)", "loadRetentionFolderChildren(/shoots/day, true)",
                           "retryRetentionFolderChildren(/shoots)", "loadRetentionFolderChildren(/shoots, false)",
                           "loadRetentionFolderChildren(/shoots, false)"}));
    // The query is still there, so the running search alone disables the button.
    model.setRetentionSearchRunning(true);
    EXPECT_FALSE(presenter.searchEnabled());
    model.setRetentionSearchError(std::string("path/not_folder"));
    EXPECT_TRUE(presenter.searchErrorShown());
    EXPECT_EQ(presenter.searchError(), "path/not_folder");

    // "Показать" writes the jumped folder only.
    model.setRetentionSearchResults({day});
    presenter.showResult("id:d");
    ASSERT_TRUE(model.retentionJumpedFolder().has_value());
    EXPECT_EQ(model.retentionJumpedFolder()->id, "id:d");
    // The jumped folder is set in the model directly, without going through one of the logged
    // commands.
    EXPECT_TRUE(calls().empty());

    // The reservation button with nothing checked: the model's refusal, no editor.
    presenter.beginReservation();
    EXPECT_EQ(model.errorMessage(), std::optional<std::string>("Сначала отметьте одну или несколько папок Dropbox."));
    EXPECT_FALSE(presenter.reservationEditorShown());
    model.setRetentionSelectedFolders({{"id:d", day}});
    presenter.beginReservation();
    EXPECT_TRUE(presenter.reservationEditorShown());
    // The dismissal has to reach the model's flag, since that is what the presenter's own answer
    // follows.
    presenter.dismissReservationEditor();
    EXPECT_FALSE(model.showReservationEditor());
    EXPECT_FALSE(presenter.reservationEditorShown());
}

// Uses its own model and presenter in place of the fixture's, because the model has to be
// destroyed while the presenter is still attached to it.
TEST_F(RetentionViewPresenterTest, OneRowUpdatePerEventLoopTurnAndAModelGoingAway) {
    auto owned = std::make_unique<ScriptedAppModel>();
    RetentionViewPresenter other;
    other.setAppModel(owned.get());
    owned->setRetentionFolderChildren({{"", {shoots, clients}}});
    owned->setRetentionExpandedFolders({"id:s"});
    owned->setRetentionLoadingPaths({"/shoots"});
    // Three changes have been made, but the rows are untouched until the event loop runs, so all
    // three are applied in one update.
    EXPECT_EQ(other.folderRowList().rows().size(), 0u);  // not yet
    QCoreApplication::processEvents();
    // Shoots, the loading line beneath it, and Clients.
    EXPECT_EQ(other.folderRowList().rows().size(), 3u);
    // The model goes away without setAppModel(nullptr) being called first; the presenter has to
    // notice this itself and drop its rows.
    owned.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.folderRowList().rows().size(), 0u);
    EXPECT_EQ(other.treeArea(), "empty");
    other.appear();  // nothing to call
}

}  // namespace retention_view_test
}  // namespace vandrel
