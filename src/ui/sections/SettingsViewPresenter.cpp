/*
 * Keeps a snapshot of the settings screen's values (state_) in step with a followed AppModel and
 * passes the screen's commands to it. Any signal of the table, or the model's destruction, runs
 * refresh(), which settles the install dialog's offer, builds a new State with stateOf(),
 * reassigns the operations list and emits changed() only when the State differs. Commands do not
 * edit state_ themselves: they call the model, whose signals bring the result back. Commands with
 * a condition check the model or a freshly recomputed state first, and without a model every
 * command does nothing.
 */
#include "ui/sections/SettingsViewPresenter.h"

#include <QElapsedTimer>
#include <QVariantMap>

#include <cstdlib>

#include "app_model/AppModel.h"
#include "platform/AppFolders.h"
#include "ui/screens/SettingsDerivations.h"
#include "ui/screens/SettingsSystemDerivations.h"
#include "ui/sections/DiagnosticsDerivations.h"
#include "ui/sections/QmlText.h"
#include "ui/sections/SettingsViewDerivations.h"
#include "update/UpdateFeedAddress.h"

namespace vandrel {

namespace {

// The change signals of every field the state reads.
constexpr void (AppModel::*kSettingsSignals[])() = {
    &AppModel::bandwidthChoiceChanged,
    &AppModel::customBandwidthMbpsChanged,
    &AppModel::configuredBandwidthMbpsChanged,
    &AppModel::launchAtLoginChanged,
    &AppModel::autoResumeChanged,
    &AppModel::preventSleepChanged,
    &AppModel::catalogSyncSettingsChanged,
    &AppModel::catalogAuthorizationChanged,
    &AppModel::catalogSyncBusyChanged,
    &AppModel::catalogSyncMessageChanged,
    &AppModel::catalogSyncHistoryChanged,
    &AppModel::updateStateChanged,
    &AppModel::showUpdateInstallConfirmationChanged,
    &AppModel::showDualVolumeAcceptanceWizardChanged,
    &AppModel::acceptanceRemotePathChanged,
    &AppModel::acceptanceRunningChanged,
    &AppModel::dropboxConnectedChanged,
    &AppModel::inventoryChanged,
    &AppModel::showAcceptanceConfirmationChanged,
    &AppModel::acceptanceReportChanged,
    &AppModel::physicalAcceptanceChanged,
};

// The connect case leaves the switch for the final return, so the function returns a name on every
// path while the switch still lists each variant.
QString actionVariantName(CatalogActionVariant variant) {
    switch (variant) {
        case CatalogActionVariant::pairing: return QStringLiteral("pairing");
        case CatalogActionVariant::enabledSync: return QStringLiteral("enabledSync");
        case CatalogActionVariant::connect: break;
    }
    return QStringLiteral("connect");
}

// Worked out from the environment without making the folder (a missing home: none named).
QString walNoteText() {
    // getenv returns null for an unset variable, and a std::string must not be built from null, so
    // the pointer is tested before it is wrapped below. Exceptions from the home lookup stop here
    // because the constructor calls this function.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string home;
    try {
        home = platform::homeDirectory().string();
    } catch (...) {
    }
    return qmlText(sqliteWalNote(dataHome ? std::optional<std::string>(dataHome) : std::nullopt, home));
}

// The host the update service talks to; a refused feed address names none.
QString updateServerNoteText() {
    // The host stays empty when updateFeedHost() throws, and the note is then built without a name
    // instead of the constructor failing.
    std::string host;
    try {
        host = updateFeedHost();
    } catch (...) {
    }
    return qmlText(vandrel::updateServerNote(host));
}

} // namespace

// These names are what a delegate can read from an operation row; the entry's id is not among
// them. The table is a function-local static, so the returned reference stays valid after the
// call.
const RoleTable<CatalogOperationRow>& RowFace<CatalogOperationRow>::roles() {
    using T = CatalogOperationRow;
    static const RoleTable<T> table{
        {"event", [](const T& r) { return QVariant(qmlText(r.event)); }},
        {"value", [](const T& r) { return QVariant(qmlText(r.value)); }},
    };
    return table;
}

// No derived roles for these rows: both values are stored texts that do not depend on the time
// passed to assign().
const DerivedRoleTable<CatalogOperationRow>& RowFace<CatalogOperationRow>::derived() {
    static const DerivedRoleTable<CatalogOperationRow> none;
    return none;
}

SettingsViewPresenter::SettingsViewPresenter(QObject* parent)
    : QObject(parent),
      walNote_(walNoteText()),
      updateServerNote_(updateServerNoteText()),
      operations_(new RecordListModel<CatalogOperationRow>(this)) {
    // Runs in the body, after all members exist, because stateOf() reads dialogOffer_. It gives
    // the getters the no-model values before any model is set and gives the first refresh()
    // something to compare with.
    state_ = stateOf(nullptr);
}

QObject* SettingsViewPresenter::model() const { return model_; }

void SettingsViewPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

// Setting the same model again does nothing, so its signals are not connected twice.
// modelChanged() goes out before refresh(), so its handlers still see the previous state_; the new
// values are announced by changed().
void SettingsViewPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        // A model field newly read in stateOf() needs its change signal in this table, or the
        // screen keeps the old value until some other signal arrives.
        for (auto signal : kSettingsSignals) connect(model_, signal, this, &SettingsViewPresenter::refresh);
        // By the time destroyed is emitted the QPointer is null, so this refresh() rebuilds the
        // state without a model and empties the operations.
        connect(model_, &QObject::destroyed, this, &SettingsViewPresenter::refresh);
    }
    emit modelChanged();
    refresh();
}

