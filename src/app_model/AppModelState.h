/*
 * Declares the application model's state as macro tables, along with two small disk records and
 * the type aliases the rows use. The tables produce nothing by themselves: code that wants members
 * or setters passes four row macros to VANDREL_APP_MODEL_TABLES, which hands them on to the table
 * of each theme. The aliases are more than shorthand, because the preprocessor would split a type
 * such as std::map<A, B> at its comma into two arguments. Wherever the rows become members, the
 * names from app_model_types and the already set constructedAt_ must be reachable.
 */
#pragma once
// The 229 fields of AppModel, one table per theme. Each table is an X-macro over four row
// kinds:
//   PUB(Type, Face, name, setName, initial)   published, read-only from QML
//   RW(Type, Face, name, setName, initial)    published, QML writes it (through setName)
//   LIST(Row, name, setName)                  published list shown as a list model
//   PLAIN(Type, name, initial)                plain field: notifies nobody
// Type is the C++ value (core types), Face what QML sees (QmlFace.h). AppModel.h expands the
// tables into Q_PROPERTYs, getters, setters and members; AppModelState.cpp into the setter
// bodies. Initial values that read the user defaults, the command line or the clock are set
// by the constructor (AppModel.cpp); the ones here are the fixed ones, and "now" is the
// model's construction instant (constructedAt_).
#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "update/UpdateService.h"
#include "app_model/CatalogSearchIndex.h"
#include "app_model/CoreGateway.h"
#include "acceptance/DualVolumeRecords.h"
#include "cloud/DualVolumeAcceptanceCredentialProvider.h"
#include "app_model/ModelTask.h"
#include "catalog/CatalogWireRecords.h"
#include "cloud/OAuthCoordinator.h"
#include "destinations/DestinationCoordinator.h"
#include "destinations/StorageMaintenance.h"
#include "model/AcceptanceRecords.h"
#include "model/ArchiveVolume.h"
#include "model/CapacityForecast.h"
#include "model/CatalogRecords.h"
#include "model/CatalogSyncRecords.h"
#include "model/DestinationIdentity.h"
#include "model/DisplayTexts.h"
#include "model/DriveIntent.h"
#include "model/InventoryRecords.h"
#include "model/LocalArchiveRecords.h"
#include "model/MediaTrack.h"
#include "model/Performance.h"
#include "model/QueueRecords.h"
#include "model/ServiceProbe.h"
#include "model/SourceConfiguration.h"
#include "model/TimeRemainingEstimate.h"
#include "model/UpdateRecords.h"
#include "reconcile/DiskScanRecords.h"
#include "store/HistoryRecords.h"
#include "store/InventoryRow.h"
#include "store/QueuePlanRecords.h"
#include "store/QueueSummaryRecords.h"

namespace vandrel {

// A large mounted external disk that is not in the archive catalog.
struct UnknownMountedDisk {
    std::string volumeUUID;
    std::string name;
    // A copied text: it does not follow the disk when that is unmounted or mounted elsewhere.
    std::string mountPath;
    std::int64_t capacityBytes = 0;
    std::string filesystem;
    // Compares all five fields, so the same volume at another mount path counts as a different
    // value. Compare volumeUUID alone to ask whether it is the same disk.
    bool operator==(const UnknownMountedDisk&) const = default;
};
// JSON: the five field names as keys.
inline void to_json(json& j, const UnknownMountedDisk& value) {
    // Each inner pair starts with a text, which makes the JSON library build an object and not an
    // array of arrays. The function stands in the namespace of the type so that the library finds
    // it by argument-dependent lookup, and is inline because several source files may include this
    // header.
    j = json{{"volumeUUID", value.volumeUUID}, {"name", value.name}, {"mountPath", value.mountPath},
             {"capacityBytes", value.capacityBytes}, {"filesystem", value.filesystem}};
}

// A disk a new disk of the track may replace (see AppModel::replaceableVolumes).
struct ReplaceableVolume {
    std::string volumeUUID;
    std::string name;
    // Both counts start at 0, so a record that was not filled in looks the same as a disk without
    // jobs or files.
    std::int64_t queuedJobs = 0;
    std::int64_t catalogFiles = 0;
    // The counts take part as well: a record of the same disk with one more queued job is unequal.
    bool operator==(const ReplaceableVolume&) const = default;
};

// The part of a track's eligible work that is in no job yet.
using QueueCandidateSummary = UnqueuedBacklog;

namespace app_model_types {
using Texts = std::set<std::string>;
using Tracks = std::set<MediaTrack>;
using TextMap = std::map<std::string, std::string>;
using CountMap = std::map<std::string, std::int64_t>;
using TrackFlags = std::map<MediaTrack, bool>;
using TrackCounts = std::map<MediaTrack, std::int64_t>;
using TrackTasks = std::map<MediaTrack, ModelTask>;
using QueueFilesByJob = std::map<std::string, std::vector<QueueFileSnapshot>>;
using CandidatesByTrack = std::map<MediaTrack, QueueCandidateSummary>;
using ThroughputByTrack = std::map<MediaTrack, std::vector<RealizedThroughput>>;
using SuggestionsByTrack = std::map<MediaTrack, CapacitySuggestion>;
using ProfilesByTrack = std::map<MediaTrack, DestinationProfile>;
using OverviewsByTrack = std::map<MediaTrack, TrackQueueOverview>;
using ForecastsByTrack = std::map<MediaTrack, CapacityForecast>;
using BindingsByTrack = std::map<MediaTrack, std::vector<QueueVolumeBinding>>;
using FoldersByPath = std::map<std::string, std::vector<DropboxSourceFolder>>;
using FolderById = std::map<std::string, DropboxSourceFolder>;
using RootsByVolume = std::map<std::string, std::vector<ArchiveCatalogRoot>>;
using EntriesByKey = std::map<std::string, std::vector<ArchiveCatalogEntry>>;
using RemoteEntriesByPath = std::map<std::string, std::vector<RemoteTreeEntry>>;
using IdentitiesByTrack = std::map<MediaTrack, DestinationIdentity>;
using PreflightsByTrack = std::map<MediaTrack, AcceptanceDestinationPreflight>;
using FixturesByTrack = std::map<MediaTrack, DualVolumeFixtureMetadata>;
using OptionalText = std::optional<std::string>;
using OptionalTime = std::optional<SystemTime>;
using OptionalTask = std::optional<ModelTask>;
using OptionalSection = std::optional<SidebarSection>;
}  // namespace app_model_types

}  // namespace vandrel

