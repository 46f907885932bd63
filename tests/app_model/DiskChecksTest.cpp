// Disk checks: the light revalidation and its gate, the quick check, the full scan with its
// pause, the replacement candidates and the replacement check.
#include "DiskWorkTestSupport.h"
#include "support/GroupedCount.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;
using Phase = LocalArchiveScanProgress::Phase;

// Builds both the answers that scripted passes give and the values the tests compare against. The
// checked count is fixed at 10 and isn't tied to the others: revalidated(2, 1, 250) withholds 250
// files out of 10 checked, which is enough to drive the texts.
LocalArchiveRevalidationSummary revalidated(std::int64_t missing, std::int64_t changed, std::int64_t withheld) {
    LocalArchiveRevalidationSummary s;
    s.checkedFiles = 10;
    s.missingFiles = missing;
    s.changedFiles = changed;
    s.withheldFiles = withheld;
    return s;
}

// Adds nothing to DiskWorkTest; the separate type gives these tests a suite name of their own
// while they share its gateway, clocks, timers and database helpers.
class DiskChecksTest : public DiskWorkTest {};

// ---- Light revalidation --------------------------------------------------------------------

// The 24-hour gate holds only while a project is unfinished, counts the continuous clock (a
// wall clock set back does not stop the pass) and a new process always runs its first pass.
TEST_F(DiskChecksTest, RevalidationGateFollowsTheContinuousClockAndUnfinishedProjects) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    gateway_->scriptRevalidation([](MediaTrack) { return revalidated(0, 0, 0); });
    // Reads gateway_ at the moment of the call, not when the lambda is made. After a second
    // makeModel the same lambda therefore counts the calls of the new gateway, starting from none.
    const auto passes = [&] { return countOf(gateway_->calls(), "revalidateLocalArchive:video"); };

    // One queued job is enough to count as unfinished work, and that is what makes the gate hold
    // in the steps below.
    model->setQueue({queueJob("j1", TransferState::queued)});
    QCoro::waitFor(model->runLightRevalidation());
    ASSERT_EQ(passes(), 1u);  // the first pass of a process runs
    ASSERT_TRUE(model->localArchiveLastRevalidatedAt());
    EXPECT_EQ(*model->localArchiveLastRevalidatedAt(), clock_->now());

    // One hour short of the limit: the pass is asked for but the count stays at 1.
    clock_->advance(23h);
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(passes(), 1u);
    // The continuous clock has now run 23 h + 1 h = 24 h since the pass, while the wall clock
    // stands at least 48 hours before the stored pass time. A gate that subtracted wall times
    // would get a negative age and refuse; the second pass shows that it doesn't.
    clock_->setNow(clock_->now() - 72h);  // the wall clock set back three days
    clock_->advance(1h);                  // 24 h of the continuous clock since the pass
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(passes(), 2u);

    // Only verified and skipped projects: no gate at all.
    model->setQueue({queueJob("j1", TransferState::verified), queueJob("j2", TransferState::skipped_for_now)});
    // Two passes in a row without moving a clock: both run, so the count goes from 2 to 4. With
    // the gate still in force it would have stayed at 2.
    QCoro::waitFor(model->runLightRevalidation());
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(passes(), 4u);

    // A new process (model) with the same stored time runs its first pass at once.
    auto next = makeModel();
    bindTrack(*next, MediaTrack::video, "V1", "/media/u/V1/Archive");
    next->setQueue({queueJob("j1", TransferState::queued)});
    // The stored time equals the present moment, the strongest reason a wall clock gate could have
    // to refuse. The pass must still run, because this model has made none of its own yet.
    next->setLocalArchiveLastRevalidatedAt(clock_->now());
    QCoro::waitFor(next->runLightRevalidation());
    EXPECT_EQ(passes(), 1u);  // the new engine's gateway
}

TEST_F(DiskChecksTest, RevalidationRefusesWithoutWorkAndClearsOnlyItsOwnError) {
    auto model = makeModel();
    gateway_->scriptRevalidation([](MediaTrack) { return revalidated(0, 0, 0); });
    // No track with an enabled destination that has an identity: no engine call.
    auto disabled = testProfile(MediaTrack::photo, "P1", "/media/u/P1/Archive", false);
    model->setDestinationProfiles({{MediaTrack::photo, disabled}});
    // This error and the next one go in through the same setter and differ only in their wording,
    // so the pass can know its own error only by the text. Changing the prefix where the error is
    // written without changing it where it is cleared would leave a stale message on the screen.
    model->setLocalArchiveScanError("Каталог недоступен: занято");
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_FALSE(called(gateway_->calls(), "revalidateLocalArchive:photo"));
    EXPECT_EQ(model->localArchiveScanError(), "Каталог недоступен: занято");
    model->setLocalArchiveScanError("Автоматическая лёгкая перепроверка временно недоступна: x");
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);

    // A scan or quick check running: nothing at all.
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    // Tries the two flags one at a time. Each is lowered again before the next round, so the
    // second round shows that the quick check's flag is enough by itself.
    for (auto running : {&AppModel::setLocalArchiveScanRunning, &AppModel::setLocalArchiveQuickCheckRunning}) {
        (model.get()->*running)(true);
        QCoro::waitFor(model->runLightRevalidation());
        (model.get()->*running)(false);
    }
    EXPECT_FALSE(called(gateway_->calls(), "revalidateLocalArchive:video"));
    // Still empty at the end of the test: neither the passes without a usable destination nor the
    // ones held back by a running check published a summary.
    EXPECT_EQ(model->localArchiveLastRevalidation(), std::nullopt);
}

