/*
 * Builds the journal list in two stages: refreshJournal turns the model's history into finished
 * row items, then refreshRows filters those items into the list model. A publish or the
 * destruction of the model runs both stages, while a change of the search or of the attention
 * switch runs only the second. The items and the search fields are matched by their index in the
 * history, so they are dropped together. The commands only call the model; their results come back
 * through its historyChanged signal.
 */
#include "ui/sections/HistoryViewPresenter.h"

#include <QVariant>

#include <chrono>

#include "app_model/AppModel.h"
#include "model/DisplayTexts.h"

namespace vandrel {

namespace {

QVariant text(const std::string& value) { return QVariant(QString::fromStdString(value)); }

}  // namespace

const RoleTable<HistoryEventItem>& RowFace<HistoryEventItem>::roles() {
    using T = HistoryEventItem;
    // The id goes out as text, so one above 2^53 keeps all its digits in QML, where a number is a
    // double.
    static const RoleTable<T> table{
        {"entryID", [](const T& r) { return text(std::to_string(r.id)); }},
        {"title", [](const T& r) { return text(r.title); }},
        {"timestamp", [](const T& r) { return text(r.timestamp); }},
        {"symbol", [](const T& r) { return text(r.symbol); }},
        {"tone", [](const T& r) { return text(r.tone); }},
        {"hasReason", [](const T& r) { return QVariant(r.hasReason); }},
        {"reason", [](const T& r) { return text(r.reason); }},
        {"reasonTone", [](const T& r) { return text(r.reasonTone); }},
        {"hasSize", [](const T& r) { return QVariant(r.hasSize); }},
        {"sizeText", [](const T& r) { return text(r.sizeText); }},
        {"event", [](const T& r) { return text(r.event); }},
        {"jobID", [](const T& r) { return text(r.jobID); }},
        {"hasFile", [](const T& r) { return QVariant(r.hasFile); }},
        {"fileID", [](const T& r) { return text(r.fileID); }},
    };
    return table;
}

// No role depends on the clock, which is also why timeKey is constant and refreshRows can pass an
// empty time.
const DerivedRoleTable<HistoryEventItem>& RowFace<HistoryEventItem>::derived() {
    static const DerivedRoleTable<HistoryEventItem> none;
    return none;
}

HistoryViewPresenter::HistoryViewPresenter(QObject* parent)
    : QObject(parent), rows_(new RecordListModel<HistoryEventItem>(this)) {}

QObject* HistoryViewPresenter::model() const { return model_.data(); }

// An object of another type casts to null, which detaches the current model and empties the list.
void HistoryViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void HistoryViewPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Without this the old model would go on refreshing a list that no longer shows it.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &AppModel::historyChanged, this, &HistoryViewPresenter::refreshJournal);
        // QPointer is already cleared when destroyed is emitted, so refreshJournal finds no model
        // and leaves an empty list.
        connect(model_, &QObject::destroyed, this, &HistoryViewPresenter::refreshJournal);
    }
    emit modelChanged();
    refreshJournal();
}

QString HistoryViewPresenter::screenTitle() {
    const std::string_view title = rawValue(SidebarSection::history);
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

void HistoryViewPresenter::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    refreshRows();
}

void HistoryViewPresenter::setOnlyAttention(bool on) {
    if (on == onlyAttention_) return;
    onlyAttention_ = on;
    emit onlyAttentionChanged();
    refreshRows();
}

QAbstractListModel* HistoryViewPresenter::rows() const { return rows_; }

void HistoryViewPresenter::screenShown() { refresh(); }

void HistoryViewPresenter::refresh() {
    if (model_) model_->reloadHistoryInBackground();
}

void HistoryViewPresenter::exportDiagnostics() {
    if (model_) model_->exportDiagnostics();
}

void HistoryViewPresenter::refreshJournal() {
    const auto started = std::chrono::steady_clock::now();
    items_.clear();
    // Empty is the mark for "not prepared yet" that refreshRows tests; stale fields left here
    // would be matched against the new items.
    searchFields_.clear();
    if (model_) {
        const auto& history = model_->history();
        items_.reserve(history.size());
        for (const HistoryRow& row : history) items_.push_back(historyEventItem(row));
    }
    refreshRows();
    // Replaces the figure refreshRows has just stored, so that after a publish it covers both
    // stages.
    lastPublishNanoseconds_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
}

void HistoryViewPresenter::refreshRows() {
    const auto started = std::chrono::steady_clock::now();
    const std::string prepared = preparedHistoryQuery(query_.toStdString());
    std::vector<HistoryEventItem> items;
    // The test is on the prepared search, so one made of spaces alone also takes this short way.
    if (prepared.empty() && !onlyAttention_) {
        items = items_;
    } else {
        // Prepared at the first search after a publish; a reload with no search pays nothing.
        if (searchFields_.empty() && model_)
            for (const HistoryRow& row : model_->history()) searchFields_.push_back(historySearchFields(row));
        // Index i is the same journal row in both vectors; checking both sizes keeps the loop
        // inside the shorter one.
        for (std::size_t i = 0; i < items_.size() && i < searchFields_.size(); ++i)
            if (keptByHistoryFilter(searchFields_[i], prepared, onlyAttention_)) items.push_back(items_[i]);
    }
    // The list gets copies, so items_ stays complete for the next filter.
    rows_->assign(std::move(items), SystemTime{});
    const bool any = rows_->rowCount() > 0;
    // Compared after the assignment, so a listener to hasRowsChanged already sees the new rows.
    if (any != hasRows_) {
        hasRows_ = any;
        emit hasRowsChanged();
    }
    lastPublishNanoseconds_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace vandrel