// clang-format off
#define VANDREL_APP_MODEL_SHELL(PUB, RW, LIST, PLAIN) \
    RW(OptionalSection, QVariant, selection, setSelection, SidebarSection::overview) \
    PUB(bool, bool, isBootstrapping, setIsBootstrapping, true) \
    PLAIN(bool, bootstrapStarted, false) \
    RW(OptionalText, QVariant, errorMessage, setErrorMessage, std::nullopt) \
    PUB(std::string, QString, activityTitle, setActivityTitle, "Запуск программы…") \
    PUB(std::string, QString, activityDetail, setActivityDetail, "Проверяем сохранённые настройки, диск и незавершённые операции.") \
    PUB(SystemTime, QDateTime, activityStartedAt, setActivityStartedAt, constructedAt_) \
    PUB(std::optional<double>, QVariant, activityProgress, setActivityProgress, std::nullopt) \
    PUB(bool, bool, activityNeedsAttention, setActivityNeedsAttention, false) \
    PUB(SystemTime, QDateTime, activityPhaseStartedAt, setActivityPhaseStartedAt, constructedAt_) \
    PLAIN(OptionalText, activityOperationKey, std::nullopt) \
    PLAIN(OptionalTask, dropboxAndDiskCheckTask, std::nullopt) \
    RW(bool, bool, updatesCardRequested, setUpdatesCardRequested, false) \
    RW(bool, bool, dropboxCardRequested, setDropboxCardRequested, false)

