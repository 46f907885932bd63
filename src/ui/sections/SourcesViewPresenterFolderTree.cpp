// SourcesViewPresenter's part for the source folder tree card: its rows, kept by a
// FolderTreeList over the model's tree properties, its header values and its controls.
#include "ui/sections/SourcesViewPresenter.h"

#include "app_model/AppModel.h"
#include "support/Unicode.h"
#include "ui/sections/SourceFolderTreeDerivations.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

// Nanoseconds since the steady clock's own epoch, which mean nothing on their own;
// updateFolderTree subtracts two of them. The steady clock never steps back, so a change of system
// time cannot distort the measured duration.
std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The cast matters where char is signed: a byte of 0x80 or above would be negative there and pass
// the comparison as ASCII. Empty text counts as ASCII.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// NFC leaves ASCII text unchanged, so the normalization is skipped for it and only keys with other
// bytes pay for it.
std::string comparableKey(std::string_view key) { return isAscii(key) ? std::string(key) : unicode::nfc(key); }

// The folders whose include state may differ between two configurations: at or below a
// chosen or excluded folder that one of them holds and the other does not (by id or path).
std::function<bool(const FolderTreeItem&)> stateMayDiffer(const SourceConfiguration& before,
                                                          const SourceConfiguration& after) {
    struct Changed {
        std::string id, key;
    };
    std::vector<Changed> changed;
    // Collects one direction only: the entries of a that b lacks. Each pair of lists is therefore
    // passed both ways round. With A and B selected before, and B and C after, the first call adds
    // A and the second adds C.
    const auto collect = [&](const std::vector<SourceFolderReference>& a, const std::vector<SourceFolderReference>& b) {
        for (const auto& reference : a) {
            if (std::find(b.begin(), b.end(), reference) == b.end())
                changed.push_back({reference.id, comparableKey(normalizeDropboxPath(reference.pathLower))});
        }
    };
    collect(before.selectedFolders, after.selectedFolders);
    collect(after.selectedFolders, before.selectedFolders);
    collect(before.excludedFolders, after.excludedFolders);
    collect(after.excludedFolders, before.excludedFolders);
    // An empty function, not one that answers false, tells the caller that neither list gained or
    // lost a folder. A mere reordering of a list also ends here.
    if (changed.empty()) return {};
    // The list is moved into the closure because the returned function outlives this call.
    return [changed = std::move(changed)](const FolderTreeItem& item) {
        const std::string key = comparableKey(item.pathKey());
        for (const Changed& c : changed) {
            // The slash test keeps siblings apart: for a changed "/a/b", the item "/a/b/c" matches
            // and "/a/bc" does not. The size comparison must come first, since it keeps the index
            // within the key. A changed folder with an empty key matches every item.
            if (c.key.empty() || key == c.key || (key.size() > c.key.size() && key.starts_with(c.key) &&
                                                  key[c.key.size()] == '/'))
                return true;
            // An equal id catches the folder itself when its path differs from the one in the
            // reference. Folders below it are matched by path alone.
            if (unicode::canonicallyEqual(c.id, item.folder().id)) return true;
        }
        return false;
    };
}

}  // namespace

QObject* SourcesViewPresenter::folderRows() const { return folderRows_.get(); }

void SourcesViewPresenter::connectFolderTree() {
    // Builds a slot that raises one flag through a pointer to member. Flags add up over several
    // signals until updateFolderTree takes them all at once.
    const auto mark = [this](bool FolderTreeChanges::*flag) {
        return [this, flag] {
            folderChanges_.*flag = true;
            scheduleFolderTree();
        };
    };
    connect(model_, &AppModel::availableDropboxFoldersChanged, this, mark(&FolderTreeChanges::top));
    connect(model_, &AppModel::sourceFolderChildrenChanged, this, mark(&FolderTreeChanges::children));
    connect(model_, &AppModel::sourceExpandedFoldersChanged, this, mark(&FolderTreeChanges::expanded));
    connect(model_, &AppModel::sourceTreeLoadingPathsChanged, this, mark(&FolderTreeChanges::loading));
    connect(model_, &AppModel::sourceFolderHasMoreChanged, this, mark(&FolderTreeChanges::hasMore));
    connect(model_, &AppModel::sourceTreeErrorsChanged, this, mark(&FolderTreeChanges::errors));
    // These signals raise no flag: updateFolderTree finds configuration changes by comparing with
    // shownConfiguration_, and reads the header values afresh on each run.
    for (auto signal : {&AppModel::sourceConfigurationChanged, &AppModel::sourceFoldersLoadingChanged,
                        &AppModel::sourceFoldersErrorMessageChanged, &AppModel::dropboxConnectedChanged})
        connect(model_, signal, this, &SourcesViewPresenter::scheduleFolderTree);
    connect(model_, &QObject::destroyed, this, [this] {
        folderTree_.forget();
        scheduleFolderTree();
    });
}

// Merges a burst of model signals into one update. The zero timer fires once control returns to
// the event loop, and further calls until then return at the first line.
void SourcesViewPresenter::scheduleFolderTree() {
    if (folderTreeScheduled_) return;
    folderTreeScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is tested again because flushFolderTree may have done the work while this timer
        // was pending.
        if (folderTreeScheduled_) updateFolderTree();
    });
}

// Runs a pending update at once, for a caller that cannot wait for the event loop; does nothing
// when none is scheduled.
void SourcesViewPresenter::flushFolderTree() {
    if (folderTreeScheduled_) updateFolderTree();
}

