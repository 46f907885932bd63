// The local catalog browser: disks, roots and folders level by level, the search over every
// indexed name with its reveal, the shared tree of the company catalog, and two small
// reloads that several screens use.
#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// Takes the set by value and returns the changed copy, so the model's own set stays as it is until
// the result goes through its setter. Adding a key that is already there changes nothing.
template <class Set>
Set with(Set set, const std::string& key) {
    set.insert(key);
    return set;
}
// The counterpart of with(); erasing a key that is not in the set is harmless.
template <class Set>
Set without(Set set, const std::string& key) {
    set.erase(key);
    return set;
}

// Disks share the catalogExpanded set with the folder listings, so their keys carry a prefix of
// their own: disk ABC becomes volume|ABC.
std::string diskKey(const std::string& volumeUUID) { return "volume|" + volumeUUID; }

// The roots of one disk into catalogRoots (an empty list when they cannot be read).
QCoro::Task<> readCatalogRoots(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine, std::string volumeUUID) {
    std::vector<ArchiveCatalogRoot> roots;
    try {
        auto call = onWorker(model->pools(), [engine, volumeUUID] { return engine->loadArchiveVolumeRoots(volumeUUID); });
        roots = co_await std::move(call);
    } catch (...) {
        roots.clear();  // shown nowhere
    }
    // The model may have been destroyed while the worker was reading; the QPointer is null then,
    // and nothing of the model may be touched.
    if (!model) co_return;
    // The whole map is copied and one entry replaced, so the roots of the other disks survive.
    auto all = model->catalogRoots();
    all[volumeUUID] = std::move(roots);
    model->setCatalogRoots(std::move(all));
}

