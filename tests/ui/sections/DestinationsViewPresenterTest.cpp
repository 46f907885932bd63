// The destinations screen's presenter over a scripted model: the first look without any
// profile; the cards, the warning and the box following the model; the box's titles and
// enabling by the flags and its commands, each only while enabled ("Отмена" writes the
// retarget absent and calls nothing); the duplicate rows made again only when the groups
// differ, the keep confirmed against the model's group of now; signals only on a change; a
// model that goes away.
#include "ui/sections/DestinationsViewPresenter.h"

#include "ScriptedAppModel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Puts the presenter between a scripted model and the checks: setters on the model make it work
// out its look at once, and the tests read that look from cards(), state() and duplicateRows().
// Commands run the other way, and the scripted model records them as text in calls(). A presenter
// needs setAppModel before it has anything to follow. The tests declare the model before the
// presenter, so the presenter is destroyed first; the last test turns that order round on purpose.
DestinationProfile profileOn(MediaTrack track, const std::string& uuid) {
    DestinationIdentity identity;
    identity.volumeUUID = uuid;
    identity.expectedMountPoint = "/media/u/" + uuid;
    identity.destinationPath = "/media/u/" + uuid + "/RAW";
    identity.filesystem = "ext4";
    return DestinationProfile::makeDefault(track, identity);
}

// The whole map is replaced, so a track left out of the list loses its profile. The key is the
// profile's own mediaTrack, and of two profiles for one track the later wins.
void setProfiles(ScriptedAppModel& model, std::vector<DestinationProfile> profiles) {
    app_model_types::ProfilesByTrack map;
    for (auto& profile : profiles)
        map[profile.mediaTrack] = std::move(profile);
    model.setDestinationProfiles(std::move(map));
}

// "OLD" stands for the volume being replaced, and uuid goes into the profile of the new one. The
// commit button compares the last scan's volume with that new uuid.
void pointVideoAt(ScriptedAppModel& model, const std::string& uuid) {
    model.setPendingDestinationRetarget(PendingDestinationRetarget{MediaTrack::video, "OLD", profileOn(MediaTrack::video, uuid)});
}

// Both copies hold the same 4 files, all hashed and each found in the other, so either may be
// kept. Tests start from this state and spoil one field.
DuplicateFolderGroup mirrored(const std::string& name) {
    DuplicateFolderCopy a, b;
    a.path = "/media/u/A/" + name;
    b.path = "/media/u/B/" + name;
    for (auto* c : {&a, &b}) {
        c->fileCount = c->hashedFiles = c->coveredByOthers = 4;
        c->totalBytes = 4000;
    }
    // The maps are keyed by the other copy's path, so both paths have to be set before these
    // lines.
    a.coveredByCopy[b.path] = 4;
    b.coveredByCopy[a.path] = 4;
    return DuplicateFolderGroup{name, {a, b}};
}

// A key the map lacks yields an empty string, so a misspelt key fails the comparison instead of
// stopping the run. The index must be in range, as at() does not check it gently.
QString cardValue(const DestinationsViewPresenter& p, int index, const char* key) {
    return p.cards().at(index).toMap().value(key).toString();
}

TEST(DestinationsViewPresenterTest, WithoutAnyProfileTwoCardsAndNothingElse) {
    ScriptedAppModel model;
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    // An assertion, not an expectation: the checks below index both cards and must not run on a
    // shorter list.
    ASSERT_EQ(presenter.cards().size(), 2);
    EXPECT_EQ(cardValue(presenter, 0, "track"), "photo");
    EXPECT_EQ(cardValue(presenter, 1, "track"), "video");
    for (int i : {0, 1}) {
        EXPECT_EQ(cardValue(presenter, i, "stateText"), "Не настроено");
        EXPECT_EQ(cardValue(presenter, i, "buttonTitle"), "Выбрать папку…");
    }
    // The missing photo profile alone raises the notice; nobody has switched the track off.
    EXPECT_TRUE(presenter.cards().at(0).toMap().value("noticeShown").toBool());
    EXPECT_FALSE(presenter.sameVolumeWarningShown());
    EXPECT_FALSE(presenter.retargetShown());
    EXPECT_FALSE(presenter.duplicatesShown());
    EXPECT_TRUE(presenter.yearGroupingEnabled());
}

