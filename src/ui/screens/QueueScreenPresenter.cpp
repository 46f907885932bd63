/*
 * Keeps the queue screen's list and texts in step with the app model and passes the screen's
 * commands on to it. Model signals, a new filter and a new query all end in recompute(), which
 * rebuilds everything from the model's current values, hands the items to the list model and emits
 * changed() only when the remaining state differs. The commands look up their job or file in the
 * model at the moment of the call, and dropJob() also uses the ids that the last recompute()
 * listed. Nothing here edits the queue itself; results come back through the model's signals.
 */
#include "ui/screens/QueueScreenPresenter.h"

#include <algorithm>

#include "app_model/AppModel.h"

namespace vandrel {

namespace {

// The change signals of everything the screen reads.
constexpr void (AppModel::*kQueueScreenSignals[])() = {
    &AppModel::selectedArchiveTrackChanged,  &AppModel::queueChanged,
    &AppModel::queueAggregateChanged,        &AppModel::queueMonitorErrorChanged,
    &AppModel::queueOrderPinnedChanged,      &AppModel::projectArchiveLocationsChanged,
    &AppModel::expandedQueueJobsChanged,     &AppModel::queueFilesChanged,
    &AppModel::queueFileTotalsChanged,       &AppModel::queueFilesLoadingChanged,
    &AppModel::queueFilesErrorsChanged,      &AppModel::mountedVolumeUUIDsChanged,
    &AppModel::replacedVolumeUUIDsChanged,   &AppModel::projectPreflightChanged,
};

}  // namespace

// The list model is a child of the presenter and is deleted with it. The first recompute() runs
// without a model, so the empty-state texts are there before one is set.
QueueScreenPresenter::QueueScreenPresenter(QObject* parent)
    : QObject(parent), items_(new RecordListModel<QueueScreenItem>(this)) {
    recompute();
}

QObject* QueueScreenPresenter::model() const { return model_; }

// An object that is not an AppModel casts to null and so detaches the current model.
void QueueScreenPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void QueueScreenPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this object; otherwise its signals would go on
    // triggering recomputes after the switch.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kQueueScreenSignals) connect(model_, signal, this, &QueueScreenPresenter::recompute);
        // QPointer is already null when destroyed() is emitted, so this recompute takes the path
        // without a model and empties the list.
        connect(model_, &QObject::destroyed, this, &QueueScreenPresenter::recompute);
    }
    emit modelChanged();
    recompute();
}

void QueueScreenPresenter::setFilter(const QString& raw) {
    const auto filter = queueFilterFromRaw(raw.toStdString());
    // Picking the current filter again must not restart the list, which would send the view back
    // to the top.
    if (!filter || *filter == filter_) return;
    filter_ = *filter;
    restartList();
}

void QueueScreenPresenter::setQuery(const QString& query) {
    std::string text = query.toStdString();
    if (text == query_) return;
    query_ = std::move(text);
    recompute();
}

void QueueScreenPresenter::restartList() {
    // Emptied first: the new list then arrives as appended rows, which the list model takes in
    // linear time, where inserting thousands of rows between kept ones costs quadratic time. (A
    // keystroke keeps the diff: typing narrows the list, and removals are cheap; rebuilding
    // every delegate in view would cost more.)
    items_->assign({}, SystemTime{});
    recompute();
}

QStringList QueueScreenPresenter::filters() const {
    QStringList out;
    for (QueueFilter filter : kQueueFilters) out.push_back(q(rawValue(filter)));
    return out;
}

QAbstractListModel* QueueScreenPresenter::items() const { return items_; }

// Builds the whole state anew each time and compares afterwards, so no caller has to say what
// changed. Without a model the track stays video, the optional texts stay unset and the list is
// empty, while the filter and query are kept.
void QueueScreenPresenter::recompute() {
    View next;
    next.filter = filter_;
    next.query = query_;
    next.empty = queueEmptyState(filter_);
    std::vector<QueueScreenItem> items;
    if (model_) {
        const AppModel& m = *model_;
        next.track = m.selectedArchiveTrack();
        // The rows point into the model's queue, so the model must not change until the items are
        // built from them.
        const auto rows = visibleQueueRows(m.queue(), next.track, filter_, query_);
        for (const QueueSnapshot* row : rows) next.visible.push_back(row->id);
        next.remaining = remainingWorkText(m.queueAggregate());
        next.monitorError = m.queueMonitorError();
        const auto pin = m.queueOrderPinned().find(next.track);
        // A track with no entry counts as not pinned. The emptiness is that of the filtered rows,
        // so a search without matches also hides the notice.
        next.manualOrder = showsManualOrderNotice(pin != m.queueOrderPinned().end() && pin->second, rows.empty());

        QueueItemInputs in;
        // The inputs only view `rows` and the model's containers; `rows` has to outlive the
        // queueScreenItems() call below.
        in.rows = rows;
        in.locations = m.projectArchiveLocations();
        in.expanded = &m.expandedQueueJobs();
        in.files = &m.queueFiles();
        in.fileTotals = &m.queueFileTotals();
        in.filesLoading = &m.queueFilesLoading();
        in.filesErrors = &m.queueFilesErrors();
        in.mountedVolumeUUIDs = &m.mountedVolumeUUIDs();
        in.replacedVolumeUUIDs = &m.replacedVolumeUUIDs();
        // Capturing the model by reference is enough because the callback is used only during this
        // call.
        in.status = [&m](const QueueSnapshot& job) {
            return std::pair(m.queueJobStatusTitle(job), std::string(rawValue(m.queueJobStatusColor(job))));
        };
        items = queueScreenItems(in);
    }
    // The list is updated before the comparison: expanding a job or loading files changes items
    // but not the View, so it has to reach the list even when changed() is not emitted. Handlers
    // of changed() also find the new items in place.
    items_->assign(std::move(items), SystemTime{});
    // `published_` makes the first run emit whatever the comparison says. The View holds the
    // listed ids in order, so a mere reordering of the rows counts as a change.
    if (next == view_ && published_) return;
    view_ = std::move(next);
    published_ = true;
    emit changed();
}

