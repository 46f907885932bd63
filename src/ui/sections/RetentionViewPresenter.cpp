/*
 * Feeds the archive screen from AppModel and passes the screen's commands back to it. refresh()
 * publishes the scalar state, refreshResults() and refreshSelection() the result rows and checked
 * folders, and updateFolderTree() the tree. selection_ must be current before refresh(), since
 * stateOf() reads its count. Tree signals only set flags in folderChanges_; a zero-delay timer
 * then hands them to folderTree_ in one pass. shownChecks_ remembers which checks the tree rows
 * display, so that a new selection touches only the difference.
 */
#include "ui/sections/RetentionViewPresenter.h"

#include "app_model/AppModel.h"
#include "ui/sections/DestinationsViewDerivations.h"
#include "ui/sections/SectionPresenterSupport.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// The fields the state reads (the tree's rows and the results follow their own).
const std::array kStateSignals{
    &AppModel::retentionFolderChildrenChanged, &AppModel::retentionLoadingPathsChanged,
    &AppModel::retentionFolderErrorsChanged,   &AppModel::retentionSearchQueryChanged,
    &AppModel::retentionSearchRunningChanged,  &AppModel::retentionSearchErrorChanged,
    &AppModel::reservationOperationPendingChanged, &AppModel::showReservationEditorChanged,
};

// The root's list is stored under the empty path. When it is not there, a static empty list is
// returned, so the reference is valid either way; a caller that must tell "not listed" from
// "listed but empty" has to test the map itself, as stateOf() does.
const std::vector<DropboxSourceFolder>& rootFolders(const AppModel::FoldersByPath& children) {
    static const std::vector<DropboxSourceFolder> none;
    const auto entry = children.find(std::string());
    return entry == children.end() ? none : entry->second;
}

}  // namespace

// folderSink_ is bound to *folderRows_, so folderRows_ must be constructed before it. Members are
// initialised in the order of their declaration, not of this list, so reordering them in the class
// can break this.
RetentionViewPresenter::RetentionViewPresenter(QObject* parent)
    : QObject(parent),
      resultRows_(std::make_unique<RecordListModel<FolderTreeItem>>()),
      folderRows_(std::make_unique<RecordListModel<FolderTreeItem>>()),
      folderSink_(*folderRows_),
      folderTree_(retentionFolderTreeRules()) {
    // Summarising an empty map gives the count text its zero form before a model is set.
    selection_ = retentionSelectionSummary({});
    reservationRows_ = std::make_unique<RecordListModel<ReservationRowLook>>();
    refreshEditor();
}

RetentionViewPresenter::~RetentionViewPresenter() { stopReservationDay(); }

QObject* RetentionViewPresenter::model() const { return model_.data(); }

// An object that is not an AppModel casts to null, so it has the same effect as passing no model.
void RetentionViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void RetentionViewPresenter::setAppModel(AppModel* model) {
    // Everything below runs only when followModel() returns true. Repeating the connections for a
    // model already followed would make each slot run twice per signal.
    if (!followModel(model_, model, this, kStateSignals, &RetentionViewPresenter::refresh)) return;
    if (model_) {
        connect(model_, &AppModel::retentionSearchResultsChanged, this, &RetentionViewPresenter::refreshResults);
        connect(model_, &AppModel::retentionSelectedFoldersChanged, this, &RetentionViewPresenter::refreshSelection);
        // These slots read model_ again and publish an empty selection and empty results once it
        // is null.
        connect(model_, &QObject::destroyed, this, &RetentionViewPresenter::refreshSelection);
        connect(model_, &QObject::destroyed, this, &RetentionViewPresenter::refreshResults);
        connectFolderTree();
        connectReservations();
    }
    emit modelChanged();
    // The selection goes first because it also runs refresh(), whose reservation button depends on
    // the new count.
    refreshSelection();
    refreshResults();
    // The tree must not compare the new model's lists with the old one's, so its memory is
    // dropped, and the update runs at once instead of waiting for the timer.
    folderTree_.forget();
    updateFolderTree();
    refreshReservations();
    refreshEditor();
}

QObject* RetentionViewPresenter::folderRows() const { return folderRows_.get(); }

QObject* RetentionViewPresenter::searchResults() const { return resultRows_.get(); }

QString RetentionViewPresenter::treeArea() const { return qmlText(rawValue(state_.area)); }

QString RetentionViewPresenter::selectionCountText() const { return qmlText(selection_.countText); }

QStringList RetentionViewPresenter::selectionPaths() const {
    QStringList out;
    for (const std::string& path : selection_.paths) out.push_back(qmlText(path));
    return out;
}

QString RetentionViewPresenter::selectionOverflowText() const { return qmlText(selection_.overflowText); }

bool RetentionViewPresenter::compactFor(double width) { return sectionMetrics(width).compact; }

