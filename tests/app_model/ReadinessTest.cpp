// The end of the start-up check: the readiness line's rows, the bandwidth choice in any
// locale, the first-launch track choice, which tracks resume and how a resume fails, and the
// loops the check starts with and without an update-signing key.
#include <QLocale>
#include <unicode/locid.h>

#include <clocale>
#include <locale>

#include "AppModelTestSupport.h"
#include "store/StoreError.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the shared fixture; it gives these tests their own suite name and is the base of
// ResumeTest. The tests set the model's inputs through its setters, call one step of the check and
// read the result from the model's properties.
class ReadinessTest : public AppModelTest {};

// Puts the phase's raw value into the message, so a detail such as "status waiting_for_disk"
// proves that the line shows the acceptance's own message and not a fixed text.
PhysicalAcceptanceStatus acceptanceIn(PhysicalAcceptancePhase phase) {
    PhysicalAcceptanceStatus status;
    status.phase = phase;
    status.message = std::string("status ") + std::string(rawValue(phase));
    return status;
}

// The rows below are listed by precedence: a waiting, detachable or passed acceptance comes first,
// then a missing folder, then the ready line, then the missing sign-in. An acceptance that has
// failed or not started decides nothing and falls through to the folder and sign-in rows.
TEST_F(ReadinessTest, ReadinessLineTakesTheFirstRowThatHolds) {
    using Phase = PhysicalAcceptancePhase;
    // The destination label is the only thing this test tells the model about the folder, so this
    // exact text is what stands for "no folder chosen".
    const std::string noFolder = "Не выбрана";
    const std::string folder = "/media/archive/RAW video/2026";
    const std::string waiting = "Ждём архивный диск", detach = "Контрольная точка готова — извлеките архивный диск",
                      passed = "Все проверки пройдены", chooseFolder = "Нужно выбрать папку архива",
                      ready = "Готово к анализу", connect = "Нужно подключить Dropbox";
    const std::string chooseDetail =
        "Откройте «Назначения» и выберите точную папку на внешнем диске, например RAW video/2026.";
    // The ready line quotes the destination label inside its detail, so this text must change
    // together with `folder`.
    const std::string readyDetail =
        "Dropbox подключён, архив: /media/archive/RAW video/2026. На экране «Архивирование» нажмите «Свериться с "
        "Dropbox».";
    const std::string connectDetail = "Откройте «Источники», введите публичный App Key и завершите вход в браузере.";
    // Several rows satisfy more than one condition on purpose. The fifth has neither folder nor
    // sign-in and expects the folder text, which fixes that the folder is asked for before
    // Dropbox. The first has both and still shows the wait for the disk.
    const struct {
        Phase phase;
        std::string label;
        bool connected;
        std::string title, detail;
        std::optional<double> progress;
        bool attention;
    } cases[] = {
        {Phase::waitingForDisk, folder, true, waiting, "status waiting_for_disk", 0.5, true},
        {Phase::readyToDetach, noFolder, false, detach, "status ready_to_detach", 0.5, true},
        // A passed acceptance wins over a missing folder and a missing sign-in.
        {Phase::passed, noFolder, false, passed, "status passed", 1.0, false},
        {Phase::notStarted, noFolder, true, chooseFolder, chooseDetail, std::nullopt, true},
        {Phase::failed, noFolder, false, chooseFolder, chooseDetail, std::nullopt, true},
        {Phase::notStarted, folder, true, ready, readyDetail, std::nullopt, true},
        {Phase::failed, folder, false, connect, connectDetail, std::nullopt, true},
    };
    // Each row gets a new model, so no title, progress or attention flag left by an earlier row
    // can satisfy the checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.phase)) + " / " + c.label + (c.connected ? " / connected" : ""));
        auto model = makeModel();
        model->setPhysicalAcceptance(acceptanceIn(c.phase));
        model->setDestinationLabel(c.label);
        model->setDropboxConnected(c.connected);
        model->showReadinessLine();
        EXPECT_EQ(model->activityTitle(), c.title);
        EXPECT_EQ(model->activityDetail(), c.detail);
        // Compared as optionals: a row without progress must hold no value, which is not the same
        // as 0.0.
        EXPECT_EQ(model->activityProgress(), c.progress);
        // Of these rows only the passed acceptance leaves the attention flag off; even "ready"
        // asks the user to act.
        EXPECT_EQ(model->activityNeedsAttention(), c.attention);
    }
}

