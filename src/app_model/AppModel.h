#pragma once
// AppModel: the one view model of the interface, a QObject confined to the GUI thread.
//
// State: the 229 fields of AppModelState.h. The 193 published ones are Q_PROPERTYs whose
// QML face is toQml(value) (QmlFace.h; lists are RecordListModel pointers); C++ reads the
// core value through `name()` and writes through `setName(value)`. A setter stores the
// value, emits `nameChanged` only when the value differs, and then always runs the field's
// observer (equal writes included). QML writes to the screen-writable fields go through the
// same setter, so a binding write runs the same observer. The 36 plain fields are public
// members that notify nobody. Construction sets initial values without running observers.
//
// Observers: "selectedArchiveTrack", "catalogGateBypassed", "catalogEverPaired" and
// "serviceAccessEnabled" store their value under the key of that name; errorMessage,
// inventoryErrorMessage, sourceFoldersErrorMessage, localArchiveScanError and
// queuePreparationError leave an application event and/or a failure dump
// (AppModelObservers.cpp). Every user-defaults write goes through defaultsWriter() (one
// thread, call order).
//
// Interface tests: the commands the shell and its dialogs call are virtual, so that a
// scripted model logs them.
//
// Engine: `core` holds the CoreGateway when the engine was built (no launch mode and the
// engine opened its database), else nothing. Engine work runs on workers (onWorker); tasks
// hold the model by QPointer and publish nothing once it is gone; the gateway (and through
// it the engine) is shared, so a task keeps it alive.
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <array>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "app_model/AppModelEnvironment.h"
#include "app_model/AppModelHelpers.h"
#include "app_model/AppModelTableMacros.h"
#include "app_model/AppModelState.h"
#include "app_model/CatalogSearchIndex.h"
#include "app_model/DefaultsWriter.h"
#include "app_model/NotificationCenter.h"
#include "app_model/QmlFace.h"
#include "app_model/RecordListModel.h"
#include "app_model/RowFaces.h"
#include "app_model/SaveLocationChooser.h"
#include "app_model/ThemeColor.h"
#include "app_model/TrackQueuePhase.h"
#include "app_model/TimerSource.h"
#include "app_model/WorkerPools.h"
#include "app_model/Workspace.h"
#include "cloud/BrowserOpener.h"
#include "model/ServiceProbe.h"
#include "platform/KeyValueStore.h"
#include "platform/VolumeInfo.h"
#include "support/Clock.h"

namespace vandrel {

class SystemEventForwarder;

// The download-readiness check's refusal while no archive disk is chosen (the test file is
// downloaded onto the disk).
inline constexpr std::string_view kReadinessNeedsDiskText =
    "Сначала выберите диск архива: проверка скачивает тестовый файл в папку архива на внешнем диске.";

class AppModel : public QObject {
    Q_OBJECT

public:
    using UnknownMountedDisk = vandrel::UnknownMountedDisk;
    using ReplaceableVolume = vandrel::ReplaceableVolume;
    // The tables' type names.
    using Texts = app_model_types::Texts;
    using Tracks = app_model_types::Tracks;
    using TextMap = app_model_types::TextMap;
    using CountMap = app_model_types::CountMap;
    using TrackFlags = app_model_types::TrackFlags;
    using TrackCounts = app_model_types::TrackCounts;
    using TrackTasks = app_model_types::TrackTasks;
    using QueueFilesByJob = app_model_types::QueueFilesByJob;
    using CandidatesByTrack = app_model_types::CandidatesByTrack;
    using ThroughputByTrack = app_model_types::ThroughputByTrack;
    using SuggestionsByTrack = app_model_types::SuggestionsByTrack;
    using ProfilesByTrack = app_model_types::ProfilesByTrack;
    using OverviewsByTrack = app_model_types::OverviewsByTrack;
    using ForecastsByTrack = app_model_types::ForecastsByTrack;
    using BindingsByTrack = app_model_types::BindingsByTrack;
    using FoldersByPath = app_model_types::FoldersByPath;
    using FolderById = app_model_types::FolderById;
    using RootsByVolume = app_model_types::RootsByVolume;
    using EntriesByKey = app_model_types::EntriesByKey;
    using RemoteEntriesByPath = app_model_types::RemoteEntriesByPath;
    using IdentitiesByTrack = app_model_types::IdentitiesByTrack;
    using PreflightsByTrack = app_model_types::PreflightsByTrack;
    using FixturesByTrack = app_model_types::FixturesByTrack;
    using OptionalText = app_model_types::OptionalText;
    using OptionalTime = app_model_types::OptionalTime;
    using OptionalTask = app_model_types::OptionalTask;
    using OptionalSection = app_model_types::OptionalSection;


    // The published fields, in table order (observers are chosen by them).
    enum class Field {
        VANDREL_APP_MODEL_TABLES(VANDREL_MODEL_FIELD_ID, VANDREL_MODEL_FIELD_ID, VANDREL_MODEL_LIST_ID,
                                 VANDREL_MODEL_NO_ID)
    };

    // The initialiser: gives every field its initial value (user defaults, command line,
    // AppInfo), creates the owned services, applies the launch modes' adjustments and then
    // builds the engine unless `launchMode` is true, its store's schema brought up to date
    // (the screens read before the start-up check; a failed migration is left to the check).
    // It never fails: an engine that cannot be built leaves `core` empty, sets errorMessage
    // (its observer runs) and clears isBootstrapping. Starts no task.
    AppModel(AppModelEnvironment environment, bool launchMode, QObject* parent = nullptr);
    ~AppModel() override;

    platform::KeyValueStore& defaults() const { return *defaults_; }
    DefaultsWriter& defaultsWriter() const { return *defaultsWriter_; }
    WorkerPools& pools() const { return *pools_; }
    Clock& clock() const { return *clock_; }
    const std::shared_ptr<TimerSource>& timers() const { return timers_; }
    Workspace& workspace() const { return *workspace_; }
    // The opener of web pages in the user's browser (its open may wait for the launcher:
    // call it off the GUI thread).
    const std::shared_ptr<BrowserOpener>& browser() const { return browser_; }
    // Whether the engine was built (`core` present).
    bool hasEngine() const { return core != nullptr; }
    // The volumes the disks screen reads: the environment's, else the engine's, else the
    // running system's.
    platform::VolumeInfo& volumeInfo() const;
    // The process's forwarder of system events (the window host sets it; none in tests that
    // make none). The shell's working layouts attach to it while they are shown.
    QPointer<SystemEventForwarder> systemEvents;

    // queueFiles changed in place: one job's entry replaced, announced only when it differs,
    // no observer.
    void setQueueFilesOf(const std::string& jobID, std::vector<QueueFileSnapshot> files);
    // The loaded rows of one job as a list model (rows diffed by file id, so an unchanged
    // reload redraws nothing); it follows queueFiles and lives as long as the model. An
    // unknown job gets an empty list that fills when the job's rows are loaded.
    Q_INVOKABLE QAbstractListModel* queueFilesModel(const QString& jobID);

    // ---- Activity and engine tasks (AppModelActivity.cpp) ------------------------------
    // Stamps the start times when the title changes, or when it stays and the previous
    // progress was finished (≥ 1.0): activityStartedAt only without an operation key,
    // activityPhaseStartedAt always. Then writes title, detail, progress, attention.
    // Virtual so that interface tests can log the calls the screens make.
    virtual void setActivity(const std::string& title, const std::string& detail, std::optional<double> progress,
                     bool needsAttention);
    // The operation runs on the GUI thread with the model (weakly) and the engine
    // (strongly); it must check the model before publishing. Without an engine nothing runs.
    using EngineOperation = std::function<QCoro::Task<>(QPointer<AppModel>, std::shared_ptr<CoreGateway>)>;
    void launchEngineTask(EngineOperation operation);
    virtual void reportCatalogDeviceStatusInBackground();
    // With an engine and a connected cloud: fetches the account in the background and
    // stores its label (a failure keeps the old one; a refused sign-in ends the
    // connection, endCloudSessionIfRefused). Otherwise clears the label and its
    // stored key.
    void refreshDropboxAccountLabel();
    // Publishes `volumes` as archiveVolumes, keeping the sticker drafts the user edited.
    void syncStickerDrafts(std::vector<ArchiveVolumeSnapshot> volumes);
    // Per track (photo, video) the unfinished jobs by volume; a failing track gets an empty
    // list. Without an engine nothing happens.
    QCoro::Task<> refreshQueueVolumeBindings();
    virtual void reloadQueueOrderPinsInBackground();
    // The history reloaded (reloadHistory) in a task of its own; returns at once. Without an
    // engine nothing happens.
    virtual void reloadHistoryInBackground();
    // Reloads every listing and root list on screen that is not already loading; one task
    // each; returns at once. Without an engine nothing happens.
    void reloadLoadedCatalogFolders();

    // ---- Application events (AppModelObservers.cpp) ------------------------------------
    // Fire-and-forget: without an engine nothing; otherwise a task writes the event.
    void recordApplicationEvent(const std::string& event, const std::optional<std::string>& reason);
    // Writes one event (reason redacted of secrets) in its own transaction on the engine's
    // read-write store, on a worker; every failure is dropped. Resumes on the GUI thread.
    QCoro::Task<> appendEventLog(std::shared_ptr<CoreGateway> engine, std::string event,
                                 std::optional<std::string> reason);

    // ---- Helpers (AppModelHelpers.h has the free ones) ---------------------------------
    template <class Summary>
    std::map<std::string, Summary> filterReplaceableVolumes(std::map<std::string, Summary> volumes) const {
        std::erase_if(volumes, [&](const auto& entry) { return replacedVolumeUUIDs_.count(entry.first) > 0; });
        return volumes;
    }
    template <class Summary>
    static std::vector<std::pair<std::string, Summary>> replaceableVolumeList(
        const std::map<std::string, Summary>& volumes) {
        return {volumes.begin(), volumes.end()};
    }

    // ---- The start-up check (AppModelBootstrap.cpp) -----------------------------------
    // The one-time start-up check; never throws. Without an engine it returns at once and
    // touches nothing. Otherwise it shows "Проверка состояния…", starts the engine, restores
    // the cloud sign-in, loads every field the screens show, runs the queue's start-up
    // repairs and hands the count of forgotten volumes and the tracks' settings (photo,
    // video) to evaluateReadinessAndResume, which ends it. Each call runs on a worker; every
    // condition reads the published fields when it is tested. A failure of an operation the
    // check does not let go (see the table in AppModelBootstrap.cpp) ends it through
    // abortStartUpCheck with the error's text. A model destroyed meanwhile ends it silently.
    virtual QCoro::Task<> bootstrap();
    // The abort path: errorMessage ← text (its observer runs), the activity "Проверка не
    // завершена" with the text (needs attention), then the closing steps.
    QCoro::Task<> abortStartUpCheck(std::string text);
    // The closing steps: isBootstrapping false; the disk events held for the database run;
    // mountedVolumeUUIDs from the engine's volumes (a failed read keeps them);
    // applyFirstLaunchTrackChoice.
    QCoro::Task<> closeStartUpCheck();
    // The end of the check, after its last repair: when `forgottenVolumes` > 0 the volumes
    // and project locations read again (a failed volume read aborts through
    // abortStartUpCheck, a failed location read keeps the list); the resume list; the
    // bandwidth choice; the cloud's top folders when connected; the readiness line; the
    // closing steps; the quiet catalog reconciliation; the revalidation and mounted-disk
    // reconciliation; the "application_started" event (version and build); the background
    // loops; then the automatic resume of the armed tracks.
    QCoro::Task<> evaluateReadinessAndResume(std::int64_t forgottenVolumes,
                                             std::vector<TrackSettingsSnapshot> trackSettings);
    // ---- Start-up check steps (AppModelStartUp.cpp) ------------------------------------
    // The pending physical acceptance: when physicalAcceptance (read now) waits for its disk
    // and that disk is back (CoreGateway::isPhysicalAcceptanceDiskBack: its UUID mounted at
    // the expected mount point, not merely a folder there), completes it on a worker and
    // publishes the status returned. On the completion's error, publishes what it left stored
    // (a refused probe: failed) and throws it (the check aborts on it); nothing without an engine.
    QCoro::Task<> completeReturnedPhysicalAcceptance();
    // physicalAcceptance read again from the store on a worker (a failed read keeps it).
    QCoro::Task<> publishStoredPhysicalAcceptance(std::shared_ptr<CoreGateway> engine);

