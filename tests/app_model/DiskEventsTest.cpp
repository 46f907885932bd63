// Disks that come and go: the continuation of a returning disk's tracks, the mount and
// unmount tasks over simulated volumes, the legacy detach check's first step, and the
// notices of catalog-known and unknown disks.
#include <QSignalSpy>

#include <mutex>
#include <set>

#include "DiskWorkTestSupport.h"
// The runner's report sink is a member named as Qt's `emit` keyword.
#pragma push_macro("emit")
#undef emit
#include "app/QueueControlRunners.h"
namespace vandrel::test {
inline void setRunnerReportSink(app::RunnerEnvironment& runner, std::function<void(const std::string&, int)> sink) {
    runner.emit = std::move(sink);
}
}  // namespace vandrel::test
#pragma pop_macro("emit")
#include "app_model/SystemEventForwarder.h"
#include "platform/FileSystemError.h"
#include "support/ByteCountFormat.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDisk = "DISK-R";

// Ties a track to a disk through the queue's volume bindings alone. Cases that use it expect the
// general title «архивный диск», while those that call bindTrack expect «Фотоархив» or
// «Видеоархив».
QueueVolumeBinding bindingOn(MediaTrack track, const std::string& volumeUUID) {
    QueueVolumeBinding binding;
    binding.mediaTrack = track;
    binding.volumeUUID = volumeUUID;
    binding.totalJobs = 1;
    return binding;
}

using Shown = std::vector<std::tuple<std::string, std::string, bool>>;

// The model with every activity it shows logged (title, detail, attention), equal ones too.
class ActivityLogModel : public AppModel {
public:
    using AppModel::AppModel;
    // Logs before passing the call on, so an entry exists whatever the base does with it. Progress
    // is left out of the log, so the expected values compare text and attention alone.
    void setActivity(const std::string& title, const std::string& detail, std::optional<double> progress,
                     bool needsAttention) override {
        shown.emplace_back(title, detail, needsAttention);
        AppModel::setActivity(title, detail, progress, needsAttention);
    }
    Shown shown;
};

// Fixture around one model over a scripted gateway, fake timers and simulated volumes. The tests
// either call the model's coroutines directly and wait for them, or send a mount or unmount notice
// and drive its task with runDiskEvent or settleLongWork. Results are read from the model's
// activity and error texts, the gateway's call log, the track starts and the status messages.
class DiskEventsTest : public DiskWorkTest {
protected:
    void SetUp() override {
        DiskWorkTest::SetUp();
        renew();
    }
    // The model goes before the base lets its tasks end.
    void TearDown() override {
        // TrackStarts was built over a reference to the model, so it goes first.
        starts_.reset();
        model_.reset();
        DiskWorkTest::TearDown();
    }
    // A model anew; with `failedPreparation` the schema's update where it opens the engine
    // fails (the start-up check's migration runs it later).
    void renew(bool failedPreparation = false) {
        auto env = environment();
        // The opener is copied into the lambda before env.openEngine is overwritten; calling
        // env.openEngine from inside would call this wrapper again without end. The failure is set
        // after open() returns and before the model receives the gateway, so it is in place for
        // the model's first use of it.
        if (failedPreparation)
            env.openEngine = [this, open = env.openEngine] {
                auto gateway = open();
                gateway_->failPreparation(std::make_exception_ptr(std::runtime_error("database is locked")));
                return gateway;
            };
        model_ = std::make_unique<ActivityLogModel>(std::move(env), false);
        // A started track runs this empty body: the start is seen in starts_ while no file is
        // copied.
        gateway_->scriptRunQueue([](bool, MediaTrack) {});
        starts_ = std::make_unique<TrackStarts>(*model_);
        // Messages of the previous model are dropped before the new one is connected. The model is
        // also the context object, so the connection ends with it, and a message reset to no value
        // is logged as an empty string.
        messages_.clear();
        QObject::connect(model_.get(), &AppModel::lastTransferMessageChanged, model_.get(),
                         [this] { messages_.push_back(model_->lastTransferMessage().value_or("")); });
    }
    // A queued photo job of one file on the disk, in the database (the mount task reads the
    // queue again).
    void seedPhotoJob(const std::string& root) {
        // Callers give the same root here and to bindTrack, so the stored job and the model's
        // track name one folder. The connection closes when the function returns, before the mount
        // is announced.
        RawConnection db(databaseFile());
        JobSeed job;
        job.id = "job-photo";
        job.projectID = "project-photo";
        job.mediaTrack = "photo";
        job.destinationID = "destination:photo";
        job.volumeSnapshot = kDisk;
        job.rootSnapshot = root;
        seedQueueJob(db, job, {SeedFile{"id:photo-1", 1000}});
    }
    // Searches the whole log rather than the current message, because a later step may already
    // have replaced the one asked about. The text must match exactly.
    bool said(const std::string& message) const {
        return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
    }
    // Whether a status line said that a disk's return continued the queue.
    bool saidContinued() const {
        // The disk's title differs between tests, so just the fixed start and end of the line are
        // compared.
        return std::any_of(messages_.begin(), messages_.end(), [](const std::string& m) {
            return m.starts_with("Диск «") && m.ends_with("» подключён — очередь продолжена автоматически.");
        });
    }
    // The cloud connected and the plan confirmed.
    void readyToRun() {
        // Both are needed for a start: with one of them missing the continuation shows the text
        // that asks for Dropbox and a confirmed plan. Automatic resume is a separate switch and is
        // not touched here.
        model_->setDropboxConnected(true);
        model_->setManagerQueueAuthorized(true);
    }
    // Runs the continuation to its end; the activities it showed about the disk (a started
    // run's own left out).
    Shown resume(const std::string& volumeUUID, std::int64_t requeued = 0) {
        // Activities logged while the test was being arranged must not count. The wait ends with
        // the coroutine, and the settling afterwards lets the runs it started finish before the
        // log is read. The requeued number goes into the shown text: 2 gives "В очередь вернулось
        // проектов: 2.", while 0 leaves that sentence out.
        model_->shown.clear();
        QCoro::waitFor(model_->resumeAfterArchiveDiskReturn(volumeUUID, requeued));
        settleLongWork(*model_);
        Shown own;
        // The disk's own activities are told apart by their title's first word and quote; a new
        // title that begins otherwise would be dropped here unnoticed.
        for (const auto& s : model_->shown)
            if (std::get<0>(s).starts_with("Диск «")) own.push_back(s);
        return own;
    }
    // Runs a notification's task to its end: the 0.5 s wait on the fake timers included.
    void runDiskEvent() {
        // The advance comes before the settling, so a wait that begins while round one settles is
        // released in round two. Eight rounds move the fake clock by 4 s, which leaves room for
        // the steps after the wait; no real time has to pass for it.
        for (int round = 0; round < 8; ++round) {
            timers_->advance(500ms);
            settleLongWork(*model_);
        }
    }
    // A plugged simulated volume at media_/<name>.
    fs::path plug(const std::string& uuid, const std::string& name, std::optional<std::int64_t> totalBytes,
                  std::optional<bool> internal = false, const std::string& filesystem = "exfat") {
        // The defaults describe an external exfat disk. An absent size or bus stands for a volume
        // that does not tell it. The path is resolved after the volume is added because canonical
        // throws for a folder that does not exist, and nothing else in this helper makes one.
        platform::SimulatedVolume volume{uuid, media_ / name, "", filesystem};
        volume.internal = internal;
        volume.totalBytes = totalBytes;
        volumes_.add(volume);
        return fs::canonical(media_ / name);
    }