// The initial values of recovery and continuousQueueByTrack stand in parentheses because commas
// inside braces would otherwise split the macro arguments. continuousQueueByTrack starts with both
// tracks set to false, but queueOrderPinned starts empty, so a lookup there must allow for a
// missing track. The files, next offsets, totals, loading marks and errors of the queue lists are
// separate fields; setting one leaves the others as they are. Retry tasks and their attempt counts
// are plain, so a change in them does not reach QML. The queue list also feeds the "queue" section
// of the service snapshot.
#define VANDREL_APP_MODEL_QUEUE(PUB, RW, LIST, PLAIN) \
    PUB(RecoverySummary, QVariantMap, recovery, setRecovery, (RecoverySummary{0, 0, 0, 0, "Recovery ещё не запускался"})) \
    LIST(QueueSnapshot, queue, setQueue) \
    PUB(std::optional<QueueAggregateSummary>, QVariant, queueAggregate, setQueueAggregate, std::nullopt) \
    PUB(QueueFilesByJob, QVariantMap, queueFiles, setQueueFiles, {}) \
    PUB(CountMap, QVariantMap, queueFileNextOffset, setQueueFileNextOffset, {}) \
    PUB(CountMap, QVariantMap, queueFileTotals, setQueueFileTotals, {}) \
    PUB(Texts, QStringList, expandedQueueJobs, setExpandedQueueJobs, {}) \
    PUB(Texts, QStringList, queueFilesLoading, setQueueFilesLoading, {}) \
    PUB(TextMap, QVariantMap, queueFilesErrors, setQueueFilesErrors, {}) \
    PUB(Texts, QStringList, queueFileSelectionPending, setQueueFileSelectionPending, {}) \
    PUB(Texts, QStringList, queueProjectOperationPending, setQueueProjectOperationPending, {}) \
    PUB(bool, bool, transferCommandInFlight, setTransferCommandInFlight, false) \
    PUB(Tracks, QStringList, activeTransferTracks, setActiveTransferTracks, {}) \
    PUB(std::optional<ProjectPreflightProgress>, QVariant, projectPreflight, setProjectPreflight, std::nullopt) \
    PUB(bool, bool, continuousQueueEnabled, setContinuousQueueEnabled, false) \
    PUB(TrackFlags, QVariantMap, continuousQueueByTrack, setContinuousQueueByTrack, (TrackFlags{{MediaTrack::video, false}, {MediaTrack::photo, false}})) \
    RW(QueueTrackFilter, QString, selectedQueueTrack, setSelectedQueueTrack, QueueTrackFilter::overview) \
    PUB(TrackFlags, QVariantMap, queueOrderPinned, setQueueOrderPinned, {}) \
    RW(bool, bool, showContinuousQueueConfirmation, setShowContinuousQueueConfirmation, false) \
    RW(MediaTrack, QString, pendingPlaybackTrack, setPendingPlaybackTrack, MediaTrack::video) \
    PUB(PerformanceSnapshot, QVariantMap, videoPerformance, setVideoPerformance, initialVideoPerformance(constructedAt_)) \
    PUB(OptionalTime, QVariant, queueLastRefreshedAt, setQueueLastRefreshedAt, std::nullopt) \
    PUB(CandidatesByTrack, QVariantMap, queueCandidates, setQueueCandidates, {}) \
    PUB(ThroughputByTrack, QVariantMap, realizedThroughput, setRealizedThroughput, {}) \
    PLAIN(OptionalTime, queueHeavyRefreshedAt, std::nullopt) \
    PLAIN(OptionalTask, recurringTransientRetryTask, std::nullopt) \
    PLAIN(OptionalTask, queueMonitorTask, std::nullopt) \
    PLAIN(TrackTasks, networkRetryTasks, {}) \
    PLAIN(TrackCounts, networkRetryAttempts, {}) \
    PUB(OptionalText, QVariant, queueMonitorError, setQueueMonitorError, std::nullopt) \
    PUB(OptionalText, QVariant, lastTransferMessage, setLastTransferMessage, std::nullopt) \
    PUB(OptionalText, QVariant, pauseStatusMessage, setPauseStatusMessage, std::nullopt) \
    PUB(bool, bool, pauseCommandInFlight, setPauseCommandInFlight, false) \
    PUB(bool, bool, queueRecoveryInFlight, setQueueRecoveryInFlight, false) \
    PUB(std::vector<SourceUnplayableFile>, QVariantList, sourceUnplayableFiles, setSourceUnplayableFiles, {}) \
    PUB(SuggestionsByTrack, QVariantMap, capacityFillSuggestions, setCapacityFillSuggestions, {}) \
    PUB(std::optional<PendingCapacityFill>, QVariant, pendingCapacityFill, setPendingCapacityFill, std::nullopt)

// An empty queuePreparation means there is no plan, and the service snapshot then has no
// "queuePlan"; a plan with zero eligible files is a different case and is reported. Preparing and
// committing have a flag each, and only the commit has a task here. QML may open or close the
// confirmation, but managerQueueAuthorized is read-only for it and starts false.
#define VANDREL_APP_MODEL_PREPARATION(PUB, RW, LIST, PLAIN) \
    RW(bool, bool, showQueueCommitConfirmation, setShowQueueCommitConfirmation, false) \
    PUB(bool, bool, queuePreparing, setQueuePreparing, false) \
    PUB(bool, bool, queueCommitting, setQueueCommitting, false) \
    PLAIN(OptionalTask, queueCommitTask, std::nullopt) \
    PUB(std::optional<QueuePreparationSummary>, QVariant, queuePreparation, setQueuePreparation, std::nullopt) \
    PUB(OptionalText, QVariant, queuePreparationError, setQueuePreparationError, std::nullopt) \
    PUB(bool, bool, managerQueueAuthorized, setManagerQueueAuthorized, false)

// Three setters end in "Value" (setAutoResumeValue, setPreventSleepValue,
// setYearGroupingEnabledValue): they are the table's setters, so a similar name without that
// ending is something else. The bandwidth is held in three fields, two texts that QML writes and
// one optional number. The table does not tie them together, so code that changes a text must see
// to the number itself. An empty number is sent as 0 in the service snapshot.
#define VANDREL_APP_MODEL_PREFERENCES(PUB, RW, LIST, PLAIN) \
    PUB(bool, bool, launchAtLogin, setLaunchAtLogin, false) \
    PUB(bool, bool, autoResume, setAutoResumeValue, false) \
    PUB(bool, bool, preventSleep, setPreventSleepValue, false) \
    RW(std::string, QString, bandwidthChoice, setBandwidthChoice, "unlimited") \
    RW(std::string, QString, customBandwidthMbps, setCustomBandwidthMbps, "100") \
    PUB(std::optional<double>, QVariant, configuredBandwidthMbps, setConfiguredBandwidthMbps, std::nullopt) \
    PUB(bool, bool, yearGroupingEnabled, setYearGroupingEnabledValue, true)

