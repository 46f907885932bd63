// The activity panel's presenter over a scripted model: visibility, title priority, progress
// lines, fractions, remaining time, the 1 s clock and the three cancels. Counts are grouped
// under the test's C locale, which reads as Russian (U+00A0 between groups).
#include "ui/design/ActivityPanelPresenter.h"

#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using std::chrono::seconds;
using test::ScriptedAppModel;
using Target = ActivityPanelPresenter::CancelTarget;
using Seed = std::function<void(ScriptedAppModel&)>;

using test::kBusyFlags;

// Both pairs of counters are always filled, with different ratios: 10 of 200 gives 0.05 and 1500
// of 6000 gives 0.25. The fraction a test sees therefore tells which pair the presenter used for
// the phase.
LocalArchiveScanProgress scan(LocalArchiveScanProgress::Phase phase) {
    LocalArchiveScanProgress p;
    p.phase = phase;
    p.discoveredFiles = 12345;
    p.processedCloudFiles = 10;
    p.totalCloudFiles = 200;
    p.matchedCloudFiles = 7;
    p.contentIndexedFiles = 1500;
    p.contentIndexTotal = 6000;
    return p;
}

// Takes its counts as arguments because the tests need both a normal ratio and a total of zero.
LocalArchiveQuickCheckProgress quickCheck(std::int64_t examined, std::int64_t total, std::int64_t matched) {
    LocalArchiveQuickCheckProgress p;
    p.examinedFiles = examined;
    p.totalFiles = total;
    p.matchedFiles = matched;
    return p;
}

// Two of five sources are done, yet the expected fraction stays empty: inventory reports its
// sources in the text and leaves the bar indeterminate.
InventoryProgress inventory() {
    InventoryProgress p;
    p.phase = "Читаем Dropbox";
    p.currentSource = "/Проекты";
    p.completedSources = 2;
    p.totalSources = 5;
    // The same number as in the scan record, but the inventory line prints it ungrouped as 12345
    // while the scan lines group it.
    p.discoveredFiles = 12345;
    return p;
}

class ActivityPanelPresenterTest : public ::testing::Test {
protected:
    // The heading and details are set before the presenter is attached, and the recorded calls are
    // cleared so that this setup does not appear among them.
    ActivityPanelPresenterTest() {
        model_.setActivity("Заголовок задачи", "Подробности задачи", std::nullopt, false);
        model_.clearCalls();
        presenter_.setAppModel(&model_);
    }

    ScriptedAppModel model_;
    // Declared after the model, so it is destroyed first, while the model it points to still
    // exists.
    ActivityPanelPresenter presenter_;
};

TEST_F(ActivityPanelPresenterTest, VisibleWhileAnyOfTheElevenFlagsIsSet) {
    EXPECT_FALSE(presenter_.visible());
    // The model already has a heading here; a hidden panel returns an empty title all the same.
    EXPECT_EQ(presenter_.title(), "");
    EXPECT_FALSE(presenter_.ticking());
    // Each flag is switched on alone and off again, so a flag the presenter ignores is named in
    // the failure. The clock must tick exactly while the panel is visible.
    for (const auto& [name, setter] : kBusyFlags) {
        (model_.*setter)(true);
        EXPECT_TRUE(presenter_.visible()) << name;
        EXPECT_TRUE(presenter_.ticking()) << name;
        (model_.*setter)(false);
        EXPECT_FALSE(presenter_.visible()) << name;
        EXPECT_FALSE(presenter_.ticking()) << name;
    }
    // Texts alone never show it.
    model_.setActivity("Другой заголовок", "Другие подробности", 0.5, true);
    // The call above published new texts and a progress of 0.5, but with no flag set the panel
    // stays hidden and its line empty.
    EXPECT_FALSE(presenter_.visible());
    EXPECT_EQ(presenter_.progressLine(), "");
}