    // Declared before starts_, which refers to it: members are destroyed in reverse order, so
    // starts_ goes first even without TearDown.
    std::unique_ptr<ActivityLogModel> model_;
    std::unique_ptr<TrackStarts> starts_;
    std::vector<std::string> messages_;  // every lastTransferMessage written
};

// ---- Continuation after a disk returns --------------------------------------------------

TEST_F(DiskEventsTest, ContinuationDecidesPerTrackByItsOwnConditions) {
    const std::string paused = "Очередь на паузе — нажмите «Продолжить», когда будете готовы.";
    const std::string goingOn = "Копирование продолжается с сохранённой контрольной точки.";
    // One row of the table: arrange prepares a fresh model, requeued is handed to the
    // continuation, and shown and starts are compared whole and in order. An empty starts means
    // that no track may begin.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::int64_t requeued;
        Shown shown;
        std::vector<std::string> starts;
    };
    // The lambdas capture the fixture, not a model, so each reads model_ when it runs and gets the
    // one renewed for its own case.
    const std::vector<Case> cases{
        {"a disk of both tracks: photo first, both started",
         [this] {
             // The video job is still waiting_for_disk and its track starts all the same. Each of
             // the two tracks shows its own activity, and since both name the same disk and count,
             // the expected list holds the same entry twice.
             readyToRun();
             model_->setAutoResumeValue(true);
             bindTrack(*model_, MediaTrack::photo, kDisk, "/media/R/RAW PHOTO");
             bindTrack(*model_, MediaTrack::video, kDisk, "/media/R/RAW VIDEO");
             model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo),
                                 queueJob("V1", TransferState::waiting_for_disk, MediaTrack::video)});
         },
         2,
         {{"Диск «Фотоархив» подключён — продолжаем", "В очередь вернулось проектов: 2. " + goingOn, false},
          {"Диск «Фотоархив» подключён — продолжаем", "В очередь вернулось проектов: 2. " + goingOn, false}},
         {"started:photo", "started:video"}},
        {"a running track is left alone",
         [this] {
             // The setup matches the photo half of the first case except for the active track, so
             // the active track is what suppresses both the start and the notice.
             readyToRun();
             model_->setAutoResumeValue(true);
             bindTrack(*model_, MediaTrack::photo, kDisk, "/media/R/RAW PHOTO");
             model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo)});
             model_->setActiveTransferTracks({MediaTrack::photo});
         },
         0, {}, {}},
        {"no cloud: the waiting count, whatever auto-resume says",
         [this] {
             // A job that failed and needs attention counts as waiting next to the queued one,
             // which makes 2. Automatic resume is on to show that it does not stand in for the
             // cloud.
             model_->setManagerQueueAuthorized(true);
             model_->setAutoResumeValue(true);
             model_->setQueueVolumeBindings({{MediaTrack::video, {bindingOn(MediaTrack::video, kDisk)}}});
             model_->setQueue({queueJob("V1", TransferState::queued), queueJob("V2", TransferState::failed_needs_attention)});
         },
         0,
         {{"Диск «архивный диск» подключён",
           "Проектов в очереди: 2. Для запуска нужен подключённый Dropbox и подтверждённый план.", true}},
         {}},
        {"no confirmed plan",
         [this] {
             // The other half of the condition: the cloud is there, the plan is not, and the text
             // is the same.
             model_->setDropboxConnected(true);
             model_->setQueueVolumeBindings({{MediaTrack::video, {bindingOn(MediaTrack::video, kDisk)}}});
             model_->setQueue({queueJob("V1", TransferState::queued)});
         },
         0,
         {{"Диск «архивный диск» подключён",
           "Проектов в очереди: 1. Для запуска нужен подключённый Dropbox и подтверждённый план.", true}},
         {}},
        {"paused settings keep the track paused with auto-resume on",
         [this] {
             // The pause is stored after the loop has written false for both tracks, so it wins
             // for video. With 3 requeued projects the count is put before a shorter pause
             // sentence; with 0 the longer text in paused stands alone.
             readyToRun();
             model_->setAutoResumeValue(true);
             bindTrack(*model_, MediaTrack::video, kDisk, "/media/R/RAW VIDEO");
             storePause(MediaTrack::video, true);
             model_->setQueue({queueJob("V1", TransferState::paused)});
         },
         3, {{"Диск «Видеоархив» подключён", "В очередь вернулось проектов: 3. Очередь на паузе — нажмите «Продолжить».", true}},
         {}},
        {"auto-resume off: paused text",
         [this] {
             // The stored pause is false and the cloud and plan are ready, so the switch, off in a
             // fresh model, is the one thing that holds the track.
             readyToRun();
             bindTrack(*model_, MediaTrack::video, kDisk, "/media/R/RAW VIDEO");
             model_->setQueue({queueJob("V1", TransferState::queued)});
         },
         0, {{"Диск «Видеоархив» подключён", paused, true}}, {}},
        {"verified with 0 selected waits; verified whole and skipped do not",
         [this] {
             // Of three jobs one counts. P1 is verified with 0 and 0, so it still waits; P2 is
             // verified with 3 and 3 and is finished; P3 was skipped. The shown number is
             // therefore 1.
             model_->setQueueVolumeBindings({{MediaTrack::photo, {bindingOn(MediaTrack::photo, kDisk)}}});
             model_->setQueue({queueJob("P1", TransferState::verified, MediaTrack::photo, 0, 0),
                                 queueJob("P2", TransferState::verified, MediaTrack::photo, 3, 3),
                                 queueJob("P3", TransferState::skipped_for_now, MediaTrack::photo)});
         },
         0,
         {{"Диск «архивный диск» подключён",
           "Проектов в очереди: 1. Для запуска нужен подключённый Dropbox и подтверждённый план.", true}},
         {}},
        {"only finished work: nothing shown",
         [this] {
             // The count comes to 0 here, and a disk with nothing waiting gives no notice at all,
             // even with cloud and plan ready.
             readyToRun();
             model_->setQueueVolumeBindings({{MediaTrack::photo, {bindingOn(MediaTrack::photo, kDisk)}}});
             model_->setQueue({queueJob("P2", TransferState::verified, MediaTrack::photo, 3, 3)});
         },
         0, {}, {}},
        {"a disk of neither track: nothing",
         [this] {
             // The track is ready but bound to another UUID, so the returning disk matches no
             // track and the queued job does not matter.
             readyToRun();
             bindTrack(*model_, MediaTrack::photo, "OTHER", "/media/O/RAW PHOTO");
             model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo)});
         },
         0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps bindings, queue and switches from leaking. The database
        // is not replaced, so a pause stored by an earlier case would last; that is why both
        // pauses are written as false before arrange runs.
        renew();
        storePause(MediaTrack::photo, false);
        storePause(MediaTrack::video, false);
        c.arrange();
        // A refresh of the queue (the setters and a started run start some) reads the rows
        // the case seeded, not the store's empty queue, whenever it lands.
        gateway_->scriptQueueSnapshots(model_->queue());
        // Starts that arranging may have caused are left out: the comparison begins at this
        // position of the list.
        const std::size_t before = starts_->calls().size();
        EXPECT_EQ(resume(kDisk, c.requeued), c.shown);
        EXPECT_EQ(std::vector<std::string>(starts_->calls().begin() + static_cast<std::ptrdiff_t>(before),
                                           starts_->calls().end()),
                  c.starts);
        // Holds for this table because its one starting case names the photo archive. A new case
        // that starts from a disk bound to video alone would be announced under «Видеоархив» and
        // need its own expected message.
        EXPECT_EQ(said("Диск «Фотоархив» подключён — очередь продолжена автоматически."), !c.starts.empty());
    }
}

