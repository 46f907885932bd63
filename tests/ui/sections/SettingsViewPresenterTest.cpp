// The settings screen's presenter over a scripted model: the first look and the switches of
// an engine-less model (they snap back), the picker and the limit line, the catalog card by
// state with its commands and the approval page through the model, the updates card by key
// and state with the dialog's own copy of the offer, signals only on a change, a model that
// goes away, and the SQLite note under a test home (no folder made).
#include "ui/sections/SettingsViewPresenter.h"

#include "ScriptedAppModel.h"
#include "model/CatalogServerAddress.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using test::ScriptedAppModel;
using Calls = std::vector<std::string>;

// Valid base64 of 32 bytes, and one of 31.
const std::string kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// Still decodes as base64, so the length alone separates it from the usable key.
const std::string kShortKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";

// The notes contain markup on purpose: a test below expects them back from the presenter letter
// for letter.
UpdateCandidate offer(std::string version, std::optional<std::int64_t> build = 57) {
    return UpdateCandidate{std::move(version), "https://updates.example/download", "https://updates.example/p.tar",
                           std::string(64, 'a'), std::string("<b>Исправления</b>"), build};
}

TEST(SettingsViewPresenterTest, FirstLookAndSwitchesThatSnapBack) {
    // Declared before the presenter, so it is destroyed after it.
    ScriptedAppModel model;
    SettingsViewPresenter presenter;
    presenter.setAppModel(&model);
    const auto& s = presenter.state();
    EXPECT_EQ(s.bandwidthIndex, 0);
    EXPECT_FALSE(s.customFieldShown);
    // The custom text has a value even while its field is hidden.
    EXPECT_EQ(s.customBandwidthText, "100");
    EXPECT_EQ(s.bandwidthDescription, "Без ограничения");
    EXPECT_EQ(s.catalogVariant, "connect");
    EXPECT_EQ(s.catalogStatusText, "Фоновая отправка выключена");
    EXPECT_FALSE(s.catalogOperationsShown);
    EXPECT_TRUE(presenter.operationRows().rows().empty());
    EXPECT_EQ(s.updateBlockKind, "note");
    EXPECT_EQ(s.updateBlockText, "Для этой review-сборки серверный ключ обновлений ещё не активирован.");
    EXPECT_FALSE(s.updateCheckEnabled);
    EXPECT_FALSE(s.installConfirmationShown);
    // Seven rows, so index 6 below is the last one.
    EXPECT_EQ(presenter.bandwidthRows().size(), 7);
    EXPECT_EQ(presenter.bandwidthRows().at(6).toMap().value("text").toString(), "Custom");

    // Without an engine the model refuses the first two: the switches show false again.
    presenter.setLaunchAtLogin(true);
    presenter.setAutoResume(true);
    // The setters do not store the wanted value in the presenter; it shows what the model holds,
    // and that did not change.
    EXPECT_FALSE(presenter.launchAtLogin());
    EXPECT_FALSE(presenter.autoResume());
    // Both requests still reached the model, so the refusal is the model's decision and not the
    // presenter's.
    EXPECT_EQ(model.calls(), (Calls{"setLaunchAtLoginEnabled(true)", "setAutoResume(true)"}));
    // A published value is shown.
    model.setPreventSleepValue(true);
    EXPECT_TRUE(presenter.preventSleep());
}

// Choosing and typing only write the model's values; a limit takes effect through
// `applyBandwidth`, and the description follows the applied limit and not the choice.
TEST(SettingsViewPresenterTest, PickerWritesTheModelAndTheLineFollowsTheLimit) {
    ScriptedAppModel model;
    SettingsViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.chooseBandwidth("custom");
    EXPECT_EQ(model.bandwidthChoice(), "custom");
    EXPECT_TRUE(presenter.customFieldShown());
    EXPECT_EQ(presenter.bandwidthIndex(), 6);
    presenter.chooseBandwidth("75");  // not a row
    // A value without a row is dropped before it reaches the model, so the earlier choice
    // survives.
    EXPECT_EQ(model.bandwidthChoice(), "custom");
    // The leading space and the decimal comma show that the presenter neither trims nor converts
    // the text.
    presenter.editCustomBandwidth(" 80,5");
    EXPECT_EQ(presenter.customBandwidthText(), " 80,5") << "as typed";
    presenter.chooseBandwidth("500");
    EXPECT_FALSE(presenter.customFieldShown());
    EXPECT_EQ(model.customBandwidthMbps(), " 80,5") << "hidden, kept";
    presenter.applyBandwidth();
    // The two spaces are right: one belongs to the log's separator, the other is the one typed
    // before 80,5.
    EXPECT_EQ(model.calls(), Calls{"applyBandwidthChoice(500,  80,5)"});
    EXPECT_EQ(presenter.bandwidthDescription(), "Без ограничения") << "engine-less: nothing applied";
    model.setConfiguredBandwidthMbps(100.0);
    // Compared with the model's own wording, so a change of format does not break the test; the
    // next check makes sure the text moved at all.
    EXPECT_EQ(presenter.bandwidthDescription().toStdString(), model.bandwidthDescription());
    EXPECT_NE(presenter.bandwidthDescription(), "Без ограничения");
}