    // ---- Readiness and automatic resume (AppModelReadiness.cpp) ------------------------
    // The tracks the check resumes, photo before video: none unless dropboxConnected and
    // managerQueueAuthorized (read now); else each track whose settings in `trackSettings`
    // say continuous, automatic resume and not paused, and that has pending work in queue.
    std::vector<MediaTrack> tracksToResumeAutomatically(const std::vector<TrackSettingsSnapshot>& trackSettings) const;
    // With a stored limit (configuredBandwidthMbps): bandwidthChoice names the preset it
    // equals ("25", "50", "100", "250", "500") or "custom", and customBandwidthMbps is the
    // limit with two decimals and a point in any locale. Without one both keep their values.
    void showStoredBandwidthChoice();
    // The readiness line: the activity of the first matching row (the physical acceptance
    // waiting, ready to detach or passed; no archive folder; cloud connected; otherwise).
    void showReadinessLine();
    // Once per installation (user default "selectedArchiveTrackChosen" false or missing):
    // selectedArchiveTrack ← video with a video destination identity, else video with a
    // video job in the queue, else photo with a photo destination identity, else video;
    // then "selectedArchiveTrackChosen" is stored true.
    void applyFirstLaunchTrackChoice();
    // For each track in order: reads its stored settings (read-write store); a paused one is
    // skipped silently; else reloads the queue (reloadQueueSnapshots) and starts the track
    // (startQueue). A failed read or reload sets errorMessage "Не удалось автоматически
    // продолжить Фото: …" (or "Видео") and goes on with the next track. Never throws.
    QCoro::Task<> resumeTracksAutomatically(std::vector<MediaTrack> tracks);
    // The queue snapshots of both tracks (display store), the pending estimates persisted,
    // then published into queue. Throws a read failure. Nothing without an engine.
    QCoro::Task<> reloadQueueSnapshots();
    // The check's loops, each through restartRecurringTask: with an update-signing key, the
    // feed URL applied (a first check) and the six-hour update check loop; then the catalog
    // upload loop and the transient retry loop.
    void startBackgroundLoops();

    // ---- Preferences (AppModelPreferences.cpp) -----------------------------------------
    // A Boolean published field by its getter and setter.
    struct ToggleFlag {
        const bool& (AppModel::*get)() const;
        void (AppModel::*set)(bool);
    };
    // Persists a toggle: receives the engine, the new value, the old value and the model
    // (held weakly; the body checks it after each await).
    using ToggleBody = std::function<QCoro::Task<>(std::shared_ptr<CoreGateway>, bool, bool, QPointer<AppModel>)>;
    // Without an engine nothing changes. Else the flag takes newValue at once and a task on
    // the GUI thread runs body(engine, newValue, old value, model); the body puts the old
    // value back when persisting fails.
    void applyPersistedToggle(bool newValue, ToggleFlag flag, ToggleBody body);
    // Registers (or removes) the autostart entry on a worker, then publishes whether it is
    // enabled. A failure puts the old value back and sets errorMessage "Не удалось изменить
    // запуск при входе: " + the error.
    virtual void setLaunchAtLoginEnabled(bool enabled);
    // The persisted toggle of autoResume (VandrelCore::setAutoResume); on failure the old
    // value returns and errorMessage is "Не удалось сохранить автопродолжение: " + the error.
    virtual void setAutoResume(bool enabled);
    // Saves destination_year_grouping, then switches the year folders of expected archive
    // paths (setArchiveYearGroupingEnabled). A failed save keeps the layout, puts the old
    // value back and sets errorMessage "Не удалось сохранить настройку папок года: " + the error.
    virtual void setYearGroupingEnabled(bool enabled);
    // When dropboxAppKey trimmed of spaces and tabs is empty: fetches the key from the
    // catalog server in the background and, if the field is still empty then, publishes and
    // stores it ("dropboxPublicAppKey"). Nothing fetched: nothing shown.
    void fetchMissingPublicAppKey();

    // ---- Update checks (AppModelUpdates.cpp) -------------------------------------------
    // The running version and build (AppInfo's; "0.15.26" and "79" when empty).
    std::string appVersionString() const;
    std::string appBuildString() const;
    // The opener of web pages (the environment's, else xdg-open): the updates card opens an
    // offer's download page with it.
    std::shared_ptr<BrowserOpener> browserOpener() const { return browser_; }
    // Whether the program's update-signing key is strict base64 of exactly 32 bytes.
    bool updateSigningPublicKey() const;
    // While an installation runs nothing (a check would replace the installation's state);
    // an answer that arrives once one has started is dropped. Otherwise trims
    // updateFeedURL; an empty text or one the URL parser refuses gives updateState
    // failed "Укажите HTTPS URL небольшого update manifest." and nothing stored. Else stores
    // the trimmed text ("updateFeedURL"), sets checking and starts checkForUpdates.
    virtual void applyUpdateFeedURL();
    // Asks the update service with the running version and build (a build that is not a
    // decimal integer sends none); publishes available/upToDate, or counts
    // update_download_failed and publishes failed with the error's text. Never throws.
    QCoro::Task<> checkForUpdates(std::string feedURL);
    // Every 21,600 s on the continuous clock: with a signing key and no offer shown
    // (updateState not available), applyUpdateFeedURL. Ends when stopped or the model is gone.
    static QCoro::Task<> runUpdateCheckLoop(QPointer<AppModel> model, std::stop_token stop);

    // ---- Background loops (AppModelLoops.cpp) -----------------------------------------
    // A loop body: runs on the GUI thread with the model held weakly until `stop` is
    // requested (it ends then, and on its own when the model is gone).
    using LoopBody = std::function<QCoro::Task<>(QPointer<AppModel>, std::stop_token)>;
    // Cancels the task the field holds (it ends at its next check; a sleeping one wakes at
    // once), then starts `body` and keeps its handle there: one loop per field.
    void restartRecurringTask(OptionalTask AppModel::*field, LoopBody body);
    // One period of a loop on the model's timers; false when the loop must end (stopped, or
    // the model gone, which also leaves nothing to sleep on).
    static QCoro::Task<bool> sleepOnePeriod(QPointer<AppModel> model, Duration period, std::stop_token stop);
    // Every 600 s on the continuous clock (never at start): with an engine, the queue
    // authorised by the manager and the cloud connected, retries the transient failures and,
    // when the failed-job count fell, refreshes the queue once (its failure ignored).
    static QCoro::Task<> runTransientRetryLoop(QPointer<AppModel> model, std::stop_token stop);
    // Every 3600 s (never at start): with an engine, catalog sync settings present and
    // enabled and no catalog sync busy, uploads the file indexes. Publishes nothing.
    static QCoro::Task<> runCatalogUploadLoop(QPointer<AppModel> model, std::stop_token stop);
    // Starts the light revalidation loop once per process (never without an engine or in
    // the queue-smoke mode); its work runs on the long-work pool at low priority.
    void startLocalArchiveRevalidationTask();
    // Outside the start-up check and with an engine: reconciles the archive disks among the
    // mounted volumes now (no handle kept; two calls start two).
    void startMountedVolumeReconciliation();

    // ---- Storage maintenance (AppModelMaintenance.cpp) ----------------------------------
    // False while an inventory, a full scan, a quick check or a queue preparation runs, or
    // a queue job is downloading, verifying or pause_requested.
    bool canRunStorageMaintenance() const;
    // The automatic compaction that finished inventories and catalog syncs await: only with
    // an engine and canRunStorageMaintenance (read once, before the first await); the
    // compaction (a failure or "not due" counts 0) and the expired backups; when anything
    // was freed the activity "База программы сжата"; then refreshStorageReport. No error is
    // ever shown.
    QCoro::Task<> compactDatabase();
    // Publishes the engine's storage report (nothing shown; nothing without an engine).
    Q_INVOKABLE virtual void refreshStorageReport();
    // Removes every backup copy; databaseCompactMessage "Копий нет." or "Копии удалены.
    // Освобождено <size>."; then the report.
    Q_INVOKABLE virtual void removeDatabaseBackups();
    // "Сжать базу": refused with "Сначала дождитесь окончания сканирования." without an
    // engine or during a full scan; else "Убираем…", the staging purge, and its result line
    // ("Убирать нечего — база уже компактна." when the file did not shrink) and the report,
    // or "Не удалось: <error>" with the report left as it was.
    Q_INVOKABLE virtual void compactDatabaseNow();

    // ---- Duplicate project folders (AppModelDuplicates.cpp) -----------------------------
    // Reads the groups anew (not without an engine, nor during a full scan or quick check);
    // a failure: errorMessage "Не удалось сравнить дубли: <error>", the list kept.
    Q_INVOKABLE virtual void refreshDuplicateFolderGroups();
    // Keeps `keepPath` and moves the group's other copies to the Trash one by one, in the
    // given order. Silently refused without an engine, while one runs, and unless
    // DuplicateFolderGroup{name, copies}.canKeepOnly(keepPath) (every other copy hashed and
    // held whole by the kept copy itself); the engine checks the group again before each
    // move. The first failed move ends the run (moved copies stay in the Trash, the rest on
    // their disks); a failed move or reload: errorMessage "Не удалось убрать дубль: <error>",
    // no reload. Success: the groups reloaded and the activity "Дубли отправлены в Корзину".
    virtual void resolveDuplicateFolders(const std::string& name, const std::vector<DuplicateFolderCopy>& copies,
                                         const std::string& keepPath);

    // ---- Track queue phase and play control (AppModelPlayControl.cpp) -------------------
    // The derivations of TrackQueuePhase.h over the published fields; the queue rows carry
    // the word and colour as the roles "statusWord" and "statusColor".
    std::string queueJobStatusTitle(const QueueSnapshot& job) const;
    ThemeColor queueJobStatusColor(const QueueSnapshot& job) const;
    TrackQueuePhase trackQueuePhase(MediaTrack track) const;
    bool trackHasRemainingWork(MediaTrack track) const;
    bool isPlayControlDisabled(MediaTrack track) const;
    // idle, pausing: nothing; ready: pendingPlaybackTrack then showContinuousQueueConfirmation;
    // running: pauseTrack; paused: localArchiveScanError cleared, then continueTrack;
    // needsAttention: findExactReplacementInDropbox.
    void performPlayControl(MediaTrack track);
    std::optional<QueueSnapshot> firstVideoJobNeedingAttention() const;
    std::optional<std::string> videoAttentionMessage() const;         // advice variant 0
    std::optional<std::string> videoAttentionMessageVariant() const;  // advice variant 1
    bool videoAttentionIsPlaybackProbeFailure() const;
    // localArchiveScanError, inventoryErrorMessage, queuePreparationError cleared (observers run).
    Q_INVOKABLE virtual void dismissArchiveScreenErrors();
    // QML faces of the above, a track by its raw value (an unknown one reads as video).
    Q_INVOKABLE QString trackQueuePhaseOf(const QString& track) const;
    Q_INVOKABLE bool isPlayControlDisabledOf(const QString& track) const;
    Q_INVOKABLE void performPlayControlOf(const QString& track);
    Q_INVOKABLE QVariant videoAttentionMessageOf(bool retryAtHand) const;

    // ---- Queue recovery actions (AppModelRecovery.cpp) ----------------------------------
    // The exact-replacement search (see the .cpp for the outcome rows): queueRecoveryInFlight
    // from the call until its outcome or failure is published. Nothing without an engine.
    virtual void findExactReplacementInDropbox(MediaTrack track);
    // The confirmed capacity fill: pendingCapacityFill taken and cleared at once, the store's
    // confirmation, a queue refresh and the activity "Дописываем в остаток диска"; a failure
    // sets errorMessage to the error's text unchanged.
    Q_INVOKABLE virtual void fillRemainingDiskCapacity();
    // At most once per 300 s of the continuous clock (the first call always looks): reads the
    // archive index stamp and, when it differs from the one last loaded, reloads the volume
    // and folder lists. Every failure is dropped; never throws.
    QCoro::Task<> refreshCatalogIfStampChanged();

