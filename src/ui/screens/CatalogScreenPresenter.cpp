/*
 * Turns the model's published values into the catalog screen's view, and the screen's gestures
 * into calls on the model. A model signal first raises the stale flags it concerns, then runs
 * recompute(), which renews the derived records, builds a fresh View and announces it only when it
 * differs. Search rows are assigned there and then, while the rows of a list already showing wait
 * for a queued refreshPendingList(), so a burst of signals costs one rebuild. Commands mostly
 * change the model and let its signals bring the result back; they call recompute() themselves
 * when the query or askedLevels_ changed, as no model signal reports those.
 */
#include "ui/screens/CatalogScreenPresenter.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

#include "app_model/AppModel.h"
#include "app_model/AppModelHelpers.h"
#include "ui/screens/CatalogRows.h"

namespace vandrel {

namespace {

// The change signals of everything the header, the content and the rows read.
constexpr void (AppModel::*kCatalogScreenSignals[])() = {
    &AppModel::catalogSyncSettingsChanged,
    &AppModel::sharedCatalogNameChanged,
    &AppModel::catalogAccountLabelChanged,
    &AppModel::catalogSyncBusyChanged,
    &AppModel::catalogSearchRunningChanged,
    &AppModel::catalogSearchResultsChanged,
    &AppModel::archiveVolumesChanged,
    &AppModel::sharedCatalogVolumesChanged,
    &AppModel::replacedVolumeUUIDsChanged,
    &AppModel::mountedVolumeUUIDsChanged,
    &AppModel::projectRenamesChanged,
    &AppModel::diskFolderRenamePlanChanged,
    &AppModel::duplicateFolderGroupsChanged,
    &AppModel::duplicateResolutionPendingChanged,
    &AppModel::catalogRevealTargetChanged,
    &AppModel::catalogExpandedChanged,
    &AppModel::catalogLoadingChanged,
    &AppModel::catalogRootsChanged,
    &AppModel::catalogEntriesChanged,
    &AppModel::remoteCatalogEntriesChanged,
    &AppModel::remoteCatalogUnavailableChanged,
    &AppModel::catalogFeaturesChanged,
    &AppModel::diskFolderRenameBusyChanged,
    &AppModel::diskFolderRenameMessageChanged,
    &AppModel::localArchiveScanErrorChanged,
};

// Takes the set by value, so the model's own set stays untouched until the result is handed to its
// setter. Toggling "a" turns {"a", "b"} into {"b"}, and toggling it again gives {"a", "b"} back.
template <class Set>
Set toggledKey(Set set, const std::string& key) {
    if (!set.erase(key)) set.insert(key);
    return set;
}

}  // namespace

CatalogScreenPresenter::CatalogScreenPresenter(QObject* parent)
    : QObject(parent), rows_(this), results_(this) {
    // Without a model this takes the disconnected branch, so the header has its texts before the
    // screen first reads them.
    recompute();
}

QObject* CatalogScreenPresenter::model() const { return model_; }

// An object that is not an AppModel casts to null and is treated as having no model.
void CatalogScreenPresenter::setModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    if (model_ == appModel) return;
    // Drops every connection from the old model to this object, the lambdas included, since they
    // were made with this object as their context.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = appModel;
    // mountedStale_ needs no mention here: rebuilding the disk order raises it.
    disksStale_ = sharedStale_ = true;
    // The new model's maps are other maps, so rows cached under the old count must not pass as
    // current. The count starts at 1 and only grows, which keeps it clear of the 0 that means
    // "compare always".
    ++listingsVersion_;
    if (model_) {
        // Before the recompute below them: which derived records went stale.
        connect(model_, &AppModel::archiveVolumesChanged, this, [this] { disksStale_ = true; });
        connect(model_, &AppModel::mountedVolumeUUIDsChanged, this, [this] { mountedStale_ = true; });
        // Both sets of records feed the disk order as well as the cross-disk warning, so either
        // signal makes both groups stale.
        for (auto signal : {&AppModel::sharedCatalogVolumesChanged, &AppModel::replacedVolumeUUIDsChanged})
            connect(model_, signal, this, [this] { disksStale_ = sharedStale_ = true; });
        for (auto signal : {&AppModel::catalogEntriesChanged, &AppModel::remoteCatalogEntriesChanged})
            connect(model_, signal, this, [this] { ++listingsVersion_; });
        // Slots run in the order they were connected. Were these connected before the lambdas
        // above, recompute() would see the old flags and reuse outdated records.
        for (auto signal : kCatalogScreenSignals) connect(model_, signal, this, &CatalogScreenPresenter::recompute);
        // QPointer is already null when destroyed is emitted, so recompute() takes the branch
        // without a model and does not touch the dying object.
        connect(model_, &QObject::destroyed, this, &CatalogScreenPresenter::recompute);
    }
    emit modelChanged();
    recompute();
}