// QML can write the app key and the redirect mode, while the connection state and the account
// label are read-only for it. The redirect mode is an enum in C++ and a text in QML, so it has to
// be converted in both directions.
#define VANDREL_APP_MODEL_CLOUD(PUB, RW, LIST, PLAIN) \
    PUB(bool, bool, dropboxConnected, setDropboxConnected, false) \
    PUB(OptionalText, QVariant, dropboxAccountLabel, setDropboxAccountLabel, std::nullopt) \
    RW(std::string, QString, dropboxAppKey, setDropboxAppKey, "") \
    RW(OAuthRedirectMode, QString, oauthRedirectMode, setOauthRedirectMode, OAuthRedirectMode::loopback)

// The three destination labels start with visible placeholder texts, so a test for "no
// destination" belongs on an optional such as destinationURL and not on a label. The maps by track
// start empty; readers must use find, as the snapshot does with destinationProfiles.
// volumePendingForget holds a copy of the volume and does not follow later changes of
// archiveVolumes. selectedArchiveTrack and retargetTrack both start as video but are independent
// choices. diskWriteInFlight is plain, so QML hears nothing of a change in it.
#define VANDREL_APP_MODEL_DESTINATIONS(PUB, RW, LIST, PLAIN) \
    PUB(std::string, QString, destinationLabel, setDestinationLabel, "Не выбрана") \
    PUB(std::string, QString, destinationVolumeLabel, setDestinationVolumeLabel, "—") \
    PUB(std::string, QString, destinationFilesystemLabel, setDestinationFilesystemLabel, "—") \
    PLAIN(OptionalText, destinationURL, std::nullopt) \
    PUB(ProfilesByTrack, QVariantMap, destinationProfiles, setDestinationProfiles, {}) \
    PUB(OverviewsByTrack, QVariantMap, trackQueueOverviews, setTrackQueueOverviews, {}) \
    PUB(ForecastsByTrack, QVariantMap, capacityForecasts, setCapacityForecasts, {}) \
    PUB(std::optional<PendingDestinationRetarget>, QVariant, pendingDestinationRetarget, setPendingDestinationRetarget, std::nullopt) \
    PUB(bool, bool, destinationRetargetInFlight, setDestinationRetargetInFlight, false) \
    PUB(bool, bool, replacementCommitInFlight, setReplacementCommitInFlight, false) \
    RW(std::string, QString, replacementVolumeName, setReplacementVolumeName, "") \
    PUB(bool, bool, volumeRenameInFlight, setVolumeRenameInFlight, false) \
    LIST(ArchiveVolumeSnapshot, archiveVolumes, setArchiveVolumes) \
    RW(MediaTrack, QString, selectedArchiveTrack, setSelectedArchiveTrack, MediaTrack::video) \
    PUB(Texts, QStringList, mountedVolumeUUIDs, setMountedVolumeUUIDs, {}) \
    PUB(BindingsByTrack, QVariantMap, queueVolumeBindings, setQueueVolumeBindings, {}) \
    PUB(Texts, QStringList, replacedVolumeUUIDs, setReplacedVolumeUUIDs, {}) \
    PUB(std::optional<ArchiveVolumeSnapshot>, QVariant, volumePendingForget, setVolumePendingForget, std::nullopt) \
    PUB(OptionalText, QVariant, replacementSourceVolumeUUID, setReplacementSourceVolumeUUID, std::nullopt) \
    PUB(std::optional<ArchiveVolumeReplacementResult>, QVariant, lastReplacementResult, setLastReplacementResult, std::nullopt) \
    RW(bool, bool, showRetargetConfirmation, setShowRetargetConfirmation, false) \
    RW(MediaTrack, QString, retargetTrack, setRetargetTrack, MediaTrack::video) \
    PUB(std::optional<UnknownMountedDisk>, QVariant, unknownMountedDisk, setUnknownMountedDisk, std::nullopt) \
    RW(std::optional<DriveIntent>, QVariant, driveWizardInitialIntent, setDriveWizardInitialIntent, std::nullopt) \
    PUB(TextMap, QVariantMap, archiveVolumeStickerDrafts, setArchiveVolumeStickerDrafts, {}) \
    PUB(TextMap, QVariantMap, diskContentNotices, setDiskContentNotices, {}) \
    PLAIN(Tracks, diskWriteInFlight, {})

