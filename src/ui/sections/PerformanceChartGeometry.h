#pragma once
// The drawing of the ten-minute performance chart for points and a canvas of W × H logical
// pixels, worked out in plain numbers so that the chart view only places what it is given.
//
// The plot is the canvas less 4 on every side, at least 1 × 1. yMax is the largest finite
// network or durable-write rate of the points and at least 1 (no headroom, no rounding); a
// rate that is not finite never enters it. Five grid lines run across the plot at a quarter
// of its height apart, top to bottom. With n points each has a column of the full plot
// height at plot.x + i·w/n, max(w/n, 1) wide (so with more points than pixels the columns
// overlap), carrying the point's hash and retry flags. The lines exist from two points on:
// point i at plot.x + w·i/(n − 1), at y = bottom − clamp(v / yMax, 0, 1)·h, where a ratio that
// is not a number counts as 0 (NaN on the bottom edge, +∞ on the top edge). A non-finite
// canvas side counts as 0. Qt-free; never fails.
#include <array>
#include <span>
#include <vector>

#include "model/Performance.h"

namespace vandrel {

struct ChartRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ChartRect&) const = default;
};

struct ChartPoint {
    double x = 0;
    double y = 0;

    bool operator==(const ChartPoint&) const = default;
};

struct ChartColumn {
    double x = 0;
    double width = 0;
    bool hash = false;
    bool retry = false;

    bool operator==(const ChartColumn&) const = default;
};

struct PerformanceChartGeometry {
    ChartRect plot;
    double yMax = 1;
    std::array<double, 5> gridY{};      // each line from plot.x to plot.x + plot.width
    std::vector<ChartColumn> columns;   // one per point, as tall as the plot
    std::vector<ChartPoint> networkLine;
    std::vector<ChartPoint> durableLine;

    bool operator==(const PerformanceChartGeometry&) const = default;
};

PerformanceChartGeometry performanceChartGeometry(std::span<const PerformancePoint> points, double width,
                                                  double height);

}  // namespace vandrel