// Photo fails, video is published; the changes reload the queue and the withheld text wins
// and leaves its event.
TEST_F(DiskChecksTest, RevalidationPublishesEachTrackAndTheWithheldText) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::photo, "P1", "/media/u/P1/Archive");
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    // The photo track throws and the video track answers, so one pass has both outcomes. The
    // failure must not end the pass: its text stays in the scan error while the video summary is
    // published beside it.
    gateway_->scriptRevalidation([](MediaTrack track) {
        if (track == MediaTrack::photo) throw std::runtime_error("диск занят");
        return revalidated(2, 1, 250);
    });
    RawConnection db(databaseFile());
    // The job is written straight to the database and the model isn't told. It can appear in the
    // model's queue below only if the pass itself reloads the rows.
    seedQueueJob(db, {"jv", "pv", "video", "queued", 1}, {{"fv"}});
    QCoro::waitFor(model->runLightRevalidation());
    settle(*model);
    EXPECT_EQ(model->localArchiveScanError(), "Автоматическая лёгкая перепроверка временно недоступна: диск занят");
    EXPECT_EQ(model->localArchiveLastRevalidation(), revalidated(2, 1, 250));
    ASSERT_EQ(model->queue().size(), 1u);  // reloaded after the changes
    EXPECT_EQ(model->queue()[0].id, "jv");
    EXPECT_TRUE(model->queueAggregate().has_value());
    // The summary also has 2 missing and 1 changed file, which would give the catalogue text used
    // further down. The 250 withheld files take precedence, since their marks were kept and the
    // user has to reconnect the disk.
    EXPECT_EQ(model->lastTransferMessage(),
              "Диск виден, но 250 проверенных файлов не нашлись на своих местах. Отметки «уже на диске» не сняты: так "
              "бывает, когда диск подключён под другим именем или ещё не готов. Переподключите диск; если повторится "
              "— «Настройки» → «Обслуживание каталога и дисков» → «Полное сканирование диска».");
    // The event belongs to no real job, so it is stored under the id 'application'. Its reason
    // carries the withheld count, not the missing or changed one.
    const auto events = rows("SELECT event, reason FROM job_history WHERE job_id='application' ORDER BY id");
    EXPECT_EQ(events, (Rows{{"revalidation_withheld", "files=250"}}));

    // Changes alone: the changes text; a later clean pass clears the pass's own error.
    gateway_->scriptRevalidation([](MediaTrack) { return revalidated(3, 0, 0); });
    clock_->advance(24h);  // the queue holds an unfinished project: one pass a day
    QCoro::waitFor(model->runLightRevalidation());
    // Photo and video both answer 3 missing here, yet the text says 3 and not 6: the counts come
    // from one track's summary and are not added up over the pass.
    EXPECT_EQ(model->lastTransferMessage(),
              "Каталог HDD обновлён: 3 отсутствует, 0 изменено. Эти файлы снова ожидают загрузку.");
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);

    // A failed row reload after changes: the summary stands, no text, the failure shown.
    model->setLastTransferMessage(std::nullopt);
    // The engine's pass succeeds and only the reading of the queue rows afterwards fails. That
    // failure is shown with the same prefix as a failure of the pass itself, so a later clean pass
    // can clear it in the same way.
    gateway_->fail("loadQueueSnapshots", std::make_exception_ptr(std::runtime_error("база занята")));
    clock_->advance(24h);
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(model->lastTransferMessage(), std::nullopt);
    EXPECT_EQ(model->localArchiveScanError(), "Автоматическая лёгкая перепроверка временно недоступна: база занята");

    // Both tracks fail: the later one's text is shown, and nothing of the pass is published.
    gateway_->clearFailures();
    // The return type has to be spelled out: a lambda that only throws would be deduced to return
    // void and could not stand in for one that returns a summary.
    gateway_->scriptRevalidation([](MediaTrack track) -> LocalArchiveRevalidationSummary {
        throw std::runtime_error(track == MediaTrack::photo ? "фото-диск занят" : "видео-диск занят");
    });
    // Kept for comparison: a pass in which both tracks fail must leave the last good summary in
    // place and not reset it to an empty one.
    const auto before = model->localArchiveLastRevalidation();
    clock_->advance(24h);
    QCoro::waitFor(model->runLightRevalidation());
    EXPECT_EQ(model->localArchiveScanError(),
              "Автоматическая лёгкая перепроверка временно недоступна: видео-диск занят");
    EXPECT_EQ(model->localArchiveLastRevalidation(), before);
}

