// The overview's presenter over a scripted model: the performance group follows the model's
// video performance (bottleneck, speed texts, detail values with the checkpoint's time of
// day, the chart's points), is signalled only when a shown value changes, and shows a fresh
// snapshot once the model is gone. The next step over the model's queues (its own rule of
// remaining video work) and the section its button selects; each group signalled only on a
// change; the stop with and without an inventory task; the start's short time; the freshness
// line counting from a running inventory's last report; the clock running only while shown.
#include "ui/sections/OverviewViewPresenter.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OverviewRows.h"
#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using test::overviewRow;

// Drives the presenter over a scripted model: the tests change the model, then read the
// presenter's texts and count its signals, which are grouped into performance, next step, cards,
// panels, activity and clock. Actions travel the other way and show up as a new selection or as a
// recorded call on the model. Spies are created after the model is set, so the first fill is not
// counted. Time comes from the model's manual clock, and `tick` makes the presenter read it again.
// This snapshot is the common input of the performance tests, and each call builds an equal one.
PerformanceSnapshot busySnapshot() {
    PerformanceSnapshot p;
    p.currentNetworkBytesPerSecond = 12'345'678;
    p.average30SecondNetworkBytesPerSecond = 11'800'000;
    // This value and the next lie on both sides of the smallest amount shown: 100,000 reads as 0,1
    // МБ/с and 99,999 as 0.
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
    // Without any measurement the speed reads as zero, not as a dash.
    EXPECT_EQ(presenter.networkCurrentText(), "0 МБ/с");
    EXPECT_EQ(presenter.detailValues().value(5), "нет активной записи");

    QSignalSpy changed(&presenter, &OverviewViewPresenter::performanceChanged);
    model.setVideoPerformance(busySnapshot());
    // Many values change at once, yet the group is announced a single time.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.bottleneckTitle(), "Повторная попытка");
    EXPECT_EQ(presenter.bottleneckSymbol(), "arrow.clockwise.circle.fill");
    EXPECT_EQ(presenter.bottleneckTone(), "danger");
    // These texts use a decimal comma, while the transfer metrics show the same speed with a point
    // as "12.3 МБ/с". The two formats are separate.
    EXPECT_EQ(presenter.networkCurrentText(), "12,3 МБ/с");
    EXPECT_EQ(presenter.networkAverageText(), "ср. 30 сек. 11,8 МБ/с");
    EXPECT_EQ(presenter.networkAccessibleName(), "Dropbox: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с");
    EXPECT_EQ(presenter.durableCurrentText(), "0,1 МБ/с");
    // 99,999 bytes are 0.099999 МБ and would round to 0,1. The expected 0 shows that the limit is
    // applied before rounding.
    EXPECT_EQ(presenter.durableAverageText(), "ср. 30 сек. 0 МБ/с");
    EXPECT_EQ(presenter.durableAccessibleName(), "Запись HDD: сейчас 0,1 МБ/с, средняя за 30 секунд 0 МБ/с");
    EXPECT_EQ(presenter.detailValues().value(0), "network_buffer_and_disk_writer");
    // The sample time 1,714,557,609 is 10:00:09 in UTC, so this check holds only when the test
    // runs in that zone.
    EXPECT_EQ(presenter.detailValues().value(5), "10:00:09") << "medium time style, Russian under C, zone UTC";
    EXPECT_EQ(presenter.detailValues().value(6), "выполняется");
    // A QVariant holding another type would yield an empty vector here instead of an error, so the
    // size is asserted before the first point is read.
    const auto points = presenter.chartPoints().value<std::vector<PerformancePoint>>();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0].hashVerificationActive);

    // A new snapshot whose shown values are the same: nothing to redraw.
    PerformanceSnapshot same = busySnapshot();
    // The 30-minute average and the update time differ, but neither feeds a shown value. The
    // comparison must therefore be made on the shown values, not on the snapshots.
    same.average30MinuteNetworkBytesPerSecond = 7;
    same.updatedAt = SystemTime(std::chrono::seconds(5));
    model.setVideoPerformance(same);
    EXPECT_EQ(changed.count(), 1);

    PerformanceSnapshot nan = busySnapshot();
    // An unusable number reads as zero speed here, whereas the transfer metrics show a dash for
    // it.
    nan.currentNetworkBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    nan.points.clear();
    model.setVideoPerformance(nan);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(presenter.networkCurrentText(), "0 МБ/с");
}

