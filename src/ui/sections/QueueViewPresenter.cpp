/*
 * Reads the shared model and publishes the active transfer and the summary card as Qt maps for
 * QML. setAppModel connects the model's signals to the refresh methods and then runs each refresh
 * once, so the state is right before the first signal arrives. The two refreshes here build plain
 * text structs, compare them with the stored ones, and only on a difference rebuild the map and
 * emit. Without a model they find nothing to show, which clears both cards.
 */
#include "ui/sections/QueueViewPresenter.h"

#include <QVariantList>

#include <chrono>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "model/DisplayTexts.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/QueueMetricList.h"
#include "ui/sections/QueueViewDerivations.h"
#include "ui/sections/SectionDerivations.h"

namespace vandrel {

namespace {

// These words reach QML as each row's "kind", so a changed word has to change in the views that
// read it too.
std::string_view kindName(QueueDetailRow::Kind kind) {
    switch (kind) {
        case QueueDetailRow::Kind::title: return "title";
        case QueueDetailRow::Kind::row: return "row";
        case QueueDetailRow::Kind::divider: return "divider";
        case QueueDetailRow::Kind::warning: return "warning";
        case QueueDetailRow::Kind::path: return "path";
        case QueueDetailRow::Kind::estimate: return "estimate";
    }
    return "row";
}

// Keeps the order of the rows, on which titles and dividers depend. The kind is converted with its
// explicit length, because a string_view need not end in a null character.
QVariantList rowList(const std::vector<QueueDetailRow>& rows) {
    QVariantList out;
    for (const QueueDetailRow& row : rows)
        out.push_back(QVariantMap{{"kind", QString::fromUtf8(kindName(row.kind).data(), qsizetype(kindName(row.kind).size()))},
                                  {"label", qmlText(row.label)},
                                  {"value", qmlText(row.value)},
                                  {"tone", qmlText(row.tone)},
                                  {"emphasized", row.emphasized},
                                  {"monospaced", row.monospaced}});
    return out;
}

// The map keys are the names the QML reads. The two progress numbers pass as values and not as
// text, beside the formatted progressText.
QVariantMap activeMap(const ActiveTransferTexts& t) {
    return {{"statusTitle", qmlText(t.statusTitle)},
            {"headerSymbol", qmlText(t.headerSymbol)},
            {"speed", qmlText(t.speed)},
            {"projectName", qmlText(t.projectName)},
            {"fileName", qmlText(t.fileName)},
            {"progressValue", t.progressValue},
            {"progressTotal", t.progressTotal},
            {"progressText", qmlText(t.progressText)},
            {"metrics", metricList(t.metrics)},
            {"activity", QVariantMap{{"title", qmlText(t.activity.title)},
                                     {"symbol", qmlText(t.activity.symbol)},
                                     {"tone", qmlText(t.activity.tone)},
                                     {"detail", qmlText(t.activity.detail)}}},
            {"details", rowList(t.details)}};
}

QVariantMap aggregateMap(const AggregateCardTexts& t) { return {{"metrics", metricList(t.metrics)}, {"rows", rowList(t.rows)}}; }

QVariantMap capacityMap(const CapacityCardTexts& t) {
    return {{"title", qmlText(t.title)},
            {"metrics", metricList(t.metrics)},
            {"rows", rowList(t.rows)},
            {"timeLine", qmlText(t.timeLine)}};
}

}  // namespace

// The list exists before a model is set, because the results property is CONSTANT and has to
// return the same object from the start.
QueueViewPresenter::QueueViewPresenter(QObject* parent)
    : QObject(parent), results_(new RecordListModel<QueueResultCardItem>(this)) {}

// model_ is a QPointer, so this gives null once the model has been destroyed.
QObject* QueueViewPresenter::model() const { return model_.data(); }

// The cast gives null for an object of another type, so assigning one detaches the current model
// just as null does.
void QueueViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void QueueViewPresenter::setAppModel(AppModel* model) {
    // Assigning the same model again must not connect its signals a second time, or each change
    // would run the refreshes twice.
    if (model_ == model) return;
    // Drops every connection from the old model to this presenter; otherwise a model still alive
    // elsewhere would go on triggering refreshes here.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        // The refresh time is followed besides the queue because the texts depend on the clock and
        // must advance while the rows stand still.
        for (auto signal : {&AppModel::queueChanged, &AppModel::queueLastRefreshedAtChanged, &AppModel::selectedQueueTrackChanged})
            connect(model_, signal, this, &QueueViewPresenter::refreshActive);
        for (auto signal : {&AppModel::queueChanged, &AppModel::selectedQueueTrackChanged, &AppModel::queueAggregateChanged,
                            &AppModel::capacityForecastsChanged})
            connect(model_, signal, this, &QueueViewPresenter::refreshSummary);
        connectResults();
        connectScreen();
        // Qt clears QPointers before it emits destroyed, so model_ is already null in this lambda
        // and the refreshes see no model instead of a half-destroyed one.
        connect(model_, &QObject::destroyed, this, [this] {
            refreshActive();
            refreshSummary();
            refreshResults();
            refreshScreen();
            refreshTools();
            refreshPreview();
        });
    }
    emit modelChanged();
    // These run for a null model as well; that is how the cards of a detached model disappear.
    refreshActive();
    refreshSummary();
    refreshResults();
    refreshScreen();
    refreshTools();
    refreshPreview();
}