TEST_F(DiskChecksTest, RevalidationLoopPassesEvery600Seconds) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    gateway_->scriptRevalidation([](MediaTrack) { return revalidated(0, 0, 0); });
    // The queue is empty, so the 24-hour gate doesn't apply and only the loop's own period
    // decides. The first pass comes at once, without waiting for a period to go by.
    model->startLocalArchiveRevalidationTask();
    settleLongWork(*model);
    const auto passes = [&] { return countOf(gateway_->calls(), "revalidateLocalArchive:video"); };
    EXPECT_EQ(passes(), 1u);
    // 599 s is one second short and must bring nothing; the single second after it completes the
    // 600 s and brings the second pass. Together the two steps pin the period exactly.
    timers_->advance(599s);
    settleLongWork(*model);
    EXPECT_EQ(passes(), 1u);
    timers_->advance(1s);
    settleLongWork(*model);
    EXPECT_EQ(passes(), 2u);
    // The loop is cancelled while it sleeps between passes. A whole further period then goes by,
    // and the count staying at 2 shows that no pass was left behind.
    model->localArchiveRevalidationTask->cancel();
    FakeTimerSource::drain();
    timers_->advance(600s);
    settleLongWork(*model);
    EXPECT_EQ(passes(), 2u);
}

// ---- Quick check ---------------------------------------------------------------------------

TEST_F(DiskChecksTest, QuickCheckProgressTexts) {
    auto model = makeModel();
    struct Case {
        std::int64_t examined, total, matched;
        double fraction;
        std::string detail;
    };
    // The fraction is examined over total: 3 of 4 gives 0.75. A total of 0 counts as finished,
    // 1.0, instead of dividing by zero. More examined than expected, 6 of 4, is passed on as 1.5
    // without clamping. The counts stay ungrouped, unlike those in the closing texts.
    const std::vector<Case> cases = {
        {3, 4, 1, 0.75, "Проверено 3 из 4 • восстановлено 1"},
        {0, 0, 0, 1.0, "Проверено 0 из 0 • восстановлено 0"},
        {6, 4, 2, 1.5, "Проверено 6 из 4 • восстановлено 2"},
        {12345, 20000, 12345, 12345.0 / 20000.0, "Проверено 12345 из 20000 • восстановлено 12345"},
    };
    for (const auto& c : cases) {
        model->applyQuickCheckProgress({c.examined, c.total, c.matched, "/a"});
        EXPECT_EQ(model->activityTitle(), "Быстрая проверка каталога HDD");
        EXPECT_EQ(model->activityDetail(), c.detail);
        EXPECT_EQ(model->activityProgress(), c.fraction) << c.detail;
        EXPECT_FALSE(model->activityNeedsAttention());
        EXPECT_EQ(model->localArchiveQuickCheckProgress()->examinedFiles, c.examined);
    }
}

// The closing rows (grouped counts), the track left paused, and no pause line for a track
// that was paused already.
TEST_F(DiskChecksTest, QuickCheckClosingTexts) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    // Pausing in advance is what makes the empty pause line below meaningful: the check finds
    // nothing to pause, so it has no pause of its own to announce, and it must leave the stored
    // pause as it was.
    storePause(MediaTrack::video, true);
    gateway_->scriptQuickCheck([](const QuickCheckProgressReceiver& progress, const CancelToken&) {
        progress({1, 2, 1, "/x"});
        return LocalArchiveQuickCheckSummary{20000, 12345, 7655};
    });
    // The same summary is closed twice, and only the inventory flag differs. The pause line is
    // emptied before each start so that a line left by the first round can't hide one written by
    // the second.
    for (bool inventory : {false, true}) {
        model->setInventoryRunning(inventory);
        model->setPauseStatusMessage(std::nullopt);
        model->startQuickCatalogCheck(MediaTrack::video);
        ASSERT_TRUE(model->localArchiveQuickCheckRunning());
        ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveQuickCheckRunning(); }));
        EXPECT_FALSE(model->localArchiveQuickCheckTask.has_value());
        EXPECT_EQ(model->pauseStatusMessage(), std::nullopt);  // already paused: no pause line
        EXPECT_EQ(model->localArchiveLastQuickCheck(), (LocalArchiveQuickCheckSummary{20000, 12345, 7655}));
        // The expected digits come from the same grouping function the model's text should use, so
        // the test doesn't depend on which separator it inserts. The check below makes sure that a
        // separator is inserted at all; without it, ungrouped numbers would pass too.
        const std::string m = formatGroupedCount(12345), e = formatGroupedCount(20000);
        ASSERT_NE(m, "12345");
        // While the inventory runs, the finished check gives the activity back to it: the
        // inventory's title, the check's result in the detail and no fraction, as the work isn't
        // over. Otherwise the check closes under its own title at 1.0.
        if (inventory) {
            EXPECT_EQ(model->activityTitle(), "Смотрим, что есть в Dropbox");
            EXPECT_EQ(model->activityDetail(), "Диск проверен: по сохранённым отпечаткам совпало " + m + " из " + e +
                                                   ". Дочитываем список Dropbox, после него соберётся план очереди.");
            EXPECT_EQ(model->activityProgress(), std::nullopt);
        } else {
            EXPECT_EQ(model->activityTitle(), "Быстрая проверка завершена");
            EXPECT_EQ(model->activityDetail(), "Проверено " + e + ": по сохранённым отпечаткам совпало " + m +
                                                   ". Остальное сверится с диском перед скачиванием — повторно "
                                                   "ничего не качается.");
            EXPECT_EQ(model->activityProgress(), 1.0);
        }
        EXPECT_TRUE(storedPause(MediaTrack::video));
    }
    // After a check the model reads the known disks and the top level folders again, so the disk
    // lists reflect what was found.
    EXPECT_TRUE(called(gateway_->calls(), "loadKnownArchiveVolumes"));
    EXPECT_TRUE(called(gateway_->calls(), "loadDiskTopLevelFolders"));
}