QVariantList SettingsViewPresenter::bandwidthRows() {
    QVariantList out;
    for (const auto& row : bandwidthPickerRows()) out.push_back(QVariantMap{{"text", qmlText(row.text)}, {"value", qmlText(row.value)}});
    return out;
}

// Computes everything the screen shows without changing the presenter. A null model is a normal
// input and gives defaults: the "unlimited" choice, "100" in the custom field, an idle update
// state and the switches as State initialises them. Besides the model it reads dialogOffer_, so
// refresh() must settle that first.
SettingsViewPresenter::State SettingsViewPresenter::stateOf(const AppModel* model) const {
    State s;
    const AppModel* m = model;
    const std::string choice = m ? m->bandwidthChoice() : std::string("unlimited");
    s.bandwidthIndex = bandwidthPickerIndex(choice);
    s.customFieldShown = customBandwidthFieldShown(choice);
    s.customBandwidthText = qmlText(m ? m->customBandwidthMbps() : std::string("100"));
    s.bandwidthDescription = qmlText(m ? m->bandwidthDescription() : std::string("Без ограничения"));
    if (m) {
        s.launchAtLogin = m->launchAtLogin();
        s.autoResume = m->autoResume();
        s.preventSleep = m->preventSleep();
    }

    const std::optional<CatalogSyncSettings> settings = m ? m->catalogSyncSettings() : std::nullopt;
    // One syncEnabled value drives both the status line and the action area, so the two cannot
    // disagree within a snapshot.
    const bool syncEnabled = catalogSyncEnabled(settings);
    const CatalogStatusLine status = catalogStatusLine(syncEnabled);
    s.catalogStatusText = qmlText(status.text);
    s.catalogStatusSymbol = qmlText(status.symbol);
    s.catalogStatusTone = qmlText(status.tone);
    const bool pending = m && m->catalogAuthorization().has_value();
    s.catalogVariant = actionVariantName(catalogActionVariant(pending, syncEnabled));
    // pending is true only with a model and an authorization, so both dereferences hold. Without a
    // pairing userCode stays as State initialises it.
    if (pending) s.userCode = qmlText(m->catalogAuthorization()->userCode);
    s.catalogBusy = m && m->catalogSyncBusy();
    s.catalogResultLine = qmlText(vandrel::catalogResultLine(m ? m->catalogSyncMessage() : std::nullopt, settings).value_or(""));
    // This flag is part of State while the rows are not: going from no entries to one alters
    // State, going from one to two alters only the list model.
    s.catalogOperationsShown = m && !m->catalogSyncHistory().empty();

    const UpdateCheckState updateState = m ? m->updateState() : UpdateCheckState{update_check::Idle{}};
    // No model counts as no key, which also disables the update check.
    const bool hasKey = m && m->updateSigningPublicKey();
    s.updateCheckEnabled = vandrel::updateCheckEnabled(updateState, hasKey);
    const UpdateBlock block = updateBlock(updateState, hasKey);
    s.updateBlockKind = qmlText(block.kind);
    s.updateBlockText = qmlText(block.text);
    s.updateBlockSymbol = qmlText(block.symbol);
    s.updateBlockTone = qmlText(block.tone);
    if (const UpdateCandidate* offer = offeredUpdate(updateState)) s.releaseNotes = qmlText(offer->releaseNotes.value_or(""));
    // The flag alone does not open the dialog: raised while nothing is offered, it leaves
    // dialogOffer_ empty and the dialog hidden.
    s.installConfirmationShown = m && m->showUpdateInstallConfirmation() && dialogOffer_.has_value();
    // The title comes from the kept offer, not from the current update state, so it names the same
    // version confirmInstall() will install.
    if (dialogOffer_) s.installDialogTitle = qmlText(updateInstallDialogTitle(*dialogOffer_));

    const bool running = m && m->acceptanceRunning();
    s.dualAcceptanceWizardShown = m && m->showDualVolumeAcceptanceWizard();
    s.acceptanceRemotePath = qmlText(m ? m->acceptanceRemotePath() : std::string());
    // The test of m comes first because the arguments after it dereference the model.
    s.acceptanceTestEnabled = m && vandrel::acceptanceTestEnabled(running, m->dropboxConnected(), m->inventory().empty(),
                                                                  m->acceptanceRemotePath());
    s.acceptanceTestTitle = qmlText(vandrel::acceptanceTestTitle(running));
    s.acceptanceConfirmationShown = m && m->showAcceptanceConfirmation();
    const std::optional<AcceptanceReport> report = m ? m->acceptanceReport() : std::nullopt;
    s.acceptanceResultShown = report.has_value();
    if (report) {
        const ToneLine line = acceptanceResultLine(report->result);
        s.acceptanceResultText = qmlText(line.text);
        s.acceptanceResultSymbol = qmlText(line.symbol);
        s.acceptanceResultTone = qmlText(line.tone);
    }
    // Without a report this passes no result, and that is also what happens without a model. The
    // block below dereferences m, so diskCheckShown() has to answer false for an absent result.
    s.diskCheckShown = vandrel::diskCheckShown(report ? std::optional(report->result) : std::nullopt);
    if (s.diskCheckShown) {
        const ToneLine line = diskCheckLine(m->physicalAcceptance());
        s.diskCheckText = qmlText(line.text);
        s.diskCheckSymbol = qmlText(line.symbol);
        s.diskCheckTone = qmlText(line.tone);
        s.diskCheckButtonShown = vandrel::diskCheckButtonShown(m->physicalAcceptance().phase);
    }
    return s;
}

