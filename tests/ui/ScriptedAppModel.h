#pragma once
// ScriptedAppModel: an isolated AppModel (launch mode: no engine, no task started) with user
// defaults in memory and a manual clock, seeded through its setters. It logs, in order, the
// calls the interface makes on it: setActivity (with whether each of the three cancellable
// tasks had been cancelled at that moment), the cancels of the tasks it seeded, the commands
// of the archive screen with their arguments ("pauseTrack(video, true)"), the commands the
// shell calls (logged only, not run: "continueQueue(photo)", "startQueue(photo)", "bootstrap", …), the transfer
// island's track runs (logged only: "downloadNextFileOnly(video)", "stopAfterCurrentFile(video)"), the queue screen's
// commands ("moveQueueProject(video, b a c)"), the history screen's reload and export
// ("reloadHistoryInBackground", "exportDiagnostics"; not run), the catalog screen's commands (logged only,
// "searchArchiveCatalog(ёж)"; the folder toggle also runs), the file manager's reveal and open
// ("reveal(/media/a/x.mov)"; nothing is launched), and, once
// recordFlags() was called, the writes of the flags screens raise ("showQueueCommitConfirmation
// =true"; a write that changes nothing is not logged).
// giveEngineToken() makes `core` present (a gateway without an engine: nothing may use it)
// for the shell's engine-only steps; holdBootstrap() keeps the start-up check running until
// releaseBootstrap().
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_model/AppModel.h"
#include "app_model/CoreGateway.h"
#include "app_model/SystemEventForwarder.h"
#include "app_model/FakeTimerSource.h"
#include "platform/KeyValueStore.h"
#include "support/Clock.h"

namespace vandrel::test {

// The scripted model's file manager: a reveal or an open is logged among the model's calls
// ("reveal(/path)", "open(/path)") once the model gave it its log; nothing is launched.
class LoggedWorkspace final : public Workspace {
public:
    void reveal(const std::string& path) override {
        if (log) log->push_back("reveal(" + path + ")");
    }
    void open(const std::string& path) override {
        if (log) log->push_back("open(" + path + ")");
    }
    std::vector<std::string>* log = nullptr;
};

inline AppModelEnvironment scriptedEnvironment(std::shared_ptr<ManualClock> clock,
                                               std::shared_ptr<platform::VolumeInfo> volumes = nullptr,
                                               std::shared_ptr<Workspace> workspace = nullptr) {
    AppModelEnvironment env;
    env.workspace = std::move(workspace);
    env.volumes = std::move(volumes);
    env.defaults = std::make_shared<platform::MemoryKeyValueStore>();
    env.clock = clock;
    env.timers = std::make_shared<FakeTimerSource>(clock);
    env.arguments = {"vandrel", "--ui-smoke"};
    env.updateSigningPublicKeyBase64 = std::optional<std::string>();
    return env;
}

// The eleven busy flags of the activity panel, in the order it tests them.
inline const std::vector<std::pair<const char*, void (AppModel::*)(bool)>> kBusyFlags = {
    {"isBootstrapping", &AppModel::setIsBootstrapping},
    {"inventoryRunning", &AppModel::setInventoryRunning},
    {"localArchiveScanRunning", &AppModel::setLocalArchiveScanRunning},
    {"localArchiveQuickCheckRunning", &AppModel::setLocalArchiveQuickCheckRunning},
    {"queuePreparing", &AppModel::setQueuePreparing},
    {"queueCommitting", &AppModel::setQueueCommitting},
    {"catalogSyncBusy", &AppModel::setCatalogSyncBusy},
    {"destinationRetargetInFlight", &AppModel::setDestinationRetargetInFlight},
    {"replacementCommitInFlight", &AppModel::setReplacementCommitInFlight},
    {"pauseCommandInFlight", &AppModel::setPauseCommandInFlight},
    {"queueRecoveryInFlight", &AppModel::setQueueRecoveryInFlight},
};

class ScriptedAppModel : public AppModel {
public:
    // `volumes`: what the disks screen reads (default: the system's).
    explicit ScriptedAppModel(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(),
                              std::shared_ptr<platform::VolumeInfo> volumes = nullptr)
        : ScriptedAppModel(std::make_shared<LoggedWorkspace>(), std::move(clock), std::move(volumes)) {}
    // A model of a program that carries the update-signing key `base64` (valid when it
    // decodes to 32 bytes).
    struct SigningKey {
        std::string base64;
    };
    explicit ScriptedAppModel(SigningKey key)
        : ScriptedAppModel(std::make_shared<LoggedWorkspace>(), std::make_shared<ManualClock>(), nullptr,
                           std::move(key.base64)) {}
    ~ScriptedAppModel() override { workspace_->log = nullptr; }