// Stopped while checking: the stopped texts, no summary, the error untouched, the track
// paused. A failure: the bare text in localArchiveScanError.
TEST_F(DiskChecksTest, QuickCheckStopAndFailure) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    storePause(MediaTrack::video, true);
    // Reports once, so that the test can see the check at work, then holds until it is stopped. It
    // still returns a summary after the stop, and the test expects the model to drop it and not
    // publish an empty result.
    gateway_->scriptQuickCheck([](const QuickCheckProgressReceiver& progress, const CancelToken& cancel) {
        progress({1, 5, 1, "/x"});
        waitForStop(cancel);
        return LocalArchiveQuickCheckSummary{};
    });
    model->startQuickCatalogCheck(MediaTrack::video);
    ASSERT_TRUE(runUntil(*model, [&] { return model->activityTitle() == "Быстрая проверка каталога HDD"; }));
    // Set after the start, so it is the stop alone that is tested: a stop that either cleared the
    // error or wrote its own would change this text.
    model->setLocalArchiveScanError("прежняя");
    model->localArchiveQuickCheckTask->cancel();
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveQuickCheckRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Быстрая проверка остановлена");
    EXPECT_EQ(model->activityDetail(),
              "Найденное до остановки сохранено. Запустите проверку снова, когда будет удобно.");
    EXPECT_FALSE(model->activityNeedsAttention());
    EXPECT_EQ(model->localArchiveLastQuickCheck(), std::nullopt);
    EXPECT_EQ(model->localArchiveScanError(), "прежняя");
    EXPECT_TRUE(storedPause(MediaTrack::video));

    // Without a script the call reaches the engine's own check. The photo destination is then
    // saved as disabled through the gateway and not through the model, so the refusal comes from
    // the engine while the check is already running, and its text ends up in both the error and
    // the activity detail.
    gateway_->scriptQuickCheck({});  // the engine: a track without a destination is refused
    bindTrack(*model, MediaTrack::photo, "P1", "/media/u/P1/Archive");
    storePause(MediaTrack::photo, true);
    gateway_->saveDestinationProfile(testProfile(MediaTrack::photo, "P1", "/media/u/P1/Archive", false));
    model->startQuickCatalogCheck(MediaTrack::photo);
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveQuickCheckRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Быстрая проверка недоступна");
    ASSERT_TRUE(model->localArchiveScanError());
    EXPECT_EQ(model->activityDetail(), *model->localArchiveScanError());
    EXPECT_TRUE(model->activityNeedsAttention());
}

// ---- Full scan -----------------------------------------------------------------------------

TEST_F(DiskChecksTest, FullScanProgressTexts) {
    auto model = makeModel();
    LocalArchiveScanProgress hashing;
    hashing.phase = Phase::hashing;
    hashing.discoveredFiles = 12345;
    hashing.processedCloudFiles = 1000;
    hashing.totalCloudFiles = 4000;
    // 999 stays below a thousand, so the expected text can hold it as plain digits, while 12345,
    // 1000 and 4000 go through the grouping function.
    hashing.matchedCloudFiles = 999;
    model->applyFullScanProgress(hashing, false);
    EXPECT_EQ(model->activityTitle(), "Полное сканирование: контрольные суммы");
    EXPECT_EQ(model->activityDetail(), "На диске " + formatGroupedCount(12345) + " файлов · сверяем файлы архива: " +
                                           formatGroupedCount(1000) + " из " + formatGroupedCount(4000) +
                                           ", совпало 999");
    EXPECT_EQ(model->activityProgress(), 0.25);
    // Here a zero total means that the size of the work isn't known yet, so the progress has no
    // value. The quick check treats the same case as finished and gives 1.0.
    hashing.totalCloudFiles = 0;
    model->applyFullScanProgress(hashing, false);
    EXPECT_EQ(model->activityProgress(), std::nullopt);  // no total: no fraction

    // The phase is left at its default, which is the listing of files. In that phase the flag for
    // a names-only scan changes just the title; the detail is the same, and there is no fraction
    // because the number of files isn't known beforehand.
    LocalArchiveScanProgress indexing;
    indexing.discoveredFiles = 12345;
    for (bool namesOnly : {false, true}) {
        model->applyFullScanProgress(indexing, namesOnly);
        EXPECT_EQ(model->activityTitle(), namesOnly ? "Читаем список файлов на диске" : "Полное сканирование диска");
        EXPECT_EQ(model->activityDetail(), "Читаем список файлов на диске: " + formatGroupedCount(12345));
        EXPECT_EQ(model->activityProgress(), std::nullopt);
    }
    EXPECT_EQ(model->localArchiveScanProgress(), indexing);

    // The replacement check writes the same counts without grouping.
    hashing.totalCloudFiles = 4000;
    model->applyReplacementCheckProgress(hashing, false);
    EXPECT_EQ(model->activityTitle(), "Полная сверка: контрольные суммы");
    EXPECT_EQ(model->activityDetail(),
              "На диске 12345 файлов · сверяем файлы прежнего архива: 1000 из 4000, совпало 999");
    // The second argument means a quick check by names. It selects the title only, in the same way
    // as the flag of the full scan's progress.
    for (bool quick : {true, false}) {
        model->applyReplacementCheckProgress(indexing, quick);
        EXPECT_EQ(model->activityTitle(), quick ? "Быстрая сверка нового диска" : "Полная сверка нового диска");
        EXPECT_EQ(model->activityDetail(), "Читаем список файлов на диске: 12345");
    }
}