    // ---- Acceptance report export (AppModelAcceptanceExport.cpp) ------------------------
    // Without a report: nothing. Else the save dialog with "Vandrel-acceptance-report.json";
    // cancelled: nothing. Else the envelope of the report, physicalAcceptance and now, as
    // one line of sorted compact JSON (dates as seconds since 2001), replaces the chosen
    // file atomically on a worker (the call returns before the write ends); a failure:
    // errorMessage "Acceptance report не экспортирован: <error>" with an earlier file left whole.
    Q_INVOKABLE virtual void exportAcceptanceReport();
    // Replaces `target` whole with `text` (synchronised) on a worker and returns at once; a
    // failure calls `failed` with the error's description, while the model still exists.
    void replaceFileInBackground(std::filesystem::path target, std::string text,
                                 std::function<void(AppModel&, const std::string&)> failed);

    // ---- Update installation (AppModelUpdateInstall.cpp) --------------------------------
    // Without an engine: updateState failed "Рабочее состояние приложения ещё не загружено.".
    // While an installation runs: nothing. Else a task: downloading, the package, then
    // waitingForCheckpoint, both tracks paused (photo, video), a wait of at most 1,200
    // passes 0.1 s apart on the continuous clock for a quiet queue (persisting estimates at
    // each pass), installing, the helper launched under the update-installing flag, quit.
    // Any failure: failed "Обновление не установлено: <error> Очередь оставлена на безопасной
    // паузе." (the pauses stay, the flag is cleared).
    virtual void installUpdate(const UpdateCandidate& candidate);
    bool updateInstallRunning() const { return updateInstallTask_.has_value(); }
    // ---- Local catalog browser (AppModelCatalogBrowser.cpp) -----------------------------
    // Keys: listing keys and roots keys of AppModelHelpers.h; a disk key is "volume|" + UUID,
    // a shared key the volume UUID, "|" and the shared path (both escaped like listing keys).
    // Without an engine nothing is read. Every read goes to the read-write store.
    //
    // Lists the disk's roots (once at a time per disk) into catalogRoots (an empty list on a
    // failure, shown nowhere); a disk with one root has that root listed too.
    virtual void loadArchiveCatalogRoots(const std::string& volumeUUID);
    // Lists one folder unless it is listed or being listed.
    virtual void loadArchiveCatalogEntries(const std::string& volumeUUID, const std::string& rootPath,
                                           const std::string& folderPath);
    // Reads one listing into catalogEntries; a failure sets localArchiveScanError "Каталог
    // недоступен: " + the error and keeps the old listing. Leaves catalogLoading alone.
    QCoro::Task<> fetchArchiveCatalogEntries(std::string volumeUUID, std::string rootPath, std::string folderPath);
    // Opens (and lists) or closes one folder row; closing keeps its listing.
    virtual void toggleArchiveCatalogFolder(const std::string& volumeUUID, const std::string& rootPath,
                                            const std::string& folderPath);
    // Cancels the running search; a query of fewer than 2 user-perceived characters after
    // trimming, or no engine, empties the hits at once. Else a search task (catalogSearchTask)
    // reads the index when there is none (a failed read sets localArchiveScanError "Каталог
    // недоступен: " + the error, keeps no index and publishes no hits), groups the hits on a
    // worker over the shared index and publishes them unless a newer search cancelled it.
    virtual void searchArchiveCatalog(const std::string& query);
    // Opens the disk, the root and every folder down to the hit (listings read as needed,
    // the root's always), then sets catalogRevealTarget to the hit's key.
    virtual void revealInArchiveCatalog(ArchiveCatalogSearchHit hit);
    // Fetches one folder of the disk's shared tree once; a failure, or an empty top level,
    // marks the disk in remoteCatalogUnavailable.
    virtual void loadRemoteCatalogEntries(const std::string& volumeUUID, const std::string& path);
    // Publishes the project archive locations again; a failure keeps them. Never throws.
    virtual QCoro::Task<> reloadProjectArchiveLocations(std::shared_ptr<CoreGateway> engine);
    virtual QCoro::Task<> reconcileQueueWithCatalogNow();

    // ---- Disk records and the folder rename plan (AppModelDiskRecords.cpp) --------------
    // With the catalog's folder-rename feature: reads the plan (empty on a failure).
    Q_INVOKABLE void loadDiskFolderRenamePlan();
    // With the feature, a plan and none running: renames the planned folders through the
    // engine, then publishes a fresh plan, the 200 newest project renames and the result
    // text (diskFolderRenameMessage).
    Q_INVOKABLE virtual void applyDiskFolderRenamePlan();
    // The 500 newest history rows; a failure sets errorMessage "History недоступна: " + error.
    QCoro::Task<> reloadHistory(std::shared_ptr<CoreGateway> engine);
    // Not in the preview mode: the reservations; a failure sets errorMessage "Retention
    // registry недоступен: " + error.
    Q_INVOKABLE virtual void reloadReservations();
    // The disks (sticker drafts kept), their top-level folders (the index reset, loaded
    // listings read again) and the replaced disks; a failure sets localArchiveScanError
    // "Каталог архивных дисков недоступен: " + error and stops there.
    virtual QCoro::Task<> reloadArchiveDiskCatalog(std::shared_ptr<CoreGateway> engine);
    // Forgets a replaced disk's catalog (the engine refuses the others), reloads the disk
    // records and shows the activity "Диск «…» забыт"; a failure sets errorMessage "Не удалось
    // забыть диск: " + error.
    virtual void forgetArchiveDisk(ArchiveVolumeSnapshot volume);
    // Stores the disk's sticker draft (blank clears it) and reloads the disks; a failure sets
    // localArchiveScanError "Номер диска не сохранён: " + error.
    virtual void setDiskStickerNumber(ArchiveVolumeSnapshot volume);
    // Stores a new display name of the track's destination (trimmed; an empty or unchanged
    // one is not stored); a failure sets errorMessage "Имя диска не сохранено: " + error.
    virtual void saveDiskDisplayName(MediaTrack track, const std::string& name);

    // ---- Diagnostics export and acceptance checks (AppModelAcceptance.cpp) --------------
    // Asks where to save "Vandrel-diagnostics.json" and replaces that file whole with the
    // store's export; a failure sets errorMessage "Diagnostic export не создан: " + error.
    Q_INVOKABLE virtual void exportDiagnostics();
    // The live download acceptance of acceptanceRemotePath within acceptanceMaxMiB MiB. A
    // failure sets errorMessage "Проверка готовности остановлена безопасно: " + the error with
    // its domain and code, except when no file of the last check fits (AcceptanceError
    // noSmallFixture): kReadinessNeedsDiskText when readinessHadNoDisk, else the file's path
    // and the size range.
    Q_INVOKABLE virtual void runDownloadReadinessCheck();
    // A readiness check refused for want of a test file (AcceptanceError noSmallFixture)
    // while no disk profile has an identity: the file had nowhere to go.
    bool readinessHadNoDisk(const std::exception_ptr& error) const;
    // The dual-volume acceptance wizard: suggestion, destinations, fixture metadata, run,
    // report export and reset. Failures go to dualAcceptanceError. The folder panel and the
    // save dialog answer on the GUI thread; the chosen folder's checks and the report's write
    // run on a worker.
    Q_INVOKABLE virtual void suggestAcceptanceFixtures();
    virtual void chooseDualAcceptanceDestination(MediaTrack track);
    // The disks the wizard refuses, upper-cased: those given at launch, both destination
    // profiles' and every catalogued archive disk (its fixtures would be real cloud files a
    // later full scan matches into the archive).
    std::set<std::string> refusedAcceptanceVolumeUUIDs() const;
    bool canFetchDualAcceptanceFixtureMetadata() const;
    bool isDualAcceptanceDestinationReady(MediaTrack track) const;
    Q_INVOKABLE virtual void fetchDualAcceptanceFixtureMetadata();
    Q_INVOKABLE virtual void runDualVolumeAcceptance();
    Q_INVOKABLE virtual void exportDualVolumeAcceptanceReport();
    Q_INVOKABLE virtual void resetDualVolumeAcceptance();

    // ---- Disk checks and scans (AppModelDiskChecks.cpp) ---------------------------------
    // Background disk work never writes errorMessage: failures go to localArchiveScanError
    // as the bare description. The scans, the quick check and the revalidation run on the
    // long-work pool; their progress reports are handed to the GUI thread and the engine
    // waits until each is applied (the GUI thread never waits for the engine). A stop
    // (the task's cancellation) shows "Операция отменена." where the error's text is shown.
    //
    // The light revalidation pass: nothing without an engine or while a full scan or quick
    // check runs; with an unfinished project in queue (neither verified nor skipped_for_now)
    // at most once per 86,400 s of the continuous clock (the first pass of a process always
    // runs); then per track with a destination (photo, video) the engine's check, its
    // summary and wall time published, the queue reloaded after changes, the texts of
    // changes or withheld resets and the event "revalidation_withheld" ("files=N"). Only an
    // error of its own ("Автоматическая лёгкая перепроверка…") is set or cleared.
    QCoro::Task<> runLightRevalidation();
    // The quick check's start: nothing without an engine or while a full scan or quick check
    // runs; else the flag set, the previous progress, summary and error cleared, and the
    // check started as localArchiveQuickCheckTask.
    virtual void startQuickCatalogCheck(MediaTrack track);
    void applyQuickCheckProgress(const LocalArchiveQuickCheckProgress& progress);
    // The track's queue-bound disks and the catalogued disks, neither the current one nor a
    // replaced one; more queued jobs first, then by name in code-point order.
    std::vector<ReplaceableVolume> replaceableVolumes(MediaTrack track) const;
    // The check of the track's current disk against the archive of `oldVolumeUUID`: quick by
    // names and sizes or full by content hashes; ends awaiting the user's confirmation with
    // the track paused. Refused silently without an engine or while a scan or quick check runs.
    virtual void startReplacementCheck(MediaTrack track, const std::string& oldVolumeUUID, bool quick);
    void applyReplacementCheckProgress(const LocalArchiveScanProgress& progress, bool quick);
    // The full scan of the track's disk (refused silently like the replacement check); the
    // queue continues afterwards with `resumeAfterScan` or when the track was transferring,
    // unless a disk change of the track awaits confirmation.
    virtual void startFullLocalArchiveScan(MediaTrack track, bool resumeAfterScan, bool namesAndSizesOnly);
    // The safe stop of a full scan, only while localArchiveScanRunning: its task cancelled
    // (when one is stored), then the activity "Останавливаем полное сканирование…". The flag
    // is cleared by the scan's own end. The activity panel and the disks' catalog card call it.
    virtual void stopFullLocalArchiveScan();
    // Pauses the track at a durable point and waits (100 polls 0.1 s apart on the continuous
    // clock) until the pause is recorded and the track's run has ended; an already paused
    // track returns at once. Throws
    // the engine's, the store's errors, and CancelledError when `stop` is requested.
    QCoro::Task<> pauseQueueForDiskCheck(MediaTrack track, std::shared_ptr<CoreGateway> engine, std::stop_token stop);
    void applyFullScanProgress(const LocalArchiveScanProgress& progress, bool namesAndSizesOnly);

