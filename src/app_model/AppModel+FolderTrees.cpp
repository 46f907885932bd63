// The two cloud folder trees: the sources tree (folders switched in or out of the sources)
// and the retention tree (folders a client reservation protects), paged 200 folders at a
// time by one machinery; the retention tree's marks, its search and its jump to a folder.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app_model/AppModel.h"
#include "app_model/FolderTreeWalk.h"
#include "app_model/TimedEngineCall.h"
#include "cloud/DropboxErrors.h"
#include "support/UrlError.h"
#include "support/Unicode.h"

namespace vandrel {

using namespace std::chrono_literals;

namespace {
constexpr std::int64_t kFolderTreePageSize = 200;
constexpr std::int64_t kFolderSearchLimit = 100;
constexpr Duration kFolderCallTimeLimit = 20s;
const char* const kListFolderRoute = "files/list_folder";
const char* const kSearchRoute = "files/search_v2";
const char* const kFolderIDPrefix = "id:";

// Returns a maker of the error instead of the error itself, so the exception object is built only
// when the maker is called. Both pointers are captured as they are, without copying the text, so
// they must outlive the race; the callers pass literals and constants.
std::function<std::exception_ptr()> timeoutError(const char* route, const char* description) {
    return [route, description] {
        return std::make_exception_ptr(DropboxNetworkError(route, urlerror::timedOut, description));
    };
}

// The tree properties are read through const getters and replaced through setters, so each change
// is made on a copy that is then set as a whole. Inserting a key that is there or erasing one that
// is not changes nothing.
template <class Set>
Set withKey(Set set, const std::string& key, bool present) {
    if (present) set.insert(key);
    else set.erase(key);
    return set;
}

// The counterpart of withKey for maps: a value replaces the entry, nullopt erases it. Value can be
// deduced only from an argument that is already an optional, such as a page's cursor; callers
// passing nullopt or a plain string must name the template arguments.
template <class Map, class Value>
Map withEntry(Map map, const std::string& key, std::optional<Value> value) {
    if (value) map[key] = std::move(*value);
    else map.erase(key);
    return map;
}

// Depth-first, pre-order; a folder whose id was shown already is skipped with its subtree.
std::vector<DropboxFolderTreeRow> flattenFolderTree(const std::vector<DropboxSourceFolder>& top,
                                                    const AppModel::FoldersByPath& children,
                                                    const std::set<std::string>& expanded) {
    std::vector<DropboxFolderTreeRow> rows;
    // One set serves the whole walk, so a folder reachable through two expanded parents gets a
    // single row, at the place where it was met first.
    std::unordered_set<std::string> seen;
    walkFolderTree(top, 0, 0, children, expanded, seen,
                   [&](const DropboxSourceFolder& folder, std::int64_t depth, const std::string&) {
                       rows.push_back({folder, depth});
                   });
    return rows;
}

// `existing` followed by the page's folders whose ids it does not hold, in page order.
std::vector<DropboxSourceFolder> mergedByID(std::vector<DropboxSourceFolder> existing,
                                            const std::vector<DropboxSourceFolder>& page) {
    // With a and b held and a page of b and c, the result is a, b, c. The b that stays is the one
    // held before, so a changed name or path in the page does not replace it; only a reset load
    // does.
    std::set<std::string> ids;
    for (const auto& folder : existing) ids.insert(folder.id);
    for (const auto& folder : page)
        if (!ids.contains(folder.id)) existing.push_back(folder);
    return existing;
}
}  // namespace

// The properties of one tree and its differences from the other.
struct AppModel::FolderTreeFields {
    // Getters and setters are held as member pointers so that one set of functions serves both
    // trees while each change still goes through the setter of its own property.
    const FoldersByPath& (AppModel::*children)() const;
    void (AppModel::*setChildren)(FoldersByPath);
    const TextMap& (AppModel::*cursors)() const;
    void (AppModel::*setCursors)(TextMap);
    const Texts& (AppModel::*hasMore)() const;
    void (AppModel::*setHasMore)(Texts);
    const Texts& (AppModel::*expanded)() const;
    void (AppModel::*setExpanded)(Texts);
    const Texts& (AppModel::*loading)() const;
    void (AppModel::*setLoading)(Texts);
    const TextMap& (AppModel::*errors)() const;
    void (AppModel::*setErrors)(TextMap);
    void (AppModel::*loader)(const std::string&, bool);
    // Plain state, not a property with a setter: the count of reloads and the keys of the
    // next-page requests now running.
    FolderTreeLoads AppModel::*loads;
    const char* timeoutDescription;
    const char* failureEvent;
    // The sources tree: the top level's pages go to availableDropboxFolders, and after each
    // page the stored folder references are refreshed and saved as metadata. The retention
    // tree: the activity "Папки Dropbox загружены".
    bool sourcesTree;
};

// The initializer is positional and must follow the order of the fields in FolderTreeFields.
// Cursors and errors share one type, and so do has-more, expanded and loading, so two swapped
// entries would still compile and mix the tree's states.
const AppModel::FolderTreeFields AppModel::sourceTreeFields_{
    &AppModel::sourceFolderChildren,   &AppModel::setSourceFolderChildren,  &AppModel::sourceFolderCursors,
    &AppModel::setSourceFolderCursors, &AppModel::sourceFolderHasMore,      &AppModel::setSourceFolderHasMore,
    &AppModel::sourceExpandedFolders,  &AppModel::setSourceExpandedFolders, &AppModel::sourceTreeLoadingPaths,
    &AppModel::setSourceTreeLoadingPaths, &AppModel::sourceTreeErrors,   &AppModel::setSourceTreeErrors,
    &AppModel::loadSourceFolderChildren, &AppModel::sourceTreeLoads_,   "Sources folder tree timeout",
    "sources_tree_error",                true};

const AppModel::FolderTreeFields AppModel::retentionTreeFields_{
    &AppModel::retentionFolderChildren,   &AppModel::setRetentionFolderChildren,  &AppModel::retentionFolderCursors,
    &AppModel::setRetentionFolderCursors, &AppModel::retentionFolderHasMore,      &AppModel::setRetentionFolderHasMore,
    &AppModel::retentionExpandedFolders,  &AppModel::setRetentionExpandedFolders, &AppModel::retentionLoadingPaths,
    &AppModel::setRetentionLoadingPaths,  &AppModel::retentionFolderErrors,       &AppModel::setRetentionFolderErrors,
    &AppModel::loadRetentionFolderChildren, &AppModel::retentionTreeLoads_,   "Folder tree timeout",
    "retention_tree_error",                 false};

// The key of the children, cursor, has-more, loading and error entries, so that spellings of a
// path that normalize alike share one entry. publishFolderTreePage takes an empty key for the top
// level.
std::string AppModel::folderPathKey(std::string_view path) { return normalizeDropboxPath(path); }

// ---- The shared machinery -------------------------------------------------------------

void AppModel::toggleFolderTreeExpanded(const FolderTreeFields& tree, const DropboxSourceFolder& folder) {
    // Expansion is tracked by folder id, while the children are looked up by normalized path, so
    // the two sets of keys must not be mixed.
    const Texts& expanded = (this->*tree.expanded)();
    if (expanded.contains(folder.id)) {
        (this->*tree.setExpanded)(withKey(expanded, folder.id, false));
        return;
    }
    (this->*tree.setExpanded)(withKey(expanded, folder.id, true));
    // Collapsing keeps the children, so opening the folder again costs no request. A first listing
    // that failed stored no children, so collapsing and expanding the folder asks for it once
    // more.
    if ((this->*tree.children)().contains(folderPathKey(folder.pathLower))) return;
    (this->*tree.loader)(folder.pathLower, true);
}

// The mode follows from what is held: without children the first page is asked for again, with
// children the load goes on from the stored cursor. The map and the loader must belong to the same
// tree.
void AppModel::retryFolderTreeLoad(const std::string& path, const FoldersByPath& children,
                                   void (AppModel::*loader)(const std::string&, bool)) {
    (this->*loader)(path, !children.contains(folderPathKey(path)));
}

// Fetches one page for one folder: mark it as loading, list it under the time limit, publish the
// page, clear the mark. With reset the first page replaces what is held, otherwise the stored
// cursor continues the listing. Without reset and without children there is no cursor, so the
// first page is requested as well, but it is then merged instead of replacing.
void AppModel::loadFolderTreePage(const FolderTreeFields& tree, const std::string& path, bool reset) {
    if (!core) return;
    const std::string key = folderPathKey(path);
    // A second request for a folder that is already marked as loading is dropped, not queued. The
    // mark is set before the task is launched, so two quick calls cannot both get past this test.
    if ((this->*tree.loading)().contains(key)) return;
    std::optional<std::string> cursor;
    if (!reset && (this->*tree.children)().contains(key)) {
        const auto stored = (this->*tree.cursors)().find(key);
        if (stored == (this->*tree.cursors)().end()) return;  // the listing is complete
        cursor = stored->second;
    }
    (this->*tree.setLoading)(withKey((this->*tree.loading)(), key, true));
    (this->*tree.setErrors)(withEntry<TextMap, std::string>((this->*tree.errors)(), key, std::nullopt));
    FolderTreeLoads& loads = this->*tree.loads;
    // The reload count is remembered at the start and compared after the waits. A next page
    // requested at count 3 is thrown away once a forced reload has made it 4; a first-page load
    // does not look at the count.
    const std::uint64_t reloads = loads.reloads;
    const bool continuation = cursor.has_value();
    if (continuation) loads.continuing.insert(key);
    // The tree is captured by reference, which holds because the callers pass one of the two
    // static field tables, and these outlive the task.
    launchEngineTask([&tree, key, path, cursor, reset, reloads, continuation](
                         QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        // A next page asked for before the tree was reloaded: stopped by the reload.
        const auto stopped = [&] { return continuation && (model->*tree.loads).reloads != reloads; };
        std::exception_ptr failure;
        try {
            auto race = raceAgainstTimeout(
                model->pools(), model->timers(), kFolderCallTimeLimit,
                [engine, path, cursor](const CancelToken& cancel) {
                    return engine->listDropboxFolderPage(path, cursor, kFolderTreePageSize, cancel);
                },
                timeoutError(kListFolderRoute, tree.timeoutDescription));
            DropboxFolderPage page = co_await std::move(race);
            // Tested before publishing, because a page of the old listing would otherwise be
            // merged into the folders of the new one.
            if (!model || stopped()) co_return;
            auto publish = model->publishFolderTreePage(tree, key, path, reset, std::move(page));
            co_await std::move(publish);
        } catch (...) {
            failure = std::current_exception();
        }
        // A stopped continuation must leave the marks alone: stopFolderTreeContinuations has
        // already removed its key, and the same key may by now belong to a newer request.
        if (!model || stopped()) co_return;
        // A failed listing leaves the folders and the cursor held so far in place, so a retry asks
        // for the same page. The text is stored under the folder's key, so a failure in one folder
        // does not hide the others.
        if (failure) {
            const std::string text = errorDescription(failure);
            (model->*tree.setErrors)(withEntry<TextMap, std::string>((model->*tree.errors)(), key, text));
            model->recordApplicationEvent(tree.failureEvent, path + ": " + text);
            model->endCloudSessionIfRefused(failure);
        }
        if (continuation) (model->*tree.loads).continuing.erase(key);
        (model->*tree.setLoading)(withKey((model->*tree.loading)(), key, false));
    });
}

// Raising the count makes the running next-page requests discard their results. Their loading
// marks are removed here because they will not do it themselves. First-page loads keep their marks
// and go on, so a reload that meets one for the same folder starts no second request.
void AppModel::stopFolderTreeContinuations(const FolderTreeFields& tree) {
    FolderTreeLoads& loads = this->*tree.loads;
    ++loads.reloads;
    Texts loading = (this->*tree.loading)();
    for (const std::string& key : loads.continuing) loading.erase(key);
    loads.continuing.clear();
    (this->*tree.setLoading)(std::move(loading));
}

// Puts one page into the model: folders first, then the cursor, then the has-more mark. A page
// without a cursor erases the stored one, which loadFolderTreePage later reads as a finished
// listing. The key and the path are taken by value because the coroutine can be suspended in the
// save below.
QCoro::Task<> AppModel::publishFolderTreePage(const FolderTreeFields& tree, std::string key, std::string path,
                                              bool reset, DropboxFolderPage page) {
    // The model can be destroyed during the save, so after that wait its members may be touched
    // only once this pointer has been tested.
    QPointer<AppModel> self(this);
    const bool topOfSources = tree.sourcesTree && key.empty();
    std::vector<DropboxSourceFolder> existing;
    // With reset the list stays empty, so the merge below yields just the page and the folders
    // held before disappear.
    if (!reset) {
        if (topOfSources) {
            existing = availableDropboxFolders_;
        } else {
            const auto entry = (this->*tree.children)().find(key);
            if (entry != (this->*tree.children)().end()) existing = entry->second;
        }
    }
    std::vector<DropboxSourceFolder> merged = mergedByID(std::move(existing), page.folders);
    // Counted before the list is moved away. The activity text reports the folders now shown, not
    // the size of the page: 200 held and 50 new ones read as 250.
    const std::size_t shown = merged.size();
    if (topOfSources) {
        setAvailableDropboxFolders(std::move(merged));
    } else {
        FoldersByPath children = (this->*tree.children)();
        children[key] = std::move(merged);
        (this->*tree.setChildren)(std::move(children));
    }
    if (tree.sourcesTree) {
        // Stored references follow the listed names; saved as metadata, in call order. A
        // failed save leaves the cursor as it was, so the page is asked for again.
        SourceConfiguration configuration = sourceConfiguration_;
        for (const auto& folder : page.folders) configuration.refreshFolderReference(folder);
        setSourceConfiguration(configuration);
        auto save = saveSourcesInOrder(std::move(configuration), SourceSave::metadata);
        co_await std::move(save);
        if (!self) co_return;
    }
    (this->*tree.setCursors)(withEntry((this->*tree.cursors)(), key, page.cursor));
    (this->*tree.setHasMore)(withKey((this->*tree.hasMore)(), key, page.hasMore));
    if (!tree.sourcesTree) {
        const std::string count = std::to_string(shown);
        setActivity("Папки Dropbox загружены",
                    key.empty() ? "Показано " + count + " папок верхнего уровня. Подпапки загружаются только при раскрытии."
                                : path + ": показано " + count + " подпапок.",
                    std::nullopt, false);
    }
}

// ---- The sources tree -----------------------------------------------------------------

std::vector<DropboxFolderTreeRow> AppModel::visibleSourceFolderRows() const {
    // The top level comes from availableDropboxFolders_ here, whereas the retention tree keeps its
    // own in the children map.
    return flattenFolderTree(availableDropboxFolders_, sourceFolderChildren_, sourceExpandedFolders_);
}

// True for a nested row that toggleSourceFolderIncluded answers with a message instead of a
// change: one under an excluded parent or under a root that is not selected. Top-level rows give
// false because they can be switched at any time.
bool AppModel::sourceIncludeState(const DropboxFolderTreeRow& row) const {
    if (row.depth == 0) return false;
    const auto state = sourceConfiguration_.folderSelectionState(row.folder);
    return state == SourceFolderSelectionState::excludedByParent || state == SourceFolderSelectionState::notSelected;
}

void AppModel::toggleSourceFolderExpanded(const DropboxSourceFolder& folder) {
    toggleFolderTreeExpanded(sourceTreeFields_, folder);
}

void AppModel::loadSourceFolderChildren(const std::string& path, bool reset) {
    loadFolderTreePage(sourceTreeFields_, path, reset);
}

void AppModel::retrySourceFolderChildren(const std::string& path) {
    retryFolderTreeLoad(path, sourceFolderChildren_, &AppModel::loadSourceFolderChildren);
}

void AppModel::toggleSourceFolderIncluded(const DropboxFolderTreeRow& row) {
    // The changes are made on a copy, so the refused cases below return with the model's
    // configuration untouched and nothing saved.
    SourceConfiguration configuration = sourceConfiguration_;
    // Top-level rows are switched as selected roots. Nested rows only move between being included
    // through their parent and being excluded from it.
    if (row.depth == 0) {
        configuration.setFolderSelected(row.folder, !isSourceFolderSelected(row.folder));
    } else {
        switch (configuration.folderSelectionState(row.folder)) {
            // A nested folder that is itself selected is left as it is, with no message.
            case SourceFolderSelectionState::selected: return;
            case SourceFolderSelectionState::includedByParent:
                configuration.setFolderIncluded(row.folder, false);
                break;
            case SourceFolderSelectionState::excluded:
                configuration.setFolderIncluded(row.folder, true);
                break;
            case SourceFolderSelectionState::excludedByParent:
                setSourceFoldersErrorMessage(
                    "Эта папка исключена родительской папкой. Сначала снова включите ближайшую исключённую "
                    "родительскую папку.");
                return;
            case SourceFolderSelectionState::notSelected:
                setSourceFoldersErrorMessage("Сначала включите корневую Dropbox-папку.");
                return;
        }
    }
    setSourceConfiguration(std::move(configuration));
    saveSourceConfiguration();
}

// ---- The retention tree ---------------------------------------------------------------

std::vector<DropboxFolderTreeRow> AppModel::visibleRetentionFolderRows() const {
    // A missing entry means the top level has not been loaded. An entry with an empty list also
    // gives no rows, but reloadRetentionFolders counts it as loaded and does not ask again unless
    // forced.
    const auto top = retentionFolderChildren_.find("");
    if (top == retentionFolderChildren_.end()) return {};
    return flattenFolderTree(top->second, retentionFolderChildren_, retentionExpandedFolders_);
}

// A forced reload also stops the next-page requests; otherwise a page of the old listing could be
// merged into the new one. The folders already marked for retention are not cleared. Without force
// the top level is loaded only when it is not held, so a failed first load is tried again on the
// next call.
void AppModel::reloadRetentionFolders(bool force) {
    if (force) {
        stopFolderTreeContinuations(retentionTreeFields_);
        setRetentionFolderChildren({});
        setRetentionFolderCursors({});
        setRetentionFolderErrors({});
        setRetentionFolderHasMore({});
        setRetentionExpandedFolders({});
    } else if (retentionFolderChildren_.contains("")) {
        return;
    }
    loadRetentionFolderChildren("", true);
}

void AppModel::loadRetentionFolderChildren(const std::string& path, bool reset) {
    loadFolderTreePage(retentionTreeFields_, path, reset);
}

void AppModel::toggleRetentionFolderExpanded(const DropboxSourceFolder& folder) {
    toggleFolderTreeExpanded(retentionTreeFields_, folder);
}

void AppModel::retryRetentionFolderChildren(const std::string& path) {
    retryFolderTreeLoad(path, retentionFolderChildren_, &AppModel::loadRetentionFolderChildren);
}

void AppModel::toggleRetentionFolderSelection(const DropboxSourceFolder& folder) {
    FolderById marked = retentionSelectedFolders_;
    // Erasing nothing means the folder was not marked, so it is added; otherwise the erase has
    // already done the toggle.
    if (marked.erase(folder.id) == 0) marked[folder.id] = folder;
    std::vector<DropboxSourceFolder> values;
    for (const auto& [id, value] : marked) values.push_back(value);
    // The map is rebuilt from the collapsed list, not from the raw marks, so the selection shown
    // in the model is the same one that is handed to the save.
    std::vector<DropboxSourceFolder> reduced = collapseNestedFolders(values);
    FolderById rebuilt;
    for (const auto& value : reduced) rebuilt[value.id] = value;
    setRetentionSelectedFolders(std::move(rebuilt));
    saveRetentionSelectionInOrder(std::move(reduced));
}

void AppModel::saveRetentionSelectionInOrder(std::vector<DropboxSourceFolder> folders) {
    // On the serial saver: two quick toggles reach the store in the order they were made.
    launchEngineTask([folders = std::move(folders)](QPointer<AppModel> model,
                                                    std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            auto save = inSourceSaveOrder(model->pools(), [engine, folders] { engine->saveRetentionFolderSelection(folders); });
            co_await std::move(save);
        } catch (...) {
            failure = std::current_exception();
        }
        // The model took the new selection before the save began. A failed save puts up this
        // message and does not turn the marks back.
        if (model && failure) model->setErrorMessage("Выбор папок не сохранён: " + errorDescription(failure));
    });
}