void CatalogScreenPresenter::setQuery(const QString& query) {
    if (query_ == query) return;
    query_ = query;
    emit queryChanged();
    // The search is requested before recompute(), so the running flag and results read there
    // already reflect whatever the model set during the call.
    if (model_) model_->searchArchiveCatalog(s(query_));
    recompute();
}

QString CatalogScreenPresenter::content() const {
    switch (view_.content) {
        case CatalogContent::empty: return "empty";
        case CatalogContent::list: return "list";
        case CatalogContent::results: return "results";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks enum switches can point out a newly added content left without a string.
    return "empty";
}

// Needs a model: both callers test model_ first. The order of the steps matters, because a rebuilt
// disk order raises mountedStale_ for the step after it. With no flag raised the call does no
// work, so it can run at every recompute.
void CatalogScreenPresenter::refreshDerivedRecords() {
    const AppModel& m = *model_;
    if (disksStale_) {
        // Ordered without the mounted set; that order is kept for the mounted set's changes.
        const CatalogDiskInputs diskInputs{m.archiveVolumes(), m.sharedCatalogVolumes(), &m.replacedVolumeUUIDs(),
                                           nullptr};
        orderedDisks_ = catalogDisks(diskInputs);
        retiredCount_ = retiredDiskCount(diskInputs);
        disksStale_ = false;
        mountedStale_ = true;
    }
    // A change of the mounted set alone starts here, from the kept order, without deriving the
    // disks again.
    if (mountedStale_) {
        disks_ = mountedFirst(orderedDisks_, &m.mountedVolumeUUIDs());
        mountedStale_ = false;
    }
    if (sharedStale_) {
        crossDiskWarning_ = crossDiskWarning(m.sharedCatalogVolumes(), m.replacedVolumeUUIDs());
        projectNames_ = searchableProjectNames(m.sharedCatalogVolumes());
        sharedCards_.clear();
        for (const SharedCatalogVolume& volume : m.sharedCatalogVolumes())
            sharedCards_.insert_or_assign(volume.volumeUUID, sharedCardTexts(volume));  // the later record
        sharedStale_ = false;
    }
}

void CatalogScreenPresenter::recompute() {
    View next;
    std::vector<CatalogRow> searchRows;
    std::string reveal;
    if (model_) {
        const AppModel& m = *model_;
        // Absent settings count as not connected, just like settings that are present but
        // disabled.
        const bool connected = m.catalogSyncSettings() && m.catalogSyncSettings()->enabled;
        next.header = catalogHeader(connected, m.sharedCatalogName(), m.catalogAccountLabel());
        next.buttonEnabled = !m.catalogSyncBusy();
        next.searchRunning = m.catalogSearchRunning();
        next.keepPending = m.duplicateResolutionPending();
        // Must come before the content is chosen, which depends on whether disks_ is empty.
        refreshDerivedRecords();
        next.content = catalogContent(disks_.empty(), s(query_));
        reveal = m.catalogRevealTarget().value_or("");
        if (next.content == CatalogContent::results) {
            // Held in a named variable because the inputs below take only a span over it; it has
            // to live until catalogSearchRows returns.
            const std::vector<RemoteMatch> matches = remoteMatches(disks_, s(query_), &projectNames_);
            SearchRowInputs in;
            in.hits = m.catalogSearchResults();
            in.matches = matches;
            in.running = m.catalogSearchRunning();
            in.archiveVolumes = m.archiveVolumes();
            in.mounted = &m.mountedVolumeUUIDs();
            searchRows = catalogSearchRows(in);
        }
    } else {
        next.header = catalogHeader(false, std::nullopt, std::nullopt);
        disks_.clear();  // its records went with the model
        disksStale_ = sharedStale_ = true;
    }
    // Only the content shown is brought up to date: the hidden one keeps its rows until it
    // shows again (then it is derived anew before it draws), so typing a query does not tear
    // down and rebuild an open tree of thousands of rows.
    bool published = false;
    // view_ still holds the previous content here. A list already showing can wait for the queued
    // refresh, but one about to show is filled now, so its rows are ready before changed() tells
    // the screen to switch.
    if (next.content == CatalogContent::list) {
        if (view_.content == CatalogContent::list)
            scheduleList();
        else
            published = refreshList();
    }
    if (next.content == CatalogContent::results) published = results_.assign(std::move(searchRows));
    if (!(next == view_)) {
        view_ = next;
        emit changed();
        published = true;
    }
    // Counts at most one per recompute, even when rows and view both changed. A new reveal target
    // alone is not counted.
    if (published) ++publishCount_;
    if (reveal != revealTarget_) {
        revealTarget_ = reveal;
        emit revealTargetChanged();
    }
}

bool CatalogScreenPresenter::refreshList() {
    // Cleared before anything else, so a queued call still on its way finds nothing to do after an
    // immediate refresh.
    listPending_ = false;
    if (!model_) return false;
    const AppModel& m = *model_;
    refreshDerivedRecords();
    CatalogRowInputs in;
    in.disks = disks_;
    in.sharedVolumes = &m.sharedCatalogVolumes();
    in.replaced = &m.replacedVolumeUUIDs();
    in.mounted = &m.mountedVolumeUUIDs();
    in.expanded = &m.catalogExpanded();
    in.loading = &m.catalogLoading();
    in.remoteUnavailable = &m.remoteCatalogUnavailable();
    in.roots = &m.catalogRoots();
    in.entries = &m.catalogEntries();
    in.remoteEntries = &m.remoteCatalogEntries();
    in.askedLevels = &askedLevels_;
    in.revealTarget = m.catalogRevealTarget();
    in.localArchiveScanError = m.localArchiveScanError();
    in.retiredCount = retiredCount_;
    in.crossDiskWarning = &crossDiskWarning_;
    in.sharedCards = &sharedCards_;
    in.texts = &texts_;
    in.levels = &levels_;
    in.listingsVersion = listingsVersion_;
    in.rowsHint = std::size_t(rows_.rowCount());
    in.renames = m.projectRenames();
    in.plan = m.diskFolderRenamePlan();
    in.renameFeature = m.catalogFeatures().diskFolderRename;
    in.renameBusy = m.diskFolderRenameBusy();
    in.renameMessage = m.diskFolderRenameMessage();
    in.duplicates = m.duplicateFolderGroups();
    return rows_.assign(catalogDiskList(in));
}

void CatalogScreenPresenter::scheduleList() {
    if (listPending_) return;
    listPending_ = true;
    // Queued, so it runs after the current handlers return. Ten signals in one turn call
    // recompute() ten times but post this once, and the rows are built from the final values.
    QMetaObject::invokeMethod(this, &CatalogScreenPresenter::refreshPendingList, Qt::QueuedConnection);
}

// Serves both the queued call and the readers that cannot wait for it; whichever comes first does
// the work.
void CatalogScreenPresenter::refreshPendingList() {
    if (listPending_ && view_.content == CatalogContent::list && refreshList()) ++publishCount_;
    // Also drops a request left over from before the content changed to something else. Nothing is
    // lost, since showing the list again rebuilds it at once.
    listPending_ = false;
}

const CatalogRowModel& CatalogScreenPresenter::listRows() {
    refreshPendingList();
    return rows_;
}

int CatalogScreenPresenter::publishCount() {
    refreshPendingList();
    return publishCount_;
}

void CatalogScreenPresenter::appear() {
    if (!model_) return;
    if (model_->hasEngine()) model_->reloadArchiveDiskCatalog(model_->core);
    model_->refreshMountedVolumeUUIDs();
    model_->reportCatalogDeviceStatusInBackground();
    model_->refreshDuplicateFolderGroups();
}

void CatalogScreenPresenter::signOut() {
    if (model_) model_->revokeCatalogDevice(true);
}

void CatalogScreenPresenter::connectDevice() {
    if (!model_) return;
    model_->setCatalogGateBypassed(false);
    // Tested again because the call above may have led to the model going away; the toggles below
    // do the same after changing the expanded set.
    if (model_) model_->connectCatalogDevice();
}

void CatalogScreenPresenter::toggleSharedCard(const QString& volumeUUID) {
    if (!model_) return;
    const std::string u = s(volumeUUID);
    const std::string key = sharedCardKey(u);
    // Read before the set is changed, since afterwards the key's presence would mean the opposite.
    // Only opening asks for a listing; closing just removes the key.
    const bool opening = model_->catalogExpanded().count(key) == 0;
    model_->setCatalogExpanded(toggledKey(model_->catalogExpanded(), key));
    if (opening && model_) model_->loadRemoteCatalogEntries(u, "");
}

void CatalogScreenPresenter::toggleVolume(const QString& volumeUUID) {
    if (!model_) return;
    // Done before the section changes, so levels that failed earlier show as loading again when it
    // reopens and their rows ask anew.
    forgetFailedLevels();
    const std::string u = s(volumeUUID);
    const std::string key = volumeSectionKey(u);
    const bool opening = model_->catalogExpanded().count(key) == 0;
    model_->setCatalogExpanded(toggledKey(model_->catalogExpanded(), key));
    if (opening && model_) model_->loadArchiveCatalogRoots(u);
}

void CatalogScreenPresenter::toggleRemoteFolder(const QString& volumeUUID, const QString& path) {
    if (!model_) return;
    const std::string key = remoteFolderKey(s(volumeUUID), s(path));
    const bool opening = model_->catalogExpanded().count(key) == 0;
    model_->setCatalogExpanded(toggledKey(model_->catalogExpanded(), key));
    if (opening && model_) model_->loadRemoteCatalogEntries(s(volumeUUID), s(path));
}

void CatalogScreenPresenter::toggleLocalFolder(const QString& volumeUUID, const QString& rootPath,
                                               const QString& directory) {
    if (!model_) return;
    forgetFailedLevels();
    // The same key identifies the row and the reveal target, so one comparison tells whether the
    // pressed folder is the highlighted one. With no target set the comparison is false.
    const std::string key = catalogListingKey(s(volumeUUID), s(rootPath), s(directory));
    model_->toggleArchiveCatalogFolder(s(volumeUUID), s(rootPath), s(directory));
    if (model_ && model_->catalogRevealTarget() == key) model_->setCatalogRevealTarget(std::nullopt);
    recompute();
}

void CatalogScreenPresenter::loadRemoteLevel(const QString& volumeUUID, const QString& path) {
    if (model_) model_->loadRemoteCatalogEntries(s(volumeUUID), s(path));
}

void CatalogScreenPresenter::loadLocalLevel(const QString& volumeUUID, const QString& rootPath,
                                            const QString& directory) {
    if (!model_) return;
    // Recorded before the request, so a load that ends during the call already counts as asked for
    // and can show its error.
    askedLevels_.insert(catalogListingKey(s(volumeUUID), s(rootPath), s(directory)));
    model_->loadArchiveCatalogEntries(s(volumeUUID), s(rootPath), s(directory));
    recompute();
}

// Forgets the asked levels that have neither a listing nor a load under way. With A listed, B
// loading and C neither, {A, B, C} becomes {A, B}; keeping B lets its failure still be shown if
// the load ends without a listing.
void CatalogScreenPresenter::forgetFailedLevels() {
    if (!model_) return;
    std::erase_if(askedLevels_, [&](const std::string& key) {
        return model_->catalogEntries().count(key) == 0 && model_->catalogLoading().count(key) == 0;
    });
}

void CatalogScreenPresenter::chooseHit(const QString& hitId) {
    if (!model_) return;
    const std::string id = s(hitId);
    const auto& hits = model_->catalogSearchResults();
    const auto it = std::find_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.identity() == id; });
    // The results may have been replaced since the row was drawn; an identity no longer among them
    // is ignored and the query stays.
    if (it == hits.end()) return;
    model_->revealInArchiveCatalog(*it);
    emit queryCleared();
}