    ManualClock& manualClock() const { return *manualClock_; }
    const std::vector<std::string>& calls() const { return calls_; }
    // The same for QML tests.
    QStringList callList() const {
        QStringList out;
        for (const auto& call : calls_) out.push_back(QString::fromStdString(call));
        return out;
    }
    void clearCalls() { calls_.clear(); }

    // The sidebar's and the attention sheet's commands, logged only (not run), by the job's
    // id, the track or the version.
    void retryFailedProject(const QueueSnapshot& job) override { calls_.push_back("retryFailedProject(" + job.id + ")"); }
    void deferProject(const QueueSnapshot& job) override { calls_.push_back("deferProject(" + job.id + ")"); }
    void installUpdate(const UpdateCandidate& candidate) override {
        calls_.push_back("installUpdate(" + candidate.version + ")");
    }

    // Gives the model a running task handle of the inventory, full scan and quick check.
    void seedTasks() {
        inventoryTask.emplace();
        localArchiveScanTask.emplace();
        localArchiveQuickCheckTask.emplace();
    }
    static bool cancelled(const OptionalTask& task) { return task && task->cancelled(); }

    void dismissArchiveScreenErrors() override {
        calls_.push_back("dismissArchiveScreenErrors()");
        AppModel::dismissArchiveScreenErrors();
    }
    void findExactReplacementInDropbox(MediaTrack track) override {
        calls_.push_back("findExactReplacementInDropbox(" + raw(track) + ")");
        AppModel::findExactReplacementInDropbox(track);
    }
    void pauseTrack(MediaTrack track, bool paused) override {
        calls_.push_back("pauseTrack(" + raw(track) + ", " + (paused ? "true" : "false") + ")");
        AppModel::pauseTrack(track, paused);
    }
    void continueTrack(MediaTrack track) override {
        calls_.push_back("continueTrack(" + raw(track) + ")");
        AppModel::continueTrack(track);
    }
    void prepareQueuePreview() override {
        calls_.push_back("prepareQueuePreview()");
        AppModel::prepareQueuePreview();
    }
    void startDropboxAndDiskCheck(MediaTrack track) override {
        calls_.push_back("startDropboxAndDiskCheck(" + raw(track) + ")");
        ++insideCombinedCheck_;
        AppModel::startDropboxAndDiskCheck(track);
        --insideCombinedCheck_;
    }

    // ---- The archive screen's panels: the capacity fill ----
    // Logged, then run (without an engine the model changes nothing).
    void fillRemainingDiskCapacity() override {
        calls_.push_back("fillRemainingDiskCapacity()");
        AppModel::fillRemainingDiskCapacity();
    }
    // Logs each write of pendingCapacityFill from now on: "pendingCapacityFill=<track>|<ids
    // joined by ,>|<blocked title or none>", or "pendingCapacityFill=none".
    void recordCapacityFill() {
        QObject::connect(this, &AppModel::pendingCapacityFillChanged, this, [this] {
            const auto& fill = pendingCapacityFill();
            std::string call = "pendingCapacityFill=";
            if (!fill) {
                call += "none";
            } else {
                std::string ids;
                for (const auto& id : fill->suggestion.projectIDs) ids += (ids.empty() ? "" : ",") + id;
                call += raw(fill->track) + "|" + ids + "|" + fill->blockedTitle.value_or("none");
            }
            calls_.push_back(std::move(call));
        });
    }