// Running, stale and error are independent fields, and the service snapshot reports each of them
// separately, so a new run does not clear an old error unless code does so. The source tree is
// spread over several fields: children, cursors and errors are maps, while "has more", "expanded"
// and "loading" are sets in which membership is the flag. A folder that is dropped from one of
// them therefore stays in the others until it is removed there too.
#define VANDREL_APP_MODEL_INVENTORY(PUB, RW, LIST, PLAIN) \
    LIST(InventoryRow, inventory, setInventory) \
    PUB(bool, bool, inventoryRunning, setInventoryRunning, false) \
    PUB(bool, bool, inventoryConfigurationStale, setInventoryConfigurationStale, false) \
    PUB(OptionalText, QVariant, inventoryErrorMessage, setInventoryErrorMessage, std::nullopt) \
    PUB(std::optional<InventoryProgress>, QVariant, inventoryProgress, setInventoryProgress, std::nullopt) \
    PLAIN(OptionalTask, inventoryTask, std::nullopt) \
    PUB(SourceConfiguration, QVariantMap, sourceConfiguration, setSourceConfiguration, SourceConfiguration{}) \
    PLAIN(OptionalTask, sourceRecomputeTask, std::nullopt) \
    PUB(std::vector<DropboxSourceFolder>, QVariantList, availableDropboxFolders, setAvailableDropboxFolders, {}) \
    PUB(FoldersByPath, QVariantMap, sourceFolderChildren, setSourceFolderChildren, {}) \
    PUB(TextMap, QVariantMap, sourceFolderCursors, setSourceFolderCursors, {}) \
    PUB(Texts, QStringList, sourceFolderHasMore, setSourceFolderHasMore, {}) \
    PUB(Texts, QStringList, sourceExpandedFolders, setSourceExpandedFolders, {}) \
    PUB(Texts, QStringList, sourceTreeLoadingPaths, setSourceTreeLoadingPaths, {}) \
    PUB(TextMap, QVariantMap, sourceTreeErrors, setSourceTreeErrors, {}) \
    PUB(bool, bool, sourceFoldersLoading, setSourceFoldersLoading, false) \
    PUB(OptionalText, QVariant, sourceFoldersErrorMessage, setSourceFoldersErrorMessage, std::nullopt)

// catalogIndex points to a const index, so a search can hold its own pointer while the model moves
// on to a newer one; it is null at first and must be tested. The full scan and the quick check
// have separate running flags, progress values and tasks. The snapshot shows both flags but adds
// quick check numbers only when its progress is set, and it reports localArchiveScanError as
// "diskCheckError". The times and stamps in plain rows can change without QML being told.
#define VANDREL_APP_MODEL_LOCAL_CATALOG(PUB, RW, LIST, PLAIN) \
    LIST(ArchiveFolderSnapshot, archiveFolders, setArchiveFolders) \
    PUB(RootsByVolume, QVariantMap, catalogRoots, setCatalogRoots, {}) \
    PUB(EntriesByKey, QVariantMap, catalogEntries, setCatalogEntries, {}) \
    PUB(Texts, QStringList, catalogLoading, setCatalogLoading, {}) \
    PUB(Texts, QStringList, catalogExpanded, setCatalogExpanded, {}) \
    LIST(ArchiveCatalogSearchHit, catalogSearchResults, setCatalogSearchResults) \
    PUB(bool, bool, catalogSearchRunning, setCatalogSearchRunning, false) \
    RW(OptionalText, QVariant, catalogRevealTarget, setCatalogRevealTarget, std::nullopt) \
    PLAIN(std::shared_ptr<const CatalogSearchIndex>, catalogIndex, nullptr) \
    PLAIN(OptionalTask, catalogSearchTask, std::nullopt) \
    PUB(std::vector<ProjectArchiveLocation>, QVariantList, projectArchiveLocations, setProjectArchiveLocations, {}) \
    PUB(OptionalText, QVariant, catalogRestoreMessage, setCatalogRestoreMessage, std::nullopt) \
    PUB(bool, bool, localArchiveScanRunning, setLocalArchiveScanRunning, false) \
    PUB(std::optional<LocalArchiveScanProgress>, QVariant, localArchiveScanProgress, setLocalArchiveScanProgress, std::nullopt) \
    PLAIN(OptionalTime, localArchiveScanStartedAt, std::nullopt) \
    PLAIN(OptionalTask, localArchiveScanTask, std::nullopt) \
    PUB(bool, bool, localArchiveQuickCheckRunning, setLocalArchiveQuickCheckRunning, false) \
    PUB(std::optional<LocalArchiveQuickCheckProgress>, QVariant, localArchiveQuickCheckProgress, setLocalArchiveQuickCheckProgress, std::nullopt) \
    PUB(std::optional<LocalArchiveQuickCheckSummary>, QVariant, localArchiveLastQuickCheck, setLocalArchiveLastQuickCheck, std::nullopt) \
    PLAIN(OptionalTask, localArchiveQuickCheckTask, std::nullopt) \
    PUB(OptionalText, QVariant, localArchiveScanError, setLocalArchiveScanError, std::nullopt) \
    PLAIN(OptionalTime, lastScanErrorDumpAt, std::nullopt) \
    PUB(std::optional<LocalArchiveReconciliationSummary>, QVariant, localArchiveLastSummary, setLocalArchiveLastSummary, std::nullopt) \
    PUB(std::optional<LocalArchiveRevalidationSummary>, QVariant, localArchiveLastRevalidation, setLocalArchiveLastRevalidation, std::nullopt) \
    PUB(OptionalTime, QVariant, localArchiveLastRevalidatedAt, setLocalArchiveLastRevalidatedAt, std::nullopt) \
    PLAIN(OptionalTask, localArchiveRevalidationTask, std::nullopt) \
    PLAIN(OptionalTime, catalogScreenCheckedAt, std::nullopt) \
    PLAIN(OptionalText, catalogScreenStamp, std::nullopt) \
    PUB(std::vector<ProjectRename>, QVariantList, projectRenames, setProjectRenames, {}) \
    PUB(std::vector<DuplicateFolderGroup>, QVariantList, duplicateFolderGroups, setDuplicateFolderGroups, {}) \
    PUB(bool, bool, duplicateResolutionPending, setDuplicateResolutionPending, false)