TEST_F(DiskEventsTest, TheDiskIsNamedByItsArchiveVolumeFirst) {
    readyToRun();
    ArchiveVolumeSnapshot volume;
    volume.volumeUUID = kDisk;
    volume.displayName = "Archive R";
    volume.stickerNumber = "07 photo";
    // bindTrack alone would give the title «Фотоархив»; the archive volume with the same UUID
    // takes precedence. Automatic resume stays off, so the title ends in «подключён» without the
    // word for going on.
    model_->setArchiveVolumes({volume});
    bindTrack(*model_, MediaTrack::photo, kDisk, "/media/R/RAW PHOTO");
    model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo)});
    resume(kDisk);
    EXPECT_EQ(model_->activityTitle(), "Диск «" + volumeDisplayTitle("07 photo", "Archive R") + "» подключён");
}

TEST_F(DiskEventsTest, UnreadableSettingsContinueNothing) {
    readyToRun();
    model_->setAutoResumeValue(true);
    bindTrack(*model_, MediaTrack::photo, kDisk, "/media/R/RAW PHOTO");
    model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo)});
    // Everything a start needs is in place, as in the first case of the table, so this failure
    // alone explains the empty list of starts. Settings that cannot be read are treated like a
    // pause, and the text is the one shown for a paused track.
    gateway_->fail("loadTrackSettings", std::make_exception_ptr(std::runtime_error("locked")));
    resume(kDisk);
    EXPECT_TRUE(starts_->calls().empty());
    EXPECT_EQ(model_->activityDetail(), "Очередь на паузе — нажмите «Продолжить», когда будете готовы.");
}

