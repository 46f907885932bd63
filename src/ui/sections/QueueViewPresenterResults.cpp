// The queue section's results: the project cards, the file lists of the expanded cards and
// the commands of both.
#include <algorithm>
#include <chrono>

#include "app_model/AppModel.h"
#include "ui/sections/QueueViewPresenter.h"
#include "ui/screens/OptionalLookup.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

namespace {

// What the cards are made from.
constexpr void (AppModel::*kCardSignals[])() = {
    &AppModel::queueChanged,           &AppModel::selectedQueueTrackChanged,  &AppModel::expandedQueueJobsChanged,
    &AppModel::queueFilesChanged,      &AppModel::queueFileTotalsChanged,     &AppModel::queueFileNextOffsetChanged,
    &AppModel::queueFilesLoadingChanged, &AppModel::queueFilesErrorsChanged,
    &AppModel::queueProjectOperationPendingChanged,
};
// What the file lists are made from (besides their searches).
constexpr void (AppModel::*kFileSignals[])() = {
    &AppModel::queueFilesChanged,
    &AppModel::queueFileSelectionPendingChanged,
};

}  // namespace

void QueueViewPresenter::connectResults() {
    for (auto signal : kCardSignals) connect(model_, signal, this, &QueueViewPresenter::refreshResults);
    for (auto signal : kFileSignals) connect(model_, signal, this, &QueueViewPresenter::refreshFileLists);
}

QAbstractListModel* QueueViewPresenter::results() const { return results_; }

const RecordListModel<QueueResultFileItem>* QueueViewPresenter::fileModel(const std::string& jobID) const {
    const auto it = fileLists_.find(jobID);
    return it == fileLists_.end() ? nullptr : it->second;
}

void QueueViewPresenter::refreshResults() {
    const auto started = std::chrono::steady_clock::now();
    std::vector<QueueResultCardItem> cards;                               // a new order: every card
    std::vector<std::pair<std::size_t, QueueResultCardItem>> replacements;  // the same order: the changed ones
    std::map<std::string, RecordListModel<QueueResultFileItem>*> lists;
    std::vector<std::string> opened;
    const bool any = model_ && !model_->queue().empty();
    bool inPlace = false;
    if (model_) {
        const AppModel& m = *model_;
        QueueResultInputs in;
        in.expanded = &m.expandedQueueJobs();
        in.files = &m.queueFiles();
        in.fileTotals = &m.queueFileTotals();
        in.nextOffsets = &m.queueFileNextOffset();
        in.filesLoading = &m.queueFilesLoading();
        in.filesErrors = &m.queueFilesErrors();
        in.projectPending = &m.queueProjectOperationPending();
        in.now = m.clock().now();
        static const std::string noSearch;
        const auto rows = visibleQueueRows(m.queue(), m.selectedQueueTrack());
        const auto& shown = results_->rows();
        inPlace = shown.size() == rows.size() && cardSources_.size() == rows.size() &&
                  std::equal(rows.begin(), rows.end(), shown.begin(),
                             [](const QueueSnapshot* row, const QueueResultCardItem& card) { return row->id == card.jobID; });
        if (!inPlace) {
            cardSources_.assign(rows.size(), CardSource{});
            cards.reserve(rows.size());
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QueueSnapshot* row = rows[i];
            RecordListModel<QueueResultFileItem>* list = nullptr;
            if (in.expanded->count(row->id)) {
                auto& kept = fileLists_[row->id];
                if (!kept) {
                    kept = new RecordListModel<QueueResultFileItem>(this);
                    opened.push_back(row->id);
                }
                list = kept;
                lists.emplace(row->id, list);
            }
            CardSource& source = cardSources_[i];
            const bool pending = holds(in.projectPending, row->id);
            const bool recent = row->hasRecentTransferActivity(in.now);
            if (inPlace && !list && source.valid && source.pending == pending && source.recentActivity == recent &&
                source.job == *row)
                continue;
            if (list) {
                source.valid = false;
            } else {
                source = CardSource{*row, pending, recent, true};
            }
            const auto search = searches_.find(row->id);
            auto card = queueResultCardItem(in, *row, search == searches_.end() ? noSearch : search->second, list);
            if (inPlace)
                replacements.emplace_back(i, std::move(card));
            else
                cards.push_back(std::move(card));
        }
    } else {
        cardSources_.clear();
    }
    // A new list is filled before its card shows it; a dropped one goes once no card holds it.
    std::swap(fileLists_, lists);
    for (const std::string& id : opened) refreshFileList(id);
    if (inPlace) {
        for (auto& [i, card] : replacements) results_->replaceRow(i, std::move(card));
    } else {
        results_->assign(std::move(cards), SystemTime{});
        // Rows of one id twice keep the first: the places no longer match the sources.
        if (results_->rows().size() != cardSources_.size()) cardSources_.clear();
    }
    for (auto& [id, list] : lists)
        if (!fileLists_.count(id)) list->deleteLater();
    if (model_) {
        // A job that left the queue takes its search with it.
        std::erase_if(searches_, [this](const auto& entry) { return !publishedJob(entry.first); });
    }
    if (any != hasResults_) {
        hasResults_ = any;
        emit hasResultsChanged();
    }
    if (!fileLists_.empty() != hasExpandedCards_) {
        hasExpandedCards_ = !fileLists_.empty();
        emit hasExpandedCardsChanged();
    }
    lastResultsNanoseconds_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
}