    // ---- The settings screen's speed, launch, maintenance and updates cards ----
    // Logged, then run as the model runs them without an engine; the update check, the
    // reconciliation and the export are logged only (they would reach out of the process).
    void logSwitch(const char* command, bool enabled) {
        calls_.push_back(std::string(command) + "(" + (enabled ? "true" : "false") + ")");
    }
    void applyBandwidthChoice() override {
        calls_.push_back("applyBandwidthChoice(" + bandwidthChoice() + ", " + customBandwidthMbps() + ")");
        AppModel::applyBandwidthChoice();
    }
    void setLaunchAtLoginEnabled(bool enabled) override {
        logSwitch("setLaunchAtLoginEnabled", enabled);
        AppModel::setLaunchAtLoginEnabled(enabled);
    }
    void setAutoResume(bool enabled) override {
        logSwitch("setAutoResume", enabled);
        AppModel::setAutoResume(enabled);
    }
    void setPreventSleep(bool enabled) override {
        logSwitch("setPreventSleep", enabled);
        AppModel::setPreventSleep(enabled);
    }
    void setYearGroupingEnabled(bool enabled) override {
        logSwitch("setYearGroupingEnabled", enabled);
        AppModel::setYearGroupingEnabled(enabled);
    }
    QCoro::Task<> reconcileQueueWithCatalogNow() override {
        calls_.push_back("reconcileQueueWithCatalogNow");
        co_return;
    }
    void startFullLocalArchiveScan(MediaTrack track, bool resumeAfterScan, bool namesAndSizesOnly) override {
        calls_.push_back("startFullLocalArchiveScan(" + raw(track) + ", " + (resumeAfterScan ? "true" : "false") +
                         ", " + (namesAndSizesOnly ? "true" : "false") + ")");
        AppModel::startFullLocalArchiveScan(track, resumeAfterScan, namesAndSizesOnly);
    }
    void stopFullLocalArchiveScan() override {
        calls_.push_back("stopFullLocalArchiveScan()");
        AppModel::stopFullLocalArchiveScan();
    }
    void refreshStorageReport() override {
        calls_.push_back("refreshStorageReport");
        AppModel::refreshStorageReport();
    }
    void compactDatabaseNow() override {
        calls_.push_back("compactDatabaseNow");
        AppModel::compactDatabaseNow();
    }
    void removeDatabaseBackups() override {
        calls_.push_back("removeDatabaseBackups");
        AppModel::removeDatabaseBackups();
    }
    void exportDiagnostics() override { calls_.push_back("exportDiagnostics"); }
    // With the address as the model holds it when the check is asked for.
    void applyUpdateFeedURL() override { calls_.push_back("applyUpdateFeedURL(" + updateFeedURL() + ")"); }

    // Logs the writes of the confirmation and request flags from now on.
    void recordFlags() {
        const auto flag = [this](auto signal, auto read, const char* name) {
            QObject::connect(this, signal, this, [this, read, name] { calls_.push_back(name + ("=" + read())); });
        };
        const auto yes = [](bool v) { return std::string(v ? "true" : "false"); };
        flag(&AppModel::dropboxCardRequestedChanged, [=, this] { return yes(dropboxCardRequested()); },
             "dropboxCardRequested");
        flag(&AppModel::showQueueCommitConfirmationChanged, [=, this] { return yes(showQueueCommitConfirmation()); },
             "showQueueCommitConfirmation");
        flag(&AppModel::pendingPlaybackTrackChanged, [this] { return raw(pendingPlaybackTrack()); },
             "pendingPlaybackTrack");
        flag(&AppModel::showContinuousQueueConfirmationChanged,
             [=, this] { return yes(showContinuousQueueConfirmation()); }, "showContinuousQueueConfirmation");
        flag(&AppModel::retargetTrackChanged, [this] { return raw(retargetTrack()); }, "retargetTrack");
        flag(&AppModel::showRetargetConfirmationChanged, [=, this] { return yes(showRetargetConfirmation()); },
             "showRetargetConfirmation");
        flag(&AppModel::driveWizardInitialIntentChanged,
             [this] { return std::string(driveWizardInitialIntent() ? "set" : "none"); }, "driveWizardInitialIntent");
        flag(&AppModel::selectedArchiveTrackChanged, [this] { return raw(selectedArchiveTrack()); },
             "selectedArchiveTrack");
        flag(&AppModel::localArchiveLastQuickCheckChanged,
             [this] { return std::string(localArchiveLastQuickCheck() ? "set" : "none"); }, "localArchiveLastQuickCheck");
        flag(&AppModel::lastReplacementResultChanged,
             [this] { return std::string(lastReplacementResult() ? "set" : "none"); }, "lastReplacementResult");
        flag(&AppModel::showDualVolumeAcceptanceWizardChanged,
             [=, this] { return yes(showDualVolumeAcceptanceWizard()); }, "showDualVolumeAcceptanceWizard");
        flag(&AppModel::showAcceptanceConfirmationChanged, [=, this] { return yes(showAcceptanceConfirmation()); },
             "showAcceptanceConfirmation");
        flag(&AppModel::showDualAcceptanceWriteConfirmationChanged,
             [=, this] { return yes(showDualAcceptanceWriteConfirmation()); }, "showDualAcceptanceWriteConfirmation");
        flag(&AppModel::dualAcceptancePhaseChanged, [this] { return std::string(rawValue(dualAcceptancePhase())); },
             "dualAcceptancePhase");
        flag(&AppModel::dualAcceptanceErrorChanged,
             [this] { return std::string(dualAcceptanceError() ? "set" : "none"); }, "dualAcceptanceError");
    }
    void note(std::string call) { calls_.push_back(std::move(call)); }