// The three closing rows, the previous volume only for this track's pending change, and the
// queue continued only in the resume row.
TEST_F(DiskChecksTest, FullScanClosingRows) {
    struct Case {
        std::string name;
        bool pendingOfThisTrack, pendingOfOtherTrack, transferring, resumeAfterScan;
        std::string title;
        bool attention, continues, pauseLineCleared;
    };
    // The rows are in order of precedence. The first asks for a resume and was transferring too,
    // yet the pending change wins and nothing continues, since the queue still belongs to the old
    // disk. Two later rows carry a change pending for the photo track, which must not affect the
    // video scan.
    const std::vector<Case> cases = {
        {"pending change", true, false, true, true, "Новый диск проверен · требуется подтверждение", true, false, false},
        {"resume asked", false, true, false, true, "Диск проверен · копирование продолжается", false, true, true},
        {"was transferring", false, false, true, false, "Диск проверен · копирование продолжается", false, true, true},
        {"plain", false, true, false, false, "Сканирование завершено · очередь на паузе", true, false, true},
    };
    for (const auto& c : cases) {
        auto model = makeModel();
        bindTrack(*model, MediaTrack::video, "V2", "/media/u/V2/Archive");
        storePause(MediaTrack::video, true);
        if (c.pendingOfThisTrack || c.pendingOfOtherTrack)
            model->setPendingDestinationRetarget(PendingDestinationRetarget{
                // The pending change names V1 as the old disk, and the track is bound to V2. Only
                // when the change belongs to the video track is V1 handed to the engine as the
                // previous volume; the photo track's change gives no volume.
                c.pendingOfThisTrack ? MediaTrack::video : MediaTrack::photo, "V1",
                testProfile(MediaTrack::video, "V2", "/media/u/V2/Archive")});
        if (c.transferring) model->setActiveTransferTracks({MediaTrack::video});
        // Rows that continue the queue start a real run command. A run that ends at once lets the
        // row finish without moving files.
        gateway_->scriptRunQueue([](bool, MediaTrack) {});  // a continued run ends at once
        model->setPauseStatusMessage("пауза");
        gateway_->scriptFullDiskScan([](const std::optional<std::string>&, bool, const ScanProgressReporter&,
                                        const CancelToken&) {
            LocalArchiveReconciliationSummary s;
            s.matchedCloudFiles = 12345;
            s.remainingCloudFiles = 7;
            return s;
        });
        // The closing activity as it was written (a continued run shows its own afterwards).
        std::optional<std::tuple<std::string, bool, std::optional<double>>> closing;
        // The title, the attention flag and the progress are separate properties with separate
        // signals, so one signal may come before the others are written. Each signal takes a new
        // reading while the closing title stands, and the last reading replaces the earlier ones.
        const auto capture = [&] {
            if (model->activityTitle() == c.title)
                closing.emplace(model->activityTitle(), model->activityNeedsAttention(), model->activityProgress());
        };
        QObject::connect(model.get(), &AppModel::activityTitleChanged, model.get(), capture);
        QObject::connect(model.get(), &AppModel::activityProgressChanged, model.get(), capture);
        QObject::connect(model.get(), &AppModel::activityNeedsAttentionChanged, model.get(), capture);
        model->startFullLocalArchiveScan(MediaTrack::video, c.resumeAfterScan, false);
        // Emptied straight after the start returns, while the scan is still ahead. The "was
        // transferring" row continues only because the start command had already noted the
        // transfer; a look at the end of the scan would find none and leave the queue paused.
        model->setActiveTransferTracks({});  // a running transfer ends at the scan's pause
        EXPECT_EQ(model->activityOperationKey, "local-archive-scan") << c.name;
        ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); })) << c.name;
        EXPECT_EQ(closing, std::make_tuple(c.title, c.attention, std::optional<double>(1.0))) << c.name;
        EXPECT_EQ(model->activityOperationKey, std::nullopt) << c.name;
        EXPECT_FALSE(model->localArchiveScanTask.has_value()) << c.name;
        // The second value is the request for content hashes. It is true in each row because the
        // scan was started without the names-only flag.
        EXPECT_EQ(gateway_->lastFullScanArguments(),
                  std::make_pair(c.pendingOfThisTrack ? std::optional<std::string>("V1") : std::nullopt, true))
            << c.name;
        EXPECT_EQ(called(gateway_->calls(), "setTrackResumed:video"), c.continues) << c.name;
        // The line set before the start survives only in the pending row, where the queue really
        // stays held until the user confirms the move. The other rows end with it cleared,
        // including the plain one, whose closing title mentions the pause itself.
        EXPECT_EQ(model->pauseStatusMessage(), c.pauseLineCleared ? std::nullopt : std::optional<std::string>("пауза"))
            << c.name;
        if (c.title == "Сканирование завершено · очередь на паузе") {
            EXPECT_EQ(model->activityDetail(), "Уже существовало и пропущено: 12345 файлов. Осталось скачать: 7. "
                                               "Нажмите «Продолжить», чтобы возобновить загрузку.");
        }
        if (c.pendingOfThisTrack) {
            EXPECT_EQ(model->activityDetail(),
                      "Подтверждено на новом диске: 12345 файлов. Очередь всё ещё привязана к прежнему диску: на "
                      "экране «Архивирование» нажмите «Перенести не начатые сюда».");
        }
        EXPECT_TRUE(model->localArchiveLastSummary().has_value());
    }
}