// The order matters: the dialog's offer is settled before stateOf() reads it, and state_ is
// replaced before changed() is emitted, so handlers read the new values. The time is taken before
// the signal and therefore leaves out the work of its handlers.
void SettingsViewPresenter::refresh() {
    QElapsedTimer timer;
    timer.start();
    // The dialog keeps the offer it opened for; a flag raised with nothing offered shows none.
    if (!model_ || !model_->showUpdateInstallConfirmation()) {
        // Lowering the flag or losing the model forgets the offer, so the next opening takes the
        // one current at that time.
        dialogOffer_.reset();
    } else if (!dialogOffer_) {
        // Copied only while none is held: if version A is in the dialog and the state moves on to
        // B, the dialog keeps A. If the flag was raised with nothing offered, a later refresh()
        // that finds an offer fills it in.
        if (const UpdateCandidate* offer = offeredUpdate(model_->updateState())) dialogOffer_ = *offer;
    }
    State next = stateOf(model_.data());
    // Assigned on every refresh, whether or not State differs, since the rows are not part of that
    // comparison. No model gives an empty list.
    operations_->assign(model_ ? catalogOperationRows(model_->catalogSyncHistory()) : std::vector<CatalogOperationRow>{},
                        SystemTime{});
    const bool differs = !(next == state_);
    if (differs) state_ = std::move(next);
    lastPublishNanoseconds_ = timer.nsecsElapsed();
    if (differs) emit changed();
}

// Only a value from the picker's own rows reaches the model; any other text is ignored. This
// changes the choice alone, and applyBandwidth() is a separate command.
void SettingsViewPresenter::chooseBandwidth(const QString& value) {
    if (!model_) return;
    for (const auto& row : bandwidthPickerRows()) {
        if (qmlText(row.value) == value) {
            model_->setBandwidthChoice(row.value);
            return;
        }
    }
}

// The text goes to the model as typed, with no check here, and the field then shows whatever the
// model holds after its signal.
void SettingsViewPresenter::editCustomBandwidth(const QString& text) {
    if (model_) model_->setCustomBandwidthMbps(text.toStdString());
}

void SettingsViewPresenter::applyBandwidth() {
    if (model_) model_->applyBandwidthChoice();
}

void SettingsViewPresenter::setLaunchAtLogin(bool enabled) {
    if (model_) model_->setLaunchAtLoginEnabled(enabled);
}

void SettingsViewPresenter::setAutoResume(bool enabled) {
    if (model_) model_->setAutoResume(enabled);
}

void SettingsViewPresenter::setPreventSleep(bool enabled) {
    if (model_) model_->setPreventSleep(enabled);
}