TEST(DestinationsViewPresenterTest, CardsAndWarningFollowTheModel) {
    ScriptedAppModel model;
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    // The spy is attached after setAppModel, so the first fill of the look is not among its
    // counts.
    QSignalSpy changed(&presenter, &DestinationsViewPresenter::changed);
    setProfiles(model, {profileOn(MediaTrack::photo, "A"), profileOn(MediaTrack::video, "A")});
    EXPECT_TRUE(presenter.sameVolumeWarningShown());
    // There is a profile but no overview yet, so the card says it is configured and claims nothing
    // about the disk.
    EXPECT_EQ(cardValue(presenter, 1, "stateText"), "Настроено");
    EXPECT_EQ(cardValue(presenter, 1, "folder"), "/media/u/A/RAW");
    app_model_types::OverviewsByTrack overviews;
    // Only the video track gets an overview; the photo card stays at its state without one.
    overviews[MediaTrack::video].health = DestinationHealth::connected;
    model.setTrackQueueOverviews(overviews);
    EXPECT_EQ(cardValue(presenter, 1, "stateText"), "Подключён");
    EXPECT_EQ(cardValue(presenter, 1, "stateColor"), "success");
    setProfiles(model, {profileOn(MediaTrack::photo, "A"), profileOn(MediaTrack::video, "B")});
    EXPECT_FALSE(presenter.sameVolumeWarningShown()) << "one track pointed at another volume";
    // The count is taken just before the repeated values, so the check below does not depend on
    // how many signals the earlier changes caused.
    const auto before = changed.count();
    model.setTrackQueueOverviews(overviews);  // the same values again
    // Whether or not the model announces these calls, the presenter has to compare the new look
    // with the shown one before it emits, or its views would update for nothing.
    model.setReplacementCommitInFlight(false);
    EXPECT_EQ(changed.count(), before) << "nothing shown differs: no signal";
}