// Stopped while hashing: the stopped texts without attention, no summary, the track paused
// and the job rows as they were. A second start meanwhile does nothing.
TEST_F(DiskChecksTest, FullScanStopWhileHashing) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    RawConnection db(databaseFile());
    seedQueueJob(db, {"jv", "pv", "video", "queued", 1}, {{"fv"}});
    gateway_->scriptFullDiskScan([](const std::optional<std::string>&, bool hash, const ScanProgressReporter& report,
                                    const CancelToken& cancel) {
        EXPECT_TRUE(hash);
        LocalArchiveScanProgress p;
        p.phase = Phase::hashing;
        p.totalCloudFiles = 10;
        p.processedCloudFiles = 1;
        report(p);
        waitForStop(cancel);
        return LocalArchiveReconciliationSummary{};
    });
    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    // Before the engine's first report the progress already names the destination folder, so the
    // screen has a path to show while the pause is awaited.
    EXPECT_EQ(model->localArchiveScanProgress()->currentPath, "/media/u/V1/Archive");
    // Only a report in the hashing phase gives this title, so from here on the scan is known to be
    // inside the engine and the stop meets it in the middle of the work.
    ASSERT_TRUE(runUntil(*model, [&] { return model->activityTitle() == "Полное сканирование: контрольные суммы"; }));
    EXPECT_EQ(model->pauseStatusMessage(), "Очередь на паузе на время проверки диска.");
    const auto before = rows("SELECT id, state FROM jobs ORDER BY id");  // as the pause left them
    // The number of engine calls is noted before the three starts that follow. A full scan, a
    // replacement check and a quick check must all turn back before they ask the engine for
    // anything, and must leave the running scan's title alone.
    const auto calls = gateway_->calls().size();
    model->startFullLocalArchiveScan(MediaTrack::video, false, false);
    model->startReplacementCheck(MediaTrack::video, "V0", true);
    model->startQuickCatalogCheck(MediaTrack::video);
    EXPECT_EQ(gateway_->calls().size(), calls);
    EXPECT_EQ(model->activityTitle(), "Полное сканирование: контрольные суммы");
    model->localArchiveScanTask->cancel();
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Полное сканирование остановлено");
    EXPECT_EQ(model->activityDetail(), "Остановлено вручную. Прежний каталог диска остаётся действующим.");
    EXPECT_FALSE(model->activityNeedsAttention());
    // A stopped scan closes its progress at 1.0 like a finished one. What tells them apart is the
    // missing summary, the title and the detail.
    EXPECT_EQ(model->activityProgress(), 1.0);
    EXPECT_EQ(model->localArchiveLastSummary(), std::nullopt);
    EXPECT_EQ(model->localArchiveScanError(), std::nullopt);
    EXPECT_TRUE(storedPause(MediaTrack::video));
    EXPECT_EQ(rows("SELECT id, state FROM jobs ORDER BY id"), before);
}

