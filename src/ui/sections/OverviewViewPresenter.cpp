#include "ui/sections/OverviewViewPresenter.h"

#include <QVariantMap>

#include "app_model/AppModel.h"
#include "app_model/UserLocale.h"
#include "ui/design/Formatters.h"
#include "ui/sections/PerformanceCardTexts.h"
#include "ui/shell/ChangedValue.h"

namespace vandrel {

namespace {

QString qml(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString speed(double bytesPerSecond) { return QString::fromStdString(megabytesPerSecondText(bytesPerSecond)); }

QString averageLine(double bytesPerSecond) {
    return QStringLiteral("ср. 30 сек. ") + speed(bytesPerSecond);
}

}  // namespace

OverviewViewPresenter::OverviewViewPresenter(QObject* parent)
    : QObject(parent), performance_(performanceOf(PerformanceSnapshot{})) {}

QObject* OverviewViewPresenter::model() const { return model_.data(); }

void OverviewViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void OverviewViewPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &AppModel::videoPerformanceChanged, this, &OverviewViewPresenter::refreshPerformance);
        connect(model_, &QObject::destroyed, this, &OverviewViewPresenter::refreshPerformance);
    }
    emit modelChanged();
    refreshPerformance();
}

OverviewViewPresenter::Performance OverviewViewPresenter::performanceOf(const PerformanceSnapshot& snapshot) {
    Performance out;
    const BottleneckLabel label = bottleneckLabel(snapshot.bottleneck);
    out.bottleneckTitle = qml(label.title);
    out.bottleneckSymbol = qml(label.symbol);
    out.bottleneckTone = qml(label.tone);
    out.networkCurrent = speed(snapshot.currentNetworkBytesPerSecond);
    out.networkAverage = averageLine(snapshot.average30SecondNetworkBytesPerSecond);
    out.networkAccessible = QString::fromStdString(performanceMetricAccessibleName(
        "Dropbox", snapshot.currentNetworkBytesPerSecond, snapshot.average30SecondNetworkBytesPerSecond));
    out.durableCurrent = speed(snapshot.currentDurableWriteBytesPerSecond);
    out.durableAverage = averageLine(snapshot.average30SecondDurableWriteBytesPerSecond);
    out.durableAccessible = QString::fromStdString(performanceMetricAccessibleName(
        "Запись HDD", snapshot.currentDurableWriteBytesPerSecond, snapshot.average30SecondDurableWriteBytesPerSecond));
    std::optional<std::string> checkpoint;
    if (snapshot.lastDurableWriteSampleAt) checkpoint = mediumLocalTime(*snapshot.lastDurableWriteSampleAt);
    for (const PerformanceDetailRow& row : performanceDetailRows(snapshot, checkpoint))
        out.detailValues.push_back(QString::fromStdString(row.value));
    out.points = snapshot.points;
    return out;
}

QVariantList OverviewViewPresenter::detailRows() {
    QVariantList out;
    for (const PerformanceDetailRow& row : performanceDetailRows(PerformanceSnapshot{}, std::nullopt))
        out.push_back(QVariantMap{{"label", QString::fromStdString(row.label)},
                                  {"selectable", row.selectable},
                                  {"monospaced", row.monospaced}});
    return out;
}

QVariant OverviewViewPresenter::chartPoints() const { return QVariant::fromValue(performance_.points); }

void OverviewViewPresenter::refreshPerformance() {
    if (assignChanged(performance_, performanceOf(model_ ? model_->videoPerformance() : PerformanceSnapshot{})))
        emit performanceChanged();
}

}  // namespace vandrel