// Missing catalogSyncSettings and settings with enabled false have the same effect in
// makeServiceAccessCatalogService: no catalog service is returned. catalogSyncHistory has to keep
// its latest entry at the front, because the pipeline section sends the front entry as
// "catalogLastSync". The authorization being shown and the time of the last poll are published,
// while the poll task itself is plain.
#define VANDREL_APP_MODEL_COMPANY_CATALOG(PUB, RW, LIST, PLAIN) \
    PUB(bool, bool, catalogServerUnavailable, setCatalogServerUnavailable, false) \
    PUB(std::optional<CatalogSyncSettings>, QVariant, catalogSyncSettings, setCatalogSyncSettings, std::nullopt) \
    PUB(OptionalText, QVariant, catalogAccountLabel, setCatalogAccountLabel, std::nullopt) \
    PUB(std::vector<SharedCatalogVolume>, QVariantList, sharedCatalogVolumes, setSharedCatalogVolumes, {}) \
    PUB(OptionalText, QVariant, sharedCatalogName, setSharedCatalogName, std::nullopt) \
    PUB(CatalogFeatures, QVariantMap, catalogFeatures, setCatalogFeatures, CatalogFeatures{}) \
    PUB(std::vector<DiskFolderRenameStep>, QVariantList, diskFolderRenamePlan, setDiskFolderRenamePlan, {}) \
    PUB(bool, bool, diskFolderRenameBusy, setDiskFolderRenameBusy, false) \
    PUB(OptionalText, QVariant, diskFolderRenameMessage, setDiskFolderRenameMessage, std::nullopt) \
    PUB(RemoteEntriesByPath, QVariantMap, remoteCatalogEntries, setRemoteCatalogEntries, {}) \
    PUB(Texts, QStringList, remoteCatalogLoading, setRemoteCatalogLoading, {}) \
    PUB(Texts, QStringList, remoteCatalogUnavailable, setRemoteCatalogUnavailable, {}) \
    RW(bool, bool, catalogGateBypassed, setCatalogGateBypassed, false) \
    PUB(bool, bool, catalogEverPaired, setCatalogEverPaired, false) \
    PUB(std::vector<CatalogSyncHistoryEntry>, QVariantList, catalogSyncHistory, setCatalogSyncHistory, {}) \
    PUB(std::optional<CatalogAuthorizationStart>, QVariant, catalogAuthorization, setCatalogAuthorization, std::nullopt) \
    PUB(OptionalTime, QVariant, catalogAuthorizationLastPollAt, setCatalogAuthorizationLastPollAt, std::nullopt) \
    PLAIN(OptionalTask, catalogAuthorizationPoll, std::nullopt) \
    PUB(bool, bool, catalogSyncBusy, setCatalogSyncBusy, false) \
    PUB(OptionalText, QVariant, catalogSyncMessage, setCatalogSyncMessage, std::nullopt) \
    PLAIN(OptionalTask, recurringCatalogUploadTask, std::nullopt)