TEST(DestinationsViewPresenterTest, BoxTitlesAndEnablingByFlags) {
    ScriptedAppModel model;
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    pointVideoAt(model, "NEW");
    ASSERT_TRUE(presenter.retargetShown());
    // This refers to the presenter's own state and is read again after each model change below. If
    // state() returned a copy, every later check would see the first look.
    const auto& s = presenter.state();
    EXPECT_EQ(s.retargetTitle, "Переназначить не начатые");
    EXPECT_EQ(s.renameTitle, "Переименовать сам том");
    EXPECT_EQ(s.checkTitle, "1. Проверить точную копию");
    EXPECT_EQ(s.commitTitle, "2. Завершить замену");
    EXPECT_FALSE(s.commitEnabled) << "no summary of the new volume yet";

    // Each row names a setter and a title through pointers to members, so one loop can drive all
    // four flags. The three flags after them tell which buttons stay enabled while the work runs.
    const struct {
        const char* name;
        void (ScriptedAppModel::*flag)(bool);
        const char* busyTitle;
        QString DestinationsViewPresenter::State::*title;
        // A rename and a scan shut each other out, so either one disables both buttons. A retarget
        // disables only its own, and a commit none of these three. The commit button is left out
        // because it is disabled throughout the loop for want of a summary.
        bool retarget, rename, check;
    } cases[] = {
        {"retarget", &ScriptedAppModel::setDestinationRetargetInFlight, "Сохраняем…",
         &DestinationsViewPresenter::State::retargetTitle, false, true, true},
        {"rename", &ScriptedAppModel::setVolumeRenameInFlight, "Переименовываем…",
         &DestinationsViewPresenter::State::renameTitle, true, false, false},
        {"scan", &ScriptedAppModel::setLocalArchiveScanRunning, "Проверяем новый диск…",
         &DestinationsViewPresenter::State::checkTitle, true, false, false},
        {"commit", &ScriptedAppModel::setReplacementCommitInFlight, "Применяем…",
         &DestinationsViewPresenter::State::commitTitle, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy taken before the flag goes up. It keeps the idle title while the state behind s
        // changes.
        const QString idle = s.*c.title;
        (model.*c.flag)(true);
        EXPECT_EQ(s.*c.title, c.busyTitle);
        EXPECT_EQ(s.retargetEnabled, c.retarget);
        EXPECT_EQ(s.renameEnabled, c.rename);
        EXPECT_EQ(s.checkEnabled, c.check);
        (model.*c.flag)(false);
        EXPECT_EQ(s.*c.title, idle) << "the title returns with its flag";
    }

    LocalArchiveReconciliationSummary summary;
    // The pending retarget points at "NEW", so a summary of "OLD" says nothing about the new disk
    // and must not open the commit.
    summary.volumeUUID = "OLD";
    model.setLocalArchiveLastSummary(summary);
    EXPECT_FALSE(s.commitEnabled) << "a scan of another volume";
    summary.volumeUUID = "NEW";
    model.setLocalArchiveLastSummary(summary);
    EXPECT_TRUE(s.commitEnabled);
    // The summary still matches here; the running scan alone closes the commit again.
    model.setLocalArchiveScanRunning(true);
    EXPECT_FALSE(s.commitEnabled);
}

TEST(DestinationsViewPresenterTest, BoxCommandsOnlyWhileEnabled) {
    ScriptedAppModel model;
    model.logDiskCommands();
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    // The methods are called directly, with no button in between, so the refusal has to sit in the
    // presenter and not only in a disabled control.
    presenter.retarget();
    presenter.renameVolume();
    presenter.checkNewDisk();
    presenter.commitReplacement();
    EXPECT_EQ(model.calls(), std::vector<std::string>{}) << "no pending retarget: nothing";

    pointVideoAt(model, "NEW");
    LocalArchiveReconciliationSummary summary;
    summary.volumeUUID = "NEW";
    model.setLocalArchiveLastSummary(summary);
    // The summary already matches, so the scan is the one reason why the commit below is refused
    // too. The retarget is not tried here, as a scan leaves it enabled.
    model.setLocalArchiveScanRunning(true);  // the check and the rename wait for the scan
    presenter.renameVolume();
    presenter.checkNewDisk();
    presenter.commitReplacement();
    EXPECT_EQ(model.calls(), std::vector<std::string>{});
    model.setLocalArchiveScanRunning(false);
    // The scripted model only records these calls and keeps the pending retarget, which is why the
    // commit is still accepted after the retarget and the rename.
    presenter.retarget();
    presenter.renameVolume();
    presenter.commitReplacement();
    // The edited name is written straight into the model, markup characters included, and leaves
    // no entry among the calls checked below.
    presenter.editVolumeName("Quorvex Archive 03 <b>Video</b>");
    EXPECT_EQ(model.replacementVolumeName(), "Quorvex Archive 03 <b>Video</b>");
    EXPECT_EQ(model.calls(),
              (std::vector<std::string>{"retargetQueueToNewDisk()", "renameArchiveVolume()", "commitDiskReplacement"}));

    model.clearCalls();
    model.setDestinationRetargetInFlight(true);
    // Cancelling obeys the retarget's flag like the other commands: the pending retarget has to
    // stay while the queue is being moved to it.
    presenter.cancelRetarget();
    EXPECT_TRUE(model.pendingDestinationRetarget().has_value()) << "disabled while a retarget runs";
    model.setDestinationRetargetInFlight(false);
    presenter.cancelRetarget();
    EXPECT_FALSE(model.pendingDestinationRetarget().has_value());
    EXPECT_FALSE(presenter.retargetShown());
    EXPECT_EQ(model.calls(), std::vector<std::string>{}) << "«Отмена» calls no command";
}

TEST(DestinationsViewPresenterTest, CardButtonsAndYearSwitch) {
    ScriptedAppModel model;
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.chooseFolder("video");
    // The track arrives as text. "audio" names no track and is dropped without a call, and the
    // next request still goes through.
    presenter.chooseFolder("audio");
    presenter.chooseFolder("photo");
    EXPECT_EQ(model.calls(), std::vector<std::string>{}) << "the panel is asked outside the button's handler";
    // The requests are posted with the model as receiver, and no event loop runs in this test, so
    // they are delivered here. Posted to another object they would stay pending, since only the
    // model's events are sent.
    QCoreApplication::sendPostedEvents(&model);
    // The year switch is not posted: its call is recorded at once, after the two folder requests
    // that were delivered above.
    presenter.setYearGrouping(false);
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"chooseArchiveDestination(video)",
                                                       "chooseArchiveDestination(photo)",
                                                       "setYearGroupingEnabled(false)"}));
    EXPECT_TRUE(presenter.yearGroupingEnabled()) << "engine-less: the model keeps its value";
}

