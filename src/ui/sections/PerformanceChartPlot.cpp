/*
 * Paints the chart from a layout object's polygons, back to front: grid, hash columns, retry
 * columns, network line, durable line. Setters only schedule a repaint through update(); the
 * polygons are read when paint runs, so nothing of the drawing is cached here except a scratch
 * list of segments.
 */
#include "ui/sections/PerformanceChartPlot.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace vandrel {

PerformanceChartPlot::PerformanceChartPlot(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PerformanceChartPlot::setLayout(PerformanceChartLayout* layout) {
    if (layout_ == layout) return;
    // Without this the previous layout would go on triggering repaints. On the first call the
    // connection is empty and disconnecting does nothing.
    disconnect(relayout_);
    layout_ = layout;
    if (layout) relayout_ = connect(layout, &PerformanceChartLayout::layoutChanged, this, [this] { update(); });
    emit layoutChanged();
    update();
}

void PerformanceChartPlot::setColor(QColor& field, const QColor& color) {
    if (field == color) return;
    field = color;
    emit colorsChanged();
    update();
}

// Expects columns ordered left to right: spans 0–10, 10–20 and 40–50 become 0–20 and 40–50. A
// column starting left of the current run opens a new one. A run keeps the top and bottom of its
// first column.
std::vector<QRectF> PerformanceChartPlot::columnRuns(const QList<QPolygonF>& columns) {
    std::vector<QRectF> runs;
    for (const QPolygonF& column : columns) {
        const QRectF rect = column.boundingRect();
        // Neighbours meet at x + step, computed apart: a hair's gap still counts as touching.
        if (!runs.empty() && rect.left() <= runs.back().right() + 1e-6 && rect.left() >= runs.back().left())
            runs.back().setRight(std::max(runs.back().right(), rect.right()));
        else
            runs.push_back(rect);
    }
    return runs;
}

void PerformanceChartPlot::paint(QPainter* painter) {
    // The QPointer turns null when the layout is destroyed, and then nothing is drawn.
    if (!layout_) return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const auto strokeSegments = [&](const QColor& color, qreal width, Qt::PenCapStyle cap) {
        QPen pen(color, width);
        pen.setCapStyle(cap);
        painter->setPen(pen);
        painter->drawLines(segments_);
    };

    segments_.clear();
    for (const QPolygonF& line : layout_->gridPolygons())
        if (line.size() == 2) segments_.append(QLineF(line[0], line[1]));
    strokeSegments(gridColor_, 1, Qt::FlatCap);

    painter->setPen(Qt::NoPen);
    for (const QRectF& run : columnRuns(layout_->hashPolygons())) painter->fillRect(run, hashColor_);
    for (const QRectF& run : columnRuns(layout_->retryPolygons())) painter->fillRect(run, retryColor_);

    for (const auto& [line, color] : {std::pair{&layout_->networkPolygon(), networkColor_},
                                      std::pair{&layout_->durablePolygon(), durableColor_}}) {
        segments_.clear();
        // Starting at 1 pairs each point with its predecessor, so n points give n − 1 segments and
        // an empty line gives none.
        for (qsizetype i = 1; i < line->size(); ++i) segments_.append(QLineF(line->at(i - 1), line->at(i)));
        if (!segments_.isEmpty()) strokeSegments(color, 2, Qt::SquareCap);
    }
}

}  // namespace vandrel
