/*
 * Computes a chart's plot area, scale, grid, columns and two polylines from rate samples in one
 * pass over plain numbers. The order matters: the scale has to be final before a rate is turned
 * into a height, and the grid is filled before the early returns, so a chart without points still
 * has one.
 */
#include "ui/sections/PerformanceChartGeometry.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// The share of the scale, 0 … 1; NaN is 0 and +∞ is 1.
double scaleRatio(double value, double yMax) {
    const double ratio = value / yMax;
    // Tested before the clamp, which would hand NaN straight back.
    if (std::isnan(ratio)) return 0.0;
    return std::clamp(ratio, 0.0, 1.0);
}

}  // namespace

PerformanceChartGeometry performanceChartGeometry(std::span<const PerformancePoint> points, double width,
                                                  double height) {
    PerformanceChartGeometry g;
    // A 108 × 48 canvas gives a 100 × 40 plot at (4, 4), with grid lines at y = 4, 14, 24, 34 and
    // 44.
    g.plot = {4, 4, std::max(finiteOrZero(width) - 8, 1.0), std::max(finiteOrZero(height) - 8, 1.0)};
    const double w = g.plot.width, h = g.plot.height, maxY = g.plot.y + h;

    for (const PerformancePoint& point : points)
        for (double rate : {point.networkBytesPerSecond, point.durableWriteBytesPerSecond})
            if (std::isfinite(rate)) g.yMax = std::max(g.yMax, rate);

    for (std::size_t k = 0; k < g.gridY.size(); ++k) g.gridY[k] = g.plot.y + h * double(k) / 4.0;

    const std::size_t n = points.size();
    if (n == 0) return g;
    const double step = w / double(n), column = std::max(step, 1.0);
    g.columns.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        g.columns.push_back({g.plot.x + double(i) * step, column, points[i].hashVerificationActive, points[i].retryActive});

    // With one point the division by n − 1 below would be by zero, so only its column is returned.
    if (n < 2) return g;
    g.networkLine.reserve(n);
    g.durableLine.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Over a plot 100 wide, four points lie at x = 4, 37.3, 70.7 and 104, while their columns
        // start at 4, 29, 54 and 79.
        const double x = g.plot.x + w * double(i) / double(n - 1);
        g.networkLine.push_back({x, maxY - scaleRatio(points[i].networkBytesPerSecond, g.yMax) * h});
        g.durableLine.push_back({x, maxY - scaleRatio(points[i].durableWriteBytesPerSecond, g.yMax) * h});
    }
    return g;
}

}  // namespace vandrel