// A pause that is never recorded: 100 polls 0.1 s apart, then the engine's refusal.
TEST_F(DiskChecksTest, FullScanAfterAPauseNeverRecordedShowsTheEnginesRefusal) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
    gateway_->scriptPauseIgnored(true);
    model->startFullLocalArchiveScan(MediaTrack::video, false, true);
    EXPECT_EQ(model->activityTitle(), "Читаем список файлов на диске");
    settle(*model);
    EXPECT_EQ(model->pauseStatusMessage(), "Очередь ставится на паузу для проверки диска…");
    // Each round moves the timers by one poll interval. The limit of 150 lies above the expected
    // 100, so a wait that never gives up fails the test instead of hanging it.
    int polls = 0;
    while (model->localArchiveScanRunning() && polls < 150) {
        timers_->advance(100ms);
        settle(*model);
        ++polls;
    }
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_GE(polls, 99);
    // This is the exact measure of the wait: one look at the stored pause before the first sleep
    // and one after each of 100 sleeps, about 10 seconds in all. The round count above is only a
    // loose lower bound.
    EXPECT_EQ(countOf(gateway_->calls(), "loadTrackSettings:video"), 101u);  // the first look and 100 polls
    // The scan is not abandoned silently when the wait runs out. It goes on to the engine, which
    // refuses a track that isn't paused, and that refusal is what the user reads.
    EXPECT_EQ(model->localArchiveScanError(),
              "Перед полным сканированием поставьте очередь на паузу. Пока идёт сверка, новые загрузки не запускаются.");
    EXPECT_EQ(model->activityTitle(), "Полное сканирование остановлено");
    EXPECT_EQ(model->activityDetail(), *model->localArchiveScanError());
    EXPECT_TRUE(model->activityNeedsAttention());
}

// A disk check's pause is asked like the pause command's: while the running job's part
// finishes (pause_requested), the refresh shows the pause line instead of clearing it.
TEST_F(DiskChecksTest, ADiskChecksPauseKeepsThePauseLineWhileThePartFinishes) {
    const struct {
        const char* what;
        std::function<void(AppModel&)> start;
    } cases[] = {
        {"full scan", [](AppModel& m) { m.startFullLocalArchiveScan(MediaTrack::video, false, false); }},
        {"replacement check", [](AppModel& m) { m.startReplacementCheck(MediaTrack::video, "OLD", false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        bindTrack(*model, MediaTrack::video, "V1", "/media/u/V1/Archive");
        RawConnection db(databaseFile());
        // The database outlives the round, so the second case finds the job already there and must
        // not insert it again. The update below then puts the job back to downloading and lifts
        // the pause that the first case left.
        if (!value("SELECT id FROM jobs WHERE id='jv';")) seedQueueJob(db, {"jv", "pv", "video", "downloading", 1}, {{"fv"}});
        db.exec("UPDATE jobs SET state='downloading'; UPDATE track_settings SET paused=0;");
        // Atomic because the script blocks in its wait while the test goes on running the event
        // loop, so the two are on different threads.
        std::atomic<bool> scanning = false;
        gateway_->scriptFullDiskScan([&scanning](const std::optional<std::string>&, bool, const ScanProgressReporter&,
                                                 const CancelToken& cancel) {
            scanning = true;
            waitForStop(cancel);
            return LocalArchiveReconciliationSummary{};
        });
        c.start(*model);
        // Once the script has been entered, the pause is recorded and the check has moved on. The
        // job stays in pause_requested, since no run is there to finish its part, which is the
        // very state the refresh has to describe.
        ASSERT_TRUE(runUntil(*model, [&] { return scanning.load(); }));
        ASSERT_EQ(value("SELECT state FROM jobs WHERE id='jv';"), "pause_requested");
        QCoro::waitFor(model->refreshQueue(false, true));
        EXPECT_EQ(model->pauseStatusMessage(),
                  "Пауза запрошена — докачиваю текущую часть… Новые части не начнутся.");
        model->localArchiveScanTask->cancel();
        ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    }
}

// ---- Replacement candidates and check ------------------------------------------------------

TEST_F(DiskChecksTest, ReplaceableVolumesOrderAndFilters) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "CUR", "/media/u/CUR/Archive");
    const auto binding = [](std::string uuid, std::string name, std::int64_t jobs) {
        QueueVolumeBinding b;
        b.volumeUUID = std::move(uuid);
        b.volumeDisplayName = std::move(name);
        b.totalJobs = jobs;
        return b;
    };
    const auto volume = [](std::string uuid, std::string name, std::int64_t files,
                           std::optional<std::string> sticker = std::nullopt) {
        ArchiveVolumeSnapshot v;
        v.volumeUUID = std::move(uuid);
        v.displayName = std::move(name);
        v.presentFiles = files;
        v.stickerNumber = std::move(sticker);
        return v;
    };
    // CUR is the track's present disk, R1 is marked as replaced below and PH belongs to the photo
    // track, so none of them may be offered for video, whatever their job counts.
    model->setQueueVolumeBindings({{MediaTrack::video,
                                    {binding("CUR", "Current", 9), binding("Q1", "Bound only", 2),
                                     binding("Q2", "Bound and catalogued", 5), binding("R1", "Replaced", 7)}},
                                   {MediaTrack::photo, {binding("PH", "Photo disk", 3)}}});
    // Q2 is both bound and catalogued. It must come out as one entry with 5 jobs from the queue
    // and 40 files from the catalogue, titled by the catalogue's name and sticker and not by the
    // name in the binding. Q1 has no catalogue entry, so it keeps the binding's name and 0 files.
    model->setArchiveVolumes({volume("CUR", "Current", 1), volume("Q2", "Catalog name", 40, "07"),
                              volume("C1", "Бета", 11), volume("C2", "Альфа", 12), volume("R1", "Replaced", 3)});
    model->setReplacedVolumeUUIDs({"R1"});
    using V = AppModel::ReplaceableVolume;
    // Disks with queued jobs come first, by number of jobs: Q2 with 5, then Q1 with 2, although Q1
    // has no files and C2 has 12. In the rest, C2 precedes C1 both by file count and by name, so
    // this data doesn't tell which of the two decides.
    EXPECT_EQ(model->replaceableVolumes(MediaTrack::video),
              (std::vector<V>{{"Q2", volumeDisplayTitle(std::string("07"), "Catalog name"), 5, 40},
                              {"Q1", "Bound only", 2, 0},
                              {"C2", "Альфа", 0, 12},
                              {"C1", "Бета", 0, 11}}));
    // Without a profile every disk that was not replaced is offered.
    model->setDestinationProfiles({});
    // With no profile there is no present disk to leave out, so CUR joins the four above and leads
    // with its 9 jobs. R1 stays out even with 7 jobs.
    const auto all = model->replaceableVolumes(MediaTrack::video);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].volumeUUID, "CUR");
}