// The rows are static and the values arrive as a separate list, matched by position: value 0 is
// the pipeline phase, 5 the checkpoint, 6 the hash check. Moving a label means moving its value
// too.
TEST(OverviewViewPresenterTest, DetailRowsAreFixed) {
    QStringList labels;
    for (const QVariant& row : OverviewViewPresenter::detailRows()) labels << row.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Pipeline phase", "Буфер", "Хвост libcurl", "RAM pipeline", "Пиковый резерв RAM",
                                   "Checkpoint", "Параллельная hash-проверка"}));
    EXPECT_TRUE(OverviewViewPresenter::detailRows().value(0).toMap().value("selectable").toBool());
}

TEST(OverviewViewPresenterTest, ModelGoingAwayShowsAFreshSnapshot) {
    // Held by pointer so that the model can be destroyed while the presenter is still alive.
    auto model = std::make_unique<ScriptedAppModel>();
    OverviewViewPresenter presenter;
    presenter.setAppModel(model.get());
    model->setVideoPerformance(busySnapshot());
    // Created after the busy snapshot is in place, so the count covers nothing but the loss of the
    // model.
    QSignalSpy changed(&presenter, &OverviewViewPresenter::performanceChanged);
    model.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.bottleneckTitle(), "Ожидание");
    EXPECT_TRUE(presenter.chartPoints().value<std::vector<PerformancePoint>>().empty());
    // The presenter must let go of the destroyed model, or a later read would follow a dangling
    // pointer.
    EXPECT_EQ(presenter.model(), nullptr);
}