    void setActivity(const std::string& title, const std::string& detail, std::optional<double> progress,
                     bool needsAttention) override {
        std::string call = "setActivity(" + title + " | " + detail + " | " +
                           (progress ? std::to_string(*progress) : std::string("none")) + " | " +
                           (needsAttention ? "attention" : "calm") + ")";
        call += " cancelled:";
        if (cancelled(inventoryTask)) call += " inventory";
        if (cancelled(localArchiveScanTask)) call += " scan";
        if (cancelled(localArchiveQuickCheckTask)) call += " quickCheck";
        calls_.push_back(std::move(call));
        AppModel::setActivity(title, detail, progress, needsAttention);
    }

    // ---- The shell's commands, logged ----
    void giveEngineToken() { core = std::make_shared<CoreGateway>(nullptr); }
    void holdBootstrap() {
        bootstrapRelease_ = std::make_unique<QPromise<void>>();
        bootstrapRelease_->start();
    }
    void releaseBootstrap() {
        if (bootstrapRelease_) bootstrapRelease_->finish();
    }
    QCoro::Task<> bootstrap() override {
        QPointer<ScriptedAppModel> self(this);
        calls_.push_back("bootstrap");
        if (bootstrapRelease_) {
            QFuture<void> released = bootstrapRelease_->future();
            co_await released;
            if (!self) co_return;
        }
        calls_.push_back("bootstrap done");
        setIsBootstrapping(false);
    }
    QCoro::Task<> reloadProjectArchiveLocations(std::shared_ptr<CoreGateway>) override {
        calls_.push_back("reloadProjectArchiveLocations");
        co_return;
    }
    QCoro::Task<> handleSleepOrWake(std::shared_ptr<CoreGateway>, std::string reason) override {
        calls_.push_back("handleSleepOrWake(" + reason + ")");
        co_return;
    }
    void startServiceAccess() override { calls_.push_back("startServiceAccess"); }
    void startQueueMonitor() override { calls_.push_back("startQueueMonitor"); }
    void startQueue(MediaTrack track) override { calls_.push_back("startQueue(" + std::string(rawValue(track)) + ")"); }
    void downloadNextFileOnly(MediaTrack track) override { calls_.push_back("downloadNextFileOnly(" + raw(track) + ")"); }
    void continueQueue(MediaTrack track) override { calls_.push_back("continueQueue(" + raw(track) + ")"); }
    QCoro::Task<> stopAfterCurrentFile(MediaTrack track) override {
        calls_.push_back("stopAfterCurrentFile(" + raw(track) + ")");
        co_return;
    }
    void moveNotStartedProjects(MediaTrack track) override {
        calls_.push_back("moveNotStartedProjects(" + std::string(rawValue(track)) + ")");
    }
    void forgetArchiveDisk(ArchiveVolumeSnapshot volume) override {
        calls_.push_back("forgetArchiveDisk(" + volume.volumeUUID + ")");
    }
    void commitQueue() override { calls_.push_back("commitQueue"); }
    void connectCatalogDevice() override {
        calls_.push_back(std::string("connectCatalogDevice bypassed:") + (catalogGateBypassed() ? "true" : "false"));
    }
    // The drive wizard's commands, logged only (not run), by the track, the name and the disk.
    void chooseArchiveDestination(MediaTrack track) override {
        calls_.push_back("chooseArchiveDestination(" + raw(track) + ")");
        if (whileChoosingFolder) whileChoosingFolder();
    }
    // Run inside chooseArchiveDestination, where the real folder panel waits for its answer.
    std::function<void()> whileChoosingFolder;
    void retargetQueueToNewDisk() override { calls_.push_back("retargetQueueToNewDisk()"); }
    void saveDiskDisplayName(MediaTrack track, const std::string& name) override {
        calls_.push_back("saveDiskDisplayName(" + raw(track) + ", " + name + ")");
    }
    // The two checks are logged only when the interface calls them itself (not from within
    // startDropboxAndDiskCheck).
    void startQuickCatalogCheck(MediaTrack track) override {
        if (insideCombinedCheck_ == 0) calls_.push_back("startQuickCatalogCheck(" + raw(track) + ")");
    }
    void startInventory() override {
        if (insideCombinedCheck_ == 0) calls_.push_back("startInventory()");
    }
    void startReplacementCheck(MediaTrack track, const std::string& oldVolumeUUID, bool quick) override {
        calls_.push_back("startReplacementCheck(" + raw(track) + ", " + oldVolumeUUID + ", " +
                         (quick ? "quick" : "full") + ")");
    }
    void applyDiskReplacement(MediaTrack track, const std::string& oldVolumeUUID) override {
        calls_.push_back("applyDiskReplacement(" + raw(track) + ", " + oldVolumeUUID + ")");
    }
    // ---- The settings screen's commands (cloud source and catalog cards), logged only ----
    void connectDropbox() override { calls_.push_back("connectDropbox(" + dropboxAppKey() + ")"); }
    QCoro::Task<> refreshDropboxFolderList() override {
        calls_.push_back("refreshDropboxFolderList");
        co_return;
    }
    // The configuration as saved: the profile and the selected folders' ids.
    void saveSourceConfiguration() override {
        std::string call = "saveSourceConfiguration(" + std::string(rawValue(sourceConfiguration().mediaProfile));
        for (const auto& folder : sourceConfiguration().selectedFolders) call += " " + folder.id;
        calls_.push_back(call + ")");
    }
    // The format boxes, logged by the name and the state, then run (they save).
    void setVideoExtensions(const std::string& extension, bool enabled) override {
        calls_.push_back("setVideoExtensions(" + extension + ", " + (enabled ? "true" : "false") + ")");
        AppModel::setVideoExtensions(extension, enabled);
    }
    void setPhotoExtensions(const std::string& extension, bool enabled) override {
        calls_.push_back("setPhotoExtensions(" + extension + ", " + (enabled ? "true" : "false") + ")");
        AppModel::setPhotoExtensions(extension, enabled);
    }
    void loadSourceFolderChildren(const std::string& path, bool reset) override {
        calls_.push_back("loadSourceFolderChildren(" + path + ", " + (reset ? "true" : "false") + ")");
    }
    // The source folder tree's commands, logged by the folder's id (the row's depth, the
    // path), then run.
    void toggleSourceFolderExpanded(const DropboxSourceFolder& folder) override {
        calls_.push_back("toggleSourceFolderExpanded(" + folder.id + ")");
        AppModel::toggleSourceFolderExpanded(folder);
    }
    void toggleSourceFolderIncluded(const DropboxFolderTreeRow& row) override {
        calls_.push_back("toggleSourceFolderIncluded(" + row.folder.id + ", " + std::to_string(row.depth) + ")");
        AppModel::toggleSourceFolderIncluded(row);
    }
    void retrySourceFolderChildren(const std::string& path) override {
        calls_.push_back("retrySourceFolderChildren(" + path + ")");
        AppModel::retrySourceFolderChildren(path);
    }
    // The archive and storage screen's commands, logged by the path, the folder's id or the
    // text as given, then run (without an engine they read nothing).
    void reloadReservations() override {
        calls_.push_back("reloadReservations()");
        AppModel::reloadReservations();
    }
    void reloadRetentionFolders(bool force) override {
        calls_.push_back(std::string("reloadRetentionFolders(") + (force ? "true" : "false") + ")");
        AppModel::reloadRetentionFolders(force);
    }
    void loadRetentionFolderChildren(const std::string& path, bool reset) override {
        calls_.push_back("loadRetentionFolderChildren(" + path + ", " + (reset ? "true" : "false") + ")");
        AppModel::loadRetentionFolderChildren(path, reset);
    }
    void retryRetentionFolderChildren(const std::string& path) override {
        calls_.push_back("retryRetentionFolderChildren(" + path + ")");
        AppModel::retryRetentionFolderChildren(path);
    }
    void toggleRetentionFolderExpanded(const DropboxSourceFolder& folder) override {
        calls_.push_back("toggleRetentionFolderExpanded(" + folder.id + ")");
        AppModel::toggleRetentionFolderExpanded(folder);
    }
    void toggleRetentionFolderSelection(const DropboxSourceFolder& folder) override {
        calls_.push_back("toggleRetentionFolderSelection(" + folder.id + ")");
        AppModel::toggleRetentionFolderSelection(folder);
    }
    void searchRetentionFolders() override {
        calls_.push_back("searchRetentionFolders(" + retentionSearchQuery() + ")");
        AppModel::searchRetentionFolders();
    }
    void jumpToRetentionPath(const std::string& text) override {
        calls_.push_back("jumpToRetentionPath(" + text + ")");
        AppModel::jumpToRetentionPath(text);
    }
    void beginReservationDraft() override {
        calls_.push_back("beginReservationDraft()");
        AppModel::beginReservationDraft();
    }
    // The client reservations card and editor: logged; the editor's opening also runs, the
    // save, delete and path check only without the engine token (they then do nothing); the
    // three engine tasks are logged without running.
    void editReservation(const RetentionReservation& reservation) override {
        calls_.push_back("editReservation(" + reservation.id + ")");
        AppModel::editReservation(reservation);
    }
    void saveReservation() override {
        calls_.push_back("saveReservation()");
        if (!hasEngine()) AppModel::saveReservation();
    }
    void deleteReservation(const std::string& reservationID) override {
        calls_.push_back("deleteReservation(" + reservationID + ")");
        if (!hasEngine()) AppModel::deleteReservation(reservationID);
    }
    void checkReservationPaths() override {
        calls_.push_back("checkReservationPaths()");
        if (!hasEngine()) AppModel::checkReservationPaths();
    }
    QCoro::Task<> extendReservation(std::shared_ptr<CoreGateway>, std::string reservationID, std::int64_t days) override {
        calls_.push_back("extendReservation(" + reservationID + ", " + std::to_string(days) + ")");
        co_return;
    }
    QCoro::Task<> holdReservation(std::shared_ptr<CoreGateway>, std::string reservationID) override {
        calls_.push_back("holdReservation(" + reservationID + ")");
        co_return;
    }
    QCoro::Task<> markClientFinished(std::shared_ptr<CoreGateway>, std::string reservationID) override {
        calls_.push_back("markClientFinished(" + reservationID + ")");
        co_return;
    }
    void uploadCatalogNow() override { calls_.push_back("uploadCatalogNow"); }
    void rotateCatalogDeviceKey() override { calls_.push_back("rotateCatalogDeviceKey"); }
    void revokeCatalogDevice(bool revokeAccess) override {
        calls_.push_back(std::string("revokeCatalogDevice(") + (revokeAccess ? "true" : "false") + ")");
    }
    void pollCatalogAuthorization() override { calls_.push_back("pollCatalogAuthorization"); }
    // Logged, then run (its check, then the page to openWebPage); web pages are logged only.
    void reopenCatalogApprovalPage() override {
        calls_.push_back("reopenCatalogApprovalPage");
        AppModel::reopenCatalogApprovalPage();
    }
    void openWebPage(std::string url) override { calls_.push_back("openWebPage(" + url + ")"); }
    // ---- The queue screen's commands, logged (not run): by the job's or file's id; an
    // expansion is published as the model would, without loading anything.
    void reloadQueueOrderPinsInBackground() override { calls_.push_back("reloadQueueOrderPinsInBackground"); }
    void reloadHistoryInBackground() override { calls_.push_back("reloadHistoryInBackground"); }
    void restoreDeferredProject(const QueueSnapshot& job) override {
        calls_.push_back("restoreDeferredProject(" + job.id + ")");
    }
    void openProjectFolder(const QueueSnapshot& job) override { calls_.push_back("openProjectFolder(" + job.id + ")"); }
    void toggleQueueJobFiles(const std::string& jobID, bool expanded) override {
        calls_.push_back("toggleQueueJobFiles(" + jobID + ", " + (expanded ? "true" : "false") + ")");
        auto jobs = expandedQueueJobs();
        if (expanded) jobs.insert(jobID);
        else jobs.erase(jobID);
        setExpandedQueueJobs(std::move(jobs));
    }
    void loadMoreQueueJobFiles(const std::string& jobID) override {
        calls_.push_back("loadMoreQueueJobFiles(" + jobID + ")");
    }
    QCoro::Task<> moveQueueProject(MediaTrack track, std::vector<std::string> orderedJobIDs) override {
        std::string call = "moveQueueProject(" + raw(track) + ",";
        for (const auto& id : orderedJobIDs) call += " " + id;
        calls_.push_back(call + ")");
        co_return;
    }
    void restoreAutomaticQueueOrder(MediaTrack track) override {
        calls_.push_back("restoreAutomaticQueueOrder(" + raw(track) + ")");
    }
    void revealVerifiedFile(const QueueFileSnapshot& file) override {
        calls_.push_back("revealVerifiedFile(" + file.id + ")");
    }
    void openVerifiedFile(const QueueFileSnapshot& file) override { calls_.push_back("openVerifiedFile(" + file.id + ")"); }
    void revealActivePartial(const QueueFileSnapshot& file) override {
        calls_.push_back("revealActivePartial(" + file.id + ")");
    }
    void loadQueueJobFiles(const std::string& jobID) override { calls_.push_back("loadQueueJobFiles(" + jobID + ")"); }
    void setQueueFileIncluded(const QueueFileSnapshot& file, bool included, const std::string& jobID) override {
        calls_.push_back("setQueueFileIncluded(" + file.id + ", " + (included ? "true" : "false") + ", " + jobID + ")");
    }
    // ---- The catalog screen's commands, logged (not run, except the folder toggle) ----
    void searchArchiveCatalog(const std::string& query) override { calls_.push_back("searchArchiveCatalog(" + query + ")"); }
    QCoro::Task<> reloadArchiveDiskCatalog(std::shared_ptr<CoreGateway>) override {
        calls_.push_back("reloadArchiveDiskCatalog");
        return []() -> QCoro::Task<> { co_return; }();
    }
    void refreshMountedVolumeUUIDs() override { calls_.push_back("refreshMountedVolumeUUIDs"); }
    void reportCatalogDeviceStatusInBackground() override { calls_.push_back("reportCatalogDeviceStatusInBackground"); }
    void refreshDuplicateFolderGroups() override { calls_.push_back("refreshDuplicateFolderGroups"); }
    void resolveDuplicateFolders(const std::string& name, const std::vector<DuplicateFolderCopy>&,
                                 const std::string& keepPath) override {
        calls_.push_back("resolveDuplicateFolders(" + name + ", " + keepPath + ")");
    }
    void revealInArchiveCatalog(ArchiveCatalogSearchHit hit) override {
        calls_.push_back("revealInArchiveCatalog(" + hit.identity() + ")");
    }
    void applyDiskFolderRenamePlan() override { calls_.push_back("applyDiskFolderRenamePlan"); }
    void loadRemoteCatalogEntries(const std::string& volumeUUID, const std::string& path) override {
        calls_.push_back("loadRemoteCatalogEntries(" + volumeUUID + ", " + path + ")");
    }
    void loadArchiveCatalogEntries(const std::string& volumeUUID, const std::string& rootPath,
                                   const std::string& folderPath) override {
        calls_.push_back("loadArchiveCatalogEntries(" + volumeUUID + ", " + rootPath + ", " + folderPath + ")");
    }
    void loadArchiveCatalogRoots(const std::string& volumeUUID) override {
        calls_.push_back("loadArchiveCatalogRoots(" + volumeUUID + ")");
    }
    void toggleArchiveCatalogFolder(const std::string& volumeUUID, const std::string& rootPath,
                                    const std::string& folderPath) override {
        calls_.push_back("toggleArchiveCatalogFolder(" + volumeUUID + ", " + rootPath + ", " + folderPath + ")");
        AppModel::toggleArchiveCatalogFolder(volumeUUID, rootPath, folderPath);
    }