// ---- The mount and unmount tasks ---------------------------------------------------------

TEST_F(DiskEventsTest, MountOfATrackDiskRequeuesChecksAndContinues) {
    // The binding, the job's root and the announced path are all built from this resolved path, so
    // they agree even when the temporary folder is reached through a link.
    const fs::path mount = plug(kDisk, "R", 1'000'000'000'000);
    readyToRun();
    model_->setAutoResumeValue(true);
    bindTrack(*model_, MediaTrack::photo, kDisk, (mount / "RAW PHOTO").string());
    seedPhotoJob((mount / "RAW PHOTO").string());

    // Only the mount point is passed. The UUID in the expected requeue call shows that the task
    // looked the volume up by that path.
    model_->handleVolumeMounted(mount.string());
    runDiskEvent();
    const auto calls = gateway_->calls();
    EXPECT_TRUE(called(calls, "requeueJobsForReconnectedVolume:" + std::string(kDisk)));
    EXPECT_EQ(countOf(calls, "completePhysicalAcceptance"), 1u);
    EXPECT_EQ(countOf(calls, "recoverJobStates:volume mounted"), 1u);
    EXPECT_EQ(model_->mountedVolumeUUIDs(), (std::set<std::string>{kDisk}));
    EXPECT_EQ(starts_->calls(), (std::vector<std::string>{"started:photo"}));
    EXPECT_TRUE(saidContinued());
}

// The program's automatic resume is off; a command-line arm (the runner with an engine of
// its own on the same database, as a second process runs it) turns it on for the video
// track. The open program's next disk event resumes the track: its engine decides by the
// stored switches, not by the ones it read at its start.
TEST_F(DiskEventsTest, ACommandLineArmIsSeenAtTheNextDiskEvent) {
    // Guards resumed, which is filled on an engine thread while the test thread polls it.
    std::mutex mutex;
    std::vector<std::string> resumed;  // (track, continuous) of every resume the engine started
    auto env = environment();
    // Gives the model a core whose runQueue records the track and the mode instead of copying. The
    // gateway is kept in gateway_ as well, so the test can read its calls and later let the engine
    // go.
    env.openEngine = [&] {
        VandrelCoreParts p = parts();
        p.runQueue = [&](VandrelCore&, MediaTrack track, bool continuous) {
            std::lock_guard lock(mutex);
            resumed.push_back(std::string(rawValue(track)) + (continuous ? " continuous" : ""));
        };
        gateway_ = std::make_shared<ScriptedCoreGateway>(std::make_shared<VandrelCore>(p));
        return gateway_;
    };
    // The old model is about to be replaced, so the object that refers to it goes first. No new
    // one is made: this test watches the engine's runQueue and not the model's starts.
    starts_.reset();
    model_ = std::make_unique<ActivityLogModel>(std::move(env), false);
    gateway_->core()->startNetworkMonitor();  // nothing armed: its first report resumes nothing
    EXPECT_FALSE(model_->autoResume());
    const fs::path mount = plug(kDisk, "R", 1'000'000'000'000);

    // Stands for the second process: makeEngine builds a separate core, so the arm can reach the
    // open program through the shared database and not through its memory.
    app::RunnerEnvironment runner;
    runner.makeEngine = [this] { return makeCore(); };
    std::vector<std::string> reports;
    setRunnerReportSink(runner, [&](const std::string& line, int) { reports.push_back(line); });
    runner.endpointPolicyContainsMutation = [] { return false; };
    const app::Arguments arguments{"vandrel", "--arm-video-auto-resume-local"};
    app::runVideoAutoResumeArm(runner, app::RunnerInvocation{arguments, 1});
    // Stops here if the arm gave no report or several, because the next check reads the first one
    // and the rest of the test needs the switch stored.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(R"("video_auto_resume":"armed")"), std::string::npos) << reports[0];

    // No track was bound to this disk and the model's own switch was off before the arm, so the
    // resume expected below has to come from the stored switch.
    model_->handleVolumeMounted(mount.string());
    runDiskEvent();
    EXPECT_EQ(countOf(gateway_->calls(), "recoverJobStates:volume mounted"), 1u);
    // The resume runs on an engine thread; the bound only keeps a broken engine from hanging.
    EXPECT_TRUE(runUntil(*model_, [&] {
        std::lock_guard lock(mutex);
        return !resumed.empty();
    }));
    // The model shares ownership of the gateway, so it goes first and the reset below releases the
    // engine. Once the resume tasks are joined nothing writes to resumed, and it is read without
    // the lock.
    model_.reset();
    gateway_.reset();  // the engine goes: its resume tasks are joined
    EXPECT_EQ(resumed, (std::vector<std::string>{"video continuous"}));
}