TEST_F(ActivityPanelPresenterTest, TitleByPriority) {
    // The first six rows each set a flag together with the next one in rank, so the pairs chain
    // into a full order from isBootstrapping down to inventoryRunning. The remaining rows set one
    // flag that has no title of its own and fall back to the model's heading.
    const struct {
        std::vector<const char*> flags;
        const char* title;
    } cases[] = {
        {{"isBootstrapping", "queueCommitting"}, "Проверяем состояние…"},
        {{"queueCommitting", "destinationRetargetInFlight"}, "Применяем план очереди…"},
        {{"destinationRetargetInFlight", "replacementCommitInFlight"}, "Переносим проекты на текущий диск…"},
        {{"replacementCommitInFlight", "queueRecoveryInFlight"}, "Применяем замену диска…"},
        {{"queueRecoveryInFlight", "pauseCommandInFlight"}, "Ищем точную замену файла в Dropbox…"},
        {{"pauseCommandInFlight", "inventoryRunning"}, "Останавливаем безопасно…"},
        {{"inventoryRunning"}, "Заголовок задачи"},
        {{"localArchiveScanRunning"}, "Заголовок задачи"},
        {{"localArchiveQuickCheckRunning"}, "Заголовок задачи"},
        {{"queuePreparing"}, "Заголовок задачи"},
        {{"catalogSyncBusy"}, "Заголовок задачи"},
    };
    for (const auto& c : cases) {
        // Writes every flag for every row, on or off, so nothing set by the previous row remains.
        for (const auto& [name, setter] : kBusyFlags) {
            (model_.*setter)(std::find_if(c.flags.begin(), c.flags.end(), [&](const char* f) {
                                 // Wrapped in a string so that the text is compared and not the
                                 // pointer.
                                 return std::string(f) == name;
                             }) != c.flags.end());
        }
        EXPECT_EQ(presenter_.title().toStdString(), c.title) << c.flags.front();
    }
}

