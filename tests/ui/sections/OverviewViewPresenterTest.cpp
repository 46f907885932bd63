// The overview's presenter over a scripted model: the performance group follows the model's
// video performance (bottleneck, speed texts, detail values with the checkpoint's time of
// day, the chart's points), is signalled only when a shown value changes, and shows a fresh
// snapshot once the model is gone.
#include "ui/sections/OverviewViewPresenter.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

PerformanceSnapshot busySnapshot() {
    PerformanceSnapshot p;
    p.currentNetworkBytesPerSecond = 12'345'678;
    p.average30SecondNetworkBytesPerSecond = 11'800'000;
    p.currentDurableWriteBytesPerSecond = 100'000;
    p.average30SecondDurableWriteBytesPerSecond = 99'999;
    p.bottleneck = PerformanceBottleneck::retry;
    p.pipelinePhase = "network_buffer_and_disk_writer";
    p.pendingHashVerification = true;
    // 2024-05-01 10:00:09 UTC
    p.lastDurableWriteSampleAt = SystemTime(std::chrono::seconds(1'714'557'609));
    PerformancePoint point;
    point.networkBytesPerSecond = 5;
    point.hashVerificationActive = true;
    p.points = {point, point};
    return p;
}

TEST(OverviewViewPresenterTest, PerformanceGroupFollowsTheModel) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.bottleneckTitle(), "Ожидание");
    EXPECT_EQ(presenter.bottleneckTone(), "textSecondary");
    EXPECT_EQ(presenter.networkCurrentText(), "0 МБ/с");
    EXPECT_EQ(presenter.detailValues().value(5), "нет активной записи");

    QSignalSpy changed(&presenter, &OverviewViewPresenter::performanceChanged);
    model.setVideoPerformance(busySnapshot());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.bottleneckTitle(), "Повторная попытка");
    EXPECT_EQ(presenter.bottleneckSymbol(), "arrow.clockwise.circle.fill");
    EXPECT_EQ(presenter.bottleneckTone(), "danger");
    EXPECT_EQ(presenter.networkCurrentText(), "12,3 МБ/с");
    EXPECT_EQ(presenter.networkAverageText(), "ср. 30 сек. 11,8 МБ/с");
    EXPECT_EQ(presenter.networkAccessibleName(), "Dropbox: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с");
    EXPECT_EQ(presenter.durableCurrentText(), "0,1 МБ/с");
    EXPECT_EQ(presenter.durableAverageText(), "ср. 30 сек. 0 МБ/с");
    EXPECT_EQ(presenter.durableAccessibleName(), "Запись HDD: сейчас 0,1 МБ/с, средняя за 30 секунд 0 МБ/с");
    EXPECT_EQ(presenter.detailValues().value(0), "network_buffer_and_disk_writer");
    EXPECT_EQ(presenter.detailValues().value(5), "10:00:09") << "medium time style, Russian under C, zone UTC";
    EXPECT_EQ(presenter.detailValues().value(6), "выполняется");
    const auto points = presenter.chartPoints().value<std::vector<PerformancePoint>>();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0].hashVerificationActive);

    // A new snapshot whose shown values are the same: nothing to redraw.
    PerformanceSnapshot same = busySnapshot();
    same.average30MinuteNetworkBytesPerSecond = 7;
    same.updatedAt = SystemTime(std::chrono::seconds(5));
    model.setVideoPerformance(same);
    EXPECT_EQ(changed.count(), 1);

    PerformanceSnapshot nan = busySnapshot();
    nan.currentNetworkBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    nan.points.clear();
    model.setVideoPerformance(nan);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(presenter.networkCurrentText(), "0 МБ/с");
}

TEST(OverviewViewPresenterTest, DetailRowsAreFixed) {
    QStringList labels;
    for (const QVariant& row : OverviewViewPresenter::detailRows()) labels << row.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Pipeline phase", "Буфер", "Хвост libcurl", "RAM pipeline", "Пиковый резерв RAM",
                                   "Checkpoint", "Параллельная hash-проверка"}));
    EXPECT_TRUE(OverviewViewPresenter::detailRows().value(0).toMap().value("selectable").toBool());
}

TEST(OverviewViewPresenterTest, ModelGoingAwayShowsAFreshSnapshot) {
    auto model = std::make_unique<ScriptedAppModel>();
    OverviewViewPresenter presenter;
    presenter.setAppModel(model.get());
    model->setVideoPerformance(busySnapshot());
    QSignalSpy changed(&presenter, &OverviewViewPresenter::performanceChanged);
    model.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.bottleneckTitle(), "Ожидание");
    EXPECT_TRUE(presenter.chartPoints().value<std::vector<PerformancePoint>>().empty());
    EXPECT_EQ(presenter.model(), nullptr);
}

}  // namespace
}  // namespace vandrel