// Groups digits with spaces and writes decimals after a comma, as a Russian desktop does.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    // The character value 3 is the group size, not the digit "3". A stream using this facet would
    // write 1000 as "1 000", which the expected "1000" would expose.
    std::string do_grouping() const override { return "\3"; }
};

// The custom field holds the stored limit as the summary beside it writes it: in the user's
// locale, without trailing zeros or digit groups (the field is read back on "Применить").
// The C library's and Qt's locales play no part.
TEST_F(ReadinessTest, BandwidthChoiceNamesAPresetOnlyOnAnExactMatchAndWritesTheLimitAsTheUsersLocaleDoes) {
    // The locale takes ownership of the facet made with `new` and deletes it with its last
    // reference, so nothing here frees it. All four locale settings are process-wide, so each
    // previous value is kept and put back at the end.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // Copied into a string at once, because the buffer that setlocale returns may be overwritten
    // by the next setlocale call.
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");  // where the machine has it
    const QLocale previousQt;
    // Qt is set to American English so that it disagrees with the Russian rows: a field written
    // through QLocale would show "12.5" where "12,5" is expected.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const icu::Locale previousIcu = icu::Locale::getDefault();
    // Only ICU's default locale changes from row to row. 100.001 is close to a preset but must
    // stay "custom" with all three decimals. 1000 and 10000 show that no digit groups appear, and
    // 1234.5 in de_DE must give "1234,5" and not "1.234,5".
    const struct {
        const char* locale;
        std::optional<double> limit;
        std::string choice, custom;
    } cases[] = {
        {"ru_RU", 25, "25", "25"},
        {"ru_RU", 50, "50", "50"},
        {"ru_RU", 100, "100", "100"},
        {"ru_RU", 250, "250", "250"},
        {"ru_RU", 500, "500", "500"},
        {"ru_RU", 12.5, "custom", "12,5"},
        {"ru_RU", 80.5, "custom", "80,5"},
        {"ru_RU", 100.001, "custom", "100,001"},
        {"ru_RU", 1000, "custom", "1000"},
        {"ru_RU", 10000, "custom", "10000"},
        {"en_US", 12.5, "custom", "12.5"},
        {"de_DE", 1234.5, "custom", "1234,5"},
        {"ru_RU", std::nullopt, "unlimited", "100"},  // no limit: both keep their constructed values
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.choice + " " + c.custom);
        // ICU functions return without doing anything when the status passed in already holds a
        // failure, so each call here starts from U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        // The model is new for each row, which the last row depends on: without a limit, the
        // custom field must still hold its constructed "100" and not the text of the row before.
        auto model = makeModel();
        model->setConfiguredBandwidthMbps(c.limit);
        model->showStoredBandwidthChoice();
        EXPECT_EQ(model->bandwidthChoice(), c.choice);
        EXPECT_EQ(model->customBandwidthMbps(), c.custom);
    }
    // Undone in the reverse order of the changes. The checks in the loop are EXPECTs, so a failed
    // row does not return early and leave the process in a foreign locale for later tests.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previousIcu, status);
    QLocale::setDefault(previousQt);
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
}

