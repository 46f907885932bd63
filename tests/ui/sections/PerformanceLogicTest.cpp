// The performance card's decisions from plain values: the chart's drawing for a size (plot,
// scale, grid, columns, lines) over the edge cases, and the card's texts (bottleneck labels,
// metric names, detail rows).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/PerformanceCardTexts.h"
#include "ui/sections/PerformanceChartGeometry.h"

namespace vandrel {
namespace {

// Both serve only as inputs. NaN compares unequal even to itself, so a NaN let through to a result
// would fail the finite values the tables expect.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Network comes first and durable second. The flags default to off, so the scale and line tables
// can list bare pairs of rates.
PerformancePoint point(double network, double durable, bool hash = false, bool retry = false) {
    PerformancePoint p;
    p.networkBytesPerSecond = network;
    p.durableWriteBytesPerSecond = durable;
    p.hashVerificationActive = hash;
    p.retryActive = retry;
    return p;
}

// The four patterns repeat every 7, 5, 3 and 4 points, lengths with no common factor, so a flag
// read from a neighbouring index shows up. Index 3 is hashed only, 4 is retrying only, 12 is both
// and 1 is neither.
std::vector<PerformancePoint> evenPoints(int count) {
    std::vector<PerformancePoint> points;
    for (int i = 0; i < count; ++i) points.push_back(point(1'000'000.0 * (i % 7), 500'000.0 * (i % 5), i % 3 == 0, i % 4 == 0));
    return points;
}

// The plot is the canvas less 4 on each side, and neither dimension drops below 1: 408 × 104 gives
// 400 × 96, while 8 × 8 would leave 0 × 0 and gives 1 × 1. yMax is the largest finite rate of
// either series and falls back to 1 when no rate is positive, so scaling by it never divides by
// zero.
TEST(PerformanceChartGeometryTest, PlotScaleAndGrid) {
    const struct {
        const char* name;
        double width, height;
        std::vector<PerformancePoint> points;
        ChartRect plot;
        double yMax;
    } cases[] = {
        {"no points: grid only", 408, 104, {}, {4, 4, 400, 96}, 1},
        {"8 × 8: plot 1 × 1 at 4, 4", 8, 8, {point(5, 5)}, {4, 4, 1, 1}, 5},
        {"smaller than 8", 3, 0, {}, {4, 4, 1, 1}, 1},
        {"0 × 0 during layout", 0, 0, {point(1, 2), point(3, 4)}, {4, 4, 1, 1}, 4},
        {"negative size", -20, -5, {}, {4, 4, 1, 1}, 1},
        {"non-finite size counts as 0", kNaN, kInfinity, {}, {4, 4, 1, 1}, 1},
        {"all zero: yMax 1", 408, 104, {point(0, 0), point(0, 0)}, {4, 4, 400, 96}, 1},
        {"negative rates: yMax 1", 408, 104, {point(-50, -1), point(-3, -9)}, {4, 4, 400, 96}, 1},
        {"largest of both rates, no headroom", 408, 104, {point(10, 30), point(25, 7)}, {4, 4, 400, 96}, 30},
        {"NaN and ∞ never enter yMax", 408, 104, {point(kNaN, 8), point(kInfinity, -kInfinity)}, {4, 4, 400, 96}, 8},
    };
    for (const auto& c : cases) {
        const PerformanceChartGeometry g = performanceChartGeometry(c.points, c.width, c.height);
        EXPECT_EQ(g.plot, c.plot) << c.name;
        EXPECT_EQ(g.yMax, c.yMax) << c.name;
        // Five lines bound four equal bands, with both edges of the plot included. For a plot 96
        // high from 4 they lie at 4, 28, 52, 76 and 100.
        for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(g.gridY[k], c.plot.y + c.plot.height * k / 4.0) << c.name << " line " << k;
        // Columns follow the number of points even when the plot has collapsed to 1 × 1 or the
        // rates are not finite.
        EXPECT_EQ(g.columns.size(), c.points.size()) << c.name;
        // A line needs two points. From there on each point keeps its place in the line, NaN and ∞
        // included, so line and column indices stay in step.
        EXPECT_EQ(g.networkLine.size(), c.points.size() < 2 ? 0u : c.points.size()) << c.name;
        EXPECT_EQ(g.durableLine.size(), g.networkLine.size()) << c.name;
    }
}

// The column step is width / count, here 400 / 1. Line points are spaced by width / (count - 1),
// which has no value for a single point, so both lines stay empty.
TEST(PerformanceChartGeometryTest, OnePointIsOneFullWidthColumnAndNoLines) {
    const std::vector<PerformancePoint> points{point(4, 2, true, true)};
    const PerformanceChartGeometry g = performanceChartGeometry(points, 408, 104);
    ASSERT_EQ(g.columns.size(), 1u);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(g.columns[0], (ChartColumn{4, 400, true, true}));
    EXPECT_TRUE(g.networkLine.empty());
    EXPECT_TRUE(g.durableLine.empty());
}

TEST(PerformanceChartGeometryTest, LinePointsOnTheScale) {
    // 408 × 104: plot 400 × 96 from (4, 4); bottom edge at 100, top at 4.
    const std::vector<PerformancePoint> points{point(0, 100), point(50, -5), point(kNaN, kInfinity),
                                               point(100, 25), point(-kInfinity, 200)};
    const PerformanceChartGeometry g = performanceChartGeometry(points, 408, 104);
    // Each expected y below is worked out from this maximum, so the test stops here if it is off.
    ASSERT_EQ(g.yMax, 200);
    // x advances by 400 / 4 = 100. y is 100 - 96 * rate / 200, so a rate of 50 lands on 76, 100 on
    // 52 and 25 on 88. Negative rates, NaN and -∞ lie on the bottom edge at 100. Only +∞ goes to
    // the top edge at 4, although it is left out of the maximum.
    const struct {
        double x, network, durable;
    } expected[] = {{4, 100, 52}, {104, 76, 100}, {204, 100, 4}, {304, 52, 88}, {404, 100, 4}};
    ASSERT_EQ(g.networkLine.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(g.networkLine[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(g.durableLine[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(g.networkLine[i].y, expected[i].network) << i;
        EXPECT_DOUBLE_EQ(g.durableLine[i].y, expected[i].durable) << i;
    }
}

// 208 × 58 leaves a plot of 200 × 50 from (4, 4), so the bottom edge is 54 and the right edge 204.
// With no positive rate the scale is 1, and negative rates are held at the bottom instead of
// falling below it.
TEST(PerformanceChartGeometryTest, AllZeroRunsAlongTheBottom) {
    const std::vector<PerformancePoint> points{point(0, 0), point(-4, 0), point(0, -1)};
    const PerformanceChartGeometry g = performanceChartGeometry(points, 208, 58);
    // Pointers let one loop visit both lines without copying them.
    for (const auto* line : {&g.networkLine, &g.durableLine})
        for (const ChartPoint& p : *line) EXPECT_DOUBLE_EQ(p.y, 54);
    EXPECT_DOUBLE_EQ(g.networkLine.front().x, 4);
    EXPECT_DOUBLE_EQ(g.networkLine.back().x, 204);
}

// A column starts every width / count but is at least 1 wide, and line points are width / (count -
// 1) apart. With 1000 points on a 400 wide plot the step is 0.4 and the width 1, so neighbours
// overlap by 0.6 and the last column, starting at 403.6, ends slightly past the plot's edge at
// 404.
TEST(PerformanceChartGeometryTest, ColumnsSpacingAndFlags) {
    const struct {
        const char* name;
        int count;
        double width;
        double step, columnWidth, pointSpacing;
    } cases[] = {
        {"60 points on 408: columns 6.67, points 6.78 apart", 60, 408, 400.0 / 60, 400.0 / 60, 400.0 / 59},
        {"more points than pixels: 1-wide overlapping columns", 1000, 408, 0.4, 1, 400.0 / 999},
        {"one per pixel", 400, 408, 1, 1, 400.0 / 399},
    };
    for (const auto& c : cases) {
        const std::vector<PerformancePoint> points = evenPoints(c.count);
        const PerformanceChartGeometry g = performanceChartGeometry(points, c.width, 104);
        // The loop below indexes by count, so a wrong number of columns has to end the test here.
        ASSERT_EQ(g.columns.size(), std::size_t(c.count)) << c.name;
        for (int i = 0; i < c.count; ++i) {
            // The start is compared with a tolerance because i * step rounds differently depending
            // on how the product is formed.
            EXPECT_NEAR(g.columns[i].x, 4 + i * c.step, 1e-9) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(g.columns[i].width, c.columnWidth) << c.name;
            EXPECT_EQ(g.columns[i].hash, points[i].hashVerificationActive) << c.name;
            EXPECT_EQ(g.columns[i].retry, points[i].retryActive) << c.name;
            EXPECT_NEAR(g.networkLine[i].x, 4 + i * c.pointSpacing, 1e-9) << c.name;
        }
        // The last line point sits exactly on the right edge, whereas the last column starts one
        // step before it.
        EXPECT_DOUBLE_EQ(g.networkLine.back().x, 404) << c.name;
    }
    const PerformanceChartGeometry sixty = performanceChartGeometry(evenPoints(60), 408, 104);
    // 400 / 60 is 6.667 and 400 / 59 is 6.780. The tolerance is half a unit of the second decimal,
    // which ties the rounded figures in the case name to the real ones.
    EXPECT_NEAR(sixty.columns[1].width, 6.67, 0.005);
    EXPECT_NEAR(sixty.networkLine[1].x - sixty.networkLine[0].x, 6.78, 0.005);
}

TEST(PerformanceCardTextsTest, BottleneckLabels) {
    const struct {
        PerformanceBottleneck bottleneck;
        const char* title;
        const char* symbol;
        const char* tone;
    } cases[] = {
        {PerformanceBottleneck::normal, "Норма", "checkmark.circle.fill", "success"},
        {PerformanceBottleneck::network, "Узкое место: сеть", "network", "warning"},
        {PerformanceBottleneck::disk, "Узкое место: диск", "externaldrive.fill", "warning"},
        {PerformanceBottleneck::hashVerification, "Проверка целостности", "checkmark.shield.fill", "warning"},
        {PerformanceBottleneck::hashVerificationConcurrent, "Проверка + загрузка", "arrow.down.circle.fill",
         "verification"},
        {PerformanceBottleneck::retry, "Повторная попытка", "arrow.clockwise.circle.fill", "danger"},
        {PerformanceBottleneck::paused, "Пауза", "pause.circle.fill", "textSecondary"},
        {PerformanceBottleneck::idle, "Ожидание", "clock.fill", "textSecondary"},
    };
    // Counted over the whole table, so giving a second state the danger tone fails even if its own
    // row is changed to match.
    int danger = 0;
    for (const auto& c : cases) {
        const BottleneckLabel label = bottleneckLabel(c.bottleneck);
        EXPECT_EQ(label, (BottleneckLabel{c.title, c.symbol, c.tone})) << c.title;
        // The symbol is only a name. Without an entry in the glyph table there would be no path to
        // draw for it.
        EXPECT_TRUE(symbolGlyphPath(label.symbol)) << "a glyph for " << c.symbol;
        danger += label.tone == "danger";
    }
    EXPECT_EQ(danger, 1) << "retry alone in red";
    // None of these names occurs in the table above, so the loop there does not cover them.
    for (const char* legend : {"line.diagonal", "arrow.clockwise", "info.circle", "waveform.path.ecg"})
        EXPECT_TRUE(symbolGlyphPath(legend)) << legend;
}

// Rates are shown in millions of bytes per second with a decimal comma and at most one decimal, a
// zero decimal being dropped. 99'999 is 0.099999 and reads 0, not 0,1, while 100'000 is the first
// to read 0,1. NaN and ∞ read as 0.
TEST(PerformanceCardTextsTest, MetricAccessibleNames) {
    const struct {
        const char* title;
        double current, average;
        const char* name;
    } cases[] = {
        {"Dropbox", 12'345'678, 11'800'000, "Dropbox: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с"},
        {"Запись HDD", 100'000, 99'999, "Запись HDD: сейчас 0,1 МБ/с, средняя за 30 секунд 0 МБ/с"},
        {"Запись HDD", kNaN, kInfinity, "Запись HDD: сейчас 0 МБ/с, средняя за 30 секунд 0 МБ/с"},
    };
    for (const auto& c : cases) EXPECT_EQ(performanceMetricAccessibleName(c.title, c.current, c.average), c.name);
}

// Comparing the whole list of values checks their number and order along with the texts.
std::vector<std::string> values(const std::vector<PerformanceDetailRow>& rows) {
    std::vector<std::string> out;
    for (const PerformanceDetailRow& row : rows) out.push_back(row.value);
    return out;
}

TEST(PerformanceCardTextsTest, DetailRows) {
    PerformanceSnapshot idle;
    // The second argument is the checkpoint time, already formatted by the caller. Without it the
    // checkpoint row says that no write is active.
    const auto rows = performanceDetailRows(idle, std::nullopt);
    std::vector<std::string> labels;
    for (const PerformanceDetailRow& row : rows) labels.push_back(row.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Pipeline phase", "Буфер", "Хвост libcurl", "RAM pipeline",
                                                "Пиковый резерв RAM", "Checkpoint", "Параллельная hash-проверка"}));
    EXPECT_TRUE(rows[0].selectable);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].selectable) << i;
    // Rows 1 to 4 hold the byte amounts.
    for (std::size_t i : {1, 2, 3, 4}) EXPECT_TRUE(rows[i].monospaced) << i;
    EXPECT_EQ(values(rows), (std::vector<std::string>{"ожидание", "Ноль КБ / Ноль КБ", "Ноль КБ", "Ноль КБ / Ноль КБ",
                                                      "Ноль КБ", "нет активной записи", "нет"}));

    // Amounts use decimal units: 536'870'912 bytes read 536,9 МБ and 1'073'741'824 read 1,07 ГБ.
    // The negative counts are read as zero, each on its own, so a valid budget still shows beside
    // a negative reserve.
    PerformanceSnapshot busy;
    busy.pipelinePhase = "network_buffer_and_disk_writer";
    busy.bufferBytes = 90'177'536;
    busy.bufferCapacity = 536'870'912;
    busy.streamTailBytes = -3;
    busy.ramReservedBytes = -1;
    busy.ramBudgetBytes = 1'073'741'824;
    busy.ramPeakReservedBytes = -536'870'912;
    busy.pendingHashVerification = true;
    const auto busyRows = values(performanceDetailRows(busy, "14:05:09"));
    EXPECT_EQ(busyRows, (std::vector<std::string>{"network_buffer_and_disk_writer", "90,2 МБ / 536,9 МБ", "Ноль КБ",
                                                  "Ноль КБ / 1,07 ГБ", "Ноль КБ", "14:05:09", "выполняется"}));

    // A phase name of any length must reach the row uncut, since it is the one row whose text can
    // be selected.
    PerformanceSnapshot longPhase;
    longPhase.pipelinePhase = std::string(300, 'x');
    EXPECT_EQ(performanceDetailRows(longPhase, std::nullopt)[0].value, std::string(300, 'x')) << "whole, unchanged";
}

}  // namespace
}  // namespace vandrel