// The reattach check refused the disk: its failure is shown and this mount starts nothing,
// where the track would otherwise copy on under "Автопродолжение заблокировано".
TEST_F(DiskEventsTest, ARefusedReattachCheckContinuesNoTrack) {
    const fs::path mount = plug(kDisk, "R", 1'000'000'000'000);
    readyToRun();
    model_->setAutoResumeValue(true);
    bindTrack(*model_, MediaTrack::photo, kDisk, (mount / "RAW PHOTO").string());
    seedPhotoJob((mount / "RAW PHOTO").string());
    // The arrangement is otherwise that of the mount test that does start its track, so the
    // refusal is the one difference between the two results.
    gateway_->fail("completePhysicalAcceptance", std::make_exception_ptr(std::runtime_error("Другой диск")));

    model_->handleVolumeMounted(mount.string());
    runDiskEvent();
    // A plain runtime_error has no code of its own and is shown with "[Vandrel 0]" after its text.
    // The same text goes into the error message behind a prefix and into the activity's detail
    // without it.
    EXPECT_EQ(model_->errorMessage(), "Автопродолжение заблокировано: Другой диск [Vandrel 0]");
    EXPECT_EQ(model_->activityTitle(), "Подключённый диск не принят");
    EXPECT_EQ(model_->activityDetail(), "Другой диск [Vandrel 0]");
    EXPECT_TRUE(model_->activityNeedsAttention());
    EXPECT_TRUE(starts_->calls().empty());
    EXPECT_FALSE(saidContinued());
    // The later steps still ran, the queue read again among them.
    EXPECT_EQ(model_->queue().size(), 1u);
    const auto calls = gateway_->calls();
    EXPECT_EQ(countOf(calls, "recoverJobStates:volume mounted"), 1u);
    EXPECT_TRUE(called(calls, "requeueJobsForReconnectedVolume:"));
}

TEST_F(DiskEventsTest, MountWithoutAVolumeRunsOnlyTheVolumeFreeSteps) {
    readyToRun();
    model_->setAutoResumeValue(true);
    bindTrack(*model_, MediaTrack::photo, kDisk, "/media/R/RAW PHOTO");
    model_->setQueue({queueJob("P1", TransferState::queued, MediaTrack::photo)});
    // No mount point, and a folder that is no volume's mount point.
    const fs::path plain = fs::canonical(dir_.path());
    for (const std::optional<std::string>& mountPoint : {std::optional<std::string>(), std::optional(plain.string())}) {
        gateway_->clearFailures();
        // The call log grows over both rounds, so each round looks at the calls made after this
        // point.
        const auto before = gateway_->calls().size();
        model_->handleVolumeMounted(mountPoint);
        runDiskEvent();
        const auto all = gateway_->calls();
        const std::vector<std::string> calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_FALSE(called(calls, "requeueJobsForReconnectedVolume"));
        EXPECT_FALSE(called(calls, "adoptArchiveVolumeFromCatalog"));
        // The track is ready and automatic resume is on, so a continuation would have read the
        // settings; that they were not read shows it was never begun.
        EXPECT_FALSE(called(calls, "loadTrackSettings"));
        EXPECT_EQ(countOf(calls, "completePhysicalAcceptance"), 1u);
        EXPECT_EQ(countOf(calls, "recoverJobStates:volume mounted"), 1u);
    }
    EXPECT_TRUE(starts_->calls().empty());
    EXPECT_FALSE(model_->unknownMountedDisk());
}