    // ---- Track destinations, retargets, replacements, renames (AppModelDestinations.cpp) --
    // An enabled profile with an identity.
    bool trackHasDestination(MediaTrack track) const;
    // The folder panel on the GUI thread (none injected: as if cancelled); the chosen folder
    // is checked on a worker (DestinationCoordinator::checkArchiveFolder with its test write);
    // a failure: errorMessage "Destination недоступен: " + error and the activity "Диск не
    // выбран"; a folder: saveArchiveDestination.
    virtual void chooseArchiveDestination(MediaTrack track);
    // Stores the track's profile built whole from `identity` and publishes it (video: the
    // single-destination labels too); a move to another volume with an unfinished job of
    // the track prepares pendingDestinationRetarget and replacementVolumeName. False when
    // nothing was stored (no engine, or errorMessage "Не удалось сохранить destination: ").
    QCoro::Task<bool> saveArchiveDestination(DestinationIdentity identity, std::string folderURL, MediaTrack track);
    // Runs `action` with the engine and a copy of the pending retarget, `flag` set until the
    // action clears it; nothing without an engine, a pending retarget, or with the flag set.
    using RetargetAction =
        std::function<QCoro::Task<>(QPointer<AppModel>, std::shared_ptr<CoreGateway>, PendingDestinationRetarget)>;
    void runPendingRetargetAction(const bool& (AppModel::*flag)() const, void (AppModel::*setFlag)(bool),
                                  RetargetAction action);
    Q_INVOKABLE virtual void retargetQueueToNewDisk();
    // The replacement after the check (every queued job moved, no per-job safety tests),
    // the pending replacement committed (tests on) and the not-started projects moved.
    virtual void applyDiskReplacement(MediaTrack track, const std::string& oldVolumeUUID);
    Q_INVOKABLE virtual void commitDiskReplacement();
    virtual void moveNotStartedProjects(MediaTrack track);
    // The new disk's volume renamed to replacementVolumeName (trimmed), found again by UUID,
    // its identity rebuilt and the profile stored; a destination that lies neither at nor
    // below the recorded mount point is refused before anything is renamed.
    Q_INVOKABLE virtual void renameArchiveVolume();

    // ---- Disks mounted and unmounted (AppModelDiskEvents.cpp) ----------------------------
    // The system's notifications (SystemEventForwarder). Each returns at once and runs a task
    // of its own (nothing serialises them) that first publishes mountedVolumeUUIDs read
    // afresh on a worker (the engine's volumes; without an engine the system's, and then
    // nothing else happens). Background disk work writes errorMessage only where said.
    // While the engine's database is not yet migrated (before the start-up check's first
    // step, e.g. a disk unplugged during a first launch), the rest of an event is held and
    // the held events run, in order, when the start-up check closes.
    //
    // Unmount: the unknown-disk prompt closed unless its disk is still mounted; the detach
    // recorded (physicalAcceptance; while it waits for its disk, the activity "Ждём архивный
    // диск"; a failure: errorMessage "Не удалось зафиксировать отключение: " + text); then
    // the job states recovered ("volume unmounted") into recovery.
    void handleVolumeUnmounted();
    // mountedVolumeUUIDs read anew on a worker (the engine's volumes, else the system's) and
    // published; a failed read keeps the set shown. Returns at once.
    virtual void refreshMountedVolumeUUIDs();
    // Mount of the volume at `mountPoint` (none: an unknown volume). Its UUID is the one of
    // the volume mounted exactly there (none when it cannot be read). After 0.5 s on the
    // continuous clock: the UUIDs published again; the volume's jobs waiting for a new disk
    // requeued (a failure counts 0); the reattach check (passed: "Проверка переподключения
    // архивного диска пройдена"; a failure: errorMessage "Автопродолжение заблокировано: " +
    // text with code and the attention activity "Подключённый диск не принят"); the job
    // states recovered ("volume mounted"); the light revalidation; a queue refresh (failure
    // dropped); the catalog-known and the unknown disk notices; the disk catalog reloaded in
    // a task of its own; the continuation (resumeAfterArchiveDiskReturn) unless the reattach
    // check failed for this mount; the mounted-disk reconciliation.
    void handleVolumeMounted(std::optional<std::string> mountPoint);
    // Per track (photo, video) whose destination or queued work is on the volume and that has
    // waiting projects (not skipped, not verified whole): without a connected cloud or a
    // confirmed plan, an attention activity with their count; else, when the stored settings
    // read (read-write store), are not paused and auto-resume is on (the track's or the
    // model's), the track is started (one already running is left alone) with the activity
    // "Диск «…» подключён — продолжаем" and the status line; otherwise the paused activity.
    // The disk's name: its archive volume's title, else a track profile's, else "архивный диск".
    QCoro::Task<> resumeAfterArchiveDiskReturn(std::string volumeUUID, std::int64_t requeuedProjects);
    // The legacy detach check's first step: the engine prepares it (physicalAcceptance and
    // "Контрольная точка готова — извлеките архивный диск"); a failure: errorMessage
    // "Проверка отключения не подготовлена: " + text with code, activity "Диск пока нельзя
    // извлекать".
    virtual QCoro::Task<> preparePhysicalDetachCheck(std::shared_ptr<CoreGateway> engine);
    // A disk this computer does not list but the shared catalog does (its first entry) is
    // adopted in one immediate transaction; when a row was added, the activity "<title>
    // подключён" with the catalog's project count. A failure is silent. Nothing without an
    // engine or a UUID.
    QCoro::Task<> noticeCatalogKnownDisk(std::optional<std::string> volumeUUID, std::optional<std::string> mountPoint);
    // A disk neither listed, nor in the shared catalog, nor dismissed, whose values read on a
    // worker say external (unknown counts as external), at least kUnknownDiskMinimumBytes
    // and no Time Machine disk ("Backups.backupdb" under it): published in
    // unknownMountedDisk with the attention activity "Вставлен диск, которого нет в
    // каталоге". Unreadable values: nothing.
    QCoro::Task<> noticeUnknownMountedDisk(std::optional<std::string> volumeUUID, std::optional<std::string> mountPoint);
    // Closes the prompt; with `remember` its UUID is appended to "unknownDiskDismissed" (once).
    Q_INVOKABLE virtual void dismissUnknownMountedDisk(bool remember);
    // "Узнан по общему каталогу: N проект(а/ов). …" (N grouped in the user's locale).
    static std::string catalogKnownDiskDetail(std::int64_t projects);
    static constexpr std::int64_t kUnknownDiskMinimumBytes = 500'000'000'000;

    // ---- Disk contents, assignment to a track, idle wait (AppModelDiskAssignment.cpp) ----
    // The disk's sticker text: the local volume's sticker number when it has one, else the
    // company catalog's (possibly none), else none.
    std::optional<std::string> stickerNumberOfVolume(const std::string& volumeUUID) const;
    // The disk's entry of diskContentNotices replaced.
    void setDiskNotice(const std::string& volumeUUID, std::string text);
    // One look at the mounted volumes the engine sees (on a worker): the volume carrying
    // `volumeUUID`, or none.
    QCoro::Task<std::optional<platform::MountedVolume>> mountedVolumeOf(std::string volumeUUID);
    // Switches one content of the disk on or off: the sticker text rewritten in its normal
    // form (the disk adopted from the catalog first when unknown here, with an empty mount
    // path when it is not mounted or the lookup fails), the disks reloaded; then, each as a
    // task of its own, the catalog synced and the switch carried over: photo or video on
    // assigns the disk to that track, off pauses the track when its destination lies on the
    // disk; the disk's notice tells the outcome ("Не сохранилось: " + error when the text
    // could not be stored, and nothing further). Without an engine nothing. The stores of
    // one disk's switches run one after another, each from the text the one before stored;
    // none waits for an earlier switch's sync or assignment.
    virtual void setDiskContent(const std::string& volumeUUID, DiskContent content, bool on);
    // Makes the mounted disk the track's destination (track folder, binding), reads its file
    // list when this computer never finished a scan of it, compares the cloud, commits the
    // plan and continues the track; each step replaces the disk's notice. Nothing without an
    // engine or while the track is being assigned; an unmounted disk only gets the
    // "включено" notice. `byProgram`: the reconciliation of mounted disks assigns without
    // the manager; its commit then queues only tracks the manager confirmed before
    // (commitQueueByProgram).
    QCoro::Task<> assignDiskToTrack(MediaTrack track, std::string volumeUUID, bool byProgram = false);
    // Sleeps 0.5 s on the continuous clock, then returns once no inventory, quick check,
    // full scan, queue preparation or commit runs; at most 43,200 checks. A stop (the model
    // going) ends the sleeps at once; the checks still run.
    QCoro::Task<> waitUntilArchiveWorkIdle();
    // destinationProfiles replaced by the stored profiles (the later of one track wins); a
    // failed read keeps them.
    QCoro::Task<> reloadDestinationProfiles(std::shared_ptr<CoreGateway> engine);
    // "съёмка", "съёмки" or "съёмок" for `count` (Russian plural).
    static std::string shootingWord(std::int64_t count);

    // ---- Mounted archive disks and their automatic rename (AppModelMountedDisks.cpp) ------
    // Every known volume now mounted elsewhere than its stored mount path followed by the
    // engine (an event per volume followed); then, when any was, the profiles and volumes
    // reloaded once.
    QCoro::Task<> followMovedArchiveVolumes();
    // Whether a mounted disk whose sticker names `track` should be given to it. Never for a
    // track the manager has not confirmed a queue of (trackConfirmedByManager): the program
    // makes no first confirmation. Otherwise by the track's profile: none or without
    // identity, disabled, or on another disk that is not mounted: yes; on this disk and
    // enabled: only when the queue holds no job of the track or the media profile leaves
    // the track out; on another mounted disk: no.
    bool shouldAssignMountedDisk(MediaTrack track, const std::string& volumeUUID) const;
    // The queue holds a job of the track (any state): jobs come only from a confirmation.
    bool trackConfirmedByManager(MediaTrack track) const;
    // The drive wizard came on screen (true) or went (false), counted. While one is open
    // the reconciliation of mounted disks leaves every disk alone; the last one going
    // starts a reconciliation.
    void setDriveWizardOpen(bool open);
    bool driveWizardOpen() const { return driveWizardsOpen_ > 0; }
    // True when the track's profile lies on the volume and the track runs or is in
    // continuous mode.
    bool trackWritesToVolume(MediaTrack track, const std::string& volumeUUID) const;
    // Renames the mounted disk to its sticker label ("QK 07 PHOTO"), the tracks writing to
    // it paused meanwhile (waited for, at most 600 s) and resumed afterwards unless their
    // stored settings said paused before; the volume followed when it moved. Outcomes go to
    // the disk's notice. One rename per disk at a time: another call for it returns at once.
    QCoro::Task<> autoRenameTrackVolume(std::string volumeUUID);

    // ---- Methods the queue, disk and catalog commands call ----------------------------
    // (AppModelCommands.cpp).
    //
    // The light revalidation of the local archive at once and then every 600 s on the
    // continuous clock, until `stop` or the model is gone (AppModelDiskChecks.cpp).
    QCoro::Task<> runLocalArchiveRevalidationLoop(std::stop_token stop);
    // Follows archive volumes that moved, adopts mounted disks for tracks, renames track disks.
    QCoro::Task<> reconcileMountedArchiveDisks(std::set<std::string> mountedVolumeUUIDs);
    void beginActivityOperation(const std::string& key);