// Changes nothing itself: the screen asks for confirmation, and keepOnly() does the work.
void CatalogScreenPresenter::requestKeep(const QString& groupName, const QString& keepPath) {
    emit keepRequested(groupName, keepPath);
}

// The reveal target is announced at once while the rows may still be waiting, so a lookup made on
// that signal would search the old rows without this refresh.
int CatalogScreenPresenter::rowIndex(const QString& id) {
    refreshPendingList();
    return rows_.indexOf(s(id));
}

void CatalogScreenPresenter::showInFileManager(const QString& path) {
    if (model_) model_->workspace().reveal(s(path));
}

void CatalogScreenPresenter::copyPath(const QString& path) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(path);
}

QString CatalogScreenPresenter::keepTitle(const QString& groupName) const { return q(keepConfirmTitle(s(groupName))); }

QString CatalogScreenPresenter::keepMessage(const QString& keepPath) const {
    return q(keepConfirmMessage(s(keepPath)));
}

void CatalogScreenPresenter::keepOnly(const QString& groupName, const QString& keepPath) {
    if (!model_) return;
    const std::string name = s(groupName);
    const auto& groups = model_->duplicateFolderGroups();
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    // The groups may have changed while the dialog was open, so the group is found afresh and the
    // path checked against it. If either no longer holds, nothing is resolved.
    if (it == groups.end() || !it->canKeepOnly(s(keepPath))) return;
    model_->resolveDuplicateFolders(it->name, it->copies, s(keepPath));
}

void CatalogScreenPresenter::applyRenamePlan() {
    if (model_) model_->applyDiskFolderRenamePlan();
}

}  // namespace vandrel