TEST(DestinationsViewPresenterTest, DuplicateRowsAndKeep) {
    ScriptedAppModel model;
    DestinationsViewPresenter presenter;
    presenter.setAppModel(&model);
    // The same row model serves the whole test, which lets the spies below follow it from the
    // first groups to the last.
    const DuplicateGroupRows& rows = presenter.duplicateRows();
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy rowChanges(&rows, &QAbstractItemModel::dataChanged);
    // From no groups to two the number of rows changes, which is done as one reset.
    model.setDuplicateFolderGroups({mirrored("P1"), mirrored("P2")});
    EXPECT_TRUE(presenter.duplicatesShown());
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.data(rows.index(0), DuplicateGroupRows::nameRole).toString(), "P1");
    const QVariantMap copy = rows.data(rows.index(0), DuplicateGroupRows::copiesRole).toList().at(1).toMap();
    EXPECT_EQ(copy.value("path").toString(), "/media/u/B/P1");
    EXPECT_TRUE(copy.value("canKeep").toBool());
    EXPECT_EQ(resets.count(), 1);
    model.setDuplicateResolutionPending(true);
    EXPECT_TRUE(presenter.duplicateResolutionPending());
    // The sum covers both ways of changing rows, and its single signal is the reset from the first
    // groups.
    EXPECT_EQ(resets.count() + rowChanges.count(), 1) << "a flag does not make the rows again";
    DuplicateFolderGroup changed = mirrored("P2");
    // Three of the four files are now hashed, while coveredByCopy still says 4. The refusal for
    // the other copy therefore comes from the hash count, not from the coverage.
    changed.copies[0].hashedFiles = 3;
    model.setDuplicateFolderGroups({mirrored("P1"), changed});
    EXPECT_EQ(resets.count(), 1) << "the same count: no reset";
    ASSERT_EQ(rowChanges.count(), 1) << "only the group that differs";
    // The first index picks the signal, the second its first argument, the top-left index. Row 1
    // is P2, so P1 was left alone.
    EXPECT_EQ(rowChanges.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_FALSE(rows.data(rows.index(1), DuplicateGroupRows::copiesRole).toList().at(1).toMap().value("canKeep").toBool())
        << "the other copy holds an unhashed file";
    // Puts P2 back to a state where both copies may be kept; otherwise the keep of its B copy
    // below would meet the refusal.
    model.setDuplicateFolderGroups({mirrored("P1"), mirrored("P2")});

    // The resolution flag is still set from above, and it blocks even a valid group and copy.
    presenter.keepOnly("P1", "/media/u/A/P1");
    EXPECT_EQ(model.calls(), std::vector<std::string>{}) << "a resolution running";
    model.setDuplicateResolutionPending(false);
    // The group and the copy are both looked up in the model at the time of the call. An unknown
    // name, and a known name with a path outside its group, end without a command.
    presenter.keepOnly("P9", "/media/u/A/P9");
    presenter.keepOnly("P1", "/media/u/C/P1");
    EXPECT_EQ(model.calls(), std::vector<std::string>{}) << "no such group, no such copy";
    presenter.keepOnly("P2", "/media/u/B/P2");
    EXPECT_EQ(model.calls(), std::vector<std::string>{"resolveDuplicateFolders(P2, /media/u/B/P2)"});

    presenter.reveal("/media/u/A/P1");
    EXPECT_EQ(model.calls().back(), "reveal(/media/u/A/P1)");
    EXPECT_EQ(DestinationsViewPresenter::keepTitle("P1"), "Оставить одну копию «P1»?");

    model.setDuplicateFolderGroups({});
    EXPECT_FALSE(presenter.duplicatesShown());
    EXPECT_EQ(rows.rowCount(), 0);
    // Two resets in all, from 0 to 2 rows and from 2 to 0. The changes in between kept the count
    // and went through dataChanged.
    EXPECT_EQ(resets.count(), 2);
}

// Same limit as sectionMetrics, reached through three static functions that need no presenter:
// below 1050 they give compact, 12 and 16, from 1050 on 16 and 20.
TEST(DestinationsViewPresenterTest, MetricsAtTheBoundary) {
    EXPECT_TRUE(DestinationsViewPresenter::compactFor(1049));
    EXPECT_EQ(DestinationsViewPresenter::spacingFor(1049), 12);
    EXPECT_EQ(DestinationsViewPresenter::paddingFor(1049), 16);
    EXPECT_FALSE(DestinationsViewPresenter::compactFor(1050));
    EXPECT_EQ(DestinationsViewPresenter::spacingFor(1050), 16);
    EXPECT_EQ(DestinationsViewPresenter::paddingFor(1050), 20);
}

TEST(DestinationsViewPresenterTest, AModelThatGoesAway) {
    // Held by pointer so that the model can be destroyed while the presenter lives on.
    auto model = std::make_unique<ScriptedAppModel>();
    DestinationsViewPresenter presenter;
    presenter.setAppModel(model.get());
    setProfiles(*model, {profileOn(MediaTrack::photo, "A"), profileOn(MediaTrack::video, "A")});
    model->setDuplicateFolderGroups({mirrored("P1")});
    pointVideoAt(*model, "NEW");
    model.reset();
    // No events are processed after the reset, so the presenter must have cleared its look during
    // the model's destruction. Profiles, groups and the pending retarget were all set, so each of
    // these checks had something to lose.
    EXPECT_FALSE(presenter.sameVolumeWarningShown());
    EXPECT_FALSE(presenter.retargetShown());
    EXPECT_FALSE(presenter.duplicatesShown());
    EXPECT_EQ(presenter.duplicateRows().rowCount(), 0);
    // These calls have nothing to check afterwards; they pass by returning without reaching for
    // the destroyed model.
    presenter.chooseFolder("photo");
    presenter.keepOnly("P1", "/media/u/A/P1");
    presenter.reveal("/x");
}

} // namespace
} // namespace vandrel