int RetentionViewPresenter::spacingFor(double width) { return sectionMetrics(width).spacing; }

int RetentionViewPresenter::paddingFor(double width) { return sectionMetrics(width).padding; }

// Reads selection_ besides the model, so it gives a correct reservationEnabled only after the
// selection summary was brought up to date. Without a model the default State is returned.
RetentionViewPresenter::State RetentionViewPresenter::stateOf(const AppModel* model) const {
    State state;
    if (!model) return state;
    const auto& children = model->retentionFolderChildren();
    const bool rootLoading = model->retentionLoadingPaths().contains(std::string());
    const auto rootError = model->retentionFolderErrors().find(std::string());
    const bool rootFailed = rootError != model->retentionFolderErrors().end();
    state.area = retentionTreeArea(children.contains(std::string()), rootLoading, rootFailed,
                                   !rootFolders(children).empty());
    if (rootFailed) state.rootError = qmlText(rootError->second);
    state.refreshEnabled = !rootLoading;
    state.searchQuery = qmlText(model->retentionSearchQuery());
    state.searchRunning = model->retentionSearchRunning();
    state.searchEnabled = retentionSearchEnabled(model->retentionSearchQuery(), state.searchRunning);
    if (const auto& error = model->retentionSearchError()) state.searchError = qmlText(*error);
    state.reservationEnabled = reservationButtonEnabled(selection_.count, model->reservationOperationPending());
    state.reservationEditorShown = model->showReservationEditor();
    return state;
}

// Compares a freshly built state with the published one and emits changed() only when they differ,
// so several model signals with no visible effect cause no redraw. The time measured covers
// building the state, not the slots that run on changed().
void RetentionViewPresenter::refresh() {
    const std::int64_t started = steadyClockNanoseconds();
    State next = stateOf(model_.data());
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
    if (next == state_) return;
    state_ = std::move(next);
    emit changed();
}

void RetentionViewPresenter::refreshResults() {
    std::vector<FolderTreeItem> results;
    if (model_) {
        const auto& checked = model_->retentionSelectedFolders();
        for (const DropboxSourceFolder& folder : model_->retentionSearchResults()) {
            FolderTreeItem item;
            item.setNames({folder, {}, {}});
            item.checked = checked.contains(folder.id);
            results.push_back(std::move(item));
        }
    }
    // Taken before the rows are replaced: resultsChanged() is emitted only when the results appear
    // or disappear, while a change of content reaches the view through the row model.
    const bool shown = searchResultsShown();
    resultRows_->assign(std::move(results), SystemTime{});
    if (shown != searchResultsShown()) emit resultsChanged();
}

// Publishes the summary, then brings the checks of the result rows and of the tree rows into line.
// Result rows are corrected at once; tree rows are marked and left to the scheduled update.
void RetentionViewPresenter::refreshSelection() {
    static const std::map<std::string, DropboxSourceFolder> none;
    const auto& checked = model_ ? model_->retentionSelectedFolders() : none;
    RetentionSelectionSummary next = retentionSelectionSummary(checked);
    if (!(next == selection_)) {
        // Only the listed paths are compared. Checking a fifth outermost folder that sorts after
        // the listed four changes the count and overflow text but not the paths, so the second
        // signal is not sent.
        const bool pathsChanged = next.paths != selection_.paths;
        selection_ = std::move(next);
        emit selectionChanged();
        if (pathsChanged) emit selectionPathsChanged();
    }
    refresh();
    // The results' checks: only the rows whose check changed (the results themselves follow
    // their own signal).
    for (std::size_t i = 0; i < resultRows_->rows().size(); ++i) {
        const FolderTreeItem& row = resultRows_->rows()[i];
        if (row.checked == checked.contains(row.folder().id)) continue;
        // row refers into the list being edited, so a changed copy is handed over instead of
        // altering it in place.
        FolderTreeItem changed = row;
        changed.checked = !row.checked;
        resultRows_->replaceRow(i, std::move(changed));
    }
    folderChanges_.recheck = {};  // set below from the ids whose check changed
    std::set<std::string> changedIDs;  // both sorted by id: one walk through the two
    auto shown = shownChecks_.begin();
    auto now = checked.begin();
    // An id found on one side only has changed its check. With shown {a, c} and checked {b, c} the
    // walk records a (now unchecked) and b (now checked) and steps over c. Both sides must be
    // sorted in the same order for this to work.
    while (shown != shownChecks_.end() || now != checked.end()) {
        if (now == checked.end() || (shown != shownChecks_.end() && *shown < now->first)) {
            // Ids come out in ascending order, so the end is the right insertion hint.
            changedIDs.insert(changedIDs.end(), *shown++);
        } else if (shown == shownChecks_.end() || now->first < *shown) {
            changedIDs.insert(changedIDs.end(), (now++)->first);
        } else {
            ++shown;
            ++now;
        }
    }
    // A folder checked and unchecked again before the tree was updated ends up here: the rows
    // already show the right checks, and the recheck cleared above stays empty.
    if (changedIDs.empty()) return;
    std::vector<std::size_t> hashes;  // compared first, so that most rows' names stay unread
    // This hash must be computed the same way as the one folderIDHash() returns, or a changed row
    // would be passed over. Equal hashes alone do not decide; the id is compared as well.
    for (const std::string& id : changedIDs) hashes.push_back(std::hash<std::string>{}(id));
    // The predicate owns its ids and hashes because it runs later, in updateFolderTree(), after
    // this function has returned.
    folderChanges_.recheck = [ids = std::move(changedIDs), hashes = std::move(hashes)](const FolderTreeItem& item) {
        return std::find(hashes.begin(), hashes.end(), item.folderIDHash()) != hashes.end() &&
               ids.contains(item.folder().id);
    };
    scheduleFolderTree();
}