TEST(SettingsViewPresenterTest, CatalogCardByStateAndItsCommands) {
    ScriptedAppModel model;
    SettingsViewPresenter presenter;
    presenter.setAppModel(&model);
    // Has a reason although sync is on, so that the empty result line below tests the hiding. The
    // same object is switched off later and the reason then appears.
    CatalogSyncSettings settings{true, "https://catalog.example", "dev-1", std::string("Отключено вручную")};
    model.setCatalogSyncSettings(settings);
    EXPECT_EQ(presenter.catalogVariant(), "enabledSync");
    EXPECT_EQ(presenter.catalogStatusTone(), "success");
    EXPECT_EQ(presenter.catalogResultLine(), "") << "no reason while on";

    CatalogAuthorizationStart start;
    start.userCode = "ABCD-1234";
    // Kept in a variable field because the page opened below must be exactly this address.
    start.verificationURL = catalogServerURL() + "/archive/device/approve?user_code=ABCD-1234";
    model.setCatalogAuthorization(start);
    EXPECT_EQ(presenter.catalogVariant(), "pairing") << "even with sync on";
    EXPECT_EQ(presenter.userCode(), "ABCD-1234");
    model.setCatalogSyncBusy(true);
    EXPECT_TRUE(presenter.catalogBusy());
    presenter.reopenApprovalPage();
    presenter.pollCatalog();
    // Reopening leaves two entries, the model's command and the page it opens. Both commands go
    // through although the busy flag is set.
    EXPECT_EQ(model.calls(), (Calls{"reopenCatalogApprovalPage", "openWebPage(" + start.verificationURL + ")",
                                    "pollCatalogAuthorization"}));
    // The list compared at the end of the test then holds only the commands issued after this
    // point.
    model.clearCalls();
    // The code expires while shown: the area falls back and the message explains.
    model.setCatalogAuthorization(std::nullopt);
    settings.enabled = false;
    model.setCatalogSyncSettings(settings);
    EXPECT_EQ(presenter.catalogVariant(), "connect");
    EXPECT_EQ(presenter.catalogResultLine(), "Отключено вручную");
    model.setCatalogSyncMessage("Код подтверждения устарел.");
    // The reason is still stored in the settings; the message just takes precedence.
    EXPECT_EQ(presenter.catalogResultLine(), "Код подтверждения устарел.");

    std::vector<CatalogSyncHistoryEntry> history;
    // The entries carry no error code, so each row's value is its time text and `t20` identifies
    // entry 20.
    for (int i = 20; i >= 1; --i) history.push_back({i, "prepared", std::nullopt, 1, std::nullopt, "t" + std::to_string(i)});
    model.setCatalogSyncHistory(history);
    // Stops here on a wrong size, since `front` and `back` below need rows to exist.
    ASSERT_EQ(presenter.operationRows().rows().size(), 8u);
    EXPECT_EQ(presenter.operationRows().rows().front().value, "t20");
    EXPECT_EQ(presenter.operationRows().rows().back().value, "t13");
    EXPECT_TRUE(presenter.catalogOperationsShown());
    // The rows are kept by operation: a new one on top adds one row and drops the last; a
    // publish of anything else touches none.
    const RecordListModelBase::Counts before = presenter.operationRows().counts();
    history.insert(history.begin(), {21, "prepared", std::nullopt, 1, std::nullopt, "t21"});
    model.setCatalogSyncHistory(history);
    // Sits inside the counted span on purpose: an unrelated publish that rebuilt the rows would
    // raise the counters.
    model.setCatalogSyncBusy(true);
    const RecordListModelBase::Counts after = presenter.operationRows().counts();
    // The counters are compared as differences, because filling the list above has already raised
    // them. Entry 21 comes in and entry 13 drops out, while 20 to 14 keep their rows.
    EXPECT_EQ(after.inserted - before.inserted, 1);
    EXPECT_EQ(after.removed - before.removed, 1);
    EXPECT_EQ(after.moved + after.changed, before.moved + before.changed);
    EXPECT_EQ(presenter.operationRows().rows().front().value, "t21");
    EXPECT_EQ(presenter.operationRows().rows().back().value, "t14");
    model.setCatalogSyncBusy(false);

    presenter.connectCatalog();
    presenter.uploadCatalog();
    presenter.rotateCatalogKey();
    presenter.disableCatalogLocally();
    presenter.confirmCatalogRevoke();
    // Disabling locally and the confirmed revoke end in the same model call; only the argument
    // tells them apart, false for the first and true for the second.
    EXPECT_EQ(model.calls(), (Calls{"connectCatalogDevice bypassed:false", "uploadCatalogNow", "rotateCatalogDeviceKey",
                                    "revokeCatalogDevice(false)", "revokeCatalogDevice(true)"}));
}

