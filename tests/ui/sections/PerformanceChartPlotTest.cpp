// The chart's painted inside: neighbouring columns are filled as one run (no seam where two
// shaded columns meet, overlapping columns with more points than pixels one run too), and the
// painted chart shows the shading and both lines where the layout puts them.
#include "ui/sections/PerformanceChartPlot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

QPolygonF column(double x, double width) {
    const QRectF r(x, 4, width, 96);
    return QPolygonF{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
}

TEST(PerformanceChartPlotTest, ColumnRuns) {
    const double third = 400.0 / 3;
    struct Case {
        const char* name;
        QList<QPolygonF> columns;
        std::vector<QRectF> runs;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {column(4, 10)}, {QRectF(4, 4, 10, 96)}},
        {"touching", {column(4, third), column(4 + third, third)}, {QRectF(4, 4, 2 * third, 96)}},
        {"a gap between", {column(4, third), column(4 + 2 * third, third)},
         {QRectF(4, 4, third, 96), QRectF(4 + 2 * third, 4, third, 96)}},
        {"overlapping, 1 wide", {column(4, 1), column(4.4, 1), column(4.8, 1)}, {QRectF(4, 4, 1.8, 96)}},
    };
    for (const Case& c : cases) {
        const std::vector<QRectF> runs = PerformanceChartPlot::columnRuns(c.columns);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].left(), c.runs[i].left(), 1e-9) << c.name << " " << i;
            EXPECT_NEAR(runs[i].right(), c.runs[i].right(), 1e-9) << c.name << " " << i;
            EXPECT_EQ(runs[i].top(), c.runs[i].top()) << c.name;
            EXPECT_EQ(runs[i].height(), c.runs[i].height()) << c.name;
        }
    }
}

TEST(PerformanceChartPlotTest, PaintsRunsWithoutASeamAndBothLines) {
    // Three points on 408 × 104: columns 133.3 wide from 4; the first two hashed (they meet
    // inside the pixel column 137); the network line on the top edge, the durable one on the bottom.
    PerformanceChartLayout layout;
    std::vector<PerformancePoint> points(3);
    for (PerformancePoint& p : points) {
        p.networkBytesPerSecond = 10;
        p.durableWriteBytesPerSecond = 0;
    }
    points[0].hashVerificationActive = points[1].hashVerificationActive = true;
    layout.setPointList(points);
    layout.setCanvasWidth(408);
    layout.setCanvasHeight(104);
    PerformanceChartPlot plot;
    plot.setLayout(&layout);
    plot.setGridColor(Qt::transparent);
    plot.setHashColor(QColor(0, 0, 255));  // opaque, so that a seam would show plainly
    plot.setRetryColor(Qt::transparent);
    plot.setNetworkColor(QColor(255, 0, 0));
    plot.setDurableColor(QColor(0, 255, 0));

    QImage image(408, 104, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        plot.paint(&painter);
    }
    EXPECT_EQ(image.pixel(70, 50), qRgba(0, 0, 255, 255)) << "inside the first column";
    EXPECT_EQ(image.pixel(137, 50), qRgba(0, 0, 255, 255)) << "where the two hashed columns meet";
    EXPECT_EQ(qAlpha(image.pixel(340, 50)), 0) << "the third column is not hashed";
    for (int x : {20, 204, 390}) {
        EXPECT_EQ(image.pixel(x, 4), qRgba(255, 0, 0, 255)) << "network line at " << x;
        EXPECT_EQ(image.pixel(x, 99), qRgba(0, 255, 0, 255)) << "durable line at " << x;
    }
}

}  // namespace
}  // namespace vandrel