// ---- The tree ---------------------------------------------------------------------------

void RetentionViewPresenter::connectFolderTree() {
    // Makes a slot that raises the given change flags and asks for an update. The flags are copied
    // into a vector because the array behind an initializer_list is gone once the connect
    // statement ends.
    const auto mark = [this](std::initializer_list<bool FolderTreeChanges::*> flags) {
        return [this, flags = std::vector<bool FolderTreeChanges::*>(flags)] {
            for (auto flag : flags) folderChanges_.*flag = true;
            scheduleFolderTree();
        };
    };
    // The top list is itself an entry of the children map, so this one signal has to mark both.
    connect(model_, &AppModel::retentionFolderChildrenChanged, this,
            mark({&FolderTreeChanges::top, &FolderTreeChanges::children}));
    connect(model_, &AppModel::retentionExpandedFoldersChanged, this, mark({&FolderTreeChanges::expanded}));
    connect(model_, &AppModel::retentionLoadingPathsChanged, this, mark({&FolderTreeChanges::loading}));
    connect(model_, &AppModel::retentionFolderHasMoreChanged, this, mark({&FolderTreeChanges::hasMore}));
    connect(model_, &AppModel::retentionFolderErrorsChanged, this, mark({&FolderTreeChanges::errors}));
    // Forgetting the tree makes the next update start afresh from the empty inputs used when there
    // is no model.
    connect(model_, &QObject::destroyed, this, [this] {
        folderTree_.forget();
        scheduleFolderTree();
    });
}

// Gathers all changes made before control returns to the event loop into one tree update; further
// calls while one is scheduled only leave their flags behind.
void RetentionViewPresenter::scheduleFolderTree() {
    if (folderTreeScheduled_) return;
    folderTreeScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // flushFolderTree() or setAppModel() may have updated the tree already, in which case the
        // flag is down and the timer has nothing to do.
        if (folderTreeScheduled_) updateFolderTree();
    });
}

// Brings the tree up to date at once for a caller that cannot wait for the event loop. It does
// nothing when no update is scheduled.
void RetentionViewPresenter::flushFolderTree() {
    if (folderTreeScheduled_) updateFolderTree();
}

void RetentionViewPresenter::updateFolderTree() {
    const std::int64_t started = steadyClockNanoseconds();
    // Lowered before the work starts, so that a change arriving during the update can schedule
    // another one.
    folderTreeScheduled_ = false;
    static const AppModel::FoldersByPath noLists;
    static const std::set<std::string> noKeys;
    static const std::map<std::string, std::string> noErrors;
    static const std::map<std::string, DropboxSourceFolder> noChecks;
    const AppModel* model = model_.data();

    FolderTreeInputs in;
    in.children = model ? &model->retentionFolderChildren() : &noLists;
    in.top = &rootFolders(*in.children);
    in.expanded = model ? &model->retentionExpandedFolders() : &noKeys;
    in.loading = model ? &model->retentionLoadingPaths() : &noKeys;
    in.hasMore = model ? &model->retentionFolderHasMore() : &noKeys;
    in.errors = model ? &model->retentionFolderErrors() : &noErrors;
    const auto& checked = model ? model->retentionSelectedFolders() : noChecks;
    // Captures checked by reference, so the function is valid only during the update() call below
    // and must not be kept.
    in.check = [&checked](const DropboxSourceFolder& folder, std::int64_t) {
        FolderCheck check;
        check.checked = checked.contains(folder.id);
        return check;
    };
    // The pending changes are taken out and the member reset before update(), so that flags raised
    // while it runs are kept for the next pass. The explicit reset is needed because a moved-from
    // object need not be empty.
    FolderTreeChanges changes = std::move(folderChanges_);
    folderChanges_ = {};
    const int rebuilds = folderTree_.rebuilds();
    folderTree_.update(in, changes, folderSink_);
    // Without a recheck or a rebuild the rows show the checks they showed.
    if (changes.recheck || folderTree_.rebuilds() != rebuilds) {
        // Records the checks the tree rows now display. In the other case shownChecks_ must stay
        // as it is, or the next refreshSelection() would compare against checks the rows never
        // received and miss a change.
        shownChecks_.clear();
        for (const auto& entry : checked) shownChecks_.insert(shownChecks_.end(), entry.first);
    }
    lastPublishNanoseconds_ = steadyClockNanoseconds() - started;
}

