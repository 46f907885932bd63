// The header's presenter over a scripted model: the island by the model's phase and enabled
// state, the menu's rules, the transfer figures and the header's chips follow the model and
// are signalled per group only when they change; the commands reach the model for video
// only when their control allows them; a model that goes away leaves an empty header.
#include "ui/sections/GlobalHeaderPresenter.h"

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveTestJobs.h"
#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

using test::archiveTableJob;

// Each test changes a scripted model through its setters and then reads what the presenter shows:
// texts, colours, enabled flags, signal counts and the commands recorded by the model. The fixture
// links the two in its constructor, so the presenter already follows the model when a test begins.
// The model is declared first and so destroyed last, which keeps it alive while the presenter is
// torn down. It sits behind a unique_ptr so that a test can also destroy it early. queue() turns a
// list of states into rows and hands them to the model.
struct HeaderFixture {
    std::unique_ptr<ScriptedAppModel> model = std::make_unique<ScriptedAppModel>();
    GlobalHeaderPresenter presenter;

    HeaderFixture() { presenter.setAppModel(model.get()); }
    void queue(std::vector<TransferState> states) {
        std::vector<QueueSnapshot> rows;
        // Ids follow the position: two states give "j0" and "j1". The preflight test names "j0" to
        // mean the first row, so changing this scheme breaks it.
        for (std::size_t i = 0; i < states.size(); ++i) rows.push_back(archiveTableJob("j" + std::to_string(i), states[i]));
        model->setQueue(std::move(rows));
    }
};