// A model that goes while a mount waits for the disk to settle ends that task: nothing of it
// stays behind holding the engine.
TEST_F(DiskEventsTest, AModelGoneWhileAMountSettlesLetsTheEngineGo) {
    const fs::path mount = plug("GOING", "G", 1'000'000'000);
    model_->handleVolumeMounted(mount.string());
    // Unlike runDiskEvent this leaves the fake clock alone, so the task stays in its 0.5 s wait
    // when the model goes.
    settle(*model_);  // the mounted set read, the settle begun (the manual clock never moves)
    ASSERT_GT(gateway_.use_count(), 1) << "the mount task holds the engine while it waits";
    starts_.reset();
    model_.reset();
    // Ending the task may take several turns of the event loop, as one delivered event can post
    // the next. The fixed number of rounds keeps a task that never ends from hanging the test; it
    // fails at the count below instead.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(gateway_.use_count(), 1) << "only the test holds the engine";
}

TEST_F(DiskEventsTest, WithoutAnEngineOnlyTheMountedSetChanges) {
    // Launch mode leaves the model without a core, which the next check makes sure of. The
    // simulated volumes play no part here: the mounted set is compared with the real system's.
    auto model = makeModel({}, /*launchMode=*/true);
    ASSERT_FALSE(model->core);
    const std::string title = model->activityTitle();
    // The model's set is the system's while it looked: every disk mounted before and after
    // is in it, and nothing that was mounted at neither time (other tests on this machine
    // mount and unmount loop disks meanwhile).
    const auto expectTheSystemsSet = [&](const std::set<std::string>& before) {
        const std::set<std::string> after = platform::mountedVolumeUUIDs(platform::VolumeInfo::system());
        const std::set<std::string> seen = model->mountedVolumeUUIDs();
        for (const std::string& uuid : seen) EXPECT_TRUE(before.contains(uuid) || after.contains(uuid)) << uuid;
        for (const std::string& uuid : before)
            if (after.contains(uuid)) EXPECT_TRUE(seen.contains(uuid)) << uuid;
    };
    std::set<std::string> before = platform::mountedVolumeUUIDs(platform::VolumeInfo::system());
    model->handleVolumeMounted(std::string("/"));
    settle(*model);
    expectTheSystemsSet(before);
    // A UUID that no system reports shows whether the set is replaced or merely added to: it must
    // be gone after the unmount.
    model->setMountedVolumeUUIDs({"GONE"});
    before = platform::mountedVolumeUUIDs(platform::VolumeInfo::system());
    model->handleVolumeUnmounted();
    settle(*model);
    expectTheSystemsSet(before);
    EXPECT_FALSE(model->mountedVolumeUUIDs().contains("GONE"));
    EXPECT_EQ(model->activityTitle(), title);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(DiskEventsTest, UnmountRecordsTheDetachAndRecoversEvenWhenTheRecordFails) {
    // The disk stays plugged during the first notice, which therefore speaks of some other disk
    // and must not remove this one's prompt.
    plug("STILL", "S", 600'000'000'000);
    model_->setUnknownMountedDisk(UnknownMountedDisk{"STILL", "S", "/media/S", 600'000'000'000, "exfat"});
    model_->handleVolumeUnmounted();
    settleLongWork(*model_);
    EXPECT_TRUE(model_->unknownMountedDisk()) << "the prompt of a disk still mounted stays";
    EXPECT_EQ(countOf(gateway_->calls(), "markPhysicalAcceptanceDetached"), 1u);
    EXPECT_EQ(countOf(gateway_->calls(), "recoverJobStates:volume unmounted"), 1u);

    // Now the prompt's disk is really gone and recording the detach fails as well. Clearing the
    // prompt and recovering the job states must not depend on that record.
    volumes_.unplug("STILL");
    gateway_->fail("markPhysicalAcceptanceDetached", std::make_exception_ptr(std::runtime_error("журнал занят")));
    model_->handleVolumeUnmounted();
    settleLongWork(*model_);
    EXPECT_FALSE(model_->unknownMountedDisk());
    // This message carries the bare error text, without the "[Vandrel 0]" that a failed mount
    // check adds.
    EXPECT_EQ(model_->errorMessage(), "Не удалось зафиксировать отключение: журнал занят");
    // The log still holds the call from the first notice, so 2 means one recovery for each
    // unmount.
    EXPECT_EQ(countOf(gateway_->calls(), "recoverJobStates:volume unmounted"), 2u);
}

// A disk unplugged and another plugged during a first launch whose new database could not be
// migrated where the model opened the engine: nothing reads or writes the database (it has
// no tables yet); both events run, in their order, when the start-up check closes.
TEST_F(DiskEventsTest, DiskEventsBeforeTheDatabaseIsMigratedWaitForTheStartUpCheck) {
    model_.reset();
    // SQLite keeps its write-ahead log and shared memory in files next to the database. They go
    // with it, so that the new empty database does not meet the old one's log.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(databaseFile().string() + suffix);
    renew(true);
    plug("NEW", "N", 600'000'000'000);
    // Both notices arrive before the start-up check. The zero counts below show that they were
    // held back, and the missing error shows that the absent tables were not touched.
    model_->handleVolumeUnmounted();
    model_->handleVolumeMounted(std::string("/media/N"));
    settleLongWork(*model_);
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_EQ(countOf(gateway_->calls(), "markPhysicalAcceptanceDetached"), 0u);
    EXPECT_EQ(countOf(gateway_->calls(), "recoverJobStates:volume unmounted"), 0u);

    // Closing the check releases the held events. Each count goes from 0 to exactly 1, so the
    // unmount is neither lost nor run twice.
    runCheck(*model_);
    settleLongWork(*model_);
    EXPECT_FALSE(model_->errorMessage()) << *model_->errorMessage();
    EXPECT_EQ(countOf(gateway_->calls(), "markPhysicalAcceptanceDetached"), 1u);
    EXPECT_EQ(countOf(gateway_->calls(), "recoverJobStates:volume unmounted"), 1u);
}

TEST_F(DiskEventsTest, DetachCheckPreparationFailureNamesTheError) {
    gateway_->fail("preparePhysicalAcceptance", std::make_exception_ptr(std::runtime_error("Нет места")));
    // The wait returns normally although the step throws: the failure is caught inside and turned
    // into the texts below.
    QCoro::waitFor(model_->preparePhysicalDetachCheck(model_->core));
    EXPECT_EQ(model_->errorMessage(), "Проверка отключения не подготовлена: Нет места [Vandrel 0]");
    EXPECT_EQ(model_->activityTitle(), "Диск пока нельзя извлекать");
    EXPECT_EQ(model_->activityDetail(), "Нет места [Vandrel 0]");
    EXPECT_TRUE(model_->activityNeedsAttention());
}

// ---- Catalog-known and unknown disks -------------------------------------------------------

TEST_F(DiskEventsTest, CatalogKnownDiskCountsProjectsWithTheRussianPlural) {
    // The noun follows the last digit, except that 11 and 12 take the form for many: 21 gives
    // проект, 22 проекта, but 11 and 12 проектов. 111 and 112 show that the last two digits
    // decide, not the number as a whole.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {1, "проект"},    {2, "проекта"},   {5, "проектов"},  {11, "проектов"},  {12, "проектов"},
        {21, "проект"},   {22, "проекта"},  {25, "проектов"}, {111, "проектов"}, {112, "проектов"},
    };
    for (const auto& [count, noun] : cases)
        EXPECT_EQ(AppModel::catalogKnownDiskDetail(count),
                  "Узнан по общему каталогу: " + std::to_string(count) + " " + noun +
                      ". Файлы на этом компьютере ещё не сверялись — выберите его диском назначения на вкладке "
                      "«Диски», и сверка пройдёт сама.")
            << count;
}

TEST_F(DiskEventsTest, ADiskKnownOnlyToTheCatalogIsAdoptedOnce) {
    const fs::path mount = plug("CAT-1", "Five", 2'000'000'000'000);
    {
        // The disk has to be known in two places: the database row is there for the adoption, the
        // model's list below for recognising it. The block closes this connection before the model
        // works on the same file.
        RawConnection db(databaseFile());
        seedCatalogVolume(db, "CAT-1", "05 photo", false, "Catalog Five");
    }
    SharedCatalogVolume shared;
    shared.volumeUUID = "CAT-1";
    shared.stickerNumber = "05 photo";
    shared.displayName = "Catalog Five";
    // Two empty projects are enough, since the notice uses just their number: 2 gives "2 проекта".
    shared.projects.resize(2);
    model_->setSharedCatalogVolumes({shared});

    model_->handleVolumeMounted(mount.string());
    runDiskEvent();
    EXPECT_EQ(model_->activityTitle(), volumeDisplayTitle("05 photo", "Catalog Five") + " подключён");
    EXPECT_EQ(model_->activityDetail(), AppModel::catalogKnownDiskDetail(2));
    EXPECT_FALSE(model_->activityNeedsAttention());
    EXPECT_FALSE(model_->unknownMountedDisk());
    // Comparing the whole table shows that the adoption wrote one row, under the catalog's UUID
    // and the current mount path.
    EXPECT_EQ(rows("SELECT volume_uuid, mount_path FROM archive_volumes"), (Rows{row({"CAT-1", mount.string().c_str()})}));

    // Mounted again: the disk is local now (after the catalog reload), nothing shown.
    model_->setActivity("idle", "", std::nullopt, false);
    model_->handleVolumeMounted(mount.string());
    runDiskEvent();
    EXPECT_EQ(model_->activityTitle(), "idle");
    EXPECT_EQ(countOf(gateway_->calls(), "adoptArchiveVolumeFromCatalog:CAT-1"), 1u);
}

TEST_F(DiskEventsTest, UnknownDiskIsOfferedByItsSizeBusAndContents) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> bytes;
        std::optional<bool> internal;
        bool timeMachine;
        bool offered;
    };
    // The limit is decimal and inclusive: 500'000'000'000 bytes are offered, one byte less is not.
    // The other rows are well above it, so the bus or the contents decide them.
    const std::vector<Case> cases{
        {"exactly 500 GB", 500'000'000'000, false, false, true},
        {"one byte less", 499'999'999'999, false, false, false},
        {"internal", 4'000'000'000'000, true, false, false},
        {"internal unknown counts as external", 4'000'000'000'000, std::nullopt, false, true},
        {"Time Machine disk", 4'000'000'000'000, false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new UUID for each case, so that what the model may remember about one disk cannot
        // affect the next.
        const std::string uuid = "UNK-" + std::to_string(++n);
        const fs::path mount = plug(uuid, "Disk " + std::to_string(n), c.bytes, c.internal);
        // A folder of this name at the top of the disk is what marks it as a Time Machine disk;
        // the size and bus alone would have it offered.
        if (c.timeMachine) fs::create_directory(mount / "Backups.backupdb");
        // Without this a prompt left by the previous case would pass for an offer of the present
        // disk.
        model_->setUnknownMountedDisk(std::nullopt);
        QCoro::waitFor(model_->noticeUnknownMountedDisk(uuid, mount.string()));
        ASSERT_EQ(model_->unknownMountedDisk().has_value(), c.offered);
        if (!c.offered) continue;
        EXPECT_EQ(*model_->unknownMountedDisk(),
                  (UnknownMountedDisk{uuid, "Disk " + std::to_string(n), mount.string(), *c.bytes, "exfat"}));
        EXPECT_EQ(model_->activityTitle(), "Вставлен диск, которого нет в каталоге");
        EXPECT_EQ(model_->activityDetail(), "«Disk " + std::to_string(n) + "» · " + formatByteCount(*c.bytes) +
                                                " · exfat. Откройте «Диски» и скажите, что это за диск. Ничего не "
                                                "изменено.");
        EXPECT_TRUE(model_->activityNeedsAttention());
    }
}

TEST_F(DiskEventsTest, UnknownDiskWithoutATypeANameOrASizeOrKnownAnywhere) {
    const fs::path untyped = plug("UNTYPED", "Untyped", 600'000'000'000, false, "unknown");
    // Without a name: the mount folder's.
    gateway_->scriptVolumeValues([](platform::VolumeResourceValues& values) { values.volumeName.reset(); });
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("UNTYPED"), untyped.string()));
    ASSERT_TRUE(model_->unknownMountedDisk());
    EXPECT_EQ(model_->unknownMountedDisk()->filesystem, "файловая система не определена");
    EXPECT_EQ(model_->unknownMountedDisk()->name, "Untyped");

    // A size the volume does not tell, or values that cannot be read: no prompt.
    model_->setUnknownMountedDisk(std::nullopt);
    gateway_->scriptVolumeValues([](platform::VolumeResourceValues& values) { values.volumeTotalCapacity.reset(); });
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("UNTYPED"), untyped.string()));
    EXPECT_FALSE(model_->unknownMountedDisk());
    // An empty function ends the scripted change, so in the next step the failing read is the sole
    // reason for no prompt.
    gateway_->scriptVolumeValues({});
    gateway_->fail("volumeResourceValues", std::make_exception_ptr(FileSystemError(EIO, "statvfs", untyped)));
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("UNTYPED"), untyped.string()));
    EXPECT_FALSE(model_->unknownMountedDisk());
    // The disks below must stay unoffered because they are known. With the read still failing they
    // would be silent for the wrong reason.
    gateway_->clearFailures();

    // A disk the local list or the shared catalog knows is never offered.
    const fs::path known = plug("KNOWN", "Known", 600'000'000'000);
    ArchiveVolumeSnapshot local;
    local.volumeUUID = "KNOWN";
    model_->setArchiveVolumes({local});
    SharedCatalogVolume shared;
    shared.volumeUUID = "SHARED";
    model_->setSharedCatalogVolumes({shared});
    const fs::path sharedMount = plug("SHARED", "Shared", 600'000'000'000);
    model_->setUnknownMountedDisk(std::nullopt);
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("KNOWN"), known.string()));
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("SHARED"), sharedMount.string()));
    // Without a UUID or without a mount point there is nothing to identify or describe, so neither
    // call may raise a prompt. The second uses a disk that was offered above.
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::nullopt, known.string()));
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("UNTYPED"), std::nullopt));
    EXPECT_FALSE(model_->unknownMountedDisk());
}