// Searches the tree rows first and the search results second, and returns null when the id is in
// neither. The pointer leads into a row, so it is good only until the rows change; callers copy
// what they need before calling the model. The kind is tested in the tree because its rows are not
// all folders.
const DropboxSourceFolder* RetentionViewPresenter::shownFolder(const QString& folderID) const {
    const std::string id = folderID.toStdString();
    for (const FolderTreeItem& item : folderRows_->rows())
        if (item.kind == FolderTreeItem::Kind::folder && item.folder().id == id) return &item.folder();
    for (const FolderTreeItem& item : resultRows_->rows())
        if (item.folder().id == id) return &item.folder();
    return nullptr;
}

// ---- Commands ---------------------------------------------------------------------------

void RetentionViewPresenter::appear() {
    if (!model_) return;
    model_->reloadReservations();
    // model_ is tested again because it may have become null while the first reload ran.
    if (model_) model_->reloadRetentionFolders(false);
}

void RetentionViewPresenter::refreshFolders() {
    if (model_) model_->reloadRetentionFolders(true);
}

void RetentionViewPresenter::setSearchQuery(const QString& text) {
    if (model_) model_->setRetentionSearchQuery(text.toStdString());
}

void RetentionViewPresenter::search() {
    if (model_) model_->searchRetentionFolders();
}

void RetentionViewPresenter::jump() {
    if (!model_) return;
    // A copy, so that the argument does not depend on the model's own field while the jump runs.
    const std::string query = model_->retentionSearchQuery();  // as typed
    model_->jumpToRetentionPath(query);
}

void RetentionViewPresenter::retryRoot() {
    // The empty path stands for the root, as in rootFolders().
    if (model_) model_->retryRetentionFolderChildren(std::string());
}

void RetentionViewPresenter::loadMoreRootFolders() {
    if (model_) model_->loadRetentionFolderChildren(std::string(), false);
}

void RetentionViewPresenter::toggleFolderExpanded(const QString& folderID) {
    if (const DropboxSourceFolder* found = shownFolder(folderID); found && model_) {
        const DropboxSourceFolder folder = *found;  // the rows change with the model
        model_->toggleRetentionFolderExpanded(folder);
    }
}

void RetentionViewPresenter::toggleFolderChecked(const QString& folderID) {
    if (const DropboxSourceFolder* found = shownFolder(folderID); found && model_) {
        const DropboxSourceFolder folder = *found;
        model_->toggleRetentionFolderSelection(folder);
    }
}

void RetentionViewPresenter::retrySubfolders(const QString& folderID) {
    if (const DropboxSourceFolder* found = shownFolder(folderID); found && model_) {
        // Rows are found by folder id, but child lists are loaded by lower-case path. The path is
        // copied because the row may be replaced during the call.
        const std::string path = found->pathLower;
        model_->retryRetentionFolderChildren(path);
    }
}

void RetentionViewPresenter::loadMoreSubfolders(const QString& folderID) {
    if (const DropboxSourceFolder* found = shownFolder(folderID); found && model_) {
        const std::string path = found->pathLower;
        model_->loadRetentionFolderChildren(path, false);
    }
}

// Looks the folder up in the model's results rather than in the shown rows, so an id that has
// since left the results is ignored.
void RetentionViewPresenter::showResult(const QString& folderID) {
    if (!model_) return;
    const std::string id = folderID.toStdString();
    const auto& results = model_->retentionSearchResults();
    const auto found =
        std::find_if(results.begin(), results.end(), [&](const DropboxSourceFolder& folder) { return folder.id == id; });
    if (found == results.end()) return;
    // Copied because the result list it belongs to may change during the call.
    const DropboxSourceFolder folder = *found;
    model_->setRetentionJumpedFolder(folder);
}

void RetentionViewPresenter::beginReservation() {
    if (model_) model_->beginReservationDraft();
}

// Only the model's flag is lowered here; the editor's shown state follows through
// showReservationEditorChanged and refresh().
void RetentionViewPresenter::dismissReservationEditor() {
    if (model_) model_->setShowReservationEditor(false);
}

}  // namespace vandrel