TEST(GlobalHeaderPresenterTest, IslandFollowsThePhase) {
    HeaderFixture f;
    // No video rows: nothing to do, disabled.
    EXPECT_EQ(f.presenter.statusText(), "Очередь пуста");
    EXPECT_EQ(f.presenter.buttonTitle(), "Нет задач");
    EXPECT_FALSE(f.presenter.buttonEnabled());
    // Authorisation comes before the table because a ready queue keeps its button disabled without
    // it, and the queued row below expects an enabled one.
    f.model->setManagerQueueAuthorized(true);
    const struct {
        TransferState state;
        const char* title;
        const char* status;
        bool enabled;
    } rows[] = {
        {TransferState::queued, "Запустить", "Очередь готова", true},
        {TransferState::downloading, "Пауза", "Video загружается", true},
        {TransferState::pause_requested, "Останавливаем…", "Останавливаем…", false},
        {TransferState::paused, "Продолжить", "Пауза · checkpoint", true},
        {TransferState::failed_needs_attention, "Исправить", "Требуется внимание", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        // The queue holds a single row, so that row's state alone decides the phase: one paused
        // row gives "Продолжить", one failed row gives "Исправить".
        f.queue({row.state});
        EXPECT_EQ(f.presenter.buttonTitle(), row.title);
        EXPECT_EQ(f.presenter.statusText(), row.status);
        EXPECT_EQ(f.presenter.buttonEnabled(), row.enabled);
        // A pause in flight disables the button in every phase.
        f.model->setPauseCommandInFlight(true);
        EXPECT_FALSE(f.presenter.buttonEnabled());
        // The flag is cleared before the next row; left on, it would disable the button where the
        // table expects it enabled.
        f.model->setPauseCommandInFlight(false);
    }
    // Ready without the manager's authorisation: "Запустить", disabled.
    f.model->setManagerQueueAuthorized(false);
    f.queue({TransferState::queued});
    // The title still comes from the phase; the missing authorisation only takes away the enabled
    // state.
    EXPECT_EQ(f.presenter.buttonTitle(), "Запустить");
    EXPECT_FALSE(f.presenter.buttonEnabled());
    // Running with the network and the retry bottleneck: one text, two symbols.
    f.queue({TransferState::downloading});
    PerformanceSnapshot snapshot;
    // No network rate is set in this snapshot, so the run counts as waiting for both bottlenecks
    // tried here.
    snapshot.bottleneck = PerformanceBottleneck::retry;
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(f.presenter.statusText(), "Сеть: ожидание");
    EXPECT_EQ(f.presenter.statusSymbol(), "arrow.clockwise.circle.fill");
    snapshot.bottleneck = PerformanceBottleneck::network;
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(f.presenter.statusText(), "Сеть: ожидание");
    EXPECT_EQ(f.presenter.statusSymbol(), "network");
    EXPECT_EQ(f.presenter.statusColor(), "warning");
    // The network sets the pace while its bytes arrive (the user's limit): the run goes on.
    snapshot.currentNetworkBytesPerSecond = 10'500'000;
    // The bottleneck is still network, so the symbol stays "network". With 10,500,000 bytes a
    // second arriving, the text returns to the running one and the colour goes from warning to
    // success.
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(f.presenter.statusText(), "Video загружается");
    EXPECT_EQ(f.presenter.statusSymbol(), "network");
    EXPECT_EQ(f.presenter.statusColor(), "success");
}

// The photo chip follows the photo track: off without a photo disk or while switched off,
// "Photo N" with its open rows while it archives.
TEST(GlobalHeaderPresenterTest, PhotoChipFollowsThePhotoTrack) {
    HeaderFixture f;
    EXPECT_EQ(f.presenter.photoChipTitle(), "Photo off");
    EXPECT_EQ(f.presenter.photoChipColor(), "textSecondary");
    DestinationIdentity identity;
    identity.volumeUUID = "PHOTO-1";
    identity.destinationPath = "/media/u/PHOTO-1/RAW";
    DestinationProfile photo = DestinationProfile::makeDefault(MediaTrack::photo, identity);
    photo.enabled = true;
    // The spy is attached after the first reads, so the count of one belongs to the profile change
    // alone.
    QSignalSpy header(&f.presenter, &GlobalHeaderPresenter::headerChanged);
    f.model->setDestinationProfiles({{MediaTrack::photo, photo}});
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(f.presenter.photoChipTitle(), "Photo 0");
    EXPECT_EQ(f.presenter.photoChipColor(), "accent");
    QueueSnapshot row = archiveTableJob("p1", TransferState::queued);
    // The helper is called without a track, and such a row counts as video, as "v1" does below;
    // the photo row has to be marked by hand.
    row.mediaTrack = MediaTrack::photo;
    // One row per track: each chip must read 1, while a count over the whole queue would give 2.
    f.model->setQueue({row, archiveTableJob("v1", TransferState::queued)});
    EXPECT_EQ(f.presenter.photoChipTitle(), "Photo 1");
    EXPECT_EQ(f.presenter.videoChipTitle(), "Video 1");
    photo.enabled = false;
    // The map holds a copy of the profile, so the switched-off version has to be set again to
    // reach the model. The photo row is still queued, yet the chip reads "Photo off" and not
    // "Photo 1".
    f.model->setDestinationProfiles({{MediaTrack::photo, photo}});
    EXPECT_EQ(f.presenter.photoChipTitle(), "Photo off");
}

// The island follows a queue recovery in flight and a project's preflight as they change,
// with nothing else changing: each is its own signal.
TEST(GlobalHeaderPresenterTest, IslandFollowsARecoveryAndAPreflight) {
    HeaderFixture f;
    f.model->setManagerQueueAuthorized(true);
    f.queue({TransferState::queued});
    ASSERT_EQ(f.presenter.buttonTitle(), "Запустить");
    ASSERT_TRUE(f.presenter.buttonEnabled());
    // The setup above has already changed the island; attaching the spy here starts the count at
    // zero, and each step below must add exactly one signal.
    QSignalSpy island(&f.presenter, &GlobalHeaderPresenter::islandChanged);

    f.model->setQueueRecoveryInFlight(true);
    EXPECT_FALSE(f.presenter.buttonEnabled());
    EXPECT_EQ(island.count(), 1);
    f.model->setQueueRecoveryInFlight(false);
    EXPECT_TRUE(f.presenter.buttonEnabled());
    EXPECT_EQ(island.count(), 2);

    // The queued project's preflight runs: the track counts as running.
    ProjectPreflightProgress preflight;
    // This is the id that queue() gave to the only row, so the preflight belongs to a project that
    // is in the queue.
    preflight.jobID = "j0";
    preflight.projectName = "Свадьба";
    f.model->setProjectPreflight(preflight);
    // The row's own state is still queued; the preflight alone moves the island from "Запустить"
    // to "Пауза".
    EXPECT_EQ(f.presenter.buttonTitle(), "Пауза");
    EXPECT_EQ(f.presenter.statusText(), "Video загружается");
    EXPECT_EQ(island.count(), 3);
    // Clearing the preflight leaves just the queued row, so the island falls back to ready.
    f.model->setProjectPreflight(std::nullopt);
    EXPECT_EQ(f.presenter.buttonTitle(), "Запустить");
    EXPECT_EQ(island.count(), 4);
}

TEST(GlobalHeaderPresenterTest, MenuFollowsContinuousModeAndTransfer) {
    HeaderFixture f;
    // The optional separates a track with no entry from one set to false. Both must give the same
    // menu: the one-file download is offered while nothing transfers, and the stop item is not
    // listed.
    const struct {
        std::optional<bool> continuous;
        TransferState state;
        bool downloadNext;
        bool stopListed;
    } rows[] = {
        {true, TransferState::queued, false, true},    {false, TransferState::queued, true, false},
        {std::nullopt, TransferState::queued, true, false}, {false, TransferState::verifying, false, false},
        {std::nullopt, TransferState::verifying, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.state)) + (row.continuous ? (*row.continuous ? " on" : " off") : " unset"));
        std::map<MediaTrack, bool> continuous;
        // For the unset case the map stays empty, so the presenter meets a missing key and not a
        // stored false.
        if (row.continuous) continuous[MediaTrack::video] = *row.continuous;
        f.model->setContinuousQueueByTrack(continuous);
        // A second queued row always waits behind the tested one. In the verifying cases there is
        // thus a next file to fetch, and the download item is off only because of the running
        // transfer.
        f.queue({row.state, TransferState::queued});
        EXPECT_EQ(f.presenter.downloadNextEnabled(), row.downloadNext);
        EXPECT_EQ(f.presenter.stopAfterCurrentListed(), row.stopListed);
    }
    // An active video run counts as transferring.
    f.model->setContinuousQueueByTrack({});
    f.queue({TransferState::queued});
    QSignalSpy island(&f.presenter, &GlobalHeaderPresenter::islandChanged);
    // The row is queued and continuous mode is unset, a pair that enables the item in the table
    // above. Only the active track can turn it off here.
    f.model->setActiveTransferTracks({MediaTrack::video});
    EXPECT_FALSE(f.presenter.downloadNextEnabled());
    EXPECT_GE(island.count(), 1);
}