void SourcesViewPresenter::updateFolderTree() {
    const std::int64_t started = steadyNow();
    // Cleared before the work, so a signal that arrives during the update can schedule another
    // one.
    folderTreeScheduled_ = false;
    // Empty inputs for the time without a model. They are static because the input struct holds
    // pointers, which need objects that outlive the branch choosing them.
    static const std::vector<DropboxSourceFolder> noFolders;
    static const FolderLists noLists;
    static const std::set<std::string> noKeys;
    static const std::map<std::string, std::string> noErrors;
    static const SourceConfiguration noConfiguration;
    const AppModel* model = model_.data();
    const SourceConfiguration& configuration = model ? model->sourceConfiguration() : noConfiguration;

    FolderTreeInputs in;
    in.top = model ? &model->availableDropboxFolders() : &noFolders;
    in.children = model ? &model->sourceFolderChildren() : &noLists;
    in.expanded = model ? &model->sourceExpandedFolders() : &noKeys;
    in.loading = model ? &model->sourceTreeLoadingPaths() : &noKeys;
    in.hasMore = model ? &model->sourceFolderHasMore() : &noKeys;
    in.errors = model ? &model->sourceTreeErrors() : &noErrors;
    FolderTreeChanges changes = std::move(folderChanges_);
    // Moving bool flags only copies them, so they must be reset by hand. Doing it before the
    // update keeps marks made during it for the next run.
    folderChanges_ = {};
    // The last condition forces the first run through, even when the configuration equals the
    // default one, so folderStates_ has a value from then on.
    if (configuration.selectedFolders != shownConfiguration_.selectedFolders ||
        configuration.excludedFolders != shownConfiguration_.excludedFolders || !folderStates_) {
        // The order matters: the difference has to be taken while shownConfiguration_ still holds
        // the previous configuration.
        changes.recheck = stateMayDiffer(shownConfiguration_, configuration);
        shownConfiguration_ = configuration;
        folderStates_.emplace(configuration);
    }
    if (model) {
        // The captured pointer refers to the object inside folderStates_, which the next emplace
        // replaces, so the function is built anew for each update after that step. Without a model
        // the check stays empty.
        in.check = [states = &*folderStates_](const DropboxSourceFolder& folder, std::int64_t depth) {
            const int code = includeStateCode(states->state(folder));
            return FolderCheck{code, includeToggleLocked(depth, code)};
        };
    }
    folderTree_.update(in, changes, folderSink_);

    FolderTreeHeader header;
    header.loading = model && model->sourceFoldersLoading();
    header.refreshEnabled = model && !model->sourceFoldersLoading() && model->dropboxConnected();
    // The tree is hidden during loading even if folders from an earlier load are present.
    header.treeShown = !header.loading && !in.top->empty();
    if (model && model->sourceFoldersErrorMessage()) header.error = QString::fromStdString(*model->sourceFoldersErrorMessage());
    header.excludedText = QString::fromStdString(excludedCountText(configuration.excludedFolders.size()));
    // Taken before the signal below, so the time covers the rows and header but not the work of
    // connected slots. It is stored even when the header is unchanged.
    lastFolderTreeNanoseconds_ = steadyNow() - started;
    if (header == folderHeader_) return;
    folderHeader_ = std::move(header);
    emit folderTreeChanged();
}

// Searches the rows as they are now and gives null for an id that is not among them. The kind is
// tested before folder() is read, as rows of other kinds exist. The result points into the row
// list, so callers must copy what they need before a model call that can change the rows.
const FolderTreeItem* SourcesViewPresenter::shownFolder(const QString& folderID) const {
    const std::string id = folderID.toStdString();
    for (const FolderTreeItem& item : folderRows_->rows())
        if (item.kind == FolderTreeItem::Kind::folder && item.folder().id == id) return &item;
    return nullptr;
}

void SourcesViewPresenter::refreshFolderList() {
    if (!model_) return;
    // Started here and left running: the task frees itself when the refresh ends.
    auto refresh = model_->refreshDropboxFolderList();
    (void)refresh;
}

void SourcesViewPresenter::toggleFolderExpanded(const QString& folderID) {
    if (const FolderTreeItem* item = shownFolder(folderID); item && model_) {
        const DropboxSourceFolder folder = item->folder();  // the rows change with the model
        model_->toggleSourceFolderExpanded(folder);
    }
}

void SourcesViewPresenter::toggleFolderIncluded(const QString& folderID) {
    if (const FolderTreeItem* item = shownFolder(folderID); item && model_) {
        const DropboxFolderTreeRow row{item->folder(), item->depth};
        model_->toggleSourceFolderIncluded(row);
    }
}

void SourcesViewPresenter::loadMoreSubfolders(const QString& folderID) {
    if (const FolderTreeItem* item = shownFolder(folderID); item && model_) {
        // Copied for the same reason as in toggleFolderExpanded: the call may change the rows that
        // item points into.
        const std::string path = item->folder().pathLower;
        model_->loadSourceFolderChildren(path, false);
    }
}

void SourcesViewPresenter::retrySubfolders(const QString& folderID) {
    if (const FolderTreeItem* item = shownFolder(folderID); item && model_) {
        // A copy again, so the path stays valid if the retry changes the rows.
        const std::string path = item->folder().pathLower;
        model_->retrySourceFolderChildren(path);
    }
}

// The empty path stands for the root, which has no row of its own, so no lookup by id is needed.
void SourcesViewPresenter::loadMoreRootFolders() {
    if (model_) model_->loadSourceFolderChildren("", false);
}

}  // namespace vandrel