// The folder browser here has its own children, cursors and marks, apart from those of the source
// tree in the inventory table. retentionSelectedFolders stores whole folders by id, so a selection
// does not depend on the folder still being among the loaded children or search results.
// reservationAccessStartedAt and reservationCustomRetainUntil start at the same instant, which
// makes the custom period zero long until one of them is set. reservationEditingID is optional, so
// "no id" differs from an empty one.
#define VANDREL_APP_MODEL_HISTORY(PUB, RW, LIST, PLAIN) \
    LIST(HistoryRow, history, setHistory) \
    LIST(RetentionReservation, reservations, setReservations) \
    PUB(FoldersByPath, QVariantMap, retentionFolderChildren, setRetentionFolderChildren, {}) \
    PUB(TextMap, QVariantMap, retentionFolderCursors, setRetentionFolderCursors, {}) \
    PUB(Texts, QStringList, retentionFolderHasMore, setRetentionFolderHasMore, {}) \
    PUB(Texts, QStringList, retentionExpandedFolders, setRetentionExpandedFolders, {}) \
    PUB(Texts, QStringList, retentionLoadingPaths, setRetentionLoadingPaths, {}) \
    PUB(TextMap, QVariantMap, retentionFolderErrors, setRetentionFolderErrors, {}) \
    PUB(FolderById, QVariantMap, retentionSelectedFolders, setRetentionSelectedFolders, {}) \
    RW(std::string, QString, retentionSearchQuery, setRetentionSearchQuery, "") \
    PUB(std::vector<DropboxSourceFolder>, QVariantList, retentionSearchResults, setRetentionSearchResults, {}) \
    PUB(bool, bool, retentionSearchRunning, setRetentionSearchRunning, false) \
    PUB(OptionalText, QVariant, retentionSearchError, setRetentionSearchError, std::nullopt) \
    PUB(std::optional<DropboxSourceFolder>, QVariant, retentionJumpedFolder, setRetentionJumpedFolder, std::nullopt) \
    PUB(bool, bool, reservationOperationPending, setReservationOperationPending, false) \
    PUB(bool, bool, reservationStateRefreshPending, setReservationStateRefreshPending, false) \
    RW(bool, bool, showReservationEditor, setShowReservationEditor, false) \
    PUB(OptionalText, QVariant, reservationEditingID, setReservationEditingID, std::nullopt) \
    RW(std::string, QString, reservationClientLabel, setReservationClientLabel, "") \
    RW(std::string, QString, reservationProjectLabel, setReservationProjectLabel, "") \
    RW(std::string, QString, reservationNote, setReservationNote, "") \
    PUB(SystemTime, QDateTime, reservationAccessStartedAt, setReservationAccessStartedAt, constructedAt_) \
    RW(ClientReservationDurationPreset, QString, reservationDurationPreset, setReservationDurationPreset, ClientReservationDurationPreset::twoMonths) \
    PUB(SystemTime, QDateTime, reservationCustomRetainUntil, setReservationCustomRetainUntil, constructedAt_)

// physicalAcceptance always holds a status, so completeReturnedPhysicalAcceptance can read its
// phase without a null test; acceptanceReport may be absent. The two size limits are in MiB and
// need converting before they are compared with the estimates in bytes: 64 MiB are 67,108,864
// bytes and 256 MiB are 268,435,456. An empty estimate is not the same as 0 bytes.
// dualAcceptanceCredentials is created with the model, unlike the other shared pointers in these
// tables, which start null.
#define VANDREL_APP_MODEL_ACCEPTANCE(PUB, RW, LIST, PLAIN) \
    PUB(std::optional<AcceptanceReport>, QVariant, acceptanceReport, setAcceptanceReport, std::nullopt) \
    PUB(PhysicalAcceptanceStatus, QVariantMap, physicalAcceptance, setPhysicalAcceptance, notStartedPhysicalAcceptance()) \
    PUB(bool, bool, acceptanceRunning, setAcceptanceRunning, false) \
    RW(bool, bool, showAcceptanceConfirmation, setShowAcceptanceConfirmation, false) \
    RW(std::string, QString, acceptanceRemotePath, setAcceptanceRemotePath, "") \
    PUB(std::int64_t, qint64, acceptanceMaxMiB, setAcceptanceMaxMiB, 256) \
    RW(bool, bool, showDualVolumeAcceptanceWizard, setShowDualVolumeAcceptanceWizard, false) \
    PUB(DualVolumeAcceptancePhase, QString, dualAcceptancePhase, setDualAcceptancePhase, DualVolumeAcceptancePhase::selectDestinations) \
    PUB(IdentitiesByTrack, QVariantMap, dualAcceptanceDestinations, setDualAcceptanceDestinations, {}) \
    PUB(PreflightsByTrack, QVariantMap, dualAcceptancePreflights, setDualAcceptancePreflights, {}) \
    PUB(FixturesByTrack, QVariantMap, dualAcceptanceFixtureMetadata, setDualAcceptanceFixtureMetadata, {}) \
    RW(std::string, QString, dualAcceptancePhotoPath, setDualAcceptancePhotoPath, "") \
    RW(std::string, QString, dualAcceptanceVideoPath, setDualAcceptanceVideoPath, "") \
    PUB(std::optional<std::int64_t>, QVariant, dualAcceptancePhotoEstimatedBytes, setDualAcceptancePhotoEstimatedBytes, std::nullopt) \
    PUB(std::optional<std::int64_t>, QVariant, dualAcceptanceVideoEstimatedBytes, setDualAcceptanceVideoEstimatedBytes, std::nullopt) \
    PUB(OptionalText, QVariant, dualAcceptanceProtectedVolumeMessage, setDualAcceptanceProtectedVolumeMessage, std::nullopt) \
    PUB(std::int64_t, qint64, dualAcceptanceMaxMiB, setDualAcceptanceMaxMiB, 64) \
    PUB(bool, bool, dualAcceptanceRunning, setDualAcceptanceRunning, false) \
    PUB(OptionalText, QVariant, dualAcceptanceError, setDualAcceptanceError, std::nullopt) \
    PUB(std::optional<DualVolumeAcceptanceReport>, QVariant, dualAcceptanceReport, setDualAcceptanceReport, std::nullopt) \
    RW(bool, bool, showDualAcceptanceWriteConfirmation, setShowDualAcceptanceWriteConfirmation, false) \
    PLAIN(std::shared_ptr<DualVolumeAcceptanceCredentialProvider>, dualAcceptanceCredentials, std::make_shared<DualVolumeAcceptanceCredentialProvider>()) \
    PLAIN(Texts, dualAcceptanceBlockedVolumeUUIDs, {})