TEST(GlobalHeaderPresenterTest, FiguresAndChips) {
    HeaderFixture f;
    // The spies are in place before the first change, so the test can tell which group a new
    // snapshot signals: performance once, the header not at all.
    QSignalSpy performance(&f.presenter, &GlobalHeaderPresenter::performanceChanged);
    QSignalSpy header(&f.presenter, &GlobalHeaderPresenter::headerChanged);
    QSignalSpy island(&f.presenter, &GlobalHeaderPresenter::islandChanged);
    PerformanceSnapshot snapshot;
    // 50,000 bytes a second is 0.05 MB/s, too little to show: the compact text reads "0,0", the
    // current rate "0 МБ/с" and the average a dash.
    snapshot.currentNetworkBytesPerSecond = 50'000;
    snapshot.average30SecondNetworkBytesPerSecond = 50'000;
    // Megabytes are decimal and shown with one digit after a comma: 12,345,678 bytes a second
    // becomes "12,3" and 11,800,000 becomes "11,8".
    snapshot.currentDurableWriteBytesPerSecond = 12'345'678;
    snapshot.average30SecondDurableWriteBytesPerSecond = 11'800'000;
    snapshot.bottleneck = PerformanceBottleneck::disk;
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(performance.count(), 1);
    EXPECT_EQ(header.count(), 0);
    EXPECT_EQ(f.presenter.compactNetwork(), "0,0");
    EXPECT_EQ(f.presenter.networkNow(), "0 МБ/с");
    EXPECT_EQ(f.presenter.networkAverage(), "ср. 30 с —");
    EXPECT_EQ(f.presenter.diskNow(), "12,3 МБ/с");
    EXPECT_EQ(f.presenter.diskAverage(), "ср. 30 с 11,8");
    EXPECT_EQ(f.presenter.compactDisk(), "12,3");
    EXPECT_EQ(f.presenter.diskAccessibleName(), "HDD →: сейчас 12,3 МБ/с, средняя за 30 секунд 11,8 МБ/с");
    EXPECT_EQ(f.presenter.bottleneckText(), "Узкое место: диск");
    // The same figures again (a new sample time only): no signal.
    snapshot.updatedAt += std::chrono::seconds(1);
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(performance.count(), 1);
    // NaN and negative rates: zero and dash texts.
    snapshot.currentNetworkBytesPerSecond = std::numeric_limits<double>::quiet_NaN();
    snapshot.average30SecondDurableWriteBytesPerSecond = -1;
    f.model->setVideoPerformance(snapshot);
    EXPECT_EQ(f.presenter.networkNow(), "0 МБ/с");
    EXPECT_EQ(f.presenter.diskAverage(), "ср. 30 с —");

    EXPECT_EQ(f.presenter.videoChipTitle(), "Video 0");
    EXPECT_EQ(f.presenter.accessText(), "Dropbox: требуется вход");
    EXPECT_EQ(f.presenter.accessColor(), "warning");
    f.model->setDropboxConnected(true);
    EXPECT_EQ(f.presenter.accessText(), "Dropbox: только чтение");
    // A paused row is still open work, so queued plus paused makes "Video 2".
    f.queue({TransferState::queued, TransferState::paused});
    EXPECT_EQ(f.presenter.videoChipTitle(), "Video 2");
    EXPECT_EQ(f.presenter.updateTitle(), "");
    UpdateCandidate candidate;
    // A version of 200 characters must come through whole; the presenter does not shorten the
    // title.
    candidate.version = std::string(200, '9');
    f.model->setUpdateState(update_check::Available{candidate});
    EXPECT_EQ(f.presenter.updateTitle(), QString::fromStdString("Обновить до " + candidate.version));
    // Once the download has begun there is nothing to offer, and the title is empty again.
    f.model->setUpdateState(update_check::Downloading{"1"});
    EXPECT_EQ(f.presenter.updateTitle(), "");
    EXPECT_EQ(f.presenter.versionTitle(), QString::fromStdString(f.model->appVersionString()));
    // The earlier steps raised several header signals, so the count so far is the baseline.
    // Setting the same connection state again must not add to it.
    const int headerSignals = int(header.count());
    f.model->setDropboxConnected(true);
    EXPECT_EQ(header.count(), headerSignals);
}