// The presenter derives the inputs of the next step from the model. Work is left when a row of
// either track has selected files not yet verified and is neither skipped nor failed. A failed row
// thus leaves the queue finished here, although the queue line still counts it as an open project.
TEST(OverviewViewPresenterTest, NextStepOverTheModelsQueue) {
    using T = TransferState;
    const struct {
        const char* name;
        std::vector<QueueSnapshot> queue;
        std::set<MediaTrack> active;
        // True puts one row into the model's inventory, which matters just while the queue is
        // empty.
        bool inventory;
        const char* title;
        SidebarSection opens;
    } cases[] = {
        {"fresh", {}, {}, false, "Нужен read-only Inventory", SidebarSection::sources},
        {"inventory rows", {}, {}, true, "Inventory готов", SidebarSection::sources},
        {"video running with an empty queue", {}, {MediaTrack::video}, false, "Video архив загружается",
         SidebarSection::queue},
        {"photo running alone", {}, {MediaTrack::photo}, true, "Inventory готов", SidebarSection::sources},
        {"video work saved", {overviewRow("a", T::paused)}, {}, false, "Очередь сохранена", SidebarSection::queue},
        // Photo work left is work left: the queue is not finished while the photo track waits.
        {"photo rows only", {overviewRow("p", T::queued, MediaTrack::photo)}, {}, false, "Очередь сохранена",
         SidebarSection::queue},
        {"photo rows all verified", {overviewRow("p", T::verified, MediaTrack::photo, 4, 4)}, {}, false,
         "Очередь завершена", SidebarSection::queue},
        {"all verified", {overviewRow("a", T::verified, MediaTrack::video, 10, 10)}, {}, false, "Очередь завершена",
         SidebarSection::queue},
        {"verified with files left", {overviewRow("a", T::verified, MediaTrack::video, 10, 9)}, {}, false,
         "Очередь сохранена", SidebarSection::queue},
        {"skipped and failed leave no work", {overviewRow("a", T::skipped_for_now), overviewRow("b", T::failed_needs_attention)}, {},
         true, "Очередь завершена", SidebarSection::queue},
        {"no selected files", {overviewRow("a", T::queued, MediaTrack::video, 0)}, {}, false, "Очередь завершена",
         SidebarSection::queue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own model and presenter, so no state carries over. The presenter is
        // declared later and is therefore destroyed first.
        ScriptedAppModel model;
        model.setQueue(c.queue);
        model.setActiveTransferTracks(c.active);
        if (c.inventory) model.setInventory({InventoryRow{.id = "p", .projectName = "P"}});
        OverviewViewPresenter presenter;
        presenter.setAppModel(&model);
        EXPECT_EQ(presenter.nextStepTitle().toStdString(), c.title);
        // The selection is set to the overview first, so the check after the button proves that
        // the button moved it.
        model.setSelection(SidebarSection::overview);
        presenter.performNextStep();
        EXPECT_EQ(model.selection(), c.opens);
        // The button navigates and nothing more: no call may be recorded on the model.
        EXPECT_TRUE(model.calls().empty());
    }
}

// Each change to the model is followed by checks on the groups it should and should not signal.
// The counts run on through the test, so a later number includes the earlier signals.
TEST(OverviewViewPresenterTest, GroupsSignalOnlyTheirChanges) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    QSignalSpy step(&presenter, &OverviewViewPresenter::nextStepChanged);
    QSignalSpy cards(&presenter, &OverviewViewPresenter::statusCardsChanged);
    QSignalSpy panels(&presenter, &OverviewViewPresenter::panelsChanged);
    QSignalSpy activity(&presenter, &OverviewViewPresenter::activityChanged);
    QSignalSpy clock(&presenter, &OverviewViewPresenter::activityClockChanged);

    model.setDestinationLabel("/media/u/VIDEO 2/Archive/");
    EXPECT_EQ(cards.count(), 1);
    EXPECT_EQ(presenter.statusCards().value(1).toMap().value("title").toString(), "Archive");
    // The section crosses over as its displayed name, the same kind of text that `openSection`
    // takes.
    EXPECT_EQ(presenter.statusCards().value(1).toMap().value("opens").toString(), "Назначения");
    // The path differs from the previous one, but its last folder is still "Archive", so no card
    // changes.
    model.setDestinationLabel("/media/u/VIDEO 3/Archive");
    EXPECT_EQ(cards.count(), 1) << "the same title";
    model.setRecovery(RecoverySummary{0, 0, 0, 21, "x"});
    EXPECT_EQ(cards.count(), 2);
    EXPECT_EQ(presenter.cards()[3].title, "21 задач");

    // The first row turns the step from a needed inventory into a saved queue and raises the open
    // video count to 1, so both groups signal.
    model.setQueue({overviewRow("a", TransferState::queued, MediaTrack::video, 3)});
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(panels.count(), 1);
    EXPECT_FALSE(presenter.hasActiveTransfer());
    EXPECT_EQ(presenter.queueLines().value(0).toMap().value("value").toString(), "1 проектов");
    // Id, state and file count all change, but none of them alters what is displayed while no
    // transfer is active.
    model.setQueue({overviewRow("b", TransferState::paused, MediaTrack::video, 4)});
    EXPECT_EQ(step.count(), 1) << "still a saved queue";
    EXPECT_EQ(panels.count(), 1) << "still one open video project";
    // Downloading is an active state, so the row now fills the transfer panel and that group
    // signals again.
    model.setQueue({overviewRow("b", TransferState::downloading, MediaTrack::video, 4)});
    EXPECT_EQ(panels.count(), 2);
    ASSERT_TRUE(presenter.hasActiveTransfer());
    EXPECT_EQ(presenter.activeTransfer().value("projectName").toString(), "Проект b");
    EXPECT_EQ(presenter.activeTransfer().value("metrics").toList().size(), 3);
    EXPECT_EQ(cards.count(), 2);
    EXPECT_EQ(activity.count(), 0);

    // The title belongs to the activity group. The freshness line has its own signal, so the
    // regular ticks need not redraw the whole activity.
    model.setActivityTitle("Читаем Dropbox");
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(clock.count(), 0) << "the freshness line reads the same";
}

TEST(OverviewViewPresenterTest, StopsTheInventoryThroughTheModel) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    model.setInventoryRunning(true);
    // Set so that the recorded call can show that stopping keeps the progress reached: it appears
    // there as 0.250000.
    model.setActivityProgress(0.25);
    EXPECT_EQ(presenter.activityAction(), "stop");
    presenter.stopInventoryAnalysis();
    ASSERT_EQ(model.calls().size(), 1u) << "no task: the texts alone";
    EXPECT_EQ(model.calls()[0], "setActivity(Останавливаем Inventory… | Завершаем текущий read-only запрос и сохраняем "
                                "последний целый manifest. | 0.250000 | calm) cancelled:");
    EXPECT_EQ(model.activityTitle(), "Останавливаем Inventory…");
    EXPECT_FALSE(model.activityNeedsAttention());

    model.clearCalls();
    // From here on the model holds an inventory task, so stopping has something to cancel besides
    // changing the texts.
    model.inventoryTask.emplace();
    // Raised first, so the check after the stop proves that stopping clears it.
    model.setActivityNeedsAttention(true);
    presenter.stopInventoryAnalysis();
    ASSERT_EQ(model.calls().size(), 1u);
    // The suffix " cancelled:" is 11 characters long, and nothing follows it when the texts are
    // set before the cancel. The next line then checks that the cancel did come.
    EXPECT_EQ(model.calls()[0].substr(model.calls()[0].size() - 11), " cancelled:") << "texts before the cancel";
    EXPECT_TRUE(ScriptedAppModel::cancelled(model.inventoryTask));
    EXPECT_FALSE(model.activityNeedsAttention());

    presenter.openSourcesStep();
    EXPECT_EQ(model.selection(), SidebarSection::sources);
    // An unknown section name is ignored and the selection stays where it was.
    presenter.openSection("Нет такого раздела");
    EXPECT_EQ(model.selection(), SidebarSection::sources);
    presenter.openSection(OverviewViewPresenter::historySection());
    EXPECT_EQ(model.selection(), SidebarSection::history);
}