TEST_F(ActivityPanelPresenterTest, ProgressLineAndFraction) {
    using Phase = LocalArchiveScanProgress::Phase;
    // Each row seeds a model and gives the line, the raw fraction and the cancel target expected
    // from it. An empty fraction means an indeterminate bar, which is different from 0.
    const struct {
        const char* what;
        Seed seed;
        const char* line;
        std::optional<double> fraction;
        Target cancel;
    } cases[] = {
        {"catalog sync only", [](auto& m) { m.setCatalogSyncBusy(true); }, "Подробности задачи", std::nullopt,
         Target::none},
        {"inventory with its record",
         [](auto& m) {
             m.setInventoryRunning(true);
             m.setInventoryProgress(inventory());
         },
         "Читаем Dropbox: /Проекты • источники 2 из 5 • найдено файлов: 12345", std::nullopt, Target::inventory},
        {"inventory without its record", [](auto& m) { m.setInventoryRunning(true); }, "Подробности задачи",
         std::nullopt, Target::inventory},
        {"inventory record while the flag is off",
         [](auto& m) {
             m.setCatalogSyncBusy(true);
             // The record alone has no effect: with the inventory flag off, neither the line nor
             // the cancel target may come from it.
             m.setInventoryProgress(inventory());
         },
         "Подробности задачи", std::nullopt, Target::none},
        {"scan, indexing",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             // Indexing shows the number of discovered files, but its fraction still comes from
             // the cloud files: 10 ÷ 200 = 0.05.
             m.setLocalArchiveScanProgress(scan(Phase::indexing));
         },
         "Читаем список файлов на диске: 12\u00a0345", 0.05, Target::fullScan},
        {"scan, hashing",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             m.setLocalArchiveScanProgress(scan(Phase::hashing));
         },
         "На диске 12\u00a0345 файлов · сверяем файлы прежнего архива по контрольным суммам: 10 из 200, совпало 7",
         0.05, Target::fullScan},
        {"scan, content indexing",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             // This phase switches to the content counters: 1500 ÷ 6000 = 0.25.
             m.setLocalArchiveScanProgress(scan(Phase::contentIndexing));
         },
         "Считаем контрольные суммы остальных файлов диска: 1\u00a0500 из 6\u00a0000", 0.25, Target::fullScan},
        {"scan, content indexing without totals",
         [](auto& m) {
             auto p = scan(Phase::contentIndexing);
             // With both totals at zero neither pair of counters gives a ratio, so the fraction
             // must be empty instead of the result of a division by zero. The text still prints
             // the zero total.
             p.contentIndexTotal = 0;
             p.totalCloudFiles = 0;
             m.setLocalArchiveScanRunning(true);
             m.setLocalArchiveScanProgress(p);
         },
         "Считаем контрольные суммы остальных файлов диска: 1\u00a0500 из 0", std::nullopt, Target::fullScan},
        {"scan, repairing the queue",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             m.setLocalArchiveScanProgress(scan(Phase::repairingQueue));
         },
         "Обновляем очередь по результатам сверки", 0.05, Target::fullScan},
        {"scan, completed",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             // Even the completed phase keeps 10 ÷ 200; the bar does not jump to full while the
             // flag is still set.
             m.setLocalArchiveScanProgress(scan(Phase::completed));
         },
         "Завершаем", 0.05, Target::fullScan},
        {"quick check",
         [](auto& m) {
             m.setLocalArchiveQuickCheckRunning(true);
             // 2500 ÷ 10000 gives 0.25; the 1234 matches appear in the text only.
             m.setLocalArchiveQuickCheckProgress(quickCheck(2500, 10000, 1234));
         },
         "Быстрая сверка: 2\u00a0500 из 10\u00a0000 · найдено 1\u00a0234", 0.25, Target::quickCheck},
        {"quick check of no files beside a full scan",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             m.setLocalArchiveScanProgress(scan(Phase::hashing));
             m.setLocalArchiveQuickCheckRunning(true);
             // A total of zero gives no ratio of its own. As the full scan is running too, the
             // line, the fraction and the cancel target all come from the scan.
             m.setLocalArchiveQuickCheckProgress(quickCheck(0, 0, 0));
         },
         "На диске 12\u00a0345 файлов · сверяем файлы прежнего архива по контрольным суммам: 10 из 200, совпало 7",
         0.05, Target::fullScan},
        {"published progress first",
         [](auto& m) {
             m.setLocalArchiveQuickCheckRunning(true);
             m.setLocalArchiveQuickCheckProgress(quickCheck(2500, 10000, 1234));
             // The published 0.6 replaces the 0.25 computed from the record, while the line still
             // comes from the record.
             m.setActivityProgress(0.6);
         },
         "Быстрая сверка: 2\u00a0500 из 10\u00a0000 · найдено 1\u00a0234", 0.6, Target::quickCheck},
        {"published progress above 1, unclamped",
         [](auto& m) {
             m.setQueuePreparing(true);
             // The fraction is passed through as published; only barValue limits it to the range
             // of the bar.
             m.setActivityProgress(1.3);
         },
         "Подробности задачи", 1.3, Target::none},
        {"inventory before the scan",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             // Inventory wins over the scan as cancel target. Neither task has a record here, so
             // the line falls back to the model's details.
             m.setInventoryRunning(true);
         },
         "Подробности задачи", std::nullopt, Target::inventory},
    };
    for (const auto& c : cases) {
        ScriptedAppModel model;
        // This flag alone would make the panel visible, so it is cleared to leave visibility to
        // the seeded flags.
        model.setIsBootstrapping(false);
        model.setActivity("Заголовок задачи", "Подробности задачи", std::nullopt, false);
        ActivityPanelPresenter presenter;
        presenter.setAppModel(&model);
        // Attached after the model is set, so it counts only the signals caused by the seed.
        QSignalSpy changed(&presenter, &ActivityPanelPresenter::changed);
        c.seed(model);
        EXPECT_TRUE(presenter.visible()) << c.what;
        // Asks for at least one signal, not an exact number, because some seeds call several
        // setters.
        EXPECT_FALSE(changed.isEmpty()) << c.what;
        EXPECT_EQ(presenter.progressLine().toStdString(), c.line) << c.what;
        EXPECT_EQ(presenter.fraction(), c.fraction) << c.what;
        EXPECT_EQ(presenter.cancelTarget(), c.cancel) << c.what;
        EXPECT_EQ(presenter.determinate(), c.fraction.has_value()) << c.what;
    }
}