// Photo is chosen only when a photo destination has a disk, no video destination has one and the
// queue holds no video job. Every other combination here gives video.
TEST_F(ReadinessTest, FirstLaunchTrackChoiceIsMadeOncePerInstallation) {
    DestinationIdentity identity;
    identity.volumeUUID = "VOLUME-1";
    identity.destinationPath = "/media/archive/RAW";
    // A profile made without an identity stands for a destination that was never tied to a disk.
    // The last two rows show that such a profile counts as no destination at all.
    auto profile = [&](MediaTrack track, bool withIdentity) {
        return DestinationProfile::makeDefault(track, withIdentity ? std::optional(identity) : std::nullopt);
    };
    auto job = [](MediaTrack track) {
        QueueSnapshot snapshot;
        snapshot.id = "job-" + std::string(rawValue(track));
        snapshot.mediaTrack = track;
        return snapshot;
    };
    using P = MediaTrack;
    const struct {
        const char* what;
        std::vector<DestinationProfile> profiles;
        std::vector<QueueSnapshot> queue;
        MediaTrack chosen;
    } cases[] = {
        {"nothing at all", {}, {}, P::video},
        {"only a photo destination, empty queue", {profile(P::photo, true)}, {}, P::photo},
        {"photo destination, a video job", {profile(P::photo, true)}, {job(P::video)}, P::video},
        {"photo destination, a photo job", {profile(P::photo, true)}, {job(P::photo)}, P::photo},
        {"both destinations", {profile(P::photo, true), profile(P::video, true)}, {}, P::video},
        {"video profile without a disk", {profile(P::photo, true), profile(P::video, false)}, {}, P::photo},
        {"photo profile without a disk", {profile(P::photo, false)}, {}, P::video},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for every row, since the choice leaves a "chosen" flag behind that would
        // stop the next row from choosing.
        defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
        // Stores the opposite of the expected track beforehand. The check of the stored value can
        // then pass only if the choice wrote it, also in the rows that expect video.
        defaults_->set("selectedArchiveTrack", std::string(rawValue(c.chosen == P::photo ? P::video : P::photo)));
        auto model = makeModel();
        model->setDestinationProfiles(destinationProfilesByTrack(c.profiles));
        model->setQueue(c.queue);
        model->applyFirstLaunchTrackChoice();
        EXPECT_EQ(model->selectedArchiveTrack(), c.chosen);
        // Settings are written through the defaults writer, so it is flushed before the store is
        // read. The later model below depends on the flag that arrives here.
        model->defaultsWriter().flush();
        EXPECT_EQ(defaults_->string("selectedArchiveTrack"), std::string(rawValue(c.chosen)));
        EXPECT_EQ(defaults_->flag("selectedArchiveTrackChosen"), true);
        // A later launch keeps the selection whatever the disks and the queue say.
        auto later = makeModel();
        // Given alone, a photo destination with a disk leads to photo, as the second row shows.
        // Video staying selected therefore proves that the stored flag stopped a second choice.
        later->setDestinationProfiles(destinationProfilesByTrack({profile(P::photo, true)}));
        later->setSelectedArchiveTrack(P::video);
        later->applyFirstLaunchTrackChoice();
        EXPECT_EQ(later->selectedArchiveTrack(), P::video);
    }
}

// A queue record with just what the resume decision is tested on: track, state and a file count
// above zero. Queued and retry_backoff count as pending below, verified does not.
QueueSnapshot pendingJob(const std::string& id, MediaTrack track, TransferState state = TransferState::queued) {
    QueueSnapshot job;
    job.id = id;
    job.mediaTrack = track;
    job.state = state;
    job.selectedFiles = 3;
    return job;
}

