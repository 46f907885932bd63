// The queue section's results: the project cards, the file lists of the expanded cards and
// the commands of both.
#include <algorithm>
#include <chrono>
#include <deque>
#include <string_view>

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
    // Each row's card in the new order where it is to be shown anew, nullptr where its
    // memorised card stands unchanged: the memo's own card, or an expanded card's in `made`.
    std::vector<const QueueResultCardItem*> cards;
    std::deque<QueueResultCardItem> made;
    std::vector<bool> listed;  // the row's card is in the list now
    bool repeated = false;
    std::map<std::string, RecordListModel<QueueResultFileItem>*> lists;
    std::vector<std::string> opened;
    const bool any = model_ && !model_->queue().empty();
    std::vector<const QueueSnapshot*> rows;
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
        rows = visibleQueueRows(m.queue(), m.selectedQueueTrack());
        cards.reserve(rows.size());
        listed.reserve(rows.size());
        const std::uint64_t refresh = ++refreshes_;
        // Until the swap below, fileLists_ holds the lists of the expanded cards listed now.
        const auto listedExpanded = [this](const std::string& id) {
            const auto list = fileLists_.find(id);
            return list != fileLists_.end() && list->second;
        };
        for (const QueueSnapshot* row : rows) {
            const auto search = searches_.find(row->id);
            const std::string& text = search == searches_.end() ? noSearch : search->second;
            if (in.expanded->count(row->id)) {
                bool wasListed = listedExpanded(row->id);
                auto& kept = fileLists_[row->id];
                if (!kept) {
                    kept = new RecordListModel<QueueResultFileItem>(this);
                    opened.push_back(row->id);
                }
                repeated |= !lists.emplace(row->id, kept).second;
                // An expanded card is always made anew.
                if (const auto source = cardSources_.find(row->id); source != cardSources_.end()) {
                    wasListed |= source->second.shown == listedRefresh_;
                    cardSources_.erase(source);
                }
                listed.push_back(wasListed);
                cards.push_back(&made.emplace_back(queueResultCardItem(in, *row, text, kept)));
                continue;
            }
            const bool pending = holds(in.projectPending, row->id);
            const bool recent = row->hasRecentTransferActivity(in.now);
            auto [entry, fresh] = cardSources_.try_emplace(row->id);
            CardSource& source = entry->second;
            repeated |= !fresh && source.shown == refresh;
            listed.push_back((!fresh && source.shown == listedRefresh_) || listedExpanded(row->id));
            source.seen = source.shown = refresh;
            const bool same =
                !fresh && source.pending == pending && source.recentActivity == recent && source.job == *row;
            if (!same) {
                source.job = *row;
                source.pending = pending;
                source.recentActivity = recent;
                source.card = queueResultCardItem(in, *row, text, nullptr);
            }
            cards.push_back(same ? nullptr : &source.card);
        }
        // The cards of jobs no longer queued go now and then, once the memo holds an eighth
        // more than the queue: the hidden rows' cards stay for a switch back, and a sweep at
        // every publish would cost more than the cards it saves.
        const std::size_t queued = m.queue().size();
        if (cardSources_.size() > queued + queued / 8 + 16) {
            for (const QueueSnapshot& row : m.queue())
                if (const auto source = cardSources_.find(row.id); source != cardSources_.end()) source->second.seen = refresh;
            std::erase_if(cardSources_, [refresh](const auto& entry) { return entry.second.seen != refresh; });
        }
        listedRefresh_ = refresh;
    } else {
        cardSources_.clear();
    }
    // A new list is filled before its card shows it; a dropped one goes once no card holds it.
    std::swap(fileLists_, lists);
    for (const std::string& id : opened) refreshFileList(id);
    showCards(rows, cards, listed, repeated);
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

void QueueViewPresenter::showCards(const std::vector<const QueueSnapshot*>& rows,
                                   const std::vector<const QueueResultCardItem*>& cards, const std::vector<bool>& listed,
                                   bool repeated) {
    // The cards kept stand in their shown order (the common republish: rows changed, a few
    // gone, a few new): the gone ones go in runs, the new ones come in at their place, and a
    // kept card is replaced only when it changed. Any other order is diffed whole; a change
    // in many places (another filter) empties the list and fills it again, two notifications
    // where a removal or insertion per place would cost the list and its view quadratic time.
    const auto& shown = results_->rows();
    // The same cards in the same order (most republishes): the changed ones replaced, no set made.
    if (!repeated && shown.size() == rows.size() &&
        std::equal(rows.begin(), rows.end(), shown.begin(),
                   [](const QueueSnapshot* row, const QueueResultCardItem& card) { return row->id == card.jobID; })) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (cards[i]) results_->replaceRow(i, *cards[i]);
        return;
    }
    const auto card = [&](std::size_t i) -> const QueueResultCardItem& {
        return cards[i] ? *cards[i] : cardSources_.find(rows[i]->id)->second.card;
    };
    // Every card, those the memo keeps unchanged too.
    const auto all = [&] {
        std::vector<QueueResultCardItem> out;
        out.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(card(i));
        return out;
    };
    if (repeated) return void(results_->assign(all(), SystemTime{}));
    // The listed cards of kept rows, walked in the rows' order, mark the others gone; a kept
    // row not found after its predecessor means another order.
    std::vector<bool> gone(shown.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!listed[i]) continue;
        while (next < shown.size() && shown[next].jobID != rows[i]->id) gone[next++] = true;
        if (next == shown.size()) return void(results_->assign(all(), SystemTime{}));
        ++next;
    }
    std::fill(gone.begin() + std::ptrdiff_t(next), gone.end(), true);
    constexpr std::size_t kManyRuns = 16;
    std::size_t runs = 0;
    for (std::size_t i = 0; i < gone.size(); ++i) runs += gone[i] && (i == 0 || !gone[i - 1]);
    for (std::size_t i = 0; i < listed.size(); ++i) runs += !listed[i] && (i == 0 || listed[i - 1]);
    if (runs > kManyRuns) {
        std::vector<QueueResultCardItem> every = all();
        results_->removeAt(0, shown.size());
        results_->insertAt(0, std::move(every));
        return;
    }
    for (std::size_t i = gone.size(); i > 0;) {
        if (!gone[i - 1]) {
            --i;
            continue;
        }
        std::size_t first = i - 1;
        while (first > 0 && gone[first - 1]) --first;
        results_->removeAt(first, i - first);
        i = first;
    }
    for (std::size_t i = 0; i < rows.size();) {
        if (listed[i]) {
            if (cards[i]) results_->replaceRow(i, *cards[i]);
            ++i;
            continue;
        }
        std::vector<QueueResultCardItem> run;
        std::size_t end = i;
        for (; end < rows.size() && !listed[end]; ++end) run.push_back(card(end));
        results_->insertAt(i, std::move(run));
        i = end;
    }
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
