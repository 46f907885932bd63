// The sidebar's presenter over a scripted model: it follows the model's signals, signals only
// when its values change, reads the update candidate at the press and falls back when the
// model goes away.
#include "ui/shell/SidebarPresenter.h"

#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

// Fills only the id, name and state. The file counters stay at their defaults, so these rows suit
// states that are counted by state alone.
QueueSnapshot sidebarJob(const std::string& id, TransferState state) {
    QueueSnapshot job;
    job.id = id;
    job.projectName = "Проект " + id;
    job.state = state;
    return job;
}

// Only the version is set, because it is what tells two offers apart in the recorded install call.
UpdateCandidate offer(const std::string& version) {
    UpdateCandidate c;
    c.version = version;
    return c;
}

TEST(SidebarPresenterTest, FollowsTheModel) {
    ScriptedAppModel model;
    SidebarPresenter presenter;
    presenter.setAppModel(&model);
    // Nothing has been seeded in the model yet, so these are the values shown for an empty queue
    // and no connections.
    EXPECT_EQ(presenter.queueBadge(), "");
    EXPECT_EQ(presenter.attentionCount(), 0);
    EXPECT_EQ(presenter.attentionText(), "");
    EXPECT_EQ(presenter.catalogValue(), "не подключён");
    EXPECT_FALSE(presenter.accountPresent());
    EXPECT_EQ(presenter.cloudValue(), "не подключён");
    EXPECT_EQ(presenter.updateKind(), "none");
    EXPECT_EQ(presenter.versionLine().toStdString(),
              "Версия " + model.appVersionString() + " · сборка " + model.appBuildString());

    // The spies start after the model is attached, so any signal raised by attaching stays out of
    // the counts below.
    QSignalSpy counts(&presenter, &SidebarPresenter::countsChanged);
    QSignalSpy status(&presenter, &SidebarPresenter::statusChanged);
    QSignalSpy update(&presenter, &SidebarPresenter::updateChanged);
    model.setQueue({sidebarJob("a", TransferState::failed_needs_attention), sidebarJob("b", TransferState::paused),
                    sidebarJob("c", TransferState::skipped_for_now)});
    // Rows a and b still have work left, while c is skipped and drops out, giving 2. Only the
    // failed row a needs the user, giving 1.
    EXPECT_EQ(presenter.queueBadge(), "2");
    EXPECT_EQ(presenter.attentionText(), "Требует внимания · 1");
    // Badge and attention text both changed, yet one queue update must raise one signal.
    EXPECT_EQ(counts.count(), 1);
    // A refresh that moves a row between two counted states changes no count: no signal.
    model.setQueue({sidebarJob("a", TransferState::waiting_for_disk), sidebarJob("b", TransferState::paused),
                    sidebarJob("c", TransferState::skipped_for_now)});
    // Row a went from failed to waiting for a disk. Both states count as remaining and as
    // attention, so the totals stay 2 and 1.
    EXPECT_EQ(counts.count(), 1);

    CatalogSyncSettings settings;
    settings.enabled = true;
    model.setCatalogSyncSettings(settings);
    model.setCatalogAccountLabel(std::string());
    model.setDropboxConnected(true);
    EXPECT_TRUE(presenter.catalogOk());
    EXPECT_EQ(presenter.catalogValue(), "Quorvex Moments · общий");
    EXPECT_TRUE(presenter.accountPresent());
    EXPECT_EQ(presenter.accountValue(), "аккаунт не назван сервером");
    EXPECT_TRUE(presenter.cloudOk());
    EXPECT_EQ(presenter.cloudValue(), "подключён · только чтение");
    // Enabling the catalog and connecting the cloud give one signal each. The empty label between
    // them shows the same fallback as the absent one before it.
    EXPECT_EQ(status.count(), 2);  // the account label alone changed nothing shown
    EXPECT_EQ(update.count(), 0);

    model.setUpdateState(update_check::Failed{"Обновление не установлено: нет сети."});
    EXPECT_EQ(presenter.updateKind(), "failed");
    // The message already begins with the failure prefix, so it is shown as is and the prefix is
    // not doubled.
    EXPECT_EQ(presenter.updateText(), "Обновление не установлено: нет сети.");
    EXPECT_EQ(update.count(), 1);
    // Following the model must only read from it: no call may have been recorded so far.
    EXPECT_EQ(model.calls().size(), 0u);
}

// The offer changes from 1.4.0 to 1.5.0 before the press, so a presenter that remembered the first
// candidate would install the wrong version.
TEST(SidebarPresenterTest, InstallsTheCandidateOfferedAtThePress) {
    ScriptedAppModel model;
    SidebarPresenter presenter;
    presenter.setAppModel(&model);
    presenter.installUpdate();  // nothing offered
    model.setUpdateState(update_check::Available{offer("1.4.0")});
    model.setUpdateState(update_check::Available{offer("1.5.0")});
    presenter.installUpdate();
    model.setUpdateState(update_check::Downloading{"1.5.0"});
    presenter.installUpdate();  // no longer offered
    // Comparing the whole list also proves that the presses before the offer and during the
    // download recorded nothing.
    EXPECT_EQ(model.calls(), std::vector<std::string>{"installUpdate(1.5.0)"});
}

// The model lives in a unique_ptr so that it can be destroyed while the presenter still exists and
// holds no ownership of it.
TEST(SidebarPresenterTest, ModelGoneShowsTheFallbacks) {
    auto model = std::make_unique<ScriptedAppModel>();
    SidebarPresenter presenter;
    presenter.setAppModel(model.get());
    model->setQueue({sidebarJob("a", TransferState::insufficient_space)});
    model->setDropboxConnected(true);
    model->setUpdateState(update_check::Installing{"1.4.0"});
    // Confirms a non-zero value first, so that the zero after the reset shows a real fallback.
    EXPECT_EQ(presenter.attentionCount(), 1);
    model.reset();
    EXPECT_EQ(presenter.model(), nullptr);
    EXPECT_EQ(presenter.attentionCount(), 0);
    EXPECT_EQ(presenter.queueBadge(), "");
    EXPECT_EQ(presenter.cloudValue(), "не подключён");
    EXPECT_EQ(presenter.updateKind(), "none");
    // There is no value to compare here: the press has to return without touching the destroyed
    // model.
    presenter.installUpdate();
}

}  // namespace
}  // namespace vandrel