    // ---- The disks screen's commands: once logDiskCommands() was called, logged and not
    // run (dismissUnknownMountedDisk also runs); before that, run as the model's. The reloads,
    // the status report, the checks and the retarget are logged by the other screens' blocks.
    void logDiskCommands() { logDiskCommands_ = true; }
    void dismissUnknownMountedDisk(bool remember) override {
        if (logDiskCommands_) calls_.push_back(std::string("dismissUnknownMountedDisk(") + (remember ? "true" : "false") + ")");
        AppModel::dismissUnknownMountedDisk(remember);
    }
    void commitDiskReplacement() override {
        if (!logDiskCommands_) return AppModel::commitDiskReplacement();
        calls_.push_back("commitDiskReplacement");
    }
    void setDiskContent(const std::string& volumeUUID, DiskContent content, bool on) override {
        if (!logDiskCommands_) return AppModel::setDiskContent(volumeUUID, content, on);
        calls_.push_back("setDiskContent(" + volumeUUID + ", " + std::string(rawValue(content)) + ", " +
                         (on ? "true" : "false") + ")");
    }
    void setDiskStickerNumber(ArchiveVolumeSnapshot volume) override {
        if (!logDiskCommands_) return AppModel::setDiskStickerNumber(std::move(volume));
        calls_.push_back("setDiskStickerNumber(" + volume.volumeUUID + ")");
    }
    // Logs the writes the disks screen's openers make, from now on.
    void recordDiskWrites() {
        QObject::connect(this, &AppModel::unknownMountedDiskChanged, this, [this] {
            calls_.push_back(std::string("unknownMountedDisk=") + (unknownMountedDisk() ? "set" : "none"));
        });
        QObject::connect(this, &AppModel::driveWizardInitialIntentChanged, this, [this] {
            const auto intent = driveWizardInitialIntent();
            calls_.push_back("driveWizardInitialIntent=" + (intent ? std::string(rawValue(*intent)) : "none"));
        });
        QObject::connect(this, &AppModel::selectedArchiveTrackChanged, this,
                         [this] { calls_.push_back("selectedArchiveTrack=" + raw(selectedArchiveTrack())); });
        QObject::connect(this, &AppModel::volumePendingForgetChanged, this, [this] {
            calls_.push_back("volumePendingForget=" + (volumePendingForget() ? volumePendingForget()->volumeUUID : "none"));
        });
        QObject::connect(this, &AppModel::pendingDestinationRetargetChanged, this, [this] {
            calls_.push_back(std::string("pendingDestinationRetarget=") + (pendingDestinationRetarget() ? "set" : "none"));
        });
    }

