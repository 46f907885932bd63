#pragma once
// PerformanceDriver: what the performance card's QML tests do to the sections' scripted
// model: set its video performance from a plain QML value.
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>

#include "sidebar/SidebarModelDriver.h"

namespace vandrel::test {

class PerformanceDriver : public QObject {
    Q_OBJECT

public:
    explicit PerformanceDriver(SidebarModelDriver& models) : models_(models) {}

    // {network, networkAverage, durable, durableAverage (B/s), bottleneck (raw value), phase,
    // bufferBytes, bufferCapacity, streamTailBytes, ramReservedBytes, ramBudgetBytes,
    // ramPeakReservedBytes, hash (bool), checkpoint (seconds since 1970), points: [{network,
    // durable, hash, retry}]}; absent keys are a fresh snapshot's.
    Q_INVOKABLE void setPerformance(const QVariantMap& value) {
        PerformanceSnapshot p;
        p.currentNetworkBytesPerSecond = value.value("network", 0).toDouble();
        p.average30SecondNetworkBytesPerSecond = value.value("networkAverage", 0).toDouble();
        p.currentDurableWriteBytesPerSecond = value.value("durable", 0).toDouble();
        p.average30SecondDurableWriteBytesPerSecond = value.value("durableAverage", 0).toDouble();
        if (value.contains("bottleneck"))
            p.bottleneck = performanceBottleneckFromRaw(value.value("bottleneck").toString().toStdString()).value();
        if (value.contains("phase")) p.pipelinePhase = value.value("phase").toString().toStdString();
        p.bufferBytes = value.value("bufferBytes", 0).toLongLong();
        p.bufferCapacity = value.value("bufferCapacity", 0).toLongLong();
        p.streamTailBytes = value.value("streamTailBytes", 0).toLongLong();
        p.ramReservedBytes = value.value("ramReservedBytes", 0).toLongLong();
        p.ramBudgetBytes = value.value("ramBudgetBytes", 0).toLongLong();
        p.ramPeakReservedBytes = value.value("ramPeakReservedBytes", 0).toLongLong();
        p.pendingHashVerification = value.value("hash", false).toBool();
        if (value.contains("checkpoint"))
            p.lastDurableWriteSampleAt = SystemTime(std::chrono::seconds(value.value("checkpoint").toLongLong()));
        for (const QVariant& entry : value.value("points").toList()) {
            const QVariantMap m = entry.toMap();
            PerformancePoint point;
            point.networkBytesPerSecond = m.value("network", 0).toDouble();
            point.durableWriteBytesPerSecond = m.value("durable", 0).toDouble();
            point.hashVerificationActive = m.value("hash", false).toBool();
            point.retryActive = m.value("retry", false).toBool();
            p.points.push_back(point);
        }
        models_.scripted().setVideoPerformance(std::move(p));
    }

private:
    SidebarModelDriver& models_;
};

}  // namespace vandrel::test