// The closing detail follows the summary's hashingSkipped; a stop is a failure with the
// cancellation's text; no check starts while a quick check runs.
TEST_F(DiskChecksTest, ReplacementCheckClosingAndStop) {
    auto model = makeModel();
    bindTrack(*model, MediaTrack::video, "NEW", "/media/u/NEW/Archive");
    // The refusal must come before the start changes anything: neither the running flag nor the id
    // of the disk being replaced may be set by a check that didn't begin.
    model->setLocalArchiveQuickCheckRunning(true);
    model->startReplacementCheck(MediaTrack::video, "OLD", true);
    EXPECT_FALSE(model->localArchiveScanRunning());
    EXPECT_EQ(model->replacementSourceVolumeUUID(), std::nullopt);
    model->setLocalArchiveQuickCheckRunning(false);

    for (bool skipped : {true, false}) {
        gateway_->scriptFullDiskScan([skipped](const std::optional<std::string>& previous, bool hash,
                                               const ScanProgressReporter&, const CancelToken&) {
            // The old disk's id comes from the command's argument. No pending change is set in
            // this test, and the engine still receives it, unlike in the full scan, which takes
            // the previous volume from the pending change.
            EXPECT_EQ(previous, "OLD");
            EXPECT_TRUE(hash);  // a full check asks for hashes; the summary decides the text
            LocalArchiveReconciliationSummary s;
            // Both groups of counts are filled in, so a wrong choice would show: probable matches
            // give 4 of 10, verified ones give 3 of 10 with 7 left to download.
            s.hashingSkipped = skipped;
            s.probableMatches = 4;
            s.cloudCandidates = 10;
            s.matchedCloudFiles = 3;
            s.remainingCloudFiles = 7;
            return s;
        });
        model->startReplacementCheck(MediaTrack::video, "OLD", false);
        EXPECT_EQ(model->activityOperationKey, "replacement-check");
        EXPECT_EQ(model->activityTitle(), "Полная сверка нового диска");
        ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
        EXPECT_EQ(model->activityTitle(), "Новый диск сверен — нужно ваше подтверждение");
        EXPECT_EQ(model->activityDetail(),
                  skipped ? "Похоже, уже на новом диске: 4 из 10 файлов (по имени и размеру). Контрольные суммы "
                            "проверятся по ходу очереди."
                          : "Уже на новом диске: 3 из 10 файлов. Докачать: 7.");
        EXPECT_TRUE(model->activityNeedsAttention());
        EXPECT_EQ(model->pauseStatusMessage(), "Очередь на паузе на время сверки нового диска.");
        // The id of the replaced disk is kept after the check has ended, while the operation key
        // is cleared.
        EXPECT_EQ(model->replacementSourceVolumeUUID(), "OLD");
        EXPECT_EQ(model->activityOperationKey, std::nullopt);
    }
    EXPECT_TRUE(called(gateway_->calls(), "setTrackPaused:video"));

    gateway_->scriptFullDiskScan([](const std::optional<std::string>&, bool, const ScanProgressReporter& report,
                                    const CancelToken& cancel) {
        // A default report has an empty path, and the wait below uses that as the sign that the
        // check has reached the engine before it is cancelled.
        report(LocalArchiveScanProgress{});
        waitForStop(cancel);
        return LocalArchiveReconciliationSummary{};
    });
    model->startReplacementCheck(MediaTrack::video, "OLD", true);
    ASSERT_TRUE(runUntil(*model, [&] { return model->localArchiveScanProgress()->currentPath.empty(); }));
    model->localArchiveScanTask->cancel();
    ASSERT_TRUE(runUntil(*model, [&] { return !model->localArchiveScanRunning(); }));
    EXPECT_EQ(model->activityTitle(), "Сверка нового диска остановлена");
    EXPECT_EQ(model->activityDetail(), "Операция отменена.");
    // Here a stop leaves an error and asks for attention. A stopped full scan does neither, so the
    // two can't share one closing routine without a case for each.
    EXPECT_EQ(model->localArchiveScanError(), "Операция отменена.");
    EXPECT_TRUE(model->activityNeedsAttention());
    EXPECT_EQ(model->localArchiveLastSummary(), std::nullopt);
}

}  // namespace
}  // namespace vandrel::test