void QueueViewPresenter::refreshFileList(const std::string& jobID) {
    const auto list = fileLists_.find(jobID);
    if (list == fileLists_.end()) return;
    std::vector<QueueResultFileItem> items;
    if (model_) {
        const auto& files = model_->queueFiles();
        const auto loaded = files.find(jobID);
        const auto search = searches_.find(jobID);
        if (loaded != files.end())
            items = queueResultFileItems(loaded->second, search == searches_.end() ? std::string() : search->second,
                                         model_->queueFileSelectionPending());
    }
    list->second->assign(std::move(items), SystemTime{});
}

void QueueViewPresenter::refreshFileLists() {
    for (const auto& entry : fileLists_) refreshFileList(entry.first);
}

const QueueSnapshot* QueueViewPresenter::publishedJob(const std::string& id) const {
    if (!model_) return nullptr;
    const auto& queue = model_->queue();
    const auto it = std::find_if(queue.begin(), queue.end(), [&](const QueueSnapshot& j) { return j.id == id; });
    return it == queue.end() ? nullptr : &*it;
}

const QueueFileSnapshot* QueueViewPresenter::publishedFile(const std::string& jobID, const std::string& fileID) const {
    if (!model_ || !publishedJob(jobID)) return nullptr;
    const auto& files = model_->queueFiles();
    const auto loaded = files.find(jobID);
    if (loaded == files.end()) return nullptr;
    const auto it = std::find_if(loaded->second.begin(), loaded->second.end(),
                                 [&](const QueueFileSnapshot& f) { return f.id == fileID; });
    return it == loaded->second.end() ? nullptr : &*it;
}

void QueueViewPresenter::showFiles(const QString& jobID, bool expanded) {
    const std::string id = jobID.toStdString();
    if (publishedJob(id)) model_->toggleQueueJobFiles(id, expanded);
}

void QueueViewPresenter::setFileSearch(const QString& jobID, const QString& search) {
    const std::string id = jobID.toStdString();
    if (!publishedJob(id)) return;
    std::string text = search.toStdString();
    auto& kept = searches_[id];
    if (kept == text) return;
    kept = std::move(text);
    refreshFileList(id);
    refreshResults();  // whether "Показать ещё" is offered
}

QString QueueViewPresenter::fileSearch(const QString& jobID) const {
    const auto it = searches_.find(jobID.toStdString());
    return it == searches_.end() ? QString() : QString::fromStdString(it->second);
}

QString QueueViewPresenter::escapeTarget(const QString& focusedJobID) const {
    const auto& cards = results_->rows();
    const std::string focused = focusedJobID.toStdString();
    for (const QueueResultCardItem& card : cards)
        if (card.jobID == focused && card.expanded) return focusedJobID;
    for (const QueueResultCardItem& card : cards)
        if (card.expanded) return QString::fromStdString(card.jobID);
    return {};
}

void QueueViewPresenter::performProjectCommand(const QString& jobID) {
    const QueueSnapshot* row = publishedJob(jobID.toStdString());
    if (!row) return;
    const QueueSnapshot snapshot = *row;  // the command may republish the queue
    switch (queueProjectCommand(snapshot)) {
        case QueueProjectCommand::none: return;
        case QueueProjectCommand::restore: return model_->restoreDeferredProject(snapshot);
        case QueueProjectCommand::retry: return model_->retryFailedProject(snapshot);
        case QueueProjectCommand::defer: return model_->deferProject(snapshot);
    }
}

void QueueViewPresenter::openProjectFolder(const QString& jobID) {
    if (const QueueSnapshot* row = publishedJob(jobID.toStdString())) model_->openProjectFolder(QueueSnapshot(*row));
}

void QueueViewPresenter::loadMoreFiles(const QString& jobID) {
    if (publishedJob(jobID.toStdString())) model_->loadMoreQueueJobFiles(jobID.toStdString());
}

void QueueViewPresenter::reloadFiles(const QString& jobID) {
    if (publishedJob(jobID.toStdString())) model_->loadQueueJobFiles(jobID.toStdString());
}

void QueueViewPresenter::setFileIncluded(const QString& jobID, const QString& fileID, bool included) {
    const QueueFileSnapshot* file = publishedFile(jobID.toStdString(), fileID.toStdString());
    if (!file || !queueFileRowFace(*file, model_->queueFileSelectionPending().count(file->id) > 0).checkable) return;
    model_->setQueueFileIncluded(QueueFileSnapshot(*file), included, jobID.toStdString());
}

void QueueViewPresenter::revealFile(const QString& jobID, const QString& fileID) {
    const QueueFileSnapshot* file = publishedFile(jobID.toStdString(), fileID.toStdString());
    if (file && queueFileRowFace(*file, false).localActions) model_->revealVerifiedFile(QueueFileSnapshot(*file));
}

void QueueViewPresenter::openFile(const QString& jobID, const QString& fileID) {
    const QueueFileSnapshot* file = publishedFile(jobID.toStdString(), fileID.toStdString());
    if (file && queueFileRowFace(*file, false).localActions) model_->openVerifiedFile(QueueFileSnapshot(*file));
}

void QueueViewPresenter::revealPartial(const QString& jobID, const QString& fileID) {
    const QueueFileSnapshot* file = publishedFile(jobID.toStdString(), fileID.toStdString());
    if (file && queueFileRowFace(*file, false).menu == QueueFileMenu::partial)
        model_->revealActivePartial(QueueFileSnapshot(*file));
}

}  // namespace vandrel