// Connection and queue authorisation apply to both tracks at once and empty the result. Pause,
// automatic resume and pending work are judged per track, so one track can drop out while the
// other remains.
TEST_F(ReadinessTest, TracksResumeOnlyWhenConnectedAuthorisedArmedAndWithPendingWork) {
    // The last flag is the pause and the one before it the automatic resume, as the rows that vary
    // them show. Both armed snapshots have automatic resume on and the pause off.
    const TrackSettingsSnapshot armedPhoto{MediaTrack::photo, true, true, false};
    const TrackSettingsSnapshot armedVideo{MediaTrack::video, true, true, false};
    // Video stands first here, and the first row also lists the video settings first. The expected
    // photo, video order therefore comes from neither input.
    const std::vector<QueueSnapshot> bothPending = {pendingJob("v", MediaTrack::video),
                                                    pendingJob("p", MediaTrack::photo, TransferState::retry_backoff)};
    const struct {
        const char* what;
        bool connected, authorised;
        std::vector<TrackSettingsSnapshot> settings;
        std::vector<QueueSnapshot> queue;
        std::vector<MediaTrack> resumed;
    } cases[] = {
        {"both armed, photo first", true, true, {armedVideo, armedPhoto}, bothPending,
         {MediaTrack::photo, MediaTrack::video}},
        {"not connected", false, true, {armedPhoto, armedVideo}, bothPending, {}},
        {"not authorised", true, false, {armedPhoto, armedVideo}, bothPending, {}},
        {"photo paused", true, true, {{MediaTrack::photo, true, true, true}, armedVideo}, bothPending,
         {MediaTrack::video}},
        {"video without automatic resume", true, true, {armedPhoto, {MediaTrack::video, true, false, false}},
         bothPending, {MediaTrack::photo}},
        {"nothing pending for video", true, true, {armedPhoto, armedVideo},
         {pendingJob("p", MediaTrack::photo), pendingJob("v", MediaTrack::video, TransferState::verified)},
         {MediaTrack::photo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        model->setDropboxConnected(c.connected);
        model->setManagerQueueAuthorized(c.authorised);
        model->setQueue(c.queue);
        EXPECT_EQ(model->tracksToResumeAutomatically(c.settings), c.resumed);
    }
}

// Runs the automatic resume with the queue runs held back, then compares the reads it made and the
// tracks it started. A test calls resume() first and resumeCalls() afterwards; without a resume,
// resumeCalls() reports what the gateway has seen so far.
class ResumeTest : public ReadinessTest {
protected:
    // The resume's reads (all reads when there was no resume), then the tracks it started.
    std::vector<std::string> resumeCalls() {
        std::vector<std::string> out;
        // The prefix test accepts "loadTrackSettings" for either track, while the queue load must
        // match in full. Other gateway calls are dropped, so unrelated reads do not disturb the
        // expected lists.
        for (const auto& call : starts_ ? resumeReads_ : gateway_->calls())
            if (call.rfind("loadTrackSettings", 0) == 0 || call == "loadQueueSnapshots") out.push_back(call);
        // Starts are appended after the reads, not merged by time. The result fixes the order
        // within the reads and within the starts, but not how the two interleave.
        if (starts_)
            for (const auto& call : starts_->calls()) out.push_back(call);
        return out;
    }
    // The started runs (which do nothing here) and the queue monitor (a stand-in counts as
    // running) read nothing before the resume's reads are taken.
    void resume(AppModel& model, std::vector<MediaTrack> tracks) {
        // The script and the hold must be in place before the resume begins, otherwise a started
        // run could pass through before its reads can be told apart from those of the resume.
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        gateway_->hold("runQueue");
        model.queueMonitorTask.emplace();
        starts_ = std::make_unique<TrackStarts>(model);
        model.resumeTracksAutomatically(std::move(tracks));
        settle(model);
        // Copied while the runs are still held. Once they are released, the work that follows them
        // may call the gateway too, and those calls must not count as reads of the resume.
        resumeReads_ = gateway_->calls();
        gateway_->release("runQueue");
        // Lets the released runs end while the model still exists.
        settleLongWork(model);
    }
    // Null until resume() has run; resumeCalls() uses that to choose between the saved reads and
    // the gateway's full list.
    std::unique_ptr<TrackStarts> starts_;
    std::vector<std::string> resumeReads_;
};

// The settings are read from the store once more for each track, although the caller has already
// picked the tracks, because a pause may have been set in between. The queue is loaded once per
// track and not once for both.
TEST_F(ResumeTest, EachTrackIsReadAgainAndStartedAfterTheQueueIsReloaded) {
    auto model = makeModel();
    resume(*model, {MediaTrack::photo, MediaTrack::video});
    EXPECT_EQ(resumeCalls(), (std::vector<std::string>{"loadTrackSettings:photo", "loadQueueSnapshots",
                                                              "loadTrackSettings:video", "loadQueueSnapshots",
                                                              "started:photo", "started:video"}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(ResumeTest, ATrackPausedMeanwhileIsSkippedSilently) {
    auto model = makeModel();
    // Writes the pause behind the model's back, after the tracks would have been picked; no other
    // setting is given a value. The resume must find it by its own read.
    gateway_->core()->store().saveTrackSettings(MediaTrack::photo, std::nullopt, std::nullopt, true);
    resume(*model, {MediaTrack::photo, MediaTrack::video});
    // Photo stops after its settings read: no queue load and no start. Video goes through all its
    // steps, so a skipped track does not end the loop.
    EXPECT_EQ(resumeCalls(), (std::vector<std::string>{"loadTrackSettings:photo", "loadTrackSettings:video",
                                                              "loadQueueSnapshots", "started:video"}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(ResumeTest, AFailedReadNamesTheTrackAndTheNextTrackStillResumes) {
    // A failed settings read costs only its own track. In the last row the queue load fails for
    // both tracks, so nothing starts, and the message names Видео because the later failure
    // replaces the earlier one.
    const struct {
        const char* failing;
        std::string message;
        std::vector<std::string> started;
    } cases[] = {
        {"loadTrackSettings:photo", "Не удалось автоматически продолжить Фото: Ошибка SQLite: disk I/O error", {"started:video"}},
        {"loadTrackSettings:video", "Не удалось автоматически продолжить Видео: Ошибка SQLite: disk I/O error", {"started:photo"}},
        {"loadQueueSnapshots", "Не удалось автоматически продолжить Видео: Ошибка SQLite: disk I/O error", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        auto model = makeModel();
        gateway_->fail(c.failing, std::make_exception_ptr(StoreError::execute("disk I/O error")));
        resume(*model, {MediaTrack::photo, MediaTrack::video});
        // The expected text joins three parts: the track's display name, the prefix for SQLite
        // errors and the unchanged error message.
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_EQ(starts_->calls(), c.started);
        // The message left its traces: an application event and a dump.
        EXPECT_FALSE(dumps(*model).empty());
    }
}

TEST_F(ResumeTest, ReloadPublishesTheStoredQueue) {
    auto model = makeModel();
    // A job that exists only in the model. Without it an empty queue after the reload would prove
    // nothing, as the queue could have been empty from the start.
    model->setQueue({pendingJob("stale", MediaTrack::video)});
    auto reload = model->reloadQueueSnapshots();
    // Runs the event loop until the reload has finished, so the queue can be checked directly
    // afterwards.
    QCoro::waitFor(std::move(reload));
    EXPECT_TRUE(model->queue().empty());  // the test database holds no job
    EXPECT_EQ(resumeCalls(), std::vector<std::string>{"loadQueueSnapshots"});
}

// A missing key and an unusable key must behave alike: the two other loops start, the update loop
// does not, and the feed address is left alone.
TEST_F(ReadinessTest, TheCheckStartsTheUpdateLoopOnlyWithASigningKey) {
    const struct {
        const char* what;
        std::optional<std::string> key;
        std::size_t loops;
    } cases[] = {
        {"no key", std::nullopt, 2},
        {"a key that is not 32 bytes", std::string("c2hvcnQ="), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto env = environment();
        env.updateSigningPublicKeyBase64 = c.key;
        // Cleared first, so that a value found after the start could only have been written by the
        // start itself.
        defaults_->remove("updateFeedURL");
        auto owned = std::make_unique<AppModel>(std::move(env), false);
        AppModel& model = *owned;
        model.startBackgroundLoops();
        settle(model);
        EXPECT_EQ(timers_->pendingCount(), c.loops);  // catalog upload and transient retry only
        EXPECT_FALSE(model.recurringUpdateCheckTask.has_value());
        EXPECT_TRUE(std::holds_alternative<update_check::Idle>(model.updateState()));
        model.defaultsWriter().flush();
        EXPECT_EQ(defaults_->string("updateFeedURL"), std::nullopt);  // the feed address was not applied
        // Moves the fake clock six hours on. The update state must still be idle, while the other
        // two loops keep their tasks after their timers have had time to fire.
        timers_->advance(21'600s);
        settle(model);
        EXPECT_TRUE(std::holds_alternative<update_check::Idle>(model.updateState()));
        EXPECT_TRUE(model.recurringCatalogUploadTask.has_value());
        EXPECT_TRUE(model.recurringTransientRetryTask.has_value());
        // Each case expects exactly two pending timers, so the model and its loops end inside the
        // iteration and do not overlap the next case.
        owned.reset();
        FakeTimerSource::drain();
    }
}

}  // namespace
}  // namespace vandrel::test
