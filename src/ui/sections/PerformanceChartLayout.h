#pragma once
// PerformanceChartLayout: the view helper of PerformanceLineChart.qml. Fed the chart's points
// (the QVariant of OverviewViewPresenter::chartPoints, std::vector<PerformancePoint>) and the
// canvas size, it publishes performanceChartGeometry's drawing: to QML the plot rectangle and
// the scale's top (yMax); to the painter (PerformanceChartPlot) the five grid lines as one
// multiline (QList<QPolygonF>), the hash columns and the retry columns each as one multiline
// of closed rectangles (drawn hash first, so that retry lies over hash) and the two lines
// (QPolygonF, empty below two points). layoutChanged is signalled only when one of them
// differs. No model; GUI thread only.
#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "model/Performance.h"

namespace vandrel {

class PerformanceChartLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(qreal canvasWidth READ canvasWidth WRITE setCanvasWidth NOTIFY canvasChanged)
    Q_PROPERTY(qreal canvasHeight READ canvasHeight WRITE setCanvasHeight NOTIFY canvasChanged)
    Q_PROPERTY(QRectF plot READ plot NOTIFY layoutChanged)
    Q_PROPERTY(qreal yMax READ yMax NOTIFY layoutChanged)

public:
    explicit PerformanceChartLayout(QObject* parent = nullptr);

    QVariant points() const;
    void setPoints(const QVariant& points);
    void setPointList(std::vector<PerformancePoint> points);
    qreal canvasWidth() const { return width_; }
    void setCanvasWidth(qreal width);
    qreal canvasHeight() const { return height_; }
    void setCanvasHeight(qreal height);

    QRectF plot() const { return plot_; }
    qreal yMax() const { return yMax_; }
    const QList<QPolygonF>& hashPolygons() const { return hash_; }
    const QList<QPolygonF>& retryPolygons() const { return retry_; }
    const QList<QPolygonF>& gridPolygons() const { return grid_; }
    const QPolygonF& networkPolygon() const { return network_; }
    const QPolygonF& durablePolygon() const { return durable_; }

signals:
    void pointsChanged();
    void canvasChanged();
    void layoutChanged();

private:
    void relayout();

    std::vector<PerformancePoint> points_;
    qreal width_ = 0;
    qreal height_ = 0;
    QRectF plot_;
    qreal yMax_ = 1;
    QList<QPolygonF> grid_;
    QList<QPolygonF> hash_;
    QList<QPolygonF> retry_;
    QPolygonF network_;
    QPolygonF durable_;
};

}  // namespace vandrel
