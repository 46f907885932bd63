// Start-up: the steps that bring a freshly constructed engine into working order after every
// launch. They run one after the other, each a separate call on the read-write store, so
// other work may interleave between them; callers start nothing else before it returns.
// A failing step that is not listed as dropped ends start-up with its error; nothing done
// before is undone.
#include "engine/VandrelCore.h"

#include "engine/ApplicationEvents.h"
#include "engine/DatabaseCompaction.h"
#include "model/ArchivePaths.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

constexpr std::string_view kAutoResumeQuery =
    "SELECT COALESCE(json_extract(value_json,'$.enabled'),0)\n"
    "FROM app_settings WHERE key='auto_resume';";

constexpr std::string_view kYearGroupingOffQuery =
    "SELECT count(*) FROM app_settings\n"
    "WHERE key='destination_year_grouping'\n"
    "  AND COALESCE(json_extract(value_json,'$.enabled'),1)=0;";

// Bounded maintenance: speed samples of the last 90 days, the newest 100000 history rows.
constexpr std::string_view kTrimSpeedSamples =
    "DELETE FROM speed_samples WHERE bucket_start < datetime('now','-90 days');";
constexpr std::string_view kTrimJobHistory =
    "DELETE FROM job_history WHERE id NOT IN (\n"
    "  SELECT id FROM job_history ORDER BY id DESC LIMIT 100000\n"
    ");";
constexpr std::string_view kBoundedMaintenanceAudit =
    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json)\n"
    "VALUES(datetime('now'),'system','bounded_maintenance','application',"
    "'{\"speedSampleDays\":90,\"historyRows\":100000}');";

}  // namespace

RecoverySummary VandrelCore::startUp(const StartUpOptions& options) {
    std::vector<std::pair<std::string, Duration>> times;
    Duration mark = parts_.clock->monotonicNow();
    auto step = [&](const char* name) {
        const Duration now = parts_.clock->monotonicNow();
        times.emplace_back(name, now - mark);
        mark = now;
        std::lock_guard lock(mutex_);
        startUpStepTimes_ = times;
    };

    store_->migrate();
    store_->ensureQueueReadIndexes();
    step("migrate");
    openReadStore();
    step("readStore");
    if (options.repairInterruptedWork) store_->recoverInterruptedArchiveScans();
    step("archiveScans");
    try {
        store_->execute(kPurgeCompletedInventoryStaging);
    } catch (...) {
        // Dropped: the next start-up or compaction purges again.
    }
    step("stagingPurge");
    compactDatabaseIfNeeded();
    step("compaction");
    applyStoredBandwidthLimit();
    step("bandwidthLimit");

    const bool autoResume = store_->queryInt(kAutoResumeQuery) == 1;
    {
        std::lock_guard lock(mutex_);
        autoResume_ = autoResume;
    }
    setArchiveYearGroupingEnabled(store_->queryInt(kYearGroupingOffQuery) == 0);
    loadTrackSettings();
    step("settings");

    store_->execute(kTrimSpeedSamples);
    store_->execute(kTrimJobHistory);
    store_->execute(kBoundedMaintenanceAudit);
    step("boundedMaintenance");
    if (options.repairInterruptedWork) store_->reconcileAfterRestart();
    step("restartReconciliation");
    retryFailedJobs();
    step("failedJobs");
    reconcileQueueWithLocalArchive(MediaTrack::photo);
    reconcileQueueWithLocalArchive(MediaTrack::video);
    step("localArchive");
    const bool authorized = store_->isQueueStartAuthorized();
    {
        std::lock_guard lock(mutex_);
        managerQueueAuthorized_ = authorized;
    }
    step("queueAuthorization");
    if (options.startNetworkMonitor) startNetworkMonitor();
    step("networkMonitor");
    RecoverySummary summary = store_->loadRecoverySummary();
    step("summary");
    return summary;
}

void VandrelCore::openReadStore() {
    std::shared_ptr<SQLiteStore> reader;
    try {
        reader = std::make_shared<SQLiteStore>(store_->databasePath(), true);
    } catch (...) {
        // Dropped: the engine works with the read-write store alone.
    }
    std::lock_guard lock(mutex_);
    readStore_ = std::move(reader);
}

// A stored limit the limiter refuses (0, negative, above 10000 Mbit/s) would otherwise end
// every launch with the same error and no way to reach the setting: it is ignored (no
// limit), the row stays for the manager to correct, and the event says so.
void VandrelCore::applyStoredBandwidthLimit() {
    const std::optional<double> limit = store_->loadBandwidthLimit();
    if (isValidBandwidthLimit(limit)) {
        bandwidthLimiter_->setLimit(limit);
        return;
    }
    bandwidthLimiter_->setLimit(std::nullopt);
    recordApplicationEventBestEffort(*store_, "bandwidth_limit_ignored", "mbps=" + numbers::formatDouble(*limit));
}

void VandrelCore::loadTrackSettings() {
    for (MediaTrack track : kAllMediaTracks) {
        const TrackSettingsSnapshot settings = store_->loadTrackSettings(track);
        adoptTrackSwitches(settings);
        if (settings.paused) transferControl(track).requestPause();
    }
}

void VandrelCore::adoptTrackSwitches(const TrackSettingsSnapshot& settings) {
    std::lock_guard lock(mutex_);
    continuousQueueEnabled_[settings.mediaTrack] = settings.continuousEnabled;
    trackAutoResume_[settings.mediaTrack] = settings.autoResumeEnabled;
}

}  // namespace vandrel