TEST_F(DiskEventsTest, DismissalIsRememberedAcrossARestartOnlyWhenAsked) {
    const fs::path mount = plug("BIG-1", "Big", 3'000'000'000'000);
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("BIG-1"), mount.string()));
    ASSERT_TRUE(model_->unknownMountedDisk());
    // False means for now: the prompt closes, and nothing is kept that would stop the next one.
    model_->dismissUnknownMountedDisk(false);
    EXPECT_FALSE(model_->unknownMountedDisk());
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("BIG-1"), mount.string()));
    ASSERT_TRUE(model_->unknownMountedDisk()) << "offered again on its next mount";

    // An entry stored beforehand, after the model was made. The expected list holds it in front of
    // the new UUID, so a dismissal must add to what the defaults contain at that moment and not
    // replace it.
    defaults_->set("unknownDiskDismissed", platform::DefaultsArray{"EARLIER"});
    model_->dismissUnknownMountedDisk(true);
    model_->dismissUnknownMountedDisk(true);  // no prompt: nothing more stored
    QCoro::waitFor(model_->noticeUnknownMountedDisk(std::string("BIG-1"), mount.string()));
    EXPECT_FALSE(model_->unknownMountedDisk());
    // The defaults are written through a writer that may still hold the change, so it is flushed
    // before the stored value is compared.
    model_->defaultsWriter().flush();
    EXPECT_EQ(defaults_->value("unknownDiskDismissed"), platform::DefaultsValue(platform::DefaultsArray{"EARLIER", "BIG-1"}));

    // A new process reads the dismissal from the user defaults.
    model_.reset();
    auto restarted = makeModel();
    QCoro::waitFor(restarted->noticeUnknownMountedDisk(std::string("BIG-1"), mount.string()));
    EXPECT_FALSE(restarted->unknownMountedDisk());
}