TEST(OverviewViewPresenterTest, ActivityStartInTheShortTimeStyle) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    // This is 10:05:09, and the short style drops the seconds.
    model.setActivityStartedAt(SystemTime(std::chrono::seconds(1'714'557'909)));  // 2024-05-01 10:05:09 UTC
    EXPECT_EQ(presenter.activityTime(), "10:05") << "short time style, Russian under C, zone UTC";
}

// The activity's detail names this layout's controls, not the usual window's screens.
TEST(OverviewViewPresenterTest, ActivityDetailNamesThisLayoutsControls) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    model.setActivity("Нужно свериться с Dropbox заново",
                      "На экране «Архивирование» нажмите «Свериться с Dropbox». После сверки план очереди соберётся "
                      "заново.",
                      std::nullopt, true);
    EXPECT_EQ(presenter.activityTitle(), "Нужно свериться с Dropbox заново");
    // The sentence naming another screen's button is replaced by one for this layout; the title
    // and the sentence after it pass through unchanged.
    EXPECT_EQ(presenter.activityDetail(),
              "В разделе «Источники» нажмите «Обновить каталог». После сверки план очереди соберётся заново.");
}

// An inventory keeps one title for its whole listing, so its start stays where the listing
// began while reports arrive every second: the line counts from the last report instead.
TEST(OverviewViewPresenterTest, RunningInventoryCountsFromItsLastReport) {
    ScriptedAppModel model;
    OverviewViewPresenter presenter;
    presenter.setAppModel(&model);
    // The presenter ticks only while the activity is shown, and the end of the test checks that
    // hiding it stops the clock.
    presenter.setActivityShown(true);
    EXPECT_TRUE(presenter.ticking());
    model.setActivityTitle("Читаем Dropbox");
    model.setInventoryRunning(true);
    // The start is pinned to the clock's present moment, so the advances below can be added up
    // from it.
    model.setActivityStartedAt(model.clock().now());
    model.manualClock().advance(std::chrono::seconds(100));
    InventoryProgress report;
    report.updatedAt = model.clock().now();
    model.setInventoryProgress(report);
    // Now 120 seconds after the start but 20 after the report. Counted from the start, this would
    // already read as no answer.
    model.manualClock().advance(std::chrono::seconds(20));
    // Moving the manual clock changes nothing in the model, so the tick is what brings the line up
    // to date.
    presenter.tick();
    EXPECT_EQ(presenter.freshnessText(), "Активно • последнее обновление 20 сек. назад");
    model.manualClock().advance(std::chrono::seconds(30));  // 150 s after the start
    presenter.tick();
    EXPECT_EQ(presenter.freshnessText(), "Dropbox отвечает медленно: последнее обновление 50 сек. назад");
    // No tick is needed here: the change in the model refreshes the line by itself, and the count
    // returns to the start, 100 + 20 + 30 = 150 seconds ago.
    model.setInventoryRunning(false);
    EXPECT_EQ(presenter.freshnessText(), "Последнее событие: 150 сек. назад") << "done: from the start again";

    // A start 30 seconds ahead would give a negative age, which must be shown as 0.
    model.setActivityStartedAt(model.clock().now() + std::chrono::seconds(30));
    EXPECT_EQ(presenter.freshnessText(), "Последнее событие: 0 сек. назад") << "a start in the future";

    presenter.setActivityShown(false);
    EXPECT_FALSE(presenter.ticking());
}

}  // namespace
}  // namespace vandrel
