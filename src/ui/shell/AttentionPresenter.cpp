/*
 * Turns the model's job queue and its list of unplayable files into rows, banner texts and an
 * all-clear flag for QML. Model signals lead to refreshQueue or refreshDamaged, which recompute
 * their values from scratch and then signal those that differ. A row stores only job data; its
 * explanation, tint, symbol and actions are worked out from the state when a role is read. Presses
 * go the other way: the job is looked up by id in the current queue and handed to the model.
 */
#include "ui/shell/AttentionPresenter.h"

#include <utility>
#include <vector>

#include "app_model/AppModel.h"
#include "ui/shell/ChangedValue.h"
#include "ui/shell/AttentionStates.h"

namespace vandrel {

const RoleTable<AttentionRow>& RowFace<AttentionRow>::roles() {
    using R = AttentionRow;
    static const RoleTable<R> table{
        {"jobID", [](const R& r) { return QVariant(QString::fromStdString(r.id)); }},
        {"projectName", [](const R& r) { return QVariant(QString::fromStdString(r.projectName)); }},
        {"explanation", [](const R& r) { return QVariant(toQml(attentionExplanation(r.state, r.lastError))); }},
        {"lastError", [](const R& r) { return QVariant(QString::fromStdString(r.lastError.value_or(""))); }},
        {"tint", [](const R& r) { return QVariant(toQml(attentionTint(r.state))); }},
        {"symbol", [](const R& r) { return QVariant(toQml(attentionSymbol(r.state))); }},
        {"actions", [](const R& r) { return QVariant(toQml(attentionActions(r.state))); }},
    };
    return table;
}

const DerivedRoleTable<AttentionRow>& RowFace<AttentionRow>::derived() {
    static const DerivedRoleTable<AttentionRow> none;
    return none;
}

AttentionPresenter::AttentionPresenter(QObject* parent) : QObject(parent) {}

QObject* AttentionPresenter::model() const { return model_.data(); }

// An object of another type casts to null, so setting one has the same effect as clearing the
// model.
void AttentionPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void AttentionPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this object, including the destroyed handler,
    // so the old model can no longer trigger refreshes.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &AppModel::queueChanged, this, &AttentionPresenter::refreshQueue);
        connect(model_, &AppModel::sourceUnplayableFilesChanged, this, &AttentionPresenter::refreshDamaged);
        // Qt clears QPointers before it emits destroyed, so both refreshes see no model here and
        // fall back to their empty values.
        connect(model_, &QObject::destroyed, this, [this] {
            refreshQueue();
            refreshDamaged();
        });
    }
    emit modelChanged();
    // Connecting brings no signal for what the model already holds, so its present state is read
    // here.
    refreshQueue();
    refreshDamaged();
}

void AttentionPresenter::refreshQueue() {
    std::vector<AttentionRow> rows;
    QString videoMessage, videoActionTitle;
    // These starting values are also the result without a model: no rows, no video banner, all
    // clear.
    bool allClear = true;
    if (model_) {
        for (const QueueSnapshot& job : model_->queue()) {
            if (isAttentionState(job.state)) rows.push_back({job.id, job.projectName, job.state, job.lastError});
        }
        if (auto message = model_->videoAttentionMessageVariant()) {
            videoMessage = QString::fromStdString(*message);
            videoActionTitle = model_->videoAttentionIsPlaybackProbeFailure() ? QStringLiteral("Повторить")
                                                                              : QStringLiteral("Проверить и исправить");
        }
        // Must be computed before rows is moved into the list model below.
        allClear = rows.empty() && !model_->videoAttentionMessage();
    }
    // count() reads the list model, so the old value has to be saved before assign replaces the
    // rows.
    const int before = count();
    rows_->assign(std::move(rows), SystemTime());
    if (count() != before) emit countChanged();
    // The single | is deliberate: it evaluates both sides, while || would skip the second
    // assignment whenever the first text had changed.
    if (assignChanged(videoMessage_, videoMessage) | assignChanged(videoActionTitle_, videoActionTitle)) emit videoChanged();
    if (assignChanged(allClear_, allClear)) emit allClearChanged();
}

void AttentionPresenter::refreshDamaged() {
    const auto banner = model_ ? damagedInCloudBanner(model_->sourceUnplayableFiles()) : std::nullopt;
    // Again a | that does not short-circuit, so title and detail are both stored. Without a banner
    // both become empty.
    const bool changed = assignChanged(damagedTitle_, banner ? QString::fromStdString(banner->title) : QString()) |
                         assignChanged(damagedDetail_, banner ? QString::fromStdString(banner->detail) : QString());
    if (changed) emit damagedChanged();
}

// Returns a copy, so the job stays valid if the model changes its queue while acting on it.
std::optional<QueueSnapshot> AttentionPresenter::jobNow(const QString& id) const {
    if (!model_) return std::nullopt;
    const std::string wanted = id.toStdString();
    for (const QueueSnapshot& job : model_->queue()) {
        if (job.id == wanted) return job;
    }
    return std::nullopt;
}

void AttentionPresenter::retry(const QString& id) {
    // A found job implies a model, as jobNow returns nothing without one; no separate null check
    // is needed.
    if (auto job = jobNow(id)) model_->retryFailedProject(*job);
}

void AttentionPresenter::defer(const QString& id) {
    if (auto job = jobNow(id)) model_->deferProject(*job);
}

void AttentionPresenter::videoAction() {
    if (!model_) return;
    if (model_->videoAttentionIsPlaybackProbeFailure()) {
        if (auto job = model_->firstVideoJobNeedingAttention()) model_->retryFailedProject(*job);
    } else {
        model_->findExactReplacementInDropbox(MediaTrack::video);
    }
}

}  // namespace vandrel
