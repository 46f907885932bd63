/*
 * Turns the app model's settings state into one View value and hands it to QML. A change signal of
 * the model leads to recompute, which builds a fresh View with compute, compares it with view_ and
 * publishes it if it differs; most property getters read only that stored View. Commands go the
 * other way: they call the model and leave view_ alone, so their effect comes back through the
 * same signals. Without a model, compute gives placeholders and the commands return at once.
 */
#include "ui/screens/SettingsSystemPresenter.h"

#include <QVariantMap>

#include "app_model/AppModel.h"
#include "platform/AppInfo.h"

namespace vandrel {

namespace {

// The change signals of everything the derivations read; the queue and the busy flags are
// the inputs of canRunStorageMaintenance.
constexpr void (AppModel::*kSystemCardSignals[])() = {
    &AppModel::configuredBandwidthMbpsChanged,
    &AppModel::launchAtLoginChanged,
    &AppModel::autoResumeChanged,
    &AppModel::preventSleepChanged,
    &AppModel::catalogRestoreMessageChanged,
    &AppModel::localArchiveLastRevalidationChanged,
    &AppModel::localArchiveLastRevalidatedAtChanged,
    &AppModel::destinationProfilesChanged,
    &AppModel::localArchiveScanRunningChanged,
    &AppModel::localArchiveQuickCheckRunningChanged,
    &AppModel::yearGroupingEnabledChanged,
    &AppModel::storageReportChanged,
    &AppModel::databaseCompactMessageChanged,
    &AppModel::inventoryRunningChanged,
    &AppModel::queuePreparingChanged,
    &AppModel::queueChanged,
    &AppModel::updateStateChanged,
};

}  // namespace

// Publishes the placeholders right away, so the getters have a complete view_ before a model is
// set.
SettingsSystemPresenter::SettingsSystemPresenter(QObject* parent) : QObject(parent) { recompute(); }

QObject* SettingsSystemPresenter::model() const { return model_; }

// An object of another type casts to null and so detaches the current model, just as passing null
// does.
void SettingsSystemPresenter::setModel(QObject* model) { setAppModel(qobject_cast<AppModel*>(model)); }

void SettingsSystemPresenter::setAppModel(AppModel* model) {
    if (model_ == model) return;
    // Drops every connection from the old model to this presenter, destroyed included; otherwise
    // the old model would go on triggering recomputes.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        for (auto signal : kSystemCardSignals) connect(model_, signal, this, &SettingsSystemPresenter::recompute);
        // QPointer is already cleared when destroyed is emitted, so this recompute sees a null
        // model and falls back to the placeholders.
        connect(model_, &QObject::destroyed, this, &SettingsSystemPresenter::recompute);
    }
    // Comes before recompute, so a handler of modelChanged that reads the getters still gets the
    // previous view; changed follows if the new one differs.
    emit modelChanged();
    recompute();
}

QVariantList SettingsSystemPresenter::bandwidthOptions() const {
    QVariantList out;
    // The namespace prefix reaches the free function; the bare name would find this member
    // instead. The same holds for the prefixed calls in compute.
    for (const auto& option : vandrel::bandwidthOptions()) {
        out.push_back(QVariantMap{{"label", q(std::string(option.label))}, {"value", q(std::string(option.value))}});
    }
    return out;
}

// The raw track string given out here comes back as the argument of startFullScan and
// startQuickCheck, where enabledRow parses it.
QVariantList SettingsSystemPresenter::trackRows() const {
    QVariantList out;
    for (const auto& row : view_.rows) {
        out.push_back(QVariantMap{{"track", q(std::string(rawValue(row.track)))},
                                  {"title", q(row.title)},
                                  {"enabled", row.enabled}});
    }
    return out;
}

QString SettingsSystemPresenter::identifierLine() const {
    return q(bundleIdentifierLine(platform::AppInfo::current().bundleIdentifier));
}