// First varies the key in the idle state, then holds a good key and varies the state, so each of
// the two conditions is seen to block the check alone.
TEST(SettingsViewPresenterTest, TheCheckButtonByKeyAndState) {
    const struct {
        const char* name;
        std::optional<std::string> key;
        bool enabled;
    } keys[] = {{"no key", std::nullopt, false}, {"31 bytes", kShortKey, false}, {"32 bytes", kKey, true}};
    for (const auto& k : keys) {
        // The key is a constructor argument, so every case gets its own model, and a presenter
        // with it.
        auto model = k.key ? std::make_unique<ScriptedAppModel>(ScriptedAppModel::SigningKey{*k.key})
                           : std::make_unique<ScriptedAppModel>();
        SettingsViewPresenter presenter;
        presenter.setAppModel(model.get());
        EXPECT_EQ(presenter.updateCheckEnabled(), k.enabled) << k.name;
        // Compares two booleans, so it also fails when the keyless cases show the text meant for a
        // model with a key.
        EXPECT_EQ(presenter.updateBlockText() == "Проверяем наличие новой версии при запуске.", k.enabled) << k.name;
        presenter.checkForUpdates();
        // Pressing with no usable key must not reach the model at all, so the list stays empty
        // instead of holding a refused call.
        EXPECT_EQ(model->calls().size(), k.enabled ? 1u : 0u) << k.name;
    }
    ScriptedAppModel model(ScriptedAppModel::SigningKey{kKey});
    SettingsViewPresenter presenter;
    presenter.setAppModel(&model);
    model.setUpdateState(update_check::Installing{"1.4.0"});
    EXPECT_FALSE(presenter.updateCheckEnabled());
    presenter.checkForUpdates();
    EXPECT_TRUE(model.calls().empty()) << "an installation is not replaced";
    EXPECT_EQ(presenter.updateBlockText(), "Устанавливаем версию 1.4.0 и перезапускаем приложение…");
}