// The running flag admits one search at a time. A blank query clears the results and the error
// without a request. The task works with a trimmed copy, so typing on during the search does not
// change what is being looked for.
void AppModel::searchRetentionFolders() {
    if (!core || retentionSearchRunning_) return;
    const std::string query = unicode::trimmed(retentionSearchQuery_);
    if (query.empty()) {
        setRetentionSearchResults({});
        setRetentionSearchError(std::nullopt);
        return;
    }
    setRetentionSearchRunning(true);
    setRetentionSearchError(std::nullopt);
    launchEngineTask([query](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        std::vector<DropboxSourceFolder> found;
        try {
            auto race = raceAgainstTimeout(
                model->pools(), model->timers(), kFolderCallTimeLimit,
                [engine, query](const CancelToken& cancel) {
                    return engine->searchDropboxFolders(query, kFolderSearchLimit, cancel);
                },
                timeoutError(kSearchRoute, "Folder search timeout"));
            found = co_await std::move(race);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        // On a failure the earlier results stay in place and only the error is set.
        if (failure) {
            const std::string text = errorDescription(failure);
            model->setRetentionSearchError(text);
            model->recordApplicationEvent("retention_search_error", text);
        } else {
            model->setRetentionSearchResults(std::move(found));
        }
        // Lowered after success and after failure alike, since searchRetentionFolders refuses to
        // start while it is up.
        model->setRetentionSearchRunning(false);
    });
}

// Uses the same running flag and error text as the search, so a search asked for during the lookup
// is refused.
void AppModel::jumpToRetentionPath(const std::string& text) {
    if (!core) return;
    const std::string trimmed = unicode::trimmed(text);
    if (trimmed.empty()) return;
    setRetentionSearchRunning(true);
    setRetentionSearchError(std::nullopt);
    // Text that is neither an absolute path nor a folder id gets a leading slash: "Photos/2024"
    // becomes "/Photos/2024", while "/Photos" and "id:abc" are passed on unchanged.
    const std::string target =
        trimmed.starts_with('/') || trimmed.starts_with(kFolderIDPrefix) ? trimmed : "/" + trimmed;
    launchEngineTask([target](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        std::exception_ptr failure;
        std::optional<DropboxSourceFolder> found;
        try {
            auto lookup = onWorker(model->pools(), [engine, target] { return engine->lookupDropboxFolder(target); });
            found = co_await std::move(lookup);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!model) co_return;
        if (failure || !found) {
            // The engine never answers "absent" (a non-folder throws); kept as a failure anyway.
            model->setRetentionSearchError(failure ? errorDescription(failure) : "path/not_folder");
        } else {
            // The folder becomes both the jump target and the only search result, replacing
            // whatever an earlier search had found.
            model->setRetentionJumpedFolder(*found);
            model->setRetentionSearchResults({*found});
        }
        model->setRetentionSearchRunning(false);
    });
}

}  // namespace vandrel
