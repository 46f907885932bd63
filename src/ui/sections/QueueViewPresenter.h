#pragma once
// QueueViewPresenter: what the queue section's screen (QueueView.qml) shows, read off the
// shared model; its cards (ActiveTransferCard, QueueAggregateCard, CapacityForecastCard) are
// views of these plain values.
//
// `screenTitle` is the queue section's title. The active transfer is the first row of the model's queue that is an active visible row of
// the selected filter (isActiveVisibleQueueRow); `activeTransfer` holds its texts
// (QueueCardTexts.h' activeTransferTexts at the model's clock, the last byte in the user's
// medium time style) as {statusTitle, headerSymbol, speed, projectName, fileName,
// progressValue, progressTotal, progressText, metrics: [{label, value}], activity: {title,
// symbol, tone, detail}, details: [rows]}, {} with none (`hasActiveTransfer` false). A row is
// {kind: "title" | "row" | "divider" | "warning" | "path" | "estimate", label, value, tone, emphasized,
// monospaced}.
//
// The summary card: on the overview filter the aggregate ({metrics, rows}) while the model
// has one and its queue is not empty; on photo or video the forecast of that track
// ({title, metrics, rows, timeLine})
// while the model has one; otherwise none. `summaryKind` says which: "aggregate",
// "capacity" or "".
//
// The presenter follows the model's queue, queueLastRefreshedAt (each monitor cycle sets it,
// so the seconds without data advance while the row stands still), selectedQueueTrack,
// queueAggregate and capacityForecasts, recomputes at the model's clock, and signals a card
// only when one of its values changed. `lastPublishNanoseconds` is the duration of the last
// recompute (for the bench). GUI thread only; the model is not owned and may go away (no
// cards then).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

#include "ui/sections/QueueCardTexts.h"

namespace vandrel {

class AppModel;

class QueueViewPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The shared AppModel (a QObject to QML).
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    Q_PROPERTY(bool hasActiveTransfer READ hasActiveTransfer NOTIFY activeTransferChanged)
    Q_PROPERTY(QVariantMap activeTransfer READ activeTransfer NOTIFY activeTransferChanged)
    Q_PROPERTY(QString summaryKind READ summaryKind NOTIFY summaryCardChanged)
    Q_PROPERTY(QVariantMap summaryCard READ summaryCard NOTIFY summaryCardChanged)

public:
    explicit QueueViewPresenter(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    void setAppModel(AppModel* model);

    static QString screenTitle();
    bool hasActiveTransfer() const { return active_.has_value(); }
    QVariantMap activeTransfer() const { return activeMap_; }
    QString summaryKind() const;
    QVariantMap summaryCard() const { return summaryMap_; }
    const std::optional<ActiveTransferTexts>& activeTexts() const { return active_; }
    std::int64_t lastPublishNanoseconds() const { return lastPublishNanoseconds_; }

signals:
    void modelChanged();
    void activeTransferChanged();
    void summaryCardChanged();

private:
    void refreshActive();
    void refreshSummary();

    QPointer<AppModel> model_;
    std::optional<ActiveTransferTexts> active_;
    QVariantMap activeMap_;
    std::optional<AggregateCardTexts> aggregate_;
    std::optional<CapacityCardTexts> capacity_;
    QVariantMap summaryMap_;
    std::int64_t lastPublishNanoseconds_ = 0;
};

}  // namespace vandrel