void SettingsViewPresenter::connectCatalog() {
    if (model_) model_->connectCatalogDevice();
}

void SettingsViewPresenter::pollCatalog() {
    if (model_) model_->pollCatalogAuthorization();
}

void SettingsViewPresenter::reopenApprovalPage() {
    if (model_) model_->reopenCatalogApprovalPage();
}

void SettingsViewPresenter::uploadCatalog() {
    if (model_) model_->uploadCatalogNow();
}

void SettingsViewPresenter::rotateCatalogKey() {
    if (model_) model_->rotateCatalogDeviceKey();
}

// The same model call as confirmCatalogRevoke(), told apart only by the argument: false here, true
// there.
void SettingsViewPresenter::disableCatalogLocally() {
    if (model_) model_->revokeCatalogDevice(false);
}

void SettingsViewPresenter::confirmCatalogRevoke() {
    if (model_) model_->revokeCatalogDevice(true);
}

void SettingsViewPresenter::checkForUpdates() {
    if (!model_) return;
    // Recomputes first, so the test below rests on the model's present state and not on the last
    // published one.
    refresh();
    if (state_.updateCheckEnabled) model_->applyUpdateFeedURL();
}

// Raises only the flag; the offer itself is copied by refresh(), which the flag's change signal
// triggers.
void SettingsViewPresenter::requestInstall() {
    if (model_ && offeredUpdate(model_->updateState())) model_->setShowUpdateInstallConfirmation(true);
}

// Requires a kept offer, so a repeated confirmation after the flag was cleared finds none and
// installs nothing.
void SettingsViewPresenter::confirmInstall() {
    if (!model_ || !dialogOffer_) return;
    // A copy: clearing the flag forgets the dialog's offer, and the installation replaces
    // the state an offer lives in.
    const UpdateCandidate candidate = *dialogOffer_;
    model_->setShowUpdateInstallConfirmation(false);
    model_->installUpdate(candidate);
}

void SettingsViewPresenter::closeInstallConfirmation() {
    if (model_) model_->setShowUpdateInstallConfirmation(false);
}

void SettingsViewPresenter::openReleasePage() {
    if (!model_) return;
    // Uses the offer in the current state, unlike the install dialog, and opens nothing once the
    // state no longer carries one.
    if (const UpdateCandidate* offer = offeredUpdate(model_->updateState())) model_->openWebPage(offer->downloadPageURL);
}

void SettingsViewPresenter::openDualAcceptanceWizard() {
    if (!model_) return;
    model_->setShowDualVolumeAcceptanceWizard(true);
    model_->suggestAcceptanceFixtures();
}

void SettingsViewPresenter::closeDualAcceptanceWizard() {
    if (model_) model_->setShowDualVolumeAcceptanceWizard(false);
}

void SettingsViewPresenter::editAcceptanceRemotePath(const QString& text) {
    if (model_) model_->setAcceptanceRemotePath(text.toStdString());
}

void SettingsViewPresenter::requestAcceptanceTest() {
    if (!model_) return;
    // As in checkForUpdates(), the condition is recomputed at the moment of the request. The test
    // itself starts only in confirmAcceptanceTest().
    refresh();
    if (state_.acceptanceTestEnabled) model_->setShowAcceptanceConfirmation(true);
}

void SettingsViewPresenter::confirmAcceptanceTest() {
    // The model's flag serves as the permission to run. It is lowered before the check starts, so
    // a second confirmation stops here.
    if (!model_ || !model_->showAcceptanceConfirmation()) return;
    model_->setShowAcceptanceConfirmation(false);
    model_->runDownloadReadinessCheck();
}

void SettingsViewPresenter::closeAcceptanceConfirmation() {
    if (model_) model_->setShowAcceptanceConfirmation(false);
}

void SettingsViewPresenter::exportAcceptanceReport() {
    if (model_) model_->exportAcceptanceReport();
}

void SettingsViewPresenter::prepareDiskCheck() {
    if (!model_) return;
    refresh();
    // Both flags are needed: the button's flag is computed only when the disk check is shown.
    if (!state_.diskCheckShown || !state_.diskCheckButtonShown) return;
    // The lambda captures nothing and takes the model and engine as parameters. Parameters are
    // held in the coroutine's own frame, while captures would live in the lambda object, which
    // might not outlast a suspension.
    model_->launchEngineTask([](QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine) -> QCoro::Task<> {
        // The task may start after the model is gone, so the pointer is tested before use. After
        // the co_await the model is not touched again.
        if (!model) co_return;
        auto prepare = model->preparePhysicalDetachCheck(std::move(engine));
        co_await std::move(prepare);
    });
}

} // namespace vandrel