    // ---- Queue display (AppModelQueueRefresh.cpp) ---------------------------------------
    // Rereads the queue and publishes it, in this order, each value as soon as it is read:
    // queue (rows of both tracks, after the engine stored the estimates it computed),
    // projectPreflight, sourceUnplayableFiles (30 newest; empty on failure), videoPerformance;
    // then the heavy part when `fromMonitor` is false or 10 s have passed on the continuous
    // clock since the last heavy part began: queueAggregate, per track (photo, video)
    // realizedThroughput (10/30/60 min; empty on failure) and queueCandidates (zero on
    // failure), trackQueueOverviews, capacityForecasts and capacityFillSuggestions (an entry
    // removed when absent or failing), queueVolumeBindings (empty per failing track), and the
    // catalog stamp check. Then each job expanded when this step begins: its list reloaded
    // (reloadQueueJobFiles with the rows shown) when `reloadExpandedFiles`, when it has no
    // list, or when its row is found with a verified count changed or new; otherwise only its
    // current file's row is replaced in place (never appended). pauseStatusMessage is cleared
    // when a row is downloading, verifying, pause_requested or retry_backoff; last,
    // queueLastRefreshedAt is the wall time. Throws the failure of the rows, the performance
    // snapshot, the totals, the overviews, a list reload or a current-file read, leaving
    // what was published before it (queueHeavyRefreshedAt is set before the heavy reads).
    // Without an engine nothing happens. Not guarded: concurrent refreshes interleave.
    QCoro::Task<> refreshQueue(bool reloadExpandedFiles, bool fromMonitor);
    // Starts the queue monitor once per model (never without an engine or in the queue-smoke
    // mode; a later call with an engine starts it). The monitor refreshes (fromMonitor) over
    // and over: after each refresh queueMonitorError is cleared, or set to "Мониторинг
    // временно недоступен: " + the failure's text, and it sleeps on the continuous clock for
    // the longer of 0.75 s and the refresh's own continuous duration. It ends when its task
    // is cancelled or the model is gone.
    virtual void startQueueMonitor();
    static QCoro::Task<> runQueueMonitor(QPointer<AppModel> model, std::stop_token stop);
    // The pause line from the rows (both tracks, in order): the first pause_requested row of
    // a track the user paused gives "Пауза запрошена — докачиваю текущую часть…" (+ " Часть
    // N." with its chunk) + " Новые части не начнутся."; else the first paused row gives "Останавливаем:
    // дочитываем текущий файл, затем очередь встанет." while a run is in flight, otherwise
    // "Загрузка приостановлена безопасно • " + the local time (ICU medium time style of the
    // user's locale; Russian for C/POSIX); else the line stays.
    void updatePauseStatusMessage();
    // A pause_requested row of a track in pauseAskedTracks_.
    bool pauseBeingReached(const QueueSnapshot& row) const;
    // Called before the engine is asked to pause the track, by every command that asks it
    // (the pause command, the disk checks, the update installation): the track joins
    // pauseAskedTracks_, so its pause_requested job keeps the pause line. A lift of the pause
    // or a run that starts on the track takes it out again.
    void notePauseAsked(MediaTrack track);

    // ---- Track runs (AppModelTrackRuns.cpp) --------------------------------------------
    // A track runs continuously (startQueue) or for one file or batch (downloadNextFileOnly),
    // at most one run per track (activeTransferTracks; transferCommandInFlight while any).
    // The run's engine call goes to the long-work pool; the run ends with the refreshed queue
    // classified (see the .cpp) and then the closing steps: the history reloaded in the
    // background, a network restart when the outcome asks for one, the track freed, and
    // updatePauseStatusMessage. Runs are cancelled only when the model goes.
    //
    // Cancels the track's pending network restart and sets its count to 0 (also without an
    // engine or while the track runs, which then return); else marks the track active,
    // clears lastTransferMessage, shows "Очередь работает", starts the queue monitor and the
    // continuous run (continuous mode switched on in the engine and continuousQueueByTrack).
    virtual void startQueue(MediaTrack track);
    // Without an engine or while the track runs: nothing. Else the one-file run, measured
    // against the verified counts of the track's rows now ("Скачивается один файл"); it
    // changes neither continuous mode nor the network restart.
    virtual void downloadNextFileOnly(MediaTrack track);
    // The network restart: cancels a pending one, n = min(count + 1, 6), and after min(n ×
    // 60 s, 300 s) on the continuous clock starts the track (startQueue) unless it runs then
    // or the wait was cancelled or the model is gone.
    void scheduleNetworkRetry(MediaTrack track);
    // continuousQueueByTrack's entry of the track (false when absent).
    bool isContinuousQueue(MediaTrack track) const;
    Q_INVOKABLE void startQueueOf(const QString& track);
    Q_INVOKABLE void downloadNextFileOnlyOf(const QString& track);

    // ---- Durable pause and continue (AppModelPauseContinue.cpp) ------------------------
    // Without an engine nothing happens. pauseCommandInFlight is set at the entry and
    // cleared when the task ends, on every path.
    //
    // A pause of a running track (in activeTransferTracks) shows "Пауза запрошена — докачиваю
    // текущую часть… Новые части не начнутся." at once (a track with nothing running has no
    // part to finish); every pause then asks the engine (setTrackPaused), reloads the rows and updates the pause line. A
    // resume (paused false) clears the line and starts the continuous run when the track is
    // in continuous mode and idle. A failure sets errorMessage to its bare text.
    virtual void pauseTrack(MediaTrack track, bool paused);
    // Continuous mode: continueQueue. Else, with an engine and the track idle: the pause
    // lifted, the line cleared, the rows reloaded, then the one-file run; a failure sets
    // "Не удалось продолжить файл: " + text and starts nothing.
    virtual void continueTrack(MediaTrack track);
    // With an engine and the track idle: the pause lifted, the line cleared, the rows
    // reloaded, then startQueue; a failure sets "Не удалось продолжить очередь: " + text.
    // The shell's start confirmation starts a track through it: a disk check leaves the
    // track paused (its jobs committed later are queued), and a start alone would be refused.
    virtual void continueQueue(MediaTrack track);
    // Continuous mode off in the engine, then in continuousQueueByTrack, and the line "После
    // текущего файла автоматический переход дальше остановится." (the track runs) or
    // "Автоматический переход к следующему файлу выключен."; a failure sets "Не удалось
    // изменить режим очереди: " + text and changes nothing here. Nothing without an engine.
    virtual QCoro::Task<> stopAfterCurrentFile(MediaTrack track);
    Q_INVOKABLE void pauseTrackOf(const QString& track);
    Q_INVOKABLE void continueTrackOf(const QString& track);
    Q_INVOKABLE void stopAfterCurrentFileOf(const QString& track);

    // ---- Track notifications (AppModelNotifications.cpp) -------------------------------
    // Never fails, nothing shown on any failure. Without an engine nothing. Claims the key
    // track:event:(subject or "track") for 21,600 s in the database (a refused or failed
    // claim posts nothing); then, when the notification center allows it (asking when not
    // yet determined), posts "vandrel.<track>.<event>.<subject or track>" with the title and
    // body. The claim comes first, so a notice the user does not allow still uses its key.
    QCoro::Task<> notifyUser(MediaTrack track, std::string event, std::optional<std::string> subject,
                             std::string title, std::string body);
    // One problem notice for a failed run: the first row of the track in insufficient_space,
    // waiting_for_new_disk, waiting_for_disk or failed_needs_attention (its project is the
    // subject) and the error decide capacity ("capacity_blocked", ": не хватает места"), disk
    // ("disk_missing", ": ожидает диск") or integrity ("integrity_error", ": требуется
    // внимание"), titled after "Photo archive" / "Video archive"; the body is the credential
    // text for a credential failure, else the error's text.
    QCoro::Task<> notifyTrackProblems(std::exception_ptr error, MediaTrack track);
    NotificationCenter& notificationCenter() const { return *notifications_; }

    // ---- Project retry, deferral and restore (AppModelProjectCommands.cpp) -------------
    // Each marks the job in queueProjectOperationPending for the length of its task. Retry
    // (failed_needs_attention, track idle; busy not checked): requeued from its checkpoint,
    // the rows reloaded, "Повторяем «…» с сохранённого checkpoint.", startQueue; a failure
    // "Не удалось повторить загрузку: " + text. Deferral (not a finished row, not busy):
    // skipped at once or after the durable checkpoint (the track's control asked to pause),
    // then the queue refreshed; a failure "Не удалось отложить проект: " + text. Restore
    // (skipped_for_now, not busy): back at its place in one transaction, the queue
    // refreshed, the track started when in continuous mode and idle; a failure "Не удалось
    // вернуть проект в очередь: " + text. Nothing without an engine.
    virtual void retryFailedProject(const QueueSnapshot& job);
    virtual void deferProject(const QueueSnapshot& job);
    virtual void restoreDeferredProject(const QueueSnapshot& job);

    // ---- Bandwidth and queue preferences (AppModelQueuePreferences.cpp) ----------------
    // Without an engine nothing. "unlimited": no limit; "custom": customBandwidthMbps with
    // "," read as ".", parsed whole (no blanks, nothing after the number), else or ≤ 0 or >
    // 10000: errorMessage "Введите скорость больше 0 и не выше 10000 Mbps." and nothing
    // applied; another choice is parsed the same way (unparsable: no limit). Then the
    // limiter, the stored limit (null for none) and configuredBandwidthMbps; a failure:
    // "Лимит скорости не сохранён: " + text, configuredBandwidthMbps unchanged.
    Q_INVOKABLE virtual void applyBandwidthChoice();
    // "Без ограничения", or "Ограничено до <mbps> Mbps (<mbps × 0.125>) MB/s" with both
    // numbers in the user's locale (Russian for C/POSIX), shortest digits.
    std::string bandwidthDescription() const;
    Q_INVOKABLE QString bandwidthDescriptionText() const { return QString::fromStdString(bandwidthDescription()); }
    // preventSleep at once (also without an engine); with one, the engine's switch in a task.
    Q_INVOKABLE virtual void setPreventSleep(bool enabled);

    // ---- Job file lists (AppModelQueueFiles.cpp) ---------------------------------------
    // Reloads a job's list from its first row, in pages of 250 (display store, taken per
    // page), until at least max(minimumCount, 250) rows or the end; then publishes the rows,
    // the total and the next offset (removed when everything is loaded). Throws the store's
    // failure having published nothing. Without an engine nothing happens.
    QCoro::Task<> reloadQueueJobFiles(std::string jobID, std::int64_t minimumCount);
    // Expanding adds the job to expandedQueueJobs and loads its first page (every time);
    // collapsing only removes it (rows, totals and offsets stay).
    virtual void toggleQueueJobFiles(const std::string& jobID, bool expanded);
    // First page (rows replaced, error entry cleared) or the next page (rows appended) of a
    // job; refused without an engine, while the job is in queueFilesLoading, and (next page)
    // without a next offset. A failure sets queueFilesErrors[job] to the store's text and
    // keeps the rows.
    virtual void loadQueueJobFiles(const std::string& jobID);
    virtual void loadMoreQueueJobFiles(const std::string& jobID);
    // Includes or excludes one file; refused without an engine, for a verified or current
    // file, and while a change of the same file is pending. Then refreshes the queue
    // (reloading expanded lists) and reloads the job's list to the rows shown before. A
    // failure sets errorMessage to "Не удалось изменить выбор файла: " + its text.
    virtual void setQueueFileIncluded(const QueueFileSnapshot& file, bool included, const std::string& jobID);

    // ---- Manual order (AppModelQueueOrder.cpp) -----------------------------------------
    // queueOrderPinned from the read-write store, photo then video; a failing track reads
    // as not pinned.
    QCoro::Task<> loadQueueOrderPins();
    // Places the listed jobs of the track in that order after its active jobs and pins it
    // (an empty list writes nothing); a refusal is silent. Then reloads the order state.
    virtual QCoro::Task<> moveQueueProject(MediaTrack track, std::vector<std::string> orderedJobIDs);
    // Unpins the track and renumbers it automatically in a task (failure silent), then
    // reloads the order state. Without an engine nothing happens.
    virtual void restoreAutomaticQueueOrder(MediaTrack track);
    // Rows of both tracks and the pins, published together. A failed row read keeps the rows
    // shown (the pins are still published).
    QCoro::Task<> reloadQueueOrderState();

    // ---- Showing archived files (AppModelReveal.cpp) -----------------------------------
    // A verified file (verificationState "verified", a local path where something exists)
    // is shown selected in the file manager or opened, and "verified_file_revealed" /
    // "verified_file_opened" recorded with its name (the last component of displayPath).
    // Otherwise errorMessage = "Файл не найден на подключённом архивном диске. Подключите
    // правильный volume и обновите Queue.".
    virtual void revealVerifiedFile(const QueueFileSnapshot& file);
    virtual void openVerifiedFile(const QueueFileSnapshot& file);
    // The current file's partial (isCurrent, durableBytes > 0, an engine; else "Временный
    // файл ещё не получил durable checkpoint." without any lookup): its path from the
    // read-write store, shown selected and "active_partial_revealed" recorded. A store
    // failure: "Не удалось показать текущую загрузку: " + text; no path or nothing there:
    // "Временный файл не найден. Обновите Queue после следующего checkpoint.".
    virtual void revealActivePartial(const QueueFileSnapshot& file);
    // Without an engine nothing. The project's folder from the read-write store, opened and
    // "archive_project_folder_opened" recorded with the project name. A store failure: "Не
    // удалось открыть папку проекта: " + text; no path or nothing there: "Папка проекта ещё
    // не создана или архивный диск не подключён.".
    virtual void openProjectFolder(const QueueSnapshot& job);

