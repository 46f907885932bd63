#pragma once
// PerformanceChartPlot: the inside of the ten-minute chart painted in one pass from its
// PerformanceChartLayout (`layout`, not owned): the five grid lines (`gridColor`, 1 px), the hash
// columns (`hashColor`), the retry columns over them (`retryColor`), the network line
// (`networkColor`) and the durable-write line over it (`durableColor`), both 2 px, everything
// antialiased. It repaints when the layout or a colour changes, and only then.
//
// Why painted rather than shapes: the chart changes as a whole at each new snapshot, and under
// the software renderer a stroked path of the lines is rasterised as an outline several times
// slower than the same line drawn as its segments; the columns are filled as rectangles, each run
// of neighbouring columns as one (one fill, so that touching columns leave no seam). The lines'
// segments carry square caps, so that they meet without a notch at a bend. GUI thread only.
#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ui/sections/PerformanceChartLayout.h"

class QPainter;

namespace vandrel {

class PerformanceChartPlot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::PerformanceChartLayout* layout READ layout WRITE setLayout NOTIFY layoutChanged)
    Q_PROPERTY(QColor gridColor MEMBER gridColor_ WRITE setGridColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor hashColor MEMBER hashColor_ WRITE setHashColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor retryColor MEMBER retryColor_ WRITE setRetryColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor networkColor MEMBER networkColor_ WRITE setNetworkColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor durableColor MEMBER durableColor_ WRITE setDurableColor NOTIFY colorsChanged)

public:
    explicit PerformanceChartPlot(QQuickItem* parent = nullptr);

    PerformanceChartLayout* layout() const { return layout_; }
    void setLayout(PerformanceChartLayout* layout);
    void setGridColor(const QColor& color) { setColor(gridColor_, color); }
    void setHashColor(const QColor& color) { setColor(hashColor_, color); }
    void setRetryColor(const QColor& color) { setColor(retryColor_, color); }
    void setNetworkColor(const QColor& color) { setColor(networkColor_, color); }
    void setDurableColor(const QColor& color) { setColor(durableColor_, color); }

    void paint(QPainter* painter) override;

    // The columns as runs: each run of columns that touch or overlap (left to right) as one
    // rectangle, so that one fill covers their shared edges once.
    static std::vector<QRectF> columnRuns(const QList<QPolygonF>& columns);

signals:
    void layoutChanged();
    void colorsChanged();

private:
    void setColor(QColor& field, const QColor& color);

    QPointer<PerformanceChartLayout> layout_;
    QMetaObject::Connection relayout_;
    QColor gridColor_, hashColor_, retryColor_, networkColor_, durableColor_;
    QList<QLineF> segments_;  // reused between paints
};

}  // namespace vandrel