// Opens the tree from the top down: the disk, the root, then each folder on the way to the hit.
// The hit is held by value because volume and root refer into it across the suspensions below.
QCoro::Task<> revealHit(QPointer<AppModel> model, ArchiveCatalogSearchHit hit) {
    const std::string& volume = hit.volumeUUID;
    const std::string& root = hit.rootPath;
    model->setCatalogExpanded(with(model->catalogExpanded(), diskKey(volume)));
    // Roots that were read before are reused. An empty list left by a failed read also counts as
    // present here.
    if (!model->catalogRoots().count(volume) && model->core) {
        auto read = readCatalogRoots(model, model->core, volume);
        co_await std::move(read);
        if (!model) co_return;
    }
    std::string folder = hit.relativePath;
    // A folder hit is opened itself, a file hit only up to its parent: a/b/c.mov gives a/b, while
    // c.mov directly under the root gives an empty path and skips the loop below.
    if (!hit.isFolder) {
        const auto slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    model->setCatalogExpanded(with(model->catalogExpanded(), catalogListingKey(volume, root, "")));
    {
        auto fetch = model->fetchArchiveCatalogEntries(volume, root, "");
        co_await std::move(fetch);
        if (!model) co_return;
    }
    if (!folder.empty()) {
        std::string path;
        std::string_view rest = folder;
        // Builds the path one component at a time: a/b expands and loads a first, then a/b. The
        // view rest points into folder, which lives in the coroutine frame and is not changed any
        // more.
        for (;;) {
            const auto slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            path = path.empty() ? std::string(component) : path + "/" + std::string(component);
            const std::string key = catalogListingKey(volume, root, path);
            model->setCatalogExpanded(with(model->catalogExpanded(), key));
            // Only listings that are missing are fetched. A failed fetch leaves its key absent,
            // and the walk still goes on to the next level.
            if (!model->catalogEntries().count(key)) {
                auto fetch = model->fetchArchiveCatalogEntries(volume, root, path);
                co_await std::move(fetch);
                if (!model) co_return;
            }
            // The last component has no slash after it. Leaving before remove_prefix matters,
            // because npos + 1 wraps to 0 and the loop would repeat the same component for ever.
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    // Set last, after the levels above have been expanded and their fetches awaited. The key uses
    // the full relative path, so for a file it names the file and not its folder.
    model->setCatalogRevealTarget(catalogListingKey(volume, root, hit.relativePath));
}

// The key comes from the caller, which has already put it into remoteCatalogLoading; this
// coroutine has to take the same key out again.
QCoro::Task<> fetchRemoteCatalogFolder(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                       std::string volumeUUID, std::string path, std::string key) {
    std::optional<std::vector<RemoteTreeEntry>> answer;
    try {
        auto call = onWorker(model->pools(),
                             [engine, volumeUUID, path] { return engine->fetchSharedCatalogTree(volumeUUID, path); });
        answer = co_await std::move(call);
    } catch (...) {
        answer.reset();  // any failure counts as no answer
    }
    if (!model) co_return;
    // Cleared before the outcome is examined, so a failed folder does not stay marked as loading
    // and can be requested again.
    model->setRemoteCatalogLoading(without(model->remoteCatalogLoading(), key));
    if (!answer) {
        model->setRemoteCatalogUnavailable(with(model->remoteCatalogUnavailable(), volumeUUID));
        co_return;
    }
    // Worked out before the answer is moved from below. An empty top level marks the disk as
    // unavailable, whereas an empty deeper folder is an ordinary result and clears that mark.
    const bool emptyTopLevel = path.empty() && answer->empty();
    auto all = model->remoteCatalogEntries();
    all[key] = std::move(*answer);
    model->setRemoteCatalogEntries(std::move(all));
    model->setRemoteCatalogUnavailable(emptyTopLevel ? with(model->remoteCatalogUnavailable(), volumeUUID)
                                                     : without(model->remoteCatalogUnavailable(), volumeUUID));
}

}  // namespace

// The loading key keeps a second read of the same disk from starting while one runs. Roots already
// in catalogRoots_ do not stop it, so a later call reads them afresh.
void AppModel::loadArchiveCatalogRoots(const std::string& volumeUUID) {
    if (!core) return;
    const std::string key = catalogRootsKey(volumeUUID);
    if (catalogLoading_.count(key)) return;
    setCatalogLoading(with(catalogLoading_, key));
    finishCatalogRootsLoad(volumeUUID);
}

QCoro::Task<> AppModel::finishCatalogRootsLoad(std::string volumeUUID) {
    QPointer<AppModel> self(this);
    auto read = readCatalogRoots(self, core, volumeUUID);
    co_await std::move(read);
    if (!self) co_return;
    // With exactly one root there is nothing to choose, so its top level is loaded at once. That
    // load has its own loading key and is not awaited here.
    if (const auto it = catalogRoots_.find(volumeUUID); it != catalogRoots_.end() && it->second.size() == 1)
        loadArchiveCatalogEntries(volumeUUID, it->second.front().rootPath, "");
    setCatalogLoading(without(catalogLoading_, catalogRootsKey(volumeUUID)));
}

void AppModel::loadArchiveCatalogEntries(const std::string& volumeUUID, const std::string& rootPath,
                                         const std::string& folderPath) {
    const std::string key = catalogListingKey(volumeUUID, rootPath, folderPath);
    // A listing already held, even an empty one, is not read again through this method;
    // fetchArchiveCatalogEntries is the way to force a fresh read.
    if (catalogEntries_.count(key) || catalogLoading_.count(key)) return;
    setCatalogLoading(with(catalogLoading_, key));
    finishCatalogListingLoad(key);
}

// The key alone is enough: it is split back into disk, root and folder. A key that cannot be split
// loads nothing but still has its loading mark removed.
QCoro::Task<> AppModel::finishCatalogListingLoad(std::string listingKey) {
    QPointer<AppModel> self(this);
    if (const auto parts = splitCatalogListingKey(listingKey)) {
        auto fetch = fetchArchiveCatalogEntries(parts->volumeUUID, parts->rootPath, parts->folderPath);
        co_await std::move(fetch);
        if (!self) co_return;
    }
    setCatalogLoading(without(catalogLoading_, listingKey));
}

// Reads one listing whether or not it is already held. The arguments are taken by value because
// the caller's strings may be gone once the coroutine suspends. A failed read is reported here
// instead of being thrown, so awaiting callers carry on.
QCoro::Task<> AppModel::fetchArchiveCatalogEntries(std::string volumeUUID, std::string rootPath,
                                                   std::string folderPath) {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    // The worker's lambda holds this shared pointer, so the gateway outlives the model if need be.
    auto engine = core;
    std::optional<std::vector<ArchiveCatalogEntry>> entries;
    std::optional<std::string> failure;
    try {
        auto call = onWorker(*pools_, [engine, volumeUUID, rootPath, folderPath] {
            return engine->loadArchiveFolderListing(volumeUUID, rootPath, folderPath);
        });
        entries = co_await std::move(call);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        setLocalArchiveScanError("Каталог недоступен: " + *failure);  // the listing shown stays
        co_return;
    }
    auto all = catalogEntries_;
    all[catalogListingKey(volumeUUID, rootPath, folderPath)] = std::move(*entries);
    setCatalogEntries(std::move(all));
}

void AppModel::toggleArchiveCatalogFolder(const std::string& volumeUUID, const std::string& rootPath,
                                          const std::string& folderPath) {
    const std::string key = catalogListingKey(volumeUUID, rootPath, folderPath);
    if (catalogExpanded_.count(key)) {
        // Collapsing removes only the expansion mark; the listing stays in catalogEntries_, and
        // opening the folder again needs no read.
        setCatalogExpanded(without(catalogExpanded_, key));
        return;
    }
    setCatalogExpanded(with(catalogExpanded_, key));
    loadArchiveCatalogEntries(volumeUUID, rootPath, folderPath);
}

void AppModel::searchArchiveCatalog(const std::string& query) {
    std::string trimmedQuery = unicode::trimmed(query);
    // The previous search is cancelled even when the new query is too short to run.
    if (catalogSearchTask) catalogSearchTask->cancel();
    // The length is counted in graphemes after trimming, not in bytes: a single Cyrillic letter
    // takes two bytes in UTF-8 but counts as one and clears the results.
    if (!core || unicode::graphemeCount(trimmedQuery) < 2) {
        setCatalogSearchResults({});
        // A cancelled search leaves the running flag alone, so it has to be lowered here.
        setCatalogSearchRunning(false);
        return;
    }
    setCatalogSearchRunning(true);
    catalogSearchTask.emplace();
    runCatalogSearch(QPointer<AppModel>(this), std::move(trimmedQuery), catalogSearchTask->stopToken());
}

QCoro::Task<> AppModel::runCatalogSearch(QPointer<AppModel> self, std::string query, std::stop_token stop) {
    auto engine = core;
    // The index is shared with the worker: a disk command may drop the model's meanwhile.
    std::shared_ptr<const CatalogSearchIndex> index = catalogIndex;
    if (!index) {
        std::optional<std::string> failure;
        try {
            auto call = onWorker(*pools_, [engine] { return engine->loadCatalogSearchIndex(); });
            index = co_await std::move(call);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!self) co_return;
        if (failure) {
            // No index is kept, so the next search reads again.
            setLocalArchiveScanError("Каталог недоступен: " + *failure);
            // A superseded search still reports the failed read, but the results and the running
            // flag now belong to the newer search.
            if (stop.stop_requested()) co_return;
            setCatalogSearchResults({});
            setCatalogSearchRunning(false);
            co_return;
        }
        // Another search may have stored its index while this one was reading; the one stored
        // first is kept.
        if (!catalogIndex) catalogIndex = index;
    }
    if (stop.stop_requested()) co_return;
    std::optional<std::vector<ArchiveCatalogSearchHit>> hits;
    {
        auto call = onWorker(*pools_, [index, query, stop] { return index->search(query, stop); });
        hits = co_await std::move(call);
    }
    // Checked again after the search, so that late hits of a cancelled query cannot replace those
    // of the newer one.
    if (!self || stop.stop_requested() || !hits) co_return;
    setCatalogSearchResults(std::move(*hits));
    setCatalogSearchRunning(false);
}

void AppModel::revealInArchiveCatalog(ArchiveCatalogSearchHit hit) { revealHit(QPointer<AppModel>(this), std::move(hit)); }

void AppModel::loadRemoteCatalogEntries(const std::string& volumeUUID, const std::string& path) {
    if (!core) return;
    const std::string key = catalogSharedKey(volumeUUID, path);
    // The unavailable mark is not consulted, so a disk whose last request failed can be asked
    // again.
    if (remoteCatalogEntries_.count(key) || remoteCatalogLoading_.count(key)) return;
    setRemoteCatalogLoading(with(remoteCatalogLoading_, key));
    fetchRemoteCatalogFolder(QPointer<AppModel>(this), core, volumeUUID, path, key);
}

QCoro::Task<> AppModel::reloadProjectArchiveLocations(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    std::optional<std::vector<ProjectArchiveLocation>> locations;
    try {
        auto call = onWorker(*pools_, [engine] { return engine->loadDiskProjectArchiveLocations(); });
        locations = co_await std::move(call);
    } catch (...) {
        locations.reset();
    }
    if (!self) co_return;
    // When the read fails, the setter is still called, with the locations already held.
    setProjectArchiveLocations(locations ? std::move(*locations) : projectArchiveLocations_);
}

QCoro::Task<> AppModel::reconcileQueueWithCatalogNow() {
    auto reconcile = reconcileQueueWithCatalog(false);
    co_await std::move(reconcile);
}

}  // namespace vandrel
