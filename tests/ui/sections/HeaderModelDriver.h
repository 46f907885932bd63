#pragma once
// HeaderModelDriver: what the header's QML tests do to the scripted model of the sections'
// driver besides the queue, cloud and update state: the video track's transfer figures, the
// manager's authorisation, a pause in flight, continuous mode, an engine token and the
// recording of the flags the start confirmation reads.
#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include "sidebar/SidebarModelDriver.h"

namespace vandrel::test {

class HeaderModelDriver : public QObject {
    Q_OBJECT

public:
    explicit HeaderModelDriver(SidebarModelDriver& driver) : driver_(driver) {}

    // {network, networkAverage, disk, diskAverage (B/s), bottleneck (raw value)}.
    Q_INVOKABLE void setPerformance(const QVariantMap& figures) {
        PerformanceSnapshot snapshot;
        snapshot.currentNetworkBytesPerSecond = figures.value("network", 0).toDouble();
        snapshot.average30SecondNetworkBytesPerSecond = figures.value("networkAverage", 0).toDouble();
        snapshot.currentDurableWriteBytesPerSecond = figures.value("disk", 0).toDouble();
        snapshot.average30SecondDurableWriteBytesPerSecond = figures.value("diskAverage", 0).toDouble();
        snapshot.bottleneck = performanceBottleneckFromRaw(figures.value("bottleneck", "idle").toString().toStdString())
                                  .value_or(PerformanceBottleneck::idle);
        driver_.scripted().setVideoPerformance(snapshot);
    }
    Q_INVOKABLE void setAuthorized(bool authorized) { driver_.scripted().setManagerQueueAuthorized(authorized); }
    Q_INVOKABLE void setPauseInFlight(bool inFlight) { driver_.scripted().setPauseCommandInFlight(inFlight); }
    // true, false, or null for no entry.
    Q_INVOKABLE void setContinuous(const QVariant& on) {
        std::map<MediaTrack, bool> continuous;
        if (on.isValid() && !on.isNull()) continuous[MediaTrack::video] = on.toBool();
        driver_.scripted().setContinuousQueueByTrack(continuous);
    }
    Q_INVOKABLE void giveEngine() { driver_.scripted().giveEngineToken(); }
    Q_INVOKABLE void recordFlags() { driver_.scripted().recordFlags(); }

private:
    SidebarModelDriver& driver_;
};

}  // namespace vandrel::test