// One value holds the whole state of the check and starts as Idle, so there is no set of flags to
// keep in agreement. QML may write the feed address and the confirmation flag but not the state.
#define VANDREL_APP_MODEL_UPDATES(PUB, RW, LIST, PLAIN) \
    RW(std::string, QString, updateFeedURL, setUpdateFeedURL, "") \
    PUB(UpdateCheckState, QVariantMap, updateState, setUpdateState, update_check::Idle{}) \
    RW(bool, bool, showUpdateInstallConfirmation, setShowUpdateInstallConfirmation, false) \
    PLAIN(OptionalTask, recurringUpdateCheckTask, std::nullopt)

// Both are empty until something sets them, so a view has to cope with having no message and no
// report.
#define VANDREL_APP_MODEL_STORAGE(PUB, RW, LIST, PLAIN) \
    PUB(OptionalText, QVariant, databaseCompactMessage, setDatabaseCompactMessage, std::nullopt) \
    PUB(std::optional<StorageReport>, QVariant, storageReport, setStorageReport, std::nullopt)

// The loop keeps running while serviceAccessEnabled is false: answerServiceProbes tests it at the
// start of each pass and returns at once, so switching it on again takes effect about a minute
// later at most, without a new start. serviceAccessTask is empty until startServiceAccess fills
// it. serviceAccessRecent is replaced as a whole by recordServiceAccessAnswer, newest first.
#define VANDREL_APP_MODEL_SERVICE_ACCESS(PUB, RW, LIST, PLAIN) \
    RW(bool, bool, serviceAccessEnabled, setServiceAccessEnabled, true) \
    PUB(std::vector<ServiceAccessAnswerRecord>, QVariantList, serviceAccessRecent, setServiceAccessRecent, {}) \
    PLAIN(OptionalTask, serviceAccessTask, std::nullopt)

// Launch modes and owned services: plain, never replaced after construction.
#define VANDREL_APP_MODEL_OWNED(PUB, RW, LIST, PLAIN) \
    PLAIN(bool, queueSmokeMode, false) \
    PLAIN(bool, sourcesPreviewMode, false) \
    PLAIN(bool, dropboxLoginPreviewMode, false) \
    PLAIN(bool, retentionPreviewMode, false) \
    PLAIN(bool, dualAcceptancePreviewMode, false) \
    PLAIN(bool, dualAcceptanceUserMode, false) \
    PLAIN(std::shared_ptr<CoreGateway>, core, nullptr) \
    PLAIN(std::shared_ptr<OAuthCoordinator>, oauth, nullptr) \
    PLAIN(std::shared_ptr<DestinationCoordinator>, destinationCoordinator, nullptr) \
    PLAIN(std::shared_ptr<UpdateService>, updateService, nullptr)

// A new table has to be added here, or expansions of this macro will miss it. PUB and RW rows have
// the same five arguments, so swapping those two parameters would go unnoticed by the
// preprocessor. Where the rows become members, C++ initialises them in this order and destroys
// them in reverse, so moving a table moves its fields in both.
#define VANDREL_APP_MODEL_TABLES(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_SHELL(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_QUEUE(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_PREPARATION(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_PREFERENCES(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_CLOUD(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_DESTINATIONS(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_INVENTORY(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_LOCAL_CATALOG(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_COMPANY_CATALOG(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_HISTORY(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_ACCEPTANCE(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_UPDATES(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_STORAGE(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_SERVICE_ACCESS(PUB, RW, LIST, PLAIN) \
    VANDREL_APP_MODEL_OWNED(PUB, RW, LIST, PLAIN)
// clang-format on
