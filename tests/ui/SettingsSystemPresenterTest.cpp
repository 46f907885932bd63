// The presenter of the settings screen's system cards over scripted models: it follows the
// model (also the inputs of the compaction rule, which does not notify), publishes only what
// changed, shows placeholders without a model, and its commands do nothing without a model,
// for a disabled disk row or without an offer.
#include "ui/screens/SettingsSystemPresenter.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsSystemFixtures.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

TEST(SettingsSystemPresenter, FollowsTheCompactionRuleAndPublishesOnlyWhatChanged) {
    ScriptedAppModel model;
    test::seedSettingsSystemState(model, "photoDisk+storage");
    QueueSnapshot job;
    job.id = "job-1";
    job.state = TransferState::queued;
    job.mediaTrack = MediaTrack::photo;
    model.setQueue({job});
    SettingsSystemPresenter presenter;
    presenter.setAppModel(&model);
    QSignalSpy changed(&presenter, &SettingsSystemPresenter::changed);
    EXPECT_TRUE(presenter.compactEnabled());

    // A republished queue whose change shows nowhere: no publish.
    job.bytesCompleted = 1'000;
    model.setQueue({job});
    EXPECT_EQ(changed.count(), 0);

    // A job downloading: compaction is refused, at once.
    job.state = TransferState::downloading;
    model.setQueue({job});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(presenter.compactEnabled());
    EXPECT_EQ(presenter.removeCopiesTitle().toStdString(), "Удалить копии · 333 МБ");

    // A quick check on either track disables every disk row.
    model.setLocalArchiveQuickCheckRunning(true);
    EXPECT_EQ(changed.count(), 2);
    for (const QVariant& row : presenter.trackRows()) EXPECT_FALSE(row.toMap().value("enabled").toBool());
}

TEST(SettingsSystemPresenter, PlaceholdersWithoutAModelAndAfterItGoes) {
    SettingsSystemPresenter presenter;
    const auto expectPlaceholders = [&presenter] {
        EXPECT_EQ(presenter.speedSummary().toStdString(), "Сейчас: Без ограничения");
        EXPECT_EQ(presenter.launchSummary().toStdString(), "Все параметры запуска выключены");
        EXPECT_EQ(presenter.updateSummary().toStdString(), "Проверка не выполнялась");
        EXPECT_FALSE(presenter.offerVisible());
        EXPECT_TRUE(presenter.usageLine().isEmpty());
        EXPECT_EQ(presenter.trackRows().size(), 2);
    };
    expectPlaceholders();
    // Nothing happens, nothing breaks.
    presenter.applyBandwidth();
    presenter.setLaunchAtLogin(true);
    presenter.reconcileCatalog();
    presenter.startFullScan("photo");
    presenter.checkUpdateFeed("https://updates.example/feed.json");
    presenter.openDownloadPage();
    presenter.installOffer();

    auto model = std::make_unique<ScriptedAppModel>();
    test::seedSettingsSystemState(*model, "launch+custom+offer");
    presenter.setAppModel(model.get());
    EXPECT_EQ(presenter.updateSummary().toStdString(), "Доступна версия 1.4.0 (сборка 57)");
    EXPECT_TRUE(presenter.launchAtLogin());
    model.reset();
    expectPlaceholders();
}

TEST(SettingsSystemPresenter, CommandsOnlyWhereTheCardOffersThem) {
    ScriptedAppModel model;
    test::seedSettingsSystemState(model, "photoDisk");
    SettingsSystemPresenter presenter;
    presenter.setAppModel(&model);

    presenter.startFullScan("video");     // no disk for video
    presenter.startQuickCheck("archive");  // no such track
    presenter.installOffer();              // nothing offered
    presenter.openDownloadPage();
    EXPECT_TRUE(model.calls().empty());

    presenter.startFullScan("photo");
    presenter.startQuickCheck("photo");
    presenter.checkUpdateFeed("  https://updates.example/next.json\n");
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"startFullLocalArchiveScan(photo, false, false)",
                                                       "startQuickCatalogCheck(photo)",
                                                       "applyUpdateFeedURL(  https://updates.example/next.json\n)"}));

    model.clearCalls();
    test::seedSettingsSystemState(model, "offer");
    presenter.installOffer();
    EXPECT_EQ(model.calls(), std::vector<std::string>{"installUpdate(1.4.0)"});
}

// Records the addresses it is asked to open.
class RecordingBrowser : public BrowserOpener {
public:
    bool open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

TEST(SettingsSystemPresenter, OpensTheOfferedDownloadPageWithTheModelsBrowser) {
    auto browser = std::make_shared<RecordingBrowser>();
    AppModelEnvironment env = test::scriptedEnvironment(std::make_shared<ManualClock>());
    env.browser = browser;
    AppModel model(env, true);
    SettingsSystemPresenter presenter;
    presenter.setAppModel(&model);

    presenter.openDownloadPage();  // nothing offered
    model.setUpdateState(update_check::Downloading{"1.4.0"});
    presenter.openDownloadPage();
    model.pools().longWork().waitForDone();
    EXPECT_TRUE(browser->opened().empty());

    UpdateCandidate offer{"1.4.0", "https://updates.example/download", "https://updates.example/p.tar", "00", {}, {}};
    model.setUpdateState(update_check::Available{offer});
    presenter.openDownloadPage();
    model.pools().longWork().waitForDone();
    EXPECT_EQ(browser->opened(), std::vector<std::string>{"https://updates.example/download"});
}

}  // namespace
}  // namespace vandrel