TEST(SettingsViewPresenterTest, TheDialogInstallsTheOfferItOpenedFor) {
    ScriptedAppModel model(ScriptedAppModel::SigningKey{kKey});
    // Writes the flag's changes into the same list as the model's calls, which lets the last check
    // prove their order and not just their number.
    QObject::connect(&model, &AppModel::showUpdateInstallConfirmationChanged, &model, [&model] {
        model.note(std::string("showUpdateInstallConfirmation=") + (model.showUpdateInstallConfirmation() ? "true" : "false"));
    });
    SettingsViewPresenter presenter;
    presenter.setAppModel(&model);
    presenter.requestInstall();  // nothing offered
    presenter.openReleasePage();
    // Without an offer both commands do nothing: no flag goes up and no page opens.
    EXPECT_FALSE(model.showUpdateInstallConfirmation());
    EXPECT_TRUE(model.calls().empty());

    model.setUpdateState(update_check::Available{offer("1.4.0")});
    EXPECT_EQ(presenter.updateBlockKind(), "offer");
    EXPECT_EQ(presenter.releaseNotes(), "<b>Исправления</b>");
    presenter.requestInstall();
    EXPECT_TRUE(presenter.installConfirmationShown());
    EXPECT_EQ(presenter.installDialogTitle(), "Установить Vandrel 1.4.0 (сборка 57)?");
    // "Позже": the flag down, the offer stays.
    presenter.closeInstallConfirmation();
    EXPECT_FALSE(presenter.installConfirmationShown());
    // Closing only lowers the flag, so the same offer can be requested again right after.
    EXPECT_TRUE(std::holds_alternative<update_check::Available>(model.updateState()));

    presenter.requestInstall();
    // Replaces the offer while the dialog is open. The user agreed to what the title named, so the
    // title and the install must stay with 1.4.0.
    model.setUpdateState(update_check::Available{offer("1.5.0", std::nullopt)});  // a later answer
    EXPECT_EQ(presenter.installDialogTitle(), "Установить Vandrel 1.4.0 (сборка 57)?") << "the dialog's offer";
    presenter.confirmInstall();
    // Leaves no entry in the list, because confirming has already lowered the flag and a repeated
    // false is no change.
    presenter.closeInstallConfirmation();  // the dialog's close after its confirmation
    presenter.openReleasePage();
    model.setUpdateState(update_check::Downloading{"1.4.0"});
    presenter.confirmInstall();  // nothing left to confirm
    // The flag goes down before `installUpdate` is called. One install entry for two confirmations
    // shows that the second had nothing to act on.
    EXPECT_EQ(model.calls(), (Calls{"showUpdateInstallConfirmation=true", "showUpdateInstallConfirmation=false",
                                    "showUpdateInstallConfirmation=true", "showUpdateInstallConfirmation=false",
                                    "installUpdate(1.4.0)", "openWebPage(https://updates.example/download)"}));
}

TEST(SettingsViewPresenterTest, SignalsOnlyOnAChangeAndAModelThatGoes) {
    // Held by pointer so that it can be destroyed while the presenter is still alive.
    auto model = std::make_unique<ScriptedAppModel>();
    SettingsViewPresenter presenter;
    presenter.setAppModel(model.get());
    // Created after the model is attached, so the first fill is not counted.
    QSignalSpy changed(&presenter, &SettingsViewPresenter::changed);
    model->setCatalogSyncBusy(false);
    // The value does change here, but the settings screen does not show it; the line before sets a
    // shown value to what it already was. Neither may signal.
    model->setActivityTitle("Другое");
    EXPECT_EQ(changed.count(), 0);
    model->setCatalogSyncBusy(true);
    EXPECT_EQ(changed.count(), 1);
    model->setLaunchAtLogin(true);
    EXPECT_EQ(changed.count(), 2);
    model.reset();
    // Both values were true just before the model went, so false here shows that the presenter let
    // go of its last state.
    EXPECT_FALSE(presenter.launchAtLogin());
    EXPECT_FALSE(presenter.catalogBusy());
    // These commands have no result to compare; the test is that they return with no model behind
    // them.
    presenter.applyBandwidth();
    presenter.confirmCatalogRevoke();
    presenter.checkForUpdates();
    presenter.openReleasePage();
}

// The note's folder is worked out from HOME and XDG_DATA_HOME; nothing is made.
TEST(SettingsViewPresenterTest, TheSqliteNoteUnderATestHome) {
    test::TempDir home;
    // Copied into a string at once, because the pointer `getenv` returns may stop being valid when
    // the environment is changed.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string savedDataText = savedData ? savedData : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // Made without a model: the note needs only the environment. Each reading uses a new
    // presenter, so a value worked out earlier cannot be reused.
    const QString note = SettingsViewPresenter().walNote();
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    const QString inside = SettingsViewPresenter().walNote();
    ::setenv("HOME", savedHome.c_str(), 1);
    // Puts back the difference between a variable that was set, even to nothing, and one that was
    // not. The old pointer is only tested for null here; the text comes from the copy.
    if (savedData) ::setenv("XDG_DATA_HOME", savedDataText.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    // Checked after the environment is restored; the results were stored beforehand and no longer
    // depend on it.
    EXPECT_EQ(note, "SQLite WAL: ~/.local/share/Vandrel/");
    EXPECT_EQ(inside, "SQLite WAL: ~/data/Vandrel/");
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "no folder made";
}

} // namespace
} // namespace vandrel
