#pragma once
// The compact metrics of a queue card or an overview line as their QML views read them: a list
// of maps {label, value}, in the order given (CompactQueueMetric).
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <span>

#include "ui/sections/QueueCardTexts.h"

namespace vandrel {

inline QVariantList metricList(std::span<const QueueMetric> metrics) {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(metrics.size()));
    for (const QueueMetric& metric : metrics)
        out.push_back(QVariantMap{{"label", QString::fromStdString(metric.label)},
                                  {"value", QString::fromStdString(metric.value)}});
    return out;
}

}  // namespace vandrel