TEST_F(ActivityPanelPresenterTest, BarClampsTheFraction) {
    model_.setQueuePreparing(true);
    // Covers both ends of the range and the two values with no position on a bar: NaN and a
    // missing fraction both read 0.
    const struct {
        std::optional<double> progress;
        double bar;
    } cases[] = {{1.3, 1}, {-0.2, 0}, {0.4, 0.4}, {std::nan(""), 0}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        model_.setActivityProgress(c.progress);
        EXPECT_EQ(presenter_.barValue(), c.bar);
    }
}

TEST_F(ActivityPanelPresenterTest, ElapsedAndRemainingTime) {
    // The estimate is elapsed × (1 − f) ÷ f: 60 s at 0.25 gives 180 s, shown as 3 minutes. It
    // needs more than 15 s and more than 2 %, so both limits themselves stay blank, as does a
    // fraction of 1 or above. Minutes are cut: 60 s at 0.021 gives about 2797 s, or 46.6 minutes,
    // shown as 46. At 0.1, 400 s gives 3600 s, which switches to hours and minutes.
    const struct {
        const char* what;
        std::optional<double> progress;
        int secondsSincePhase;
        const char* remaining;
    } cases[] = {
        {"a quarter after a minute", 0.25, 60, "· осталось ≈ 3 мин"},
        {"a quarter after 15 s", 0.25, 15, ""},
        {"a quarter after 16 s", 0.25, 16, "· осталось ≈ 48 с"},
        {"2 % exactly", 0.02, 600, ""},
        {"just above 2 %", 0.021, 60, "· осталось ≈ 46 мин"},
        {"done", 1.0, 600, ""},
        {"above 1", 1.3, 600, ""},
        {"below 0", -0.2, 600, ""},
        {"no fraction", std::nullopt, 600, ""},
        {"most of an hour", 0.1, 400, "· осталось ≈ 1 ч 0 мин"},
    };
    for (const auto& c : cases) {
        ScriptedAppModel model;
        model.setIsBootstrapping(false);
        model.setActivity("Сканирование", "", c.progress, false);
        model.setLocalArchiveScanRunning(true);
        ActivityPanelPresenter presenter;
        presenter.setAppModel(&model);
        // Created after the model is attached, so signals from the setup do not count towards the
        // single one expected below.
        QSignalSpy clock(&presenter, &ActivityPanelPresenter::clockChanged);
        // Time moves only by hand here, which makes the exact limits of 15 s and 16 s testable
        // without waiting.
        model.manualClock().advance(seconds(c.secondsSincePhase));
        presenter.tick();
        EXPECT_EQ(presenter.remainingText().toStdString(), c.remaining) << c.what;
        // The hours can be fixed at 00 because the longest case is 600 s, which reads 00:10:00.
        EXPECT_EQ(presenter.elapsedText(), QString::asprintf("00:%02d:%02d", c.secondsSincePhase / 60,
                                                             c.secondsSincePhase % 60))
            << c.what;
        // One tick gives exactly one clock signal, even when the remaining time is blank.
        EXPECT_EQ(clock.size(), 1) << c.what;
    }
}