    // The settings screen's acceptance commands: logged only (they would read the cloud,
    // open a panel or write to a disk).
    void suggestAcceptanceFixtures() override { calls_.push_back("suggestAcceptanceFixtures"); }
    void chooseDualAcceptanceDestination(MediaTrack track) override {
        calls_.push_back("chooseDualAcceptanceDestination(" + raw(track) + ")");
    }
    void fetchDualAcceptanceFixtureMetadata() override { calls_.push_back("fetchDualAcceptanceFixtureMetadata"); }
    void runDualVolumeAcceptance() override { calls_.push_back("runDualVolumeAcceptance"); }
    void exportDualVolumeAcceptanceReport() override { calls_.push_back("exportDualVolumeAcceptanceReport"); }
    void resetDualVolumeAcceptance() override { calls_.push_back("resetDualVolumeAcceptance"); }
    void runDownloadReadinessCheck() override { calls_.push_back("runDownloadReadinessCheck"); }
    void exportAcceptanceReport() override { calls_.push_back("exportAcceptanceReport"); }
    QCoro::Task<> preparePhysicalDetachCheck(std::shared_ptr<CoreGateway>) override {
        calls_.push_back("preparePhysicalDetachCheck");
        co_return;
    }

    // The destinations screen's volume rename: logged only (it would rename a disk).
    void renameArchiveVolume() override { calls_.push_back("renameArchiveVolume()"); }

