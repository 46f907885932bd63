// The settings screen's presenter over scripted models: a tick announces only the rows that
// changed and saves the configuration after publishing it; the profile is written the same
// way; a folder listed again under its selected id stays one row; the catalog values follow
// the model; without a model the commands do nothing.
#include "ui/screens/SettingsPresenter.h"

#include <QSignalSpy>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SettingsFixtures.h"

namespace vandrel {
namespace {

using test::ScriptedAppModel;

int announced(const RecordListModel<SourceFolderRow>& rows) {
    const auto& c = rows.counts();
    return c.inserted + c.removed + c.moved + c.changed;
}

TEST(SettingsPresenter, TickAnnouncesOnlyChangedRowsAndSavesWhatWasPublished) {
    ScriptedAppModel model;
    test::seedSettingsState(model, {{"connected", true}, {"listed", 200}, {"selected", QStringList{"id:5"}}});
    SettingsPresenter presenter;
    presenter.setModel(&model);
    ASSERT_EQ(presenter.folderRowCount(), 200);
    const int before = announced(presenter.folderRowModel());

    // The configuration is published before the save runs.
    std::vector<std::string> seen;
    QObject::connect(&model, &AppModel::sourceConfigurationChanged, [&] { seen.push_back("published"); });
    presenter.setFolderSelected("id:120", true);
    EXPECT_EQ(model.calls(), std::vector<std::string>{"saveSourceConfiguration(video_raw id:5 id:120)"});
    EXPECT_EQ(seen, std::vector<std::string>{"published"});
    // The ticked row moves up into the selected block: one move and its change, nothing else.
    EXPECT_LE(announced(presenter.folderRowModel()) - before, 2);
    EXPECT_EQ(presenter.folderRowModel().rows()[1].folder.id, "id:120");
    EXPECT_TRUE(presenter.folderRowModel().rows()[1].selected);

    presenter.setFolderSelected("id:5", false);
    presenter.chooseMediaProfile("photo_video");
    presenter.chooseMediaProfile("photo_video");  // already chosen: not saved again
    presenter.chooseMediaProfile("nonsense");
    presenter.setFolderSelected("id:no-such-row", true);
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"saveSourceConfiguration(video_raw id:5 id:120)",
                                                       "saveSourceConfiguration(video_raw id:120)",
                                                       "saveSourceConfiguration(photo_video id:120)"}));
    EXPECT_EQ(presenter.mediaProfile().toStdString(), "photo_video");
}

TEST(SettingsPresenter, RenamedSelectedFolderStaysOneRow) {
    ScriptedAppModel model;
    SourceConfiguration configuration;
    configuration.selectedFolders = {{"id:r", "Старое", "/Старое", "/старое"}};
    model.setSourceConfiguration(configuration);
    model.setAvailableDropboxFolders({{"id:r", "Новое", "/Новое", "/новое"}, {"id:x", "Другое", "/Другое", "/другое"}});
    SettingsPresenter presenter;
    presenter.setModel(&model);
    ASSERT_EQ(presenter.folderRowCount(), 2);
    EXPECT_EQ(presenter.folderRowModel().rows()[0].folder.name, "Старое");
    // Unticking it removes the selection once; the listed folder then shows unticked.
    presenter.setFolderSelected("id:r", false);
    EXPECT_TRUE(model.sourceConfiguration().selectedFolders.empty());
    ASSERT_EQ(presenter.folderRowCount(), 2);
    EXPECT_EQ(presenter.folderRowModel().rows()[0].folder.name, "Новое");
    EXPECT_FALSE(presenter.folderRowModel().rows()[0].selected);
}

TEST(SettingsPresenter, CatalogFollowsTheModelAndCommandsNeedOne) {
    ScriptedAppModel model;
    SettingsPresenter presenter;
    presenter.setModel(&model);
    QSignalSpy changed(&presenter, &SettingsPresenter::catalogChanged);
    EXPECT_EQ(presenter.catalogButtons().toStdString(), "connectDevice");
    test::seedSettingsState(model, {{"catalog", "enabledNoDevice"}, {"history", 7}, {"answers", 10}, {"userCode", "AB-12"}});
    EXPECT_GE(changed.count(), 4);
    EXPECT_EQ(presenter.catalogSummary().toStdString(), "Включена · устройство —");
    EXPECT_EQ(presenter.catalogButtons().toStdString(), "enabledSync");
    EXPECT_EQ(presenter.historyRows().size(), 4);
    EXPECT_EQ(presenter.answerRows().size(), 5);
    EXPECT_EQ(presenter.authorizationTitle().toStdString(), "Подтвердите код AB-12 в браузере");

    presenter.uploadCatalogNow();
    presenter.rotateCatalogDeviceKey();
    presenter.revokeCatalogDevice();
    presenter.pollCatalogAuthorization();
    presenter.loadMoreFolders();
    presenter.refreshFolderList();
    presenter.connectDropbox();
    EXPECT_EQ(model.calls(), (std::vector<std::string>{"uploadCatalogNow", "rotateCatalogDeviceKey",
                                                       "revokeCatalogDevice(false)", "pollCatalogAuthorization",
                                                       "loadSourceFolderChildren(, false)",
                                                       "refreshDropboxFolderList", "connectDropbox()"}));

    SettingsPresenter alone;
    alone.uploadCatalogNow();
    alone.setFolderSelected("id:1", true);
    alone.chooseMediaProfile("photo_raw");
    alone.refreshFolderList();
    EXPECT_EQ(alone.folderRowCount(), 0);
    EXPECT_EQ(alone.catalogSummary().toStdString(), "Состояние ещё не прочитано");
    EXPECT_EQ(model.calls().size(), 7u);
}

}  // namespace
}  // namespace vandrel