    // ---- Cloud sign-in (AppModel+Dropbox.cpp) -------------------------------------------
    // Without an engine, or while a sign-in waits for the browser: nothing. An app key that
    // trims to nothing: errorMessage "Введите публичный Dropbox App Key.", nothing stored.
    // Else the trimmed key is stored ("dropboxPublicAppKey"), the activity "Открываем
    // Dropbox…" shown and a task signs in (long-work pool) and hands the token to the engine;
    // their failure: errorMessage "Dropbox OAuth не завершён: " + text and the activity
    // "Dropbox не подключён". After that dropboxConnected is true whatever follows: the
    // credential-failed jobs are restored, the account label and the folder list reloaded,
    // and when jobs came back the queue and its totals with the activity "Dropbox подключён
    // — загрузку можно продолжить"; a failed restoration or reload sets errorMessage
    // "Очередь обновлена не полностью: " + text.
    Q_INVOKABLE virtual void connectDropbox();
    // loadDropboxTopFolders, for the settings screen.
    virtual QCoro::Task<> refreshDropboxFolderList();
    // The account's label (e-mail, else name, else id) published and stored
    // ("dropboxAccountLabel").
    void storeDropboxAccountLabel(const DropboxAccountIdentity& identity);
    // A cloud request's failure that refuses the sign-in (isCredentialAccessFailure: the
    // session expired or was revoked, or the token cannot be read) ends the connection:
    // dropboxConnected false, so the screens offer the sign-in again. Other failures change
    // nothing. Whether it was such a failure.
    bool endCloudSessionIfRefused(const std::exception_ptr& error);

    // ---- Sources (AppModel+Sources.cpp) --------------------------------------------------
    // Without an engine or a connected cloud: nothing. Else the tree's next pages in flight
    // stopped (stopFolderTreeContinuations), the tree reset, the first page
    // (200) of the top-level folders published (the root's cursor and has-more), the stored
    // references refreshed (renames saved as metadata) and the file-requests switch turned
    // into the "File Requests" folder (saved in full). A failed listing or save:
    // sourceFoldersErrorMessage and the activity "Не удалось прочитать папки Dropbox"; a
    // refused sign-in also ends the connection (endCloudSessionIfRefused). Never throws.
    QCoro::Task<> loadDropboxTopFolders();
    bool isSourceFolderSelected(const DropboxSourceFolder& folder) const;
    // The extension upper-cased, added or removed, the list sorted; then saved.
    virtual void setVideoExtensions(const std::string& extension, bool enabled);
    virtual void setPhotoExtensions(const std::string& extension, bool enabled);
    // The media profile chosen: nothing when it is the one already chosen (nothing saved, the
    // plan kept, no inventory), else an edit of the sources (editSourceConfiguration).
    void chooseMediaProfile(SourceConfiguration::MediaProfile profile);
    // One edit of the sources: a copy of sourceConfiguration changed by `change`, published
    // (every observer sees it), then saveSourceConfiguration.
    void editSourceConfiguration(const std::function<void(SourceConfiguration&)>& change);
    // sourceConfiguration (already written) marked stale and saved (in call order, with every
    // other source save); 2 s on the continuous clock after the last save, with the cloud
    // connected, nothing running and a folder or file requests selected, one inventory.
    Q_INVOKABLE virtual void saveSourceConfiguration();

    // ---- Folder trees (AppModel+FolderTrees.cpp) -------------------------------------------
    // Both trees page one folder at a time, 200 folders a page, keyed by path key
    // (normalizeDropboxPath of the path): at most one request per folder, each raced against
    // 20 s on the continuous clock (the loser cancelled and awaited first; the timeout is
    // DropboxNetworkError "files/list_folder", timedOut, with the tree's description). A page
    // is merged by id (reset: replaced); the cursor and has-more follow the page. A failure:
    // the folder's error text and the tree's event (path + ": " + text); nothing else changes.
    // Without an engine nothing is loaded.
    // Rows depth-first from availableDropboxFolders through the expanded folders; a folder
    // whose id was shown already is skipped with its subtree.
    std::vector<DropboxFolderTreeRow> visibleSourceFolderRows() const;
    // True for a nested row whose switch refuses (inside an excluded folder, or under no
    // selected root).
    bool sourceIncludeState(const DropboxFolderTreeRow& row) const;
    // Collapses, or expands and loads the first page when the folder has no children entry.
    virtual void toggleSourceFolderExpanded(const DropboxSourceFolder& folder);
    // One page of `path` ("" is the top level, appended to availableDropboxFolders); `reset`
    // lists from the start, else from the stored cursor (none stored: nothing). After the
    // page the stored folder references are refreshed and saved as metadata (in call order);
    // a failed save keeps the merged folders but not the new cursor ("sources_tree_error").
    virtual void loadSourceFolderChildren(const std::string& path, bool reset);
    // Top-level rows select or deselect the root; deeper rows exclude, lift an exclusion (also
    // stored under another id with the same path), or refuse with sourceFoldersErrorMessage.
    // Saved through saveSourceConfiguration.
    virtual void toggleSourceFolderIncluded(const DropboxFolderTreeRow& row);
    virtual void retrySourceFolderChildren(const std::string& path);
    // The loader with `path`, from the start when `children` has no entry for it, else from
    // its cursor.
    void retryFolderTreeLoad(const std::string& path, const FoldersByPath& children,
                             void (AppModel::*loader)(const std::string&, bool));
    // The retention tree: its top level is the children entry "", a page sets the activity
    // "Папки Dropbox загружены" and writes nothing to the store ("retention_tree_error").
    std::vector<DropboxFolderTreeRow> visibleRetentionFolderRows() const;
    // force: the next pages in flight stopped (stopFolderTreeContinuations), the tree emptied
    // (not the other loading paths nor the marks), then the top level listed; else listed only
    // when not loaded.
    virtual void reloadRetentionFolders(bool force);
    virtual void loadRetentionFolderChildren(const std::string& path, bool reset);
    virtual void toggleRetentionFolderExpanded(const DropboxSourceFolder& folder);
    virtual void retryRetentionFolderChildren(const std::string& path);
    // Marks or unmarks the folder; nested marks collapse into their outermost folder; the
    // reduced list is saved on the serial saver, in call order (failure: errorMessage
    // "Выбор папок не сохранён: " + text).
    virtual void toggleRetentionFolderSelection(const DropboxSourceFolder& folder);
    // The trimmed query searched (100 results, raced against 20 s, "files/search_v2"); refused
    // while a search or jump runs; an empty query clears the results and contacts nothing.
    // Failure: retentionSearchError and "retention_search_error"; the results stay.
    Q_INVOKABLE virtual void searchRetentionFolders();
    // One folder looked up by path (a missing leading "/" added) or "id:"; failure only in
    // retentionSearchError, retentionJumpedFolder kept.
    virtual void jumpToRetentionPath(const std::string& text);

    // ---- Client reservations (AppModel+Reservations.cpp) -----------------------------------
    // The preset's months after the access start, else the custom date.
    SystemTime reservationEndDate() const;
    // Refused without marked folders ("Сначала отметьте одну или несколько папок Dropbox.");
    // else the editor opens empty: now, two months, the custom date two months on.
    Q_INVOKABLE virtual void beginReservationDraft();
    // The editor over the reservation (custom preset; a missing date shows now). Saved with an
    // undated end left as it opened, the reservation stays undated.
    virtual void editReservation(const RetentionReservation& reservation);
    // Without an engine or while a save or delete runs: nothing. An end before the local day
    // of the access start is refused. Else the update (one transaction) or the creation over
    // the marked folders; once written it is reported saved (editor closed, activity
    // "Клиентская бронь сохранена"), a creation clears the marks (stored in call order), and
    // the list is reloaded (its own failure text). A failed write: errorMessage "Бронь не
    // сохранена: " + text, the editor stays open.
    Q_INVOKABLE virtual void saveReservation();
    // Without an engine or while a save or delete runs: nothing. Else deleted locally (one
    // transaction) and the list reloaded; failure: "Бронь не удалена: " + text.
    virtual void deleteReservation(const std::string& reservationID);
    // One transaction each, then reloadReservations; failure: errorMessage with the
    // operation's prefix. No flag of their own.
    virtual QCoro::Task<> extendReservation(std::shared_ptr<CoreGateway> engine, std::string reservationID,
                                            std::int64_t days);
    virtual QCoro::Task<> holdReservation(std::shared_ptr<CoreGateway> engine, std::string reservationID);
    virtual QCoro::Task<> markClientFinished(std::shared_ptr<CoreGateway> engine, std::string reservationID);
    // Guarded by reservationStateRefreshPending: the engine looks every protected folder up;
    // the reservations it returns are shown ("Защищённые папки проверены"); failure:
    // "Не удалось проверить защищённые папки: " + text.
    Q_INVOKABLE virtual void checkReservationPaths();
    static QCoro::Task<> refreshReservationFolderStates(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine);

    // ---- Inventory, the queue plan and its commit (AppModel+Inventory.cpp) ---------------
    // Without an engine or while a run goes on: nothing. Else a read-only run (inventoryTask;
    // cancelling it stops the listing): the configuration saved, the engine's inventory
    // (reports applied in order), the fixture proposal, the job states refreshed and the
    // plan. A configuration changed during the run leaves the plan stale, is stored as
    // changed and starts one new run.
    Q_INVOKABLE virtual void startInventory();
    // The user's stop of a running inventory: the activity "Останавливаем Inventory…" (the
    // published progress kept, no attention), then inventoryTask cancelled when there is one;
    // the run ends at its next cancellation check. Waits for nothing.
    void stopInventoryAnalysis();
    void applyInventoryProgress(const InventoryProgress& progress);
    // The download proven once (unless acceptanceReport passed), then the engine's plan. A
    // check refused for want of a disk (readinessHadNoDisk) fails with kReadinessNeedsDiskText.
    static QCoro::Task<QueuePreparationSummary> prepareQueuePlan(QPointer<AppModel> model,
                                                                 std::shared_ptr<CoreGateway> engine,
                                                                 CancelToken cancel);
    Q_INVOKABLE virtual void prepareQueuePreview();
    // Through launchGuardedEngineTask with queueCommitting: the stored plan becomes jobs
    // (never started), the queue reloaded; the count shown is the projects of the new jobs.
    // queueCommitTask is the commit's stop: cancelled before the jobs' transaction commits,
    // the queue and the stored plan stay as they were and errorMessage says so ("Очередь не
    // создана: " + the cancellation's text; queuePreparationError untouched); later, it
    // changes nothing. The task is cleared when the commit ends.
    Q_INVOKABLE virtual void commitQueue();
    // The same commit made by the program itself (a disk it assigned): only the pairs of
    // `tracks` become jobs, and the engine records the confirmation as the program's.
    void commitQueueByProgram(std::set<MediaTrack> tracks);
    static QCoro::Task<> commitPreparedQueue(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                             std::stop_token stop,
                                             std::optional<std::set<MediaTrack>> programTracks = std::nullopt);
    // Without an engine or with the flag already set: nothing. Else the flag set and the body
    // started; the body clears the flag on every path.
    void launchGuardedEngineTask(ToggleFlag flag, EngineOperation body);

    // ---- The combined cloud and disk check (AppModel+DropboxAndDiskCheck.cpp) -------------
    // One activity clock (operation "dropbox-and-disk-check") over the quick check of the
    // track's disk and an inventory run, started side by side; each of them refuses on its
    // own guards. The waiter (dropboxAndDiskCheckTask) looks at both running flags once a
    // second on the continuous clock and clears the operation once neither is set, or after
    // 21,600 seconds. A newer combined check replaces the waiter; the replaced one ends
    // without touching the operation.
    virtual void startDropboxAndDiskCheck(MediaTrack track);
    static QCoro::Task<> awaitDropboxAndDiskCheck(QPointer<AppModel> model, std::stop_token stop);

