// The queue section's presenter around its cards, over a scripted model: the filter written
// and followed by the picker's counts, the banners and the body; a republished queue with
// nothing new signals nothing; the tools panel closed before the settings section is
// selected; the monitor started when the screen shows; the monitoring and speed-limit lines;
// the preview's reasons built only while open; the save raising one dialog, the commit only
// from the dialog, and the dialog's close clearing the flag.
#include <QSignalSpy>
#include <QVariantList>

#include <gtest/gtest.h>

#include "ScriptedAppModel.h"
#include "QueueRowFixture.h"
#include "ui/sections/QueueViewPresenter.h"

namespace vandrel {
namespace {

using test::queueRow;
using test::ScriptedAppModel;

// Exercises the presenter as a two-way link: its input methods write to the scripted model, and
// the model's change signals bring the new values back to the filter, banners, body, tools panel
// and save dialog. Most checks read the presenter after a model setter; the others read the
// model's call log or flags after a presenter method. The log keeps calls in order until it is
// cleared, and flag writes appear in it only where a test asks for that with `recordFlags`.
// `texts` takes one key out of a list of maps, keeping the order.
QStringList texts(const QVariantList& items, const char* key) {
    QStringList out;
    for (const QVariant& item : items) out.push_back(item.toMap().value(key).toString());
    return out;
}

// Only the eligible counts vary between tests. The excluded 15 files equal the two reasons
// together, 3 and 12, while excluded projects and bytes keep their defaults.
QueuePreparationSummary preview(std::int64_t projects, std::int64_t files) {
    QueuePreparationSummary p;
    p.eligibleProjects = projects;
    p.eligibleFiles = files;
    p.eligibleBytes = 2'000'000;
    p.excludedFiles = 15;
    // Given with the smaller count first; the rows are expected with 12 before 3, so the presenter
    // cannot just pass this order through.
    p.exclusionReasons = {{"Служебный файл", 3}, {"Excluded by media profile", 12}};
    return p;
}

TEST(QueueViewScreenPresenterTest, FilterBannersAndBodyFollowTheModel) {
    ScriptedAppModel model;
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    EXPECT_EQ(presenter.body(), "emptyState");
    EXPECT_EQ(presenter.emptyDescription(), "Откройте Overview и нажмите «Подготовить Queue preview».");
    // The preparation error takes the place of the default hint in the empty state.
    model.setQueuePreparationError(std::string("План устарел"));
    EXPECT_EQ(presenter.emptyDescription(), "План устарел");
    model.setQueuePreparation(preview(1, 1));
    EXPECT_EQ(presenter.body(), "preview");

    // Queue rows win over the preview: the prepared summary is never removed, yet the body moves
    // on to the results.
    model.setQueue({queueRow("v", TransferState::downloading, MediaTrack::video),
                    queueRow("p", TransferState::paused, MediaTrack::photo)});
    EXPECT_EQ(presenter.body(), "results");
    // Each track's count includes its paused rows, as the photo row shows; the overview entry
    // carries no count.
    EXPECT_EQ(texts(presenter.filterItems(), "text"), QStringList({"Обзор", "Фото (1)", "Видео (1)"}));
    EXPECT_EQ(texts(presenter.filterItems(), "filter"), QStringList({"overview", "photo", "video"}));
    EXPECT_EQ(presenter.transferBanner().value("kind"), "activeCard");
    EXPECT_TRUE(presenter.hasActiveTransfer());
    EXPECT_TRUE(presenter.pauseBanner().isEmpty());

    model.setPauseStatusMessage(std::string("Загрузка приостановлена безопасно"));
    EXPECT_TRUE(presenter.pauseBanner().isEmpty()) << "the video track is transferring";
    // Created after the queue was filled, so the counts first appearing in the picker are not
    // included.
    QSignalSpy filter(&presenter, &QueueViewPresenter::filterChanged);
    // The presenter writes the choice to the model, and the selected filter read back below
    // follows from it.
    presenter.setFilter("photo");
    EXPECT_EQ(model.selectedQueueTrack(), QueueTrackFilter::photo);
    EXPECT_EQ(presenter.selectedFilter(), "photo");
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(presenter.transferBanner().value("kind"), "idle") << "only video downloads";
    EXPECT_FALSE(presenter.hasActiveTransfer());
    // The pause message was already set; it appears now because no photo row is transferring.
    EXPECT_EQ(presenter.pauseBanner().value("symbol"), "pause.circle.fill");
    EXPECT_EQ(presenter.pauseBanner().value("text"), "Загрузка приостановлена безопасно");

    presenter.setFilter("everything");
    EXPECT_EQ(model.selectedQueueTrack(), QueueTrackFilter::photo) << "an unknown filter changes nothing";

    QSignalSpy banners(&presenter, &QueueViewPresenter::bannersChanged);
    QSignalSpy body(&presenter, &QueueViewPresenter::bodyChanged);
    // The added row has no explicit track and counts as video. Under the photo filter it leaves
    // the banners and body as they were, but the picker still has to signal its new video count.
    model.setQueue({queueRow("v", TransferState::downloading, MediaTrack::video),
                    queueRow("p", TransferState::paused, MediaTrack::photo), queueRow("q", TransferState::queued)});
    EXPECT_EQ(banners.count(), 0) << "the same banners";
    EXPECT_EQ(body.count(), 0);
    // One signal for the switch to photo and one for the video count; the unknown filter gave
    // none.
    EXPECT_EQ(filter.count(), 2) << "the video count moved";
    model.setLastTransferMessage(std::string("Файл проверен"));
    EXPECT_EQ(banners.count(), 1);
    EXPECT_EQ(presenter.transferBanner().value("kind"), "message");
    EXPECT_EQ(presenter.transferBanner().value("symbol"), "checkmark.circle.fill");
}

// The idle line's button acts on the selected track (photo under the photo filter, video
// otherwise) while that track's play control starts or continues it, and follows the
// authorisation and a recovery in flight.
TEST(QueueViewScreenPresenterTest, BannerActionStartsTheSelectedTrack) {
    ScriptedAppModel model;
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    QueueSnapshot photo = queueRow("p", TransferState::queued, MediaTrack::photo);
    photo.selectedFiles = 2;
    model.setQueue({photo});
    model.setManagerQueueAuthorized(true);
    EXPECT_EQ(presenter.transferBanner().value("actionTitle"), "Скачать всю очередь");
    EXPECT_FALSE(presenter.transferBanner().value("actionEnabled").toBool()) << "overview: the video track";
    // The method checks the condition itself: called while the button is disabled, it must raise
    // no confirmation.
    presenter.runBannerAction();
    EXPECT_FALSE(model.showContinuousQueueConfirmation());

    presenter.setFilter("photo");
    EXPECT_TRUE(presenter.transferBanner().value("actionEnabled").toBool());
    // The recovery and the authorisation are each switched alone and then put back, which shows
    // that either one is enough to disable the button.
    model.setQueueRecoveryInFlight(true);
    EXPECT_FALSE(presenter.transferBanner().value("actionEnabled").toBool());
    model.setQueueRecoveryInFlight(false);
    model.setManagerQueueAuthorized(false);
    EXPECT_FALSE(presenter.transferBanner().value("actionEnabled").toBool());
    model.setManagerQueueAuthorized(true);
    // Starting a queued track asks for confirmation first, and the pending track tells that dialog
    // which one to start.
    presenter.runBannerAction();
    EXPECT_TRUE(model.showContinuousQueueConfirmation());
    EXPECT_EQ(model.pendingPlaybackTrack(), MediaTrack::photo);

    // Paused: the same button continues the photo track.
    model.setShowContinuousQueueConfirmation(false);
    photo.state = TransferState::paused;
    // The model received a copy of the row in the first setQueue, so the changed state has to be
    // set again.
    model.setQueue({photo});
    // The continue title is expected with a paused photo row and the photo track marked as
    // continuous.
    model.setContinuousQueueByTrack({{MediaTrack::photo, true}});
    EXPECT_EQ(presenter.transferBanner().value("actionTitle"), "Продолжить очередь");
    ASSERT_TRUE(presenter.transferBanner().value("actionEnabled").toBool());
    presenter.runBannerAction();
    // Fatal, because front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(model.calls().empty());
    // The log was not cleared, so finding this call first also shows that the earlier start only
    // raised its confirmation and called nothing.
    EXPECT_EQ(model.calls().front(), "continueTrack(photo)");
}

TEST(QueueViewScreenPresenterTest, ToolsSettingsAndMonitor) {
    ScriptedAppModel model;
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.screenShown();
    EXPECT_EQ(model.calls(), std::vector<std::string>{"startQueueMonitor"});

    model.setQueueLastRefreshedAt(model.clock().now());
    EXPECT_TRUE(presenter.monitoring().isEmpty()) << "the lines are made only while the panel is open";
    // The stamp is cleared again so that opening the panel shows the text for a monitor that has
    // not refreshed yet.
    model.setQueueLastRefreshedAt(std::nullopt);
    presenter.setToolsExpanded(true);
    EXPECT_EQ(presenter.bandwidthText(), "Без ограничения");
    EXPECT_EQ(presenter.monitoring().value("text"), "Запускаем мониторинг…");
    EXPECT_EQ(presenter.monitoring().value("dotTone"), "success");
    model.setQueueMonitorError(std::string("Мониторинг временно недоступен: <нет диска>"));
    // The refresh is fresh and the error is still set: the error decides the dot's tone, while the
    // text reports the update. The angle brackets have to come through unchanged.
    model.setQueueLastRefreshedAt(model.clock().now());
    EXPECT_EQ(presenter.monitoring().value("dotTone"), "warning");
    EXPECT_EQ(presenter.monitoring().value("error"), "Мониторинг временно недоступен: <нет диска>");
    // Only the beginning is compared, since the rest depends on the time of the refresh.
    EXPECT_TRUE(presenter.monitoring().value("text").toString().startsWith("Мониторинг обновлён "));
    EXPECT_EQ(presenter.explanations().size(), 8);

    // Starts as true, so the check below also fails if the signal never arrives.
    bool openAtTheSwitch = true;
    // The lambda runs while the model emits the signal, so it records the panel's state at the
    // moment of the switch, not after openSettings has returned.
    QObject::connect(&model, &AppModel::selectionChanged, &presenter,
                     [&] { openAtTheSwitch = presenter.toolsExpanded(); });
    presenter.openSettings();
    EXPECT_FALSE(openAtTheSwitch) << "the panel closes before the section changes";
    EXPECT_EQ(model.selection(), std::optional(SidebarSection::settings));
}

TEST(QueueViewScreenPresenterTest, PreviewSaveAndDialog) {
    ScriptedAppModel model;
    model.recordFlags();
    // Four files but no projects: the eligible project count is what keeps the save disabled here.
    model.setQueuePreparation(preview(0, 4));
    QueueViewPresenter presenter;
    presenter.setAppModel(&model);
    // Sizes use decimal units, so 2'000'000 bytes read as 2 MB, and a zero size is written out as
    // a word in the line below.
    EXPECT_EQ(presenter.preview().value("eligible"), "0 проектов • 4 файлов • 2 МБ");
    EXPECT_EQ(presenter.preview().value("excluded"), "0 проектов • 15 файлов • Ноль КБ");
    EXPECT_FALSE(presenter.saveEnabled());
    presenter.requestCommit();
    EXPECT_FALSE(model.showQueueCommitConfirmation()) << "a disabled save raises nothing";

    // The reasons exist only while the disclosure is open.
    EXPECT_TRUE(presenter.preview().value("hasReasons").toBool());
    // The preview says that there are reasons while the list is closed, so the view can offer the
    // disclosure before any row is built.
    EXPECT_TRUE(presenter.reasonRows().isEmpty());
    QSignalSpy reasons(&presenter, &QueueViewPresenter::reasonsChanged);
    presenter.setReasonsExpanded(true);
    EXPECT_EQ(reasons.count(), 1);
    EXPECT_EQ(texts(presenter.reasonRows(), "reason"), QStringList({"Excluded by media profile", "Служебный файл"}));
    EXPECT_EQ(texts(presenter.reasonRows(), "count"), QStringList({"12 файлов", "3 файлов"}));
    presenter.setReasonsExpanded(false);
    EXPECT_TRUE(presenter.reasonRows().isEmpty());

    model.setQueuePreparation(preview(3, 7));
    EXPECT_TRUE(presenter.saveEnabled());
    EXPECT_EQ(presenter.saveTitle(), "Подтвердить и сохранить очередь");
    EXPECT_EQ(presenter.dialogTitle(), "Сохранить 3 проектов в очередь?");
    // The save is enabled but no dialog has been raised, so confirming must do nothing.
    presenter.confirmCommit();
    EXPECT_TRUE(model.calls().empty()) << "no commit without the dialog";

    QSignalSpy shown(&presenter, &QueueViewPresenter::dialogShownChanged);
    presenter.requestCommit();
    // A second request while the dialog is up adds neither a signal nor a flag write to the log.
    presenter.requestCommit();
    EXPECT_TRUE(presenter.dialogShown());
    EXPECT_EQ(shown.count(), 1);
    presenter.dialogClosed();
    EXPECT_FALSE(presenter.dialogShown());
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"showQueueCommitConfirmation=true",
                                                       "showQueueCommitConfirmation=false"}))
        << "a close only clears the flag";

    // The log is cleared so that the sequence below can be compared whole.
    model.clearCalls();
    presenter.requestCommit();
    presenter.confirmCommit();
    // A repeated confirmation, such as a double click, must not commit twice: the log holds one
    // commitQueue.
    presenter.confirmCommit();
    // The dialog closes after a confirmation too; that close clears the flag after the commit has
    // been called.
    presenter.dialogClosed();
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"showQueueCommitConfirmation=true", "commitQueue",
                                                       "showQueueCommitConfirmation=false"}));

    model.setQueueCommitting(true);
    EXPECT_EQ(presenter.saveTitle(), "Сохраняем очередь…");
    EXPECT_FALSE(presenter.saveEnabled());
    model.setQueueCommitting(false);
    // The three-project preview is still in the model, so the save can be tried again once the
    // committing flag drops.
    EXPECT_TRUE(presenter.saveEnabled()) << "a failed save enables the button again";
}

}  // namespace
}  // namespace vandrel