QString QueueViewPresenter::screenTitle() {
    const std::string_view title = rawValue(SidebarSection::queue);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

// refreshSummary fills at most one of the two, so the order of the tests only has to match the one
// that picks the map there.
QString QueueViewPresenter::summaryKind() const {
    if (aggregate_) return QStringLiteral("aggregate");
    if (capacity_) return QStringLiteral("capacity");
    return {};
}

void QueueViewPresenter::refreshActive() {
    const auto started = std::chrono::steady_clock::now();
    std::optional<ActiveTransferTexts> next;
    if (model_) {
        // The row points into the model's queue and is used only within this block; the texts made
        // from it are what is kept. A row without a last byte passes an empty time.
        if (const QueueSnapshot* row = activeQueueRow(model_->queue(), model_->selectedQueueTrack()))
            next = activeTransferTexts(*row, model_->clock().now(), row->lastByteAt ? mediumLocalTime(*row->lastByteAt) : "");
    }
    // Compares finished texts, not inputs: a later clock that yields the same texts emits nothing.
    if (next != active_) {
        active_ = std::move(next);
        // The map is rebuilt before the signal, since a binding reads it again as soon as the
        // signal arrives.
        activeMap_ = active_ ? activeMap(*active_) : QVariantMap();
        emit activeTransferChanged();
    }
    // Measured for an unchanged refresh too, and it includes the slots that the signal runs
    // directly.
    lastPublishNanoseconds_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
}

// Both locals start empty and at most one is filled, so a switch from overview to photo drops the
// aggregate and brings the forecast under a single signal.
void QueueViewPresenter::refreshSummary() {
    std::optional<AggregateCardTexts> aggregate;
    std::optional<CapacityCardTexts> capacity;
    if (model_) {
        const QueueTrackFilter filter = model_->selectedQueueTrack();
        const auto& forecasts = model_->capacityForecasts();
        // queueSummaryCard answers aggregate only when the model has one, and capacity only when
        // the map holds the track. The dereference and at() below rely on that; if the rule were
        // loosened, at() would throw for a missing track.
        switch (queueSummaryCard(filter, model_->queue().empty(), model_->queueAggregate().has_value(), forecasts)) {
            case QueueSummaryCard::aggregate:
                aggregate = aggregateCardTexts(*model_->queueAggregate(), model_->queue());
                break;
            case QueueSummaryCard::capacity:
                capacity = capacityCardTexts(selectedTrack(filter), forecasts.at(selectedTrack(filter)));
                break;
            case QueueSummaryCard::none: break;
        }
    }
    // Both must be unchanged to stay silent: going from an aggregate to no card changes only the
    // first of them.
    if (aggregate == aggregate_ && capacity == capacity_) return;
    aggregate_ = std::move(aggregate);
    capacity_ = std::move(capacity);
    // Tests the aggregate first, as summaryKind does, so the kind and the map describe the same
    // card; with neither, the map is empty.
    summaryMap_ = aggregate_ ? aggregateMap(*aggregate_) : capacity_ ? capacityMap(*capacity_) : QVariantMap();
    emit summaryCardChanged();
}

}  // namespace vandrel