    // ---- Catalog restore (AppModel+CatalogRestore.cpp) -----------------------------------
    // Each track (photo, video) restored in its own transaction; a failure: catalogRestore
    // Message "Не удалось восстановить отметки из каталога: " + text, the run ends. Then the
    // archive locations (none on failure) and 200 renames (kept on failure). Nothing
    // restored: unless quiet, "Каталог и очередь согласованы: повторно качать нечего.".
    // Else the queue, its totals and the stored preview reloaded (a failure: errorMessage
    // "Очередь обновлена не полностью: " + text, the rest skipped) and the count shown in
    // catalogRestoreMessage and lastTransferMessage. Never throws.
    QCoro::Task<> reconcileQueueWithCatalog(bool quiet);
    // reloadQueueSnapshots, then the queue totals; throws a read failure.
    QCoro::Task<> reloadQueueAndAggregate();

    // ---- Company catalog: pairing (AppModelCatalogPairing.cpp) -------------------------
    // The catalog commands (pairing, re-check, upload now, key replacement, revocation)
    // share catalogSyncBusy, set before their first suspension: a second command is refused
    // meanwhile. Their status line is catalogSyncMessage. Engine calls run on the
    // engine-calls pool, network pushes on the long-work pool.
    //
    // Connect: without an engine or while busy nothing. Otherwise busy, message cleared, the
    // activity "Подключаем устройство к онлайн-каталогу…"; then the stored device is
    // disconnected and revoked (failures ignored) and a code requested with the device name
    // and "version (build)". A code: catalogServerUnavailable false, catalogAuthorization
    // set, its approval page opened in the browser when approvalPageURL accepts it, the
    // message and activity asking to confirm the code, the automatic poll scheduled. A
    // failure: its diagnostic code counted, catalogServerUnavailable from
    // isNonCatalogServerError, the other-service text or the error's text, the activity
    // "Онлайн-каталог не подключён"; an earlier code and its poll stay.
    static constexpr std::int64_t kCatalogHistoryRows = 100;  // history rows read after a command
    Q_INVOKABLE virtual void connectCatalogDevice();
    // Checks the pending code once (the automatic poll and the re-check buttons): expiry
    // first (receivedAt + expiresIn reached: code and poll cleared, "Код подтверждения
    // устарел…"), then the pace (a poll sooner than `interval` s after the last: "Подождите
    // N секунд…", nothing sent); otherwise the poll is sent. Approved: settings published,
    // code and poll cleared, the account label (cleared on failure), the gate flag false,
    // ever-paired true, the status report started, pushCatalogChanges(8), the history, and
    // "Устройство подключено. …". Pending: "Ждём подтверждения в браузере — код …" and the
    // next automatic poll scheduled with the same delay. Another failure before approval:
    // code and poll cleared, the error's text + " Нажмите «Начать заново» — придёт новый
    // код."; a failure of the push or history after approval keeps the pairing and shows
    // "Устройство подключено, но изменения каталога не отправлены: " + the error's text.
    Q_INVOKABLE virtual void pollCatalogAuthorization();
    // The pending code's approval page opened again (the screens' buttons): only when
    // approvalPageURL accepts it with the code; otherwise errorMessage gets the check's text
    // and nothing opens. Without a pending code nothing.
    virtual void reopenCatalogApprovalPage();
    // `url` opened in the user's browser on the long-work pool (the opener may wait for the
    // launcher; it admits only https and loopback http addresses itself).
    virtual void openWebPage(std::string url);
    // Replaces the automatic poll: after max(interval, 1) + 1 s on the continuous clock, and
    // while the model lives and a code is pending, pollCatalogAuthorization.
    void scheduleCatalogAuthorizationPoll(std::int64_t interval);
    // The catalog push through the engine (VandrelCore::pushCatalogChanges) on the long-work
    // pool: the number of items sent; throws the preparation's or a drain's failure. Without
    // an engine 0.
    QCoro::Task<std::int64_t> pushCatalogChanges(int limit);
    // The device name sent with a pairing: PRETTY_HOSTNAME of `machineInfo` (shell-style
    // value, quotes removed), else the host name, else "Vandrel on Linux".
    static std::string catalogDeviceDisplayName(const std::filesystem::path& machineInfo = "/etc/machine-info");

    // ---- Company catalog: uploads and the device's access (AppModelCatalogUploads.cpp) ---
    // Sleep ("sleep") or wake ("wake"): the job states recovered (recovery published); with
    // sync on, a push of at most 4 items (a failure dropped) and the history re-read. Takes
    // neither the busy flag nor the message.
    virtual QCoro::Task<> handleSleepOrWake(std::shared_ptr<CoreGateway> engine, std::string reason);
    // After disk work (awaited by the disk commands once their work is done): per track,
    // photo then video, with a profile that has an identity, the job states of its volume
    // refreshed in one immediate transaction and, unless the order is pinned, the queue
    // renumbered in another (a failing step skips the rest of that track only); the empty
    // project folders removed from both tracks' disks (a failure counts 0), shown as the
    // activity "Убраны пустые папки" when any were; the queue refreshed (failure ignored)
    // and the database compacted; then with sync on a push of 8 (a failure counts 0), the
    // history re-read and, when something was sent, the status report. Never throws.
    QCoro::Task<> syncCatalogAfterDiskChange();
    // The activity detail for `removed` empty project folders (locale-grouped count and
    // the Russian plural).
    static std::string removedEmptyFoldersText(std::int64_t removed);
    // Upload now: refused without an engine, with sync off or while busy. Busy, message
    // cleared, the activity "Отправляем изменения в онлайн-каталог…"; then a push of 8, the
    // settings and history re-read and "Онлайн-каталог обновлён. Пакетов: N." or
    // "Онлайн-каталог уже актуален."; a failure re-reads the settings (cleared when
    // unreadable) and the history and shows the error's text.
    Q_INVOKABLE virtual void uploadCatalogNow();
    // The device key replaced (refused like the upload now): "Ключ устройства безопасно
    // заменён. Старый ключ больше не используется." or the error's text.
    Q_INVOKABLE virtual void rotateCatalogDeviceKey();
    // Sync disabled on this computer, and with `revokeAccess` the device's access revoked on
    // the server (refused without an engine or while busy). See AppModelCatalogUploads.cpp
    // for the texts of success and failure.
    Q_INVOKABLE virtual void revokeCatalogDevice(bool revokeAccess);

    // ---- Company catalog: the device status report (AppModelCatalogStatus.cpp) ----------
    // The shared catalog fetched (a failure gives no result), applied, then the device
    // status built while the model lives and sent with the report (none once it is gone).
    static QCoro::Task<> reportCatalogDeviceStatus(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine);
    // A result: its name (when present), features (the rename plan loaded when announced)
    // and volumes; no result: the volumes emptied. Then the disk catalog reloaded and the
    // mounted disks reconciled.
    void applyCatalogStatusResult(const std::optional<SharedCatalog>& result);
    // The device status from the published fields (see AppModelCatalogStatus.cpp).
    CatalogDeviceStatus buildCatalogDeviceStatus() const;
    // A build text as the report counts it: a decimal integer with an optional sign, else 0.
    static std::int64_t catalogAppBuild(std::string_view text);
    // major, minor and patch of a kernel release ("6.1.0-18-amd64" gives 6, 1, 0; missing
    // or unreadable parts 0), and the running kernel's release (uname; empty on failure).
    static std::array<std::int64_t, 3> systemVersionOfRelease(std::string_view release);
    static std::string runningKernelRelease();

    // ---- Service access (AppModelServiceAccess.cpp) ------------------------------------
    // Starts the loop once, with an engine (a later call does nothing): a pass at once and
    // then 60 s on the continuous clock after each pass ended, for the model's life.
    virtual void startServiceAccess();
    static QCoro::Task<> runServiceAccessLoop(QPointer<AppModel> model, std::stop_token stop);
    // One pass: nothing while serviceAccessEnabled is false or without an engine. The
    // pending requests (through a device service for the loaded settings when sync is on,
    // no update installs and the address is trusted; else through the engine's own gated
    // call); a failed fetch ends the pass silently. Requests skipped before are passed
    // over; of the rest the first 3, one after another: the known sections' snapshot,
    // encoded (none: the event "service_probe_skipped" with "request=<id> answer not
    // encodable", the id remembered for the model's life, at most 1000), uploaded (a failed
    // upload is not accepted) with the event "service_probe_answered" ("request=<id>
    // accepted=true|false"; the engine's path records its own), and recorded.
    QCoro::Task<> answerServiceProbes();
    // The settings a pass builds its device service from, or none (see above).
    std::optional<CatalogSyncSettings> makeServiceAccessCatalogService() const;
    // The record first, older records of the same request dropped, at most 10; published
    // and saved under "serviceAccessRecentAnswers" through the defaults writer.
    void recordServiceAccessAnswer(ServiceAccessAnswerRecord record);
    static constexpr std::size_t kRememberedSkippedProbes = 1000;

    // ---- Service status snapshot (AppModelServiceSnapshot.cpp) -------------------------
    // The snapshot of the named sections (see the file); {} without an engine.
    QCoro::Task<json> buildServiceStatusSnapshot(std::vector<std::string> sections);
    // The running system's version as "major.minor.patch" (the kernel release).
    static std::string systemVersionText();

private:
    // The catalog sync history (100 rows) from the read-write store; a failure keeps it.
    QCoro::Task<> refreshCatalogSyncHistory(std::shared_ptr<CoreGateway> engine);
    // The settings read again; cleared when the read fails.
    QCoro::Task<> rereadCatalogSyncSettings(std::shared_ptr<CoreGateway> engine);
    QCoro::Task<> requestCatalogCode(std::shared_ptr<CoreGateway> engine);
    void catalogCodeReceived(CatalogAuthorizationStart start);
    void catalogCodeRequestFailed(const std::exception_ptr& error);
    QCoro::Task<> runCatalogPollBody(std::shared_ptr<CoreGateway> engine, CatalogAuthorizationStart code);
    void openCatalogApprovalPage(const CatalogAuthorizationStart& start);
    void countDiagnosticCode(const std::exception_ptr& error);
    std::shared_ptr<BrowserOpener> browser_;
    QCoro::Task<json> buildPipelineSection(std::shared_ptr<CoreGateway> engine);
    // Probe requests skipped as unanswerable, oldest first (and as a set).
    std::deque<std::string> skippedProbeOrder_;
    std::set<std::string> skippedProbeRequests_;

private:
    // Track runs: the bodies, outcome and failure branches, and the closing steps.
    using VerifiedBaseline = std::map<std::string, std::int64_t>;
    QCoro::Task<> runTrackQueue(MediaTrack track, std::shared_ptr<CoreGateway> engine);
    QCoro::Task<> handleTrackRunOutcome(MediaTrack track);
    QCoro::Task<> runSingleFileTransfer(MediaTrack track, std::shared_ptr<CoreGateway> engine, VerifiedBaseline baseline);
    void handleSingleFileOutcome(MediaTrack track, const VerifiedBaseline& baseline);
    // The engine's run on the long-work pool, then the queue refreshed; throws either's failure.
    QCoro::Task<> runAndRefresh(MediaTrack track, std::shared_ptr<CoreGateway> engine, bool continuous);
    // The failure branch of both runs (the network wait only for the continuous one).
    QCoro::Task<> handleRunFailure(MediaTrack track, std::exception_ptr error, bool continuous);
    // The failure text of a run (credential text or the error's) after the credential
    // handling (diagnostic, dropboxConnected false) when it is one.
    std::string trackRunFailureText(const std::exception_ptr& error);
    // "Загрузка уже идёт" when the engine already runs the track (true), after a refresh.
    QCoro::Task<bool> showTransferAlreadyRunning(const std::exception_ptr& error);
    QCoro::Task<> refreshQueueIgnoringFailure();
    void closeTransferCommand(MediaTrack track, bool scheduleRestart);
    void finishTransferCommand(MediaTrack track);
    void markTransferStarted(MediaTrack track);
    void setContinuousQueueFor(MediaTrack track, bool enabled);
    static QCoro::Task<> restartTrackAfter(QPointer<AppModel> model, MediaTrack track, Duration wait,
                                           std::stop_token stop);
    // Pause and continue.
    QCoro::Task<> requestDurablePause(bool paused, MediaTrack track, std::shared_ptr<CoreGateway> engine);
    // The engine's pause set or lifted, then (with clearLineOnceLifted, the pause line cleared
    // first) the rows reloaded; throws either's failure. The track joins pauseAskedTracks_ (a
    // pause) or leaves it (a lift) first.
    QCoro::Task<> setTrackPausedAndReload(bool paused, MediaTrack track, std::shared_ptr<CoreGateway> engine,
                                          bool clearLineOnceLifted);
    // The tracks whose pause a command asked for (notePauseAsked) and that was not lifted since:
    // only their pause_requested rows show the pause line (a deferred running project's job is
    // pause_requested too).
    std::set<MediaTrack> pauseAskedTracks_;
    QCoro::Task<> resumeTrackRun(MediaTrack track, std::shared_ptr<CoreGateway> engine, bool continuous);
    // The folder chosen in the panel checked on a worker, then saveArchiveDestination.
    QCoro::Task<> bindChosenFolder(MediaTrack track, std::filesystem::path chosen);
    // Project commands.
    QCoro::Task<> runProjectCommand(std::string jobID, std::function<QCoro::Task<>(QPointer<AppModel>)> body);