    // Mounts and unmounts of a forwarder, logged here.
    SystemEventForwarder::Delivery mountDelivery() {
        SystemEventForwarder::Delivery delivery;
        delivery.mounted = [this](std::optional<std::string> mountPoint) {
            calls_.push_back("handleVolumeMounted(" + mountPoint.value_or("none") + ")");
        };
        delivery.unmounted = [this] { calls_.push_back("handleVolumeUnmounted"); };
        return delivery;
    }

private:
    ScriptedAppModel(std::shared_ptr<LoggedWorkspace> workspace, std::shared_ptr<ManualClock> clock,
                     std::shared_ptr<platform::VolumeInfo> volumes,
                     std::optional<std::string> signingKey = std::nullopt)
        : AppModel(withSigningKey(scriptedEnvironment(clock, std::move(volumes), workspace), std::move(signingKey)),
                   true),
          manualClock_(std::move(clock)),
          workspace_(std::move(workspace)) {
        setIsBootstrapping(false);
        workspace_->log = &calls_;
    }

    static std::string raw(MediaTrack track) { return std::string(rawValue(track)); }
    static AppModelEnvironment withSigningKey(AppModelEnvironment env, std::optional<std::string> key) {
        if (key) env.updateSigningPublicKeyBase64 = std::move(key);
        return env;
    }

    std::shared_ptr<ManualClock> manualClock_;
    std::shared_ptr<LoggedWorkspace> workspace_;
    std::vector<std::string> calls_;
    bool logDiskCommands_ = false;
    int insideCombinedCheck_ = 0;
    std::unique_ptr<QPromise<void>> bootstrapRelease_;
};

}  // namespace vandrel::test