// A linear search by id; null without a model or when the id is not in the queue. The pointer
// leads into the model's queue and must not be kept across a call that may republish it.
const QueueSnapshot* QueueScreenPresenter::job(const std::string& id) const {
    if (!model_) return nullptr;
    const auto& queue = model_->queue();
    const auto it = std::find_if(queue.begin(), queue.end(), [&](const QueueSnapshot& j) { return j.id == id; });
    return it == queue.end() ? nullptr : &*it;
}

void QueueScreenPresenter::appear() {
    if (!model_) return;
    // Only this reload depends on the engine; the pins are reloaded without one too.
    if (model_->core) model_->reloadProjectArchiveLocations(model_->core);  // runs on by itself
    model_->reloadQueueOrderPinsInBackground();
}

void QueueScreenPresenter::chooseTrack(const QString& raw) {
    const auto track = mediaTrackFromRaw(raw.toStdString());
    // No recompute() here: the list follows the new track through the model's change signals.
    if (model_ && track) model_->setSelectedArchiveTrack(*track);
}

void QueueScreenPresenter::restoreAutomaticOrder() {
    if (model_) model_->restoreAutomaticQueueOrder(model_->selectedArchiveTrack());
}

void QueueScreenPresenter::toggle(const QString& jobID) {
    if (!model_) return;
    const std::string id = jobID.toStdString();
    if (!job(id)) return;
    // The second argument is the wanted state: true when the id is absent from the expanded set,
    // false when it is there.
    model_->toggleQueueJobFiles(id, model_->expandedQueueJobs().count(id) == 0);
}

void QueueScreenPresenter::perform(const QString& jobID, const QString& command) {
    const QueueSnapshot* row = job(jobID.toStdString());
    const auto chosen = queueRowCommandFromRaw(command.toStdString());
    // Both must hold: the job is still in the queue and the text names a known command.
    if (!row || !chosen) return;
    const QueueSnapshot snapshot = *row;  // the command may republish the queue
    switch (*chosen) {
        case QueueRowCommand::retry: return model_->retryFailedProject(snapshot);
        case QueueRowCommand::defer: return model_->deferProject(snapshot);
        case QueueRowCommand::restore: return model_->restoreDeferredProject(snapshot);
        case QueueRowCommand::openFolder: return model_->openProjectFolder(snapshot);
    }
}

void QueueScreenPresenter::loadMore(const QString& jobID) {
    if (model_ && job(jobID.toStdString())) model_->loadMoreQueueJobFiles(jobID.toStdString());
}

// Searches the model's loaded files directly, so a job with no entry there, or a file not loaded
// yet, does nothing.
void QueueScreenPresenter::revealFile(const QString& jobID, const QString& fileID) {
    if (!model_) return;
    const auto& files = model_->queueFiles();
    const auto entry = files.find(jobID.toStdString());
    if (entry == files.end()) return;
    const std::string id = fileID.toStdString();
    for (const QueueFileSnapshot& file : entry->second) {
        if (file.id != id) continue;
        // Checked again at the call, since the file may have changed after the menu was drawn. A
        // copy is passed because `file` refers into the model's own map.
        if (canRevealFile(file)) model_->revealVerifiedFile(QueueFileSnapshot(file));
        return;
    }
}

bool QueueScreenPresenter::dropJob(const QString& draggedText, const QString& targetJobID) {
    if (!model_ || !model_->core) return false;
    // The listed ids, the queue and the track as they are at the drop.
    const MediaTrack track = model_->selectedArchiveTrack();
    // A copy of what the user saw under the filter and search. With queue A, B, C of one track and
    // B hidden, dropping C onto A checks against A, C but sends C, A, B.
    const std::vector<std::string> listed = view_.visible;
    auto order = trackOrderAfterDrop(model_->queue(), track, listed, draggedText.toStdString(),
                                     targetJobID.toStdString());
    // Dropping a row onto itself, or a dragged or target id that is not listed, ends here and
    // nothing is sent.
    if (!order) return false;
    model_->moveQueueProject(track, std::move(*order));  // runs on by itself
    return true;
}

}  // namespace vandrel
