/*
 * Keeps a chart drawing in step with its inputs. A setter stores its value, announces it and calls
 * relayout, which recomputes the whole geometry, converts it to Qt polygons and compares the
 * result with the stored drawing. Setting an equal value stops before any signal or recomputation.
 */
#include "ui/sections/PerformanceChartLayout.h"

#include "ui/sections/OverviewViewPresenter.h"
#include "ui/sections/PerformanceChartGeometry.h"
#include "ui/shell/ChangedValue.h"

namespace vandrel {

namespace {

QPolygonF polygon(const std::vector<ChartPoint>& line) {
    QPolygonF out;
    out.reserve(qsizetype(line.size()));
    for (const ChartPoint& point : line) out.append(QPointF(point.x, point.y));
    return out;
}

}  // namespace

// Laying out at once gives the getters a valid drawing before any input: a 1 × 1 plot at (4, 4)
// with its grid.
PerformanceChartLayout::PerformanceChartLayout(QObject* parent) : QObject(parent) { relayout(); }

QVariant PerformanceChartLayout::points() const { return QVariant::fromValue(points_); }

void PerformanceChartLayout::setPoints(const QVariant& points) {
    // A variant that cannot be converted to the point vector clears the chart rather than keeping
    // the old points.
    setPointList(points.canConvert<std::vector<PerformancePoint>>() ? points.value<std::vector<PerformancePoint>>()
                                                                     : std::vector<PerformancePoint>{});
}

void PerformanceChartLayout::setPointList(std::vector<PerformancePoint> points) {
    if (!assignChanged(points_, std::move(points))) return;
    // Sent before the relayout, so a directly connected slot still reads the previous drawing
    // here; layoutChanged marks the new one.
    emit pointsChanged();
    relayout();
}

void PerformanceChartLayout::setCanvasWidth(qreal width) {
    if (!assignChanged(width_, width)) return;
    emit canvasChanged();
    relayout();
}

void PerformanceChartLayout::setCanvasHeight(qreal height) {
    if (!assignChanged(height_, height)) return;
    emit canvasChanged();
    relayout();
}

void PerformanceChartLayout::relayout() {
    const PerformanceChartGeometry g = performanceChartGeometry(points_, width_, height_);
    const QRectF plot(g.plot.x, g.plot.y, g.plot.width, g.plot.height);
    QList<QPolygonF> grid;
    for (double y : g.gridY) grid.append(QPolygonF{QPointF(plot.left(), y), QPointF(plot.right(), y)});
    QList<QPolygonF> hash, retry;
    for (const ChartColumn& column : g.columns) {
        const QRectF rect(column.x, plot.top(), column.width, plot.height());
        // The first corner is repeated at the end, so the outline is closed with five points.
        const QPolygonF closed{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(), rect.topLeft()};
        if (column.hash) hash.append(closed);
        if (column.retry) retry.append(closed);
    }
    bool changed = assignChanged(plot_, plot);
    // The |= keeps every assignment running; a short-circuiting || would skip the remaining fields
    // after the first change. The signal follows once all are stored.
    changed |= assignChanged(yMax_, qreal(g.yMax));
    changed |= assignChanged(grid_, std::move(grid));
    changed |= assignChanged(hash_, std::move(hash));
    changed |= assignChanged(retry_, std::move(retry));
    changed |= assignChanged(network_, polygon(g.networkLine));
    changed |= assignChanged(durable_, polygon(g.durableLine));
    if (changed) emit layoutChanged();
}

}  // namespace vandrel