// ---- The forwarder ---------------------------------------------------------------------------

TEST_F(DiskEventsTest, ForwarderHandsVolumeMountsToTheModelOnTheGuiThread) {
    // The test plays the watcher: the factory below keeps the forwarder's callbacks here and
    // returns no watcher, so notices come just when the test sends them.
    platform::MountWatcher::Callbacks heard;
    SystemEventForwarder forwarder(
        *model_, [](auto, auto) { return std::unique_ptr<platform::SleepWakeMonitor>(); },
        [&](platform::MountWatcher::Callbacks callbacks) {
            heard = std::move(callbacks);
            return std::unique_ptr<platform::MountWatcher>();
        });
    forwarder.attach();  // as a shown window does
    const fs::path mount = plug(kDisk, "R", 1'000'000'000'000);
    // From the watcher's thread: a tmpfs mount (no UUID) is no volume; the disk is.
    std::thread([&] {
        heard.mounted({"/run/user/0/tmp", ""});
        // The thread is joined before the events are driven, so both notices have been handed over
        // by then and their handling runs on the test's own thread. One acceptance call for two
        // notices shows that the one without a UUID was dropped.
        heard.mounted({mount.string(), kDisk});
    }).join();
    runDiskEvent();
    const auto calls = gateway_->calls();
    EXPECT_EQ(countOf(calls, "completePhysicalAcceptance"), 1u);
    EXPECT_TRUE(called(calls, "requeueJobsForReconnectedVolume:" + std::string(kDisk)));
    EXPECT_EQ(model_->mountedVolumeUUIDs(), (std::set<std::string>{kDisk}));

    // Unplugged before the notice, because the model reads the mounted volumes anew when it hears
    // of an unmount; otherwise the disk would still be found in the set.
    volumes_.unplug(kDisk);
    std::thread([&] {
        heard.unmounted({"/run/user/0/tmp", ""});
        heard.unmounted({mount.string(), kDisk});
    }).join();
    // Settling is enough here: unlike a mount, an unmount has no wait on the fake timers.
    settleLongWork(*model_);
    EXPECT_EQ(countOf(gateway_->calls(), "markPhysicalAcceptanceDetached"), 1u);
    EXPECT_TRUE(model_->mountedVolumeUUIDs().empty());
}

}  // namespace
}  // namespace vandrel::test