// Static, so the result depends on the model alone. A model property newly read here also needs
// its signal in kSystemCardSignals, or the cards stay stale until some other signal fires.
SettingsSystemPresenter::View SettingsSystemPresenter::compute(const AppModel* model) {
    View v;
    if (!model) {
        // The placeholders of a fresh, engine-less start.
        v.speedSummary = vandrel::speedSummary("Без ограничения");
        v.launchSummary = vandrel::launchSummary(false, false, false);
        v.rows = maintenanceTrackRows({}, false, false);
        v.updateSummary = updateStateText(update_check::Idle{});
        return v;
    }
    const AppModel& m = *model;
    v.speedSummary = vandrel::speedSummary(m.bandwidthDescription());
    v.launchAtLogin = m.launchAtLogin();
    v.autoResume = m.autoResume();
    v.preventSleep = m.preventSleep();
    // Uses the values just stored in v, so the summary and the three switches cannot disagree.
    v.launchSummary = vandrel::launchSummary(v.launchAtLogin, v.autoResume, v.preventSleep);
    v.restore = catalogRestoreLine(m.catalogRestoreMessage());
    v.revalidation = vandrel::revalidationLine(m.localArchiveLastRevalidation(), m.localArchiveLastRevalidatedAt());
    v.rows = maintenanceTrackRows(m.destinationProfiles(), m.localArchiveScanRunning(),
                                  m.localArchiveQuickCheckRunning());
    v.yearGrouping = m.yearGroupingEnabled();
    v.storage = storageLines(m.storageReport());
    v.compactEnabled = m.canRunStorageMaintenance();
    v.compactMessage = m.databaseCompactMessage();
    v.updateSummary = updateStateText(m.updateState());
    // Copied into the View, so releaseNotes does not depend on the model's update state staying in
    // place. A null offer leaves v.offer empty and the offer hidden.
    if (const UpdateCandidate* offer = offeredUpdate(m.updateState())) v.offer = *offer;
    v.aboutSummary = vandrel::aboutSummary(m.appVersionString(), m.appBuildString());
    return v;
}

void SettingsSystemPresenter::recompute() {
    View next = compute(model_.data());
    // The count lets the first run through even when the placeholders equal a default View; after
    // that an equal result leaves both the count and the screen alone.
    if (next == view_ && publishCount_ > 0) return;
    // Replaced before changed is emitted, because handlers read the getters during the signal.
    view_ = std::move(next);
    ++publishCount_;
    emit changed();
}

// The pointer leads into view_.rows and is good only until the next recompute replaces view_.
const MaintenanceTrackRow* SettingsSystemPresenter::enabledRow(const QString& track) const {
    const auto parsed = mediaTrackFromRaw(track.toStdString());
    if (!parsed) return nullptr;
    for (const auto& row : view_.rows) {
        if (row.track == *parsed) return row.enabled ? &row : nullptr;
    }
    return nullptr;
}

void SettingsSystemPresenter::applyBandwidth() {
    if (model_) model_->applyBandwidthChoice();
}

void SettingsSystemPresenter::setLaunchAtLogin(bool enabled) {
    if (model_) model_->setLaunchAtLoginEnabled(enabled);
}

void SettingsSystemPresenter::setAutoResume(bool enabled) {
    if (model_) model_->setAutoResume(enabled);
}

void SettingsSystemPresenter::setPreventSleep(bool enabled) {
    if (model_) model_->setPreventSleep(enabled);
}

void SettingsSystemPresenter::reconcileCatalog() {
    if (!model_) return;
    // Fire and forget: the task runs on and frees itself; its outcome is published.
    [[maybe_unused]] auto task = model_->reconcileQueueWithCatalogNow();
}

void SettingsSystemPresenter::startFullScan(const QString& track) {
    // Brings the rows up to date first, so the enabled check reflects the model as it is now. The
    // row has to be looked up after this call, not before.
    recompute();
    if (const auto* row = enabledRow(track); row && model_) model_->startFullLocalArchiveScan(row->track, false, false);
}

void SettingsSystemPresenter::startQuickCheck(const QString& track) {
    recompute();
    if (const auto* row = enabledRow(track); row && model_) model_->startQuickCatalogCheck(row->track);
}

void SettingsSystemPresenter::setYearGrouping(bool enabled) {
    if (model_) model_->setYearGroupingEnabled(enabled);
}

void SettingsSystemPresenter::refreshStorage() {
    if (model_) model_->refreshStorageReport();
}

void SettingsSystemPresenter::compactDatabase() {
    if (model_) model_->compactDatabaseNow();
}

void SettingsSystemPresenter::removeBackups() {
    if (model_) model_->removeDatabaseBackups();
}

void SettingsSystemPresenter::exportDiagnostics() {
    if (model_) model_->exportDiagnostics();
}

void SettingsSystemPresenter::checkUpdateFeed(const QString& feed) {
    if (!model_) return;
    // applyUpdateFeedURL takes no address, so the typed one must be in the model first.
    model_->setUpdateFeedURL(feed.toStdString());
    model_->applyUpdateFeedURL();
}

void SettingsSystemPresenter::openDownloadPage() {
    if (!model_) return;
    // Asks the model rather than view_.offer, so the click acts on the current update state.
    const UpdateCandidate* offer = offeredUpdate(model_->updateState());
    if (!offer) return;
    model_->openWebPage(offer->downloadPageURL);
}

void SettingsSystemPresenter::installOffer() {
    if (!model_) return;
    const UpdateCandidate* offer = offeredUpdate(model_->updateState());
    if (!offer) return;
    // A copy: the installation replaces the state the offer lives in.
    const UpdateCandidate candidate = *offer;
    model_->installUpdate(candidate);
}

}  // namespace vandrel