TEST_F(ActivityPanelPresenterTest, AStartInTheFutureReadsZero) {
    model_.setCatalogSyncBusy(true);
    // A start 30 s ahead, as after the system clock is set back, must read as zero and not as a
    // negative time.
    model_.setActivityStartedAt(model_.clock().now() + seconds(30));
    EXPECT_EQ(presenter_.elapsedText(), "00:00:00");
    // 3661 s is one hour, one minute and one second, so each field of the text is checked with a
    // nonzero value.
    model_.setActivityStartedAt(model_.clock().now() - seconds(3661));
    EXPECT_EQ(presenter_.elapsedText(), "01:01:01");
}

TEST(ActivityPanelPresenterRule, RemainingSeconds) {
    // The rule is a static function of fraction, start and current time, so it can be tested
    // without a model or a clock.
    const SystemTime start = fromSecondsSince1970(1'800'000'000.0);
    EXPECT_EQ(ActivityPanelPresenter::remainingSeconds(0.25, start, start + seconds(60)), 180);
    // 0.7 × 100 ÷ 0.3 is 233.3, of which the whole seconds remain.
    EXPECT_EQ(ActivityPanelPresenter::remainingSeconds(0.3, start, start + seconds(100)), 233);  // cut, not rounded
    EXPECT_EQ(ActivityPanelPresenter::remainingSeconds(std::nan(""), start, start + seconds(100)), std::nullopt);
    // The current time lies 100 s before the start; a negative elapsed time gives no estimate.
    EXPECT_EQ(ActivityPanelPresenter::remainingSeconds(0.25, start + seconds(100), start), std::nullopt);
    // The widest interval a SystemTime holds (about 1.8e13 s) computes without overflow.
    const auto widest = ActivityPanelPresenter::remainingSeconds(0.0200001, SystemTime::min(), SystemTime::max());
    // Stops the test here when there is no value, since the next line dereferences it.
    ASSERT_TRUE(widest);
    // At this fraction the factor (1 − f) ÷ f is about 49, so the widest interval gives slightly
    // more than 9e14 s. The literal is 9e14 despite its uneven digit groups.
    EXPECT_GT(*widest, 9'000'000'000'000'00);
}

TEST_F(ActivityPanelPresenterTest, CancelsTheRunningTaskAndSaysItStops) {
    // Each recorded setActivity call also lists the tasks already cancelled at that moment, which
    // reveals the order of steps. For inventory the list is empty, so the texts came first; for
    // the two checks of the local archive it names the task, so the cancel came first.
    const struct {
        const char* what;
        Seed seed;
        std::vector<std::string> calls;
        // Which of the three tasks must end up cancelled; at most one per row.
        bool inventory, scan, quick;
    } cases[] = {
        {"inventory: the stopping texts, then the cancel",
         [](auto& m) {
             m.setInventoryRunning(true);
             m.setLocalArchiveScanRunning(true);
             // Inventory keeps this published progress, recorded as 0.400000, whereas the full
             // scan row starts from the same value and must clear it to none.
             m.setActivityProgress(0.4);
         },
         {"setActivity(Останавливаем Inventory… | Завершаем текущий read-only запрос и сохраняем последний целый "
          "manifest. | 0.400000 | calm) cancelled:"},
         true, false, false},
        {"full scan: the cancel, then the stopping texts",
         [](auto& m) {
             m.setLocalArchiveScanRunning(true);
             // Both checks run, but only the full scan may be cancelled; the quick check goes on.
             m.setLocalArchiveQuickCheckRunning(true);
             m.setActivityProgress(0.4);
         },
         {"stopFullLocalArchiveScan()",
          "setActivity(Останавливаем полное сканирование… | Последний завершённый каталог остаётся действующим; "
          "очередь остаётся на паузе. | none | calm) cancelled: scan"},
         false, true, false},
        {"quick check: the cancel, then the stopping texts",
         [](auto& m) { m.setLocalArchiveQuickCheckRunning(true); },
         {"setActivity(Останавливаем быструю проверку… | Дочитываем текущий файл; всё найденное до этого остаётся "
          "записанным. | none | calm) cancelled: quickCheck"},
         false, false, true},
        {"nothing cancellable", [](auto& m) { m.setQueuePreparing(true); }, {}, false, false, false},
    };
    for (const auto& c : cases) {
        ScriptedAppModel model;
        model.setIsBootstrapping(false);
        // Supplies the task handles whose cancelled state is read at the end of the loop.
        model.seedTasks();
        c.seed(model);
        // Drops the calls made while seeding, so the comparison sees only what cancel does.
        model.clearCalls();
        ActivityPanelPresenter presenter;
        presenter.setAppModel(&model);
        presenter.cancel();
        // Compares the whole list, so an extra call or a different order fails as well.
        EXPECT_EQ(model.calls(), c.calls) << c.what;
        EXPECT_EQ(ScriptedAppModel::cancelled(model.inventoryTask), c.inventory) << c.what;
        EXPECT_EQ(ScriptedAppModel::cancelled(model.localArchiveScanTask), c.scan) << c.what;
        EXPECT_EQ(ScriptedAppModel::cancelled(model.localArchiveQuickCheckTask), c.quick) << c.what;
    }
}

TEST_F(ActivityPanelPresenterTest, AfterCancellingAScanTheBarFallsBackAndTheEstimateRestarts) {
    model_.setLocalArchiveScanRunning(true);
    model_.setLocalArchiveScanProgress(scan(LocalArchiveScanProgress::Phase::hashing));
    // Publishes 0.5, which hides the 0.05 of the scan record until the cancel clears it.
    model_.setActivity("Полное сканирование", "", 0.5, false);
    model_.manualClock().advance(seconds(120));
    presenter_.tick();
    // At 0.5 the remaining time equals the elapsed 120 s, hence 2 minutes.
    EXPECT_EQ(presenter_.remainingText().toStdString(), "· осталось ≈ 2 мин");

    presenter_.cancel();  // without a task handle: the texts still change, nothing throws
    EXPECT_EQ(presenter_.title().toStdString(), "Останавливаем полное сканирование…");
    // The scan flag is still set after the cancel, so the line keeps following the scan record
    // while the title already says that it stops.
    EXPECT_EQ(presenter_.progressLine().toStdString(),
              "На диске 12\u00a0345 файлов · сверяем файлы прежнего архива по контрольным суммам: 10 из 200, совпало 7");
    // The cancel removed the published 0.5, so the fraction falls back to 10 ÷ 200.
    EXPECT_EQ(presenter_.fraction(), 0.05);
    // The new texts restart the activity's clock, and with no time elapsed the estimate is blank
    // again.
    EXPECT_EQ(presenter_.remainingText(), "");
    EXPECT_EQ(presenter_.elapsedText(), "00:00:00");
    // 16 s is the first whole second past the 15 s limit, so the estimate returns, now based on
    // 0.05.
    model_.manualClock().advance(seconds(16));
    presenter_.tick();
    EXPECT_EQ(presenter_.remainingText().toStdString(), "· осталось ≈ 5 мин");  // 0.95 × 16 ÷ 0.05 = 304 s
}

TEST_F(ActivityPanelPresenterTest, AGoneModelShowsNothing) {
    // Held by pointer so that the model can be destroyed while the presenter lives on.
    auto model = std::make_unique<ScriptedAppModel>();
    ActivityPanelPresenter presenter;
    presenter.setAppModel(model.get());
    model->setCatalogSyncBusy(true);
    EXPECT_TRUE(presenter.visible());
    // The flag was still set when the model went away, so the panel must hide because the model is
    // gone, not because the task ended.
    model.reset();
    EXPECT_FALSE(presenter.visible());
    EXPECT_FALSE(presenter.ticking());
    // With no model left, cancel and tick must return without touching the old one.
    presenter.cancel();
    presenter.tick();
}

}  // namespace
}  // namespace vandrel