    struct StartUpHandOver;
    // The steps of the start-up check up to the hand-over to the readiness evaluation;
    // nothing when the model went away; throws the failure that aborts the check.
    QCoro::Task<std::optional<StartUpHandOver>> runStartUpSteps();
    QCoro::Task<> runHeavyQueueRefresh(std::shared_ptr<CoreGateway> engine);
    QCoro::Task<> refreshExpandedQueueFiles(std::shared_ptr<CoreGateway> engine, bool reloadAll,
                                            std::map<std::string, std::int64_t> previousVerified);
    QCoro::Task<> loadQueueJobFilesPage(std::string jobID, std::int64_t offset, bool append);
    QCoro::Task<> changeQueueFileInclusion(QueueFileSnapshot file, bool included, std::string jobID);
    QCoro::Task<> openProjectFolderInFileManager(std::shared_ptr<CoreGateway> engine, QueueSnapshot job);
    void showVerifiedFile(const QueueFileSnapshot& file, void (Workspace::*show)(const std::string&), const char* event);
    // Looks a path up and tests that something is there, both on a worker; a failure shows
    // failurePrefix + its text, no path or nothing there shows missingText; otherwise shows it and records `event` with `name`.
    QCoro::Task<> showLookedUpPath(std::function<std::optional<std::string>()> lookup, std::string failurePrefix,
                                   std::string missingText, void (Workspace::*show)(const std::string&),
                                   std::string event, std::string name);
    void syncQueueFilesModel(const std::string& jobID);

    template <Field F, class T>
    void afterWrite(const T& old);
    // What a published list's derived roles are computed from now.
    template <class Row>
    RowContext<Row> listContext() const {
        if constexpr (std::is_same_v<Row, QueueSnapshot>) {
            return QueueRowContext(clock_->now(), projectPreflight_ ? std::optional<std::string>(projectPreflight_->jobID)
                                                                   : std::nullopt);
        } else {
            return clock_->now();
        }
    }
    void observeErrorMessage();
    void observeEventOnly(const std::optional<std::string>& text, const char* event);
    void observeLocalArchiveScanError(const std::optional<std::string>& old);
    void recordDump(const std::string& message, const char* context);
    void loadQueueSmokePreview();
    // The browser's load tasks: read, publish and take the key out of catalogLoading.
    QCoro::Task<> finishCatalogListingLoad(std::string listingKey);
    QCoro::Task<> finishCatalogRootsLoad(std::string volumeUUID);
    QCoro::Task<> runCatalogSearch(QPointer<AppModel> self, std::string query, std::stop_token stop);
    // Disk events: mountedVolumeUUIDs read on a worker and published (false once the model is
    // gone; a failed read keeps the set), the two notifications' tasks, the disk name of a
    // returning disk, and whether archiveVolumes lists a UUID.
    QCoro::Task<bool> publishMountedVolumeUUIDs();
    QCoro::Task<> runVolumeUnmounted();
    QCoro::Task<> runVolumeMounted(std::optional<std::string> mountPoint);
    // recovery ← the engine's recovery pass for `reason` (it reports its failures inside).
    QCoro::Task<> recoverJobStatesFor(std::shared_ptr<CoreGateway> engine, std::string reason);
    std::string returningDiskName(const std::string& volumeUUID) const;
    bool isKnownArchiveDisk(const std::string& volumeUUID) const;
    // Unknown disks dismissed in this process (their stored write may still be queued).
    std::set<std::string> dismissedUnknownDisks_;
    // Disk events held until the engine's database is migrated: true for a mount (with its
    // mount point), false for an unmount. Whether it is, once the mounted set is published.
    std::vector<std::pair<bool, std::optional<std::string>>> heldDiskEvents_;
    QCoro::Task<bool> engineDatabaseReady(std::shared_ptr<CoreGateway> engine);
    // The gateway of the acceptance commands: the engine's, else one without an engine.
    std::shared_ptr<CoreGateway> acceptanceGateway();
    void applyLaunchModes(const std::vector<std::string>& arguments);
    static PerformanceSnapshot initialVideoPerformance(SystemTime now);
    static PhysicalAcceptanceStatus notStartedPhysicalAcceptance();

    // The environment first: the tables' initial values read constructedAt_.
    std::shared_ptr<platform::KeyValueStore> defaults_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<platform::VolumeInfo> volumes_;
    std::unique_ptr<DefaultsWriter> defaultsWriter_;
    std::unique_ptr<WorkerPools> pools_;
    SystemTime constructedAt_;
    std::optional<std::string> updateSigningKey_;
    std::string appVersion_;
    std::string appBuild_;
    std::function<std::optional<std::string>()> fetchPublicAppKey_;
    // The continuous-clock reading of lastScanErrorDumpAt (the repeat rule counts it).
    std::optional<Duration> lastScanErrorDumpContinuous_;
    // The continuous-clock reading of localArchiveLastRevalidatedAt (the 24-hour gate counts
    // it; none after a restart, so the first pass of a process runs).
    std::optional<Duration> lastRevalidationContinuous_;
    // The continuous-clock reading of queueHeavyRefreshedAt (the 10 s rhythm counts it).
    std::optional<Duration> queueHeavyRefreshedContinuous_;
    // The heavy part's reads that depend on the database alone (not on the time), per track,
    // each with the display stamp taken before it was read: reused while the stamp holds.
    std::map<MediaTrack, StampedRead<QueueCandidateSummary>> stampedBacklog_;
    std::map<MediaTrack, StampedRead<std::vector<QueueVolumeBinding>>> stampedBindings_;
    // One list model per job whose rows were asked for (queueFilesModel).
    std::map<std::string, RecordListModel<QueueFileSnapshot>*> queueFilesModels_;
    TrackControlInputs trackControlInputs(MediaTrack track) const;
    // The continuous-clock reading of catalogScreenCheckedAt (the 300 s throttle counts it).
    std::optional<Duration> catalogScreenCheckedContinuous_;
    std::shared_ptr<SaveLocationChooser> saveLocationChooser_;
    std::function<std::filesystem::path(const UpdateCandidate&)> downloadUpdatePackage_;
    std::function<void(const std::filesystem::path&, const UpdateCandidate&)> launchUpdateHelper_;
    std::function<void()> quitForUpdate_;
    // The running installation (cancelled when the model goes); empty when none runs.
    std::optional<ModelTask> updateInstallTask_;
    QCoro::Task<> runUpdateInstall(UpdateCandidate candidate, std::stop_token stop);
    std::shared_ptr<FolderPicker> folderPicker_;
    std::shared_ptr<CoreGateway> engineFreeGateway_;
    std::shared_ptr<NotificationCenter> notifications_;
    // Requested when the model goes: running track runs end at their next check.
    std::stop_source trackRunStop_;
    // Requested when the model goes: the disk commands' waits end at once.
    std::stop_source diskWorkStop_;
    // The content switches of each disk still to run, in call order (the first one runs).
    std::map<std::string, std::deque<std::pair<DiskContent, bool>>> diskContentSwitches_;
    QCoro::Task<> runDiskContentSwitches(std::string volumeUUID, std::shared_ptr<CoreGateway> engine);
    // A stored switch carried over to its track: finals set the notice; on starts the disk's
    // assignment to the track (a task of its own); off pauses the track when its destination
    // is on this disk and sets the notice.
    void carryOverDiskContentSwitch(const std::string& volumeUUID, DiskContent content, bool on);
    // Disks an automatic rename works on now.
    std::set<std::string> autoRenamesInFlight_;
    // Disks whose automatic rename failed while they stay mounted: tried again only after
    // the disk was seen unmounted by a reconciliation (its next mount).
    std::set<std::string> failedAutoRenames_;
    int driveWizardsOpen_ = 0;
    QCoro::Task<> renameTrackVolume(std::string volumeUUID, std::string target, std::shared_ptr<CoreGateway> engine);
    void resumeRenameWriters(const std::vector<MediaTrack>& writers, std::shared_ptr<CoreGateway> engine);
    // archiveVolumes read again from the read-write store (the current ones republished
    // when the read fails), through syncStickerDrafts.
    QCoro::Task<> republishArchiveVolumes(std::shared_ptr<CoreGateway> engine);
    // A sign-in waits in the browser.
    bool dropboxSignInInFlight_ = false;
    enum class SourceSave { full, metadata, replace };
    // The configuration saved (full, as metadata, or replacing the stored one as stale) after
    // every save handed over before it; throws the store's error.
    QCoro::Task<> saveSourcesInOrder(SourceConfiguration configuration, SourceSave kind);
    // inventoryConfigurationStale, no plan, the change notice in queuePreparationError.
    void markSourcesChanged();
    static QCoro::Task<> runInventoryAndPlan(QPointer<AppModel> model, std::shared_ptr<CoreGateway> engine,
                                             std::stop_token stop);
    void endInventoryRun();
    struct FolderTreeFields;
    static const FolderTreeFields sourceTreeFields_;
    static const FolderTreeFields retentionTreeFields_;
    // Per tree: how often it was reloaded from its top level, and the folders whose next page
    // (a load from a cursor) is in flight. A next page merges into what the folder shows, so
    // one that answers after a reload emptied the tree would stand alone: the reload stops
    // them (their keys leave the loading paths, their answers and failures are dropped).
    // A first page is kept: it replaces what it finds.
    struct FolderTreeLoads {
        std::uint64_t reloads = 0;
        std::set<std::string> continuing;
    };
    FolderTreeLoads sourceTreeLoads_;
    FolderTreeLoads retentionTreeLoads_;
    void stopFolderTreeContinuations(const FolderTreeFields& tree);
    static std::string folderPathKey(std::string_view path);
    void toggleFolderTreeExpanded(const FolderTreeFields& tree, const DropboxSourceFolder& folder);
    void loadFolderTreePage(const FolderTreeFields& tree, const std::string& path, bool reset);
    QCoro::Task<> publishFolderTreePage(const FolderTreeFields& tree, std::string key, std::string path, bool reset,
                                        DropboxFolderPage page);
    void saveRetentionSelectionInOrder(std::vector<DropboxSourceFolder> folders);
    // The end date an undated reservation's editor opened with; none otherwise.
    std::optional<SystemTime> reservationUndatedEnd_;
    QCoro::Task<> changeReservation(std::shared_ptr<CoreGateway> engine, std::function<void(CoreGateway&)> write,
                                    std::string failurePrefix);
    void endQueueCommit();  // the commit's stop dropped, queueCommitting false

    // clang-format off
    VANDREL_APP_MODEL_TABLES(VANDREL_MODEL_PUBLISHED, VANDREL_MODEL_WRITABLE, VANDREL_MODEL_LISTED,
                             VANDREL_MODEL_PLAIN)
    // clang-format on
};

}  // namespace vandrel
