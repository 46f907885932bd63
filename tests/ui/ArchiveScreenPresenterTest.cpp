// The archive screen's presenter over scripted models: it follows the model (the clock read at
// each recompute), publishes only what changed, and its commands do nothing without a model,
// without a shell, or while the primary button is disabled.
#include "ui/screens/ArchiveScreenPresenter.h"

#include <QObject>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"

namespace vandrel {
namespace {

using std::chrono::milliseconds;
using test::ScriptedAppModel;

TEST(ArchiveScreenPresenter, PublishesOnlyWhatChanged) {
    ScriptedAppModel model;
    test::seedArchiveState(model, "ready");
    ArchiveScreenPresenter presenter;
    presenter.setAppModel(&model);
    QSignalSpy changed(&presenter, &ArchiveScreenPresenter::changed);
    EXPECT_EQ(presenter.headerTitle().toStdString(), "Готово к архивированию");

    // A republished queue whose change shows nowhere (a byte count): no publish.
    auto queue = model.queue();
    queue[0].bytesCompleted += 1'000;
    model.setQueue(queue);
    model.setActivityDetail("другая строка");
    EXPECT_EQ(changed.count(), 0);

    // A job that failed: the stage, the header and the action change at once.
    queue[0].state = TransferState::failed_needs_attention;
    model.setQueue(queue);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(presenter.stage().toStdString(), "needsAttention");
    EXPECT_EQ(presenter.primaryTitle().toStdString(), "Разобраться");
    EXPECT_EQ(presenter.attentionTitle().toStdString(), "Требует внимания · 1");
}

TEST(ArchiveScreenPresenter, ReadsTheModelClockAtEachRecompute) {
    ScriptedAppModel model;
    test::seedArchiveState(model, "ready");
    auto queue = model.queue();
    queue[0].lastByteAt = model.manualClock().now() - milliseconds(7'900);
    model.setQueue(queue);
    ArchiveScreenPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.headerTitle().toStdString(), "Идёт копирование");  // active for 0.1 s more

    model.manualClock().advance(milliseconds(100));
    EXPECT_EQ(presenter.headerTitle().toStdString(), "Идёт копирование");  // no timer of its own
    queue[1].bytesCompleted += 1;  // the next publish of the queue
    model.setQueue(queue);
    EXPECT_EQ(presenter.headerTitle().toStdString(), "Готово к архивированию");
}

TEST(ArchiveScreenPresenter, CommandsNeedTheirTargets) {
    ArchiveScreenPresenter lonely;  // no model, no shell: placeholders, and nothing happens
    EXPECT_EQ(lonely.stage().toStdString(), "connectDropbox");
    EXPECT_EQ(lonely.diskTitle().toStdString(), "Диск не выбран");
    lonely.performPrimaryAction();
    lonely.openAttention();
    lonely.openDriveWizard();
    lonely.performNoticeAction();
    lonely.moveNotStartedProjects();
    lonely.chooseTrack("photo");

    auto model = std::make_unique<ScriptedAppModel>();
    test::seedArchiveState(*model, "blocked");
    const auto shell = test::shellStandIn();
    ArchiveScreenPresenter presenter;
    presenter.setAppModel(model.get());
    presenter.setShell(shell.get());
    presenter.performPrimaryAction();  // disabled: nothing
    presenter.chooseTrack("audio");    // not a track: nothing
    EXPECT_TRUE(model->calls().empty());
    presenter.openAttention();
    EXPECT_TRUE(shell->property("attentionSheet").toBool());

    model.reset();  // the model goes: the placeholders come back, commands do nothing
    EXPECT_EQ(presenter.stage().toStdString(), "connectDropbox");
    presenter.performPrimaryAction();
    presenter.openDriveWizard();
    EXPECT_TRUE(shell->property("driveWizard").toBool());
}

}  // namespace
}  // namespace vandrel