TEST(GlobalHeaderPresenterTest, CommandsForVideoOnlyWhenAllowed) {
    HeaderFixture f;
    f.model->setManagerQueueAuthorized(true);
    // Disabled (no rows): the main button does nothing.
    f.presenter.playControl();
    EXPECT_TRUE(f.model->calls().empty());
    f.queue({TransferState::queued});
    f.presenter.playControl();
    // Starting does not run the queue at once: it notes the track and asks for confirmation. No
    // command is recorded for it, which is why the list checked below begins with the pause.
    EXPECT_EQ(f.model->pendingPlaybackTrack(), MediaTrack::video);
    EXPECT_TRUE(f.model->showContinuousQueueConfirmation());
    f.queue({TransferState::downloading});
    f.presenter.playControl();
    f.queue({TransferState::paused});
    f.presenter.playControl();
    f.queue({TransferState::failed_needs_attention});
    f.presenter.playControl();
    // The same button sends a different command for each phase, and the list fixes both the order
    // and the video track.
    EXPECT_EQ(f.model->calls(), (std::vector<std::string>{"pauseTrack(video, true)", "continueTrack(video)",
                                                          "findExactReplacementInDropbox(video)"}));
    // Recorded calls pile up, so they are cleared to let the menu commands be checked from an
    // empty list.
    f.model->clearCalls();

    f.presenter.openQueue();
    EXPECT_EQ(f.model->selection(), SidebarSection::queue);
    f.presenter.openSettings();
    EXPECT_EQ(f.model->selection(), SidebarSection::settings);

    f.queue({TransferState::queued});
    f.presenter.downloadNextFile();
    // Without an engine "stop after the current file" changes nothing, even when listed.
    f.model->setContinuousQueueByTrack({{MediaTrack::video, true}});
    f.presenter.stopAfterCurrentFile();
    f.presenter.downloadNextFile();  // off in continuous mode
    // Three menu commands were given but one is recorded: the stop had no engine, and the second
    // download was refused in continuous mode.
    EXPECT_EQ(f.model->calls(), (std::vector<std::string>{"downloadNextFileOnly(video)"}));
    // With the engine token present, the stop command that changed nothing before now reaches the
    // model.
    f.model->giveEngineToken();
    f.presenter.stopAfterCurrentFile();
    EXPECT_EQ(f.model->calls(), (std::vector<std::string>{"downloadNextFileOnly(video)", "stopAfterCurrentFile(video)"}));
}

TEST(GlobalHeaderPresenterTest, ModelGoneLeavesAnEmptyHeader) {
    HeaderFixture f;
    f.model->setManagerQueueAuthorized(true);
    f.queue({TransferState::queued});
    EXPECT_TRUE(f.presenter.buttonEnabled());
    QSignalSpy island(&f.presenter, &GlobalHeaderPresenter::islandChanged);
    // The model dies while the presenter lives on. The presenter must notice by itself, signal the
    // island once and drop its pointer before the reads below.
    f.model.reset();
    EXPECT_EQ(island.count(), 1);
    EXPECT_FALSE(f.presenter.buttonEnabled());
    EXPECT_EQ(f.presenter.buttonTitle(), "Нет задач");
    EXPECT_EQ(f.presenter.videoChipTitle(), "Video 0");
    EXPECT_EQ(f.presenter.versionTitle(), "");
    // These calls have no expectation after them: the test passes if they return without touching
    // the destroyed model.
    f.presenter.playControl();
    f.presenter.openQueue();
    f.presenter.stopAfterCurrentFile();
}

}  // namespace
}  // namespace vandrel
