// The start-up check: engine start, cloud sign-in restore, everything the screens show
// loaded, the queue's start-up repairs, then the readiness evaluation that ends it (its
// pieces in AppModelReadiness.cpp). Its abort path and closing steps.
#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <type_traits>

#include "app_model/AppModel.h"
#include "app_model/FailureClasses.h"
#include "platform/LaunchAtLogin.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

constexpr std::int64_t kFixtureMinimumBytes = 8'388'608;  // 8 MiB
constexpr std::int64_t kBytesPerMiB = 1'048'576;
constexpr std::int64_t kTopLevelFolderLimit = 2000;
constexpr std::int64_t kCatalogHistoryLimit = 100;
// The order matters: the loops below handle photo before video, and the track settings are handed
// over in the same order.
constexpr MediaTrack kStartUpTracks[] = {MediaTrack::photo, MediaTrack::video};

constexpr const char* kStaleInventoryText =
    "Список папок Dropbox изменился с прошлой проверки. Очередь сохранена. Чтобы новые съёмки попали в план, "
    "нажмите «Свериться с Dropbox заново»: приложение заново прочитает список файлов в Dropbox и сверит его с "
    "диском. На диск ничего не пишется и ничего не скачивается.";

// The operations of the check whose failure it lets go, with what it does instead. A failure
// of any other operation ends the check through the abort path.
constexpr std::string_view kToleratedStartUpFailures[] = {
    "registerConfiguredArchiveVolumes",  // ignored
    "refreshDropboxToken",               // disconnected: "Нужно заново подключить Dropbox"
    "restoreDropboxCredentialFailures",  // the same
    "resolveDestination",                // destinationURL none
    "loadCatalogAccountLabel",           // catalogAccountLabel none
    "loadReplacedVolumeUUIDs",           // the empty set
    "loadDestinationProfile",            // the track's reconciliation ends, the next track follows
    "refreshJobsAfterReconciliation",    // the same
    "refreshAutomaticQueueOrder",        // the same
    "loadUnqueuedBacklog",               // zeros for the track
    "requeueInterruptedJobs",            // counts 0
    "retargetTrackQueueToProfile",       // counts 0
};

// The match is on the exact text. A name misspelt at the call or in the table is not found, and
// the failure of that operation then ends the whole check.
bool isToleratedStartUpFailure(std::string_view operation) {
    return std::find(std::begin(kToleratedStartUpFailures), std::end(kToleratedStartUpFailures), operation) !=
           std::end(kToleratedStartUpFailures);
}

// Runs f(gateway) on a worker. Its failure gives nothing for an operation the table lets go
// and is thrown again for any other. `f` returns a value (a void operation returns true).
template <class F, class R = std::invoke_result_t<F&, CoreGateway&>>
QCoro::Task<std::optional<R>> startUpCall(WorkerPools& pools, std::shared_ptr<CoreGateway> engine,
                                          std::string_view operation, F f) {
    // The result is wrapped in std::optional, which cannot hold void.
    static_assert(!std::is_void_v<R>);
    // The worker's callable owns both the engine reference and f, so they stay valid even if the
    // model goes away while the call runs.
    auto call = onWorker(pools, [engine = std::move(engine), f = std::move(f)]() mutable { return f(*engine); });
    std::exception_ptr failure;
    try {
        R value = co_await std::move(call);
        co_return std::optional<R>(std::move(value));
    } catch (...) {
        failure = std::current_exception();
    }
    // The operation name is a view that is read after the suspension. The calls in this check pass
    // string literals, which outlive it; a temporary string would not.
    if (!isToleratedStartUpFailure(operation)) std::rethrow_exception(failure);
    co_return std::nullopt;
}

// acceptanceMaxMiB in bytes, kept within a signed 64-bit count (a negative setting gives 0).
std::int64_t fixtureMaximumBytes(std::int64_t maxMiB) {
    if (maxMiB <= 0) return 0;
    // The largest setting that still multiplies without overflow is 8,796,093,022,207 MiB;
    // anything above it is clamped to the largest count.
    if (maxMiB > std::numeric_limits<std::int64_t>::max() / kBytesPerMiB) return std::numeric_limits<std::int64_t>::max();
    // A setting of 64 gives 67,108,864 bytes.
    return maxMiB * kBytesPerMiB;
}

}  // namespace

// What the steps of the check hand to the readiness evaluation.
struct AppModel::StartUpHandOver {
    // Count given by forgetReplacedVolumes. Above 0, the volume list loaded earlier in the check
    // is out of date and the evaluation reads it again.
    std::int64_t forgottenVolumes = 0;
    // One entry for each start-up track, read before the queue repairs; it decides which tracks
    // resume by themselves.
    std::vector<TrackSettingsSnapshot> trackSettings;
};

// Runs the steps and then takes one of three ways: a thrown failure goes to the abort path, an
// empty result means the model was destroyed on the way, and a hand-over goes on to the readiness
// evaluation.
QCoro::Task<> AppModel::bootstrap() {
    if (!core) co_return;
    QPointer<AppModel> self(this);
    setActivity("Проверка состояния…", "Проверяем очередь, checkpoints, подключение Dropbox и выбранный диск.",
                std::nullopt, false);
    std::optional<StartUpHandOver> handOver;
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the abort path has to be awaited.
    std::exception_ptr failure;
    try {
        auto steps = runStartUpSteps();
        handOver = co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    // This coroutine's frame can outlive the model, so no member may be touched before this check,
    // not even to report a failure.
    if (!self) co_return;
    if (failure) {
        auto abort = abortStartUpCheck(errorDescription(failure));
        co_await std::move(abort);
        co_return;
    }
    if (!handOver) co_return;
    auto end = evaluateReadinessAndResume(handOver->forgottenVolumes, std::move(handOver->trackSettings));
    co_await std::move(end);
}

// Runs the steps strictly one after another, as later ones use what earlier ones have set. After
// every co_await the model may be gone, so self is checked before any member is used; a new step
// must do the same. A failure that is not tolerated leaves as an exception and is handled in
// bootstrap.
QCoro::Task<std::optional<AppModel::StartUpHandOver>> AppModel::runStartUpSteps() {
    QPointer<AppModel> self(this);
    auto engine = core;
    WorkerPools& pools = *pools_;
    // A plain lambda, not a coroutine: it only creates the startUpCall task, which holds its
    // arguments in its own frame.
    const auto call = [&pools, engine](std::string_view operation, auto f) {
        return startUpCall(pools, engine, operation, std::move(f));
    };

    auto startUp = call("startUp", [](CoreGateway& g) { return g.startUp(); });
    auto recovery = co_await std::move(startUp);
    if (!self) co_return std::nullopt;
    // Dereferenced without a test because startUp is not in the tolerated table, so an empty
    // result can't come back. This holds for each bare dereference below; adding such an operation
    // to the table means handling the empty case here as well.
    setRecovery(std::move(*recovery));

    auto volumesRegistered = call("registerConfiguredArchiveVolumes", [](CoreGateway& g) {
        g.registerConfiguredArchiveVolumes();
        // startUpCall needs a value, so void engine calls return true. For those whose outcome
        // matters, an empty result then stands for failure.
        return true;
    });
    co_await std::move(volumesRegistered);
    if (!self) co_return std::nullopt;

    // A desktop without a password store (no session bus, or no Secret Service on it) has no
    // stored sign-in to read: the cloud counts as not connected, the reason stays shown as an
    // error, and the check goes on with the disks and the queue.
    bool connected = false;
    try {
        auto token = call("loadDropboxToken", [](CoreGateway& g) { return g.loadDropboxToken(); });
        connected = *co_await std::move(token);
    } catch (...) {
        if (!self) co_return std::nullopt;
        // Only an unreachable password store is let go. Any other failure is thrown on with its
        // original exception and ends the check.
        if (!isPasswordStoreUnreachable(std::current_exception())) throw;
        setErrorMessage(errorDescription(std::current_exception()));
    }
    if (!self) co_return std::nullopt;
    setDropboxConnected(connected);

    // Must follow setDropboxConnected, whose flag decides between clearing the label and fetching
    // it. The fetch runs in the background, and the check does not wait for it.
    refreshDropboxAccountLabel();
    // A key of nothing but whitespace counts as missing.
    if (unicode::trimmed(dropboxAppKey()).empty()) fetchMissingPublicAppKey();

    if (dropboxConnected()) {
        auto refresh = call("refreshDropboxToken", [](CoreGateway& g) {
            g.refreshDropboxToken(false);
            return true;
        });
        const auto refreshed = co_await std::move(refresh);
        if (!self) co_return std::nullopt;
        // Stays empty when either the token refresh or the restore fails, so both end in the same
        // branch below.
        std::optional<std::int64_t> restored;
        if (refreshed) {
            auto restore = call("restoreDropboxCredentialFailures",
                                [](CoreGateway& g) { return g.restoreDropboxCredentialFailures(); });
            restored = co_await std::move(restore);
            if (!self) co_return std::nullopt;
        }
        // Three outcomes: empty asks the user to connect again, a count above 0 is shown (3
        // restored gives "Задач восстановлено: 3"), and 0 leaves the activity line as it was.
        if (!restored) {
            // Clearing the flag also skips the queue repairs further down and the loading of
            // Dropbox folders in the evaluation.
            setDropboxConnected(false);
            setActivity("Нужно заново подключить Dropbox",
                        "Сохранённая сессия не обновилась. Очередь и checkpoints сохранены.", std::nullopt, true);
        } else if (*restored > 0) {
            setActivity("Dropbox подключён — очередь восстановлена",
                        "Задач восстановлено: " + std::to_string(*restored) +
                            ". Продолжение начнётся с сохранённого checkpoint.",
                        std::nullopt, true);
        }
    }

    auto source = call("loadSourceConfiguration", [](CoreGateway& g) { return g.loadSourceConfiguration(); });
    auto configuration = co_await std::move(source);
    if (!self) co_return std::nullopt;
    setSourceConfiguration(std::move(*configuration));

    auto yearGrouping = call("loadDestinationYearGrouping", [](CoreGateway& g) { return g.loadDestinationYearGrouping(); });
    const auto grouping = co_await std::move(yearGrouping);
    if (!self) co_return std::nullopt;
    setYearGroupingEnabledValue(*grouping);
    refreshDuplicateFolderGroups();

    auto retention = call("loadRetentionFolderSelection", [](CoreGateway& g) { return g.loadRetentionFolderSelection(); });
    auto retentionFolders = co_await std::move(retention);
    if (!self) co_return std::nullopt;
    FolderById selected;
    // The id is still intact when used as the key, since std::move is just a cast and the folder
    // is emptied by the assignment itself. Of two folders with one id, the later stays.
    for (auto& folder : *retentionFolders) selected[folder.id] = std::move(folder);
    setRetentionSelectedFolders(std::move(selected));

    auto inventoryRows = call("loadInventoryRows", [](CoreGateway& g) { return g.loadInventoryRows(); });
    auto rows = co_await std::move(inventoryRows);
    if (!self) co_return std::nullopt;
    setInventory(std::move(*rows));

    auto acceptance = call("loadAcceptanceReport", [](CoreGateway& g) { return g.loadAcceptanceReport(); });
    auto report = co_await std::move(acceptance);
    if (!self) co_return std::nullopt;
    setAcceptanceReport(std::move(*report));

    auto physical = call("loadPhysicalAcceptanceStatus", [](CoreGateway& g) { return g.loadPhysicalAcceptanceStatus(); });
    auto physicalStatus = co_await std::move(physical);
    if (!self) co_return std::nullopt;
    setPhysicalAcceptance(std::move(*physicalStatus));

    // With an empty inventory there is nothing to search, and the path shown so far is kept.
    if (!inventory().empty()) {
        // Read from the model here, on its own thread, and passed to the worker by value. A
        // setting of 64 searches from 8,388,608 to 67,108,864 bytes.
        const std::int64_t maximum = fixtureMaximumBytes(acceptanceMaxMiB());
        auto fixture = call("findFileDisplayPathBySize", [maximum](CoreGateway& g) {
            return g.findFileDisplayPathBySize(kFixtureMinimumBytes, maximum);
        });
        const auto found = co_await std::move(fixture);
        if (!self) co_return std::nullopt;
        // The outer optional is always filled here; the inner one is empty when no file fits,
        // which clears the path.
        setAcceptanceRemotePath(found->value_or(""));
    }

    auto legacy = call("loadDestination", [](CoreGateway& g) { return g.loadDestination(); });
    const auto destination = co_await std::move(legacy);
    if (!self) co_return std::nullopt;
    // Two layers: the outer one belongs to startUpCall, the inner one says whether a destination
    // is stored. Without one, the labels and destinationURL are left as they are.
    if (*destination) {
        const DestinationIdentity identity = **destination;
        auto resolve = call("resolveDestination", [identity](CoreGateway& g) { return g.resolveDestination(identity); });
        auto folder = co_await std::move(resolve);
        if (!self) co_return std::nullopt;
        setDestinationLabel(identity.destinationPath);
        setDestinationVolumeLabel(identity.expectedMountPoint);
        setDestinationFilesystemLabel(identity.filesystem);
        // Empty when the folder could not be resolved. The labels above still show the stored
        // destination, so the user sees which disk is meant.
        destinationURL = std::move(folder);
    }

    auto profiles = call("loadDestinationProfiles", [](CoreGateway& g) { return g.loadDestinationProfiles(); });
    const auto profileList = co_await std::move(profiles);
    if (!self) co_return std::nullopt;
    setDestinationProfiles(destinationProfilesByTrack(*profileList));

    auto archiveVolumeList = call("loadArchiveVolumes", [](CoreGateway& g) { return g.loadArchiveVolumes(); });
    auto volumes = co_await std::move(archiveVolumeList);
    if (!self) co_return std::nullopt;
    syncStickerDrafts(std::move(*volumes));

    auto topFolders = call("loadArchiveTopLevelFolders",
                           [](CoreGateway& g) { return g.loadArchiveTopLevelFolders(kTopLevelFolderLimit); });
    auto folders = co_await std::move(topFolders);
    if (!self) co_return std::nullopt;
    setArchiveFolders(std::move(*folders));
    catalogIndex.reset();
    reloadLoadedCatalogFolders();
    TextMap drafts;
    for (const auto& volume : archiveVolumes()) drafts[volume.volumeUUID] = volume.stickerNumber.value_or("");
    setArchiveVolumeStickerDrafts(std::move(drafts));

    auto catalogSettings = call("loadCatalogSyncSettings", [](CoreGateway& g) { return g.loadCatalogSyncSettings(); });
    auto settings = co_await std::move(catalogSettings);
    if (!self) co_return std::nullopt;
    // Read before the settings are moved away on the next line.
    const bool paired = settings->deviceID.has_value();
    setCatalogSyncSettings(std::move(*settings));
    // Only ever raised here: settings without a device ID do not take the mark back.
    if (paired) setCatalogEverPaired(true);

    auto accountLabel = call("loadCatalogAccountLabel", [](CoreGateway& g) { return g.loadCatalogAccountLabel(); });
    auto label = co_await std::move(accountLabel);
    if (!self) co_return std::nullopt;
    // A failed read and an account without a label both end as no label.
    setCatalogAccountLabel(label ? std::move(*label) : std::nullopt);
    reportCatalogDeviceStatusInBackground();

    auto history = call("loadCatalogSyncHistory",
                        [](CoreGateway& g) { return g.loadCatalogSyncHistory(kCatalogHistoryLimit); });
    auto entries = co_await std::move(history);
    if (!self) co_return std::nullopt;
    setCatalogSyncHistory(std::move(*entries));

    auto overviews = call("trackOverviews", [](CoreGateway& g) { return g.trackOverviews(); });
    auto overviewList = co_await std::move(overviews);
    if (!self) co_return std::nullopt;
    OverviewsByTrack overviewsByTrack;
    for (auto& overview : *overviewList) overviewsByTrack[overview.mediaTrack] = std::move(overview);
    setTrackQueueOverviews(std::move(overviewsByTrack));

    // This step handles its own read failures, giving an empty list for the track, so it doesn't
    // go through the table.
    auto bindings = refreshQueueVolumeBindings();
    co_await std::move(bindings);
    if (!self) co_return std::nullopt;

    auto replaced = call("loadReplacedVolumeUUIDs", [](CoreGateway& g) { return g.loadReplacedVolumeUUIDs(); });
    auto replacedUUIDs = co_await std::move(replaced);
    if (!self) co_return std::nullopt;
    setReplacedVolumeUUIDs(replacedUUIDs ? std::move(*replacedUUIDs) : Texts{});

    auto returnedDisk = completeReturnedPhysicalAcceptance();
    co_await std::move(returnedDisk);
    if (!self) co_return std::nullopt;

    // Brings each track's jobs in line with its destination disk. Failures stay within the track:
    // the loop moves on to the next one instead of ending the check.
    for (MediaTrack track : kStartUpTracks) {
        auto loadProfile = call("loadDestinationProfile", [track](CoreGateway& g) { return g.loadDestinationProfile(track); });
        const auto profile = co_await std::move(loadProfile);
        if (!self) co_return std::nullopt;
        // Covers three cases in order: the read failed, no profile is stored, or the profile has
        // no disk identity. Each test guards the dereference in the next.
        if (!profile || !*profile || !(*profile)->identity) continue;
        const std::string volumeUUID = (*profile)->identity->volumeUUID;
        auto refreshJobs = call("refreshJobsAfterReconciliation", [volumeUUID](CoreGateway& g) {
            g.refreshJobsAfterReconciliation(volumeUUID);
            return true;
        });
        const auto refreshed = co_await std::move(refreshJobs);
        if (!self) co_return std::nullopt;
        // The order is refreshed only once the jobs have been; after a failure here the track is
        // left alone.
        if (!refreshed) continue;
        auto order = call("refreshAutomaticQueueOrder", [track](CoreGateway& g) {
            g.refreshAutomaticQueueOrder(track);
            return true;
        });
        co_await std::move(order);
        if (!self) co_return std::nullopt;
    }

    // Read after the loop, so the snapshots shown include what it changed in the jobs and their
    // order.
    auto queueRead = reloadQueueSnapshots();
    co_await std::move(queueRead);
    if (!self) co_return std::nullopt;

    auto aggregate = call("loadQueueAggregateSummary", [](CoreGateway& g) { return g.loadQueueAggregateSummary(); });
    auto aggregateSummary = co_await std::move(aggregate);
    if (!self) co_return std::nullopt;
    setQueueAggregate(std::move(*aggregateSummary));

    auto preview = call("loadQueuePreview", [](CoreGateway& g) { return g.loadQueuePreview(); });
    auto preparation = co_await std::move(preview);
    if (!self) co_return std::nullopt;
    setQueuePreparation(std::move(*preparation));

    // Starts from the current map, so just the entries of the start-up tracks are replaced.
    CandidatesByTrack candidates = queueCandidates();
    for (MediaTrack track : kStartUpTracks) {
        auto backlog = call("loadUnqueuedBacklog", [track](CoreGateway& g) { return g.loadUnqueuedBacklog(track); });
        const auto unqueued = co_await std::move(backlog);
        if (!self) co_return std::nullopt;
        candidates[track] = unqueued.value_or(QueueCandidateSummary{});
    }
    setQueueCandidates(std::move(candidates));

    // The flag is read and handed to the manager in one worker call, and the model then takes the
    // same value, so both start from one answer.
    auto authorization = call("isQueueStartAuthorized", [](CoreGateway& g) {
        const bool authorized = g.isQueueStartAuthorized();
        g.setManagerQueueAuthorized(authorized);
        return authorized;
    });
    const auto authorized = co_await std::move(authorization);
    if (!self) co_return std::nullopt;
    setManagerQueueAuthorized(*authorized);

    auto staleInventory = call("loadInventoryConfigurationStale",
                               [](CoreGateway& g) { return g.loadInventoryConfigurationStale(); });
    const auto stale = co_await std::move(staleInventory);
    if (!self) co_return std::nullopt;
    setInventoryConfigurationStale(*stale);
    // The text is set only for a stale inventory; a current one leaves the present error text
    // alone.
    if (inventoryConfigurationStale()) setQueuePreparationError(std::string(kStaleInventoryText));

    auto bandwidth = call("loadBandwidthLimit", [](CoreGateway& g) { return g.loadBandwidthLimit(); });
    const auto limit = co_await std::move(bandwidth);
    if (!self) co_return std::nullopt;
    setConfiguredBandwidthMbps(*limit);

    auto resumeSwitch = call("autoResume", [](CoreGateway& g) { return g.autoResume(); });
    const auto resume = co_await std::move(resumeSwitch);
    if (!self) co_return std::nullopt;
    setAutoResumeValue(*resume);

    // Goes to the worker directly, since it asks the platform and not the engine. The tolerated
    // table therefore does not apply, and a failure here ends the check.
    auto launchEntry = onWorker(pools, [] { return platform::isLaunchAtLoginEnabled(); });
    const bool atLogin = co_await std::move(launchEntry);
    if (!self) co_return std::nullopt;
    setLaunchAtLogin(atLogin);

    auto continuousSwitches = call("continuousQueueEnabled", [](CoreGateway& g) {
        TrackFlags flags;
        for (MediaTrack track : kStartUpTracks) flags[track] = g.continuousQueueEnabled(track);
        return flags;
    });
    auto continuous = co_await std::move(continuousSwitches);
    if (!self) co_return std::nullopt;
    // Must come before the next line, which moves the map away. The single switch takes the value
    // of the video track.
    setContinuousQueueEnabled((*continuous)[MediaTrack::video]);
    setContinuousQueueByTrack(std::move(*continuous));
    std::vector<TrackSettingsSnapshot> trackSettings;
    for (MediaTrack track : kStartUpTracks) {
        auto read = call("loadTrackSettings", [track](CoreGateway& g) { return g.loadTrackSettings(track); });
        auto trackSetting = co_await std::move(read);
        if (!self) co_return std::nullopt;
        trackSettings.push_back(std::move(*trackSetting));
    }

    // Repairs change the queue, so they need both the user's authorization and a working
    // connection. The flag may have been cleared above when the token refresh failed.
    if (managerQueueAuthorized() && dropboxConnected()) {
        auto repairs = call("releaseMissingDropboxFiles", [](CoreGateway& g) { return g.releaseMissingDropboxFiles(); });
        // Sums what all the repairs report. With 1 file released, 2 photo jobs requeued and a
        // failed retarget counted as 0, the total is 3 and the queue is read again.
        std::int64_t repaired = *co_await std::move(repairs);
        if (!self) co_return std::nullopt;
        for (MediaTrack track : kStartUpTracks) {
            auto interrupted =
                call("requeueInterruptedJobs", [track](CoreGateway& g) { return g.requeueInterruptedJobs(track); });
            repaired += (co_await std::move(interrupted)).value_or(0);
            if (!self) co_return std::nullopt;
            auto retarget =
                call("retargetTrackQueueToProfile", [track](CoreGateway& g) { return g.retargetTrackQueueToProfile(track); });
            repaired += (co_await std::move(retarget)).value_or(0);
            if (!self) co_return std::nullopt;
            auto verify = call("verifyFilesAlreadyOnDestination",
                               [track](CoreGateway& g) { return g.verifyFilesAlreadyOnDestination(track); });
            // Unlike the two calls before it, this one is not tolerated: its failure ends the
            // check.
            repaired += *co_await std::move(verify);
            if (!self) co_return std::nullopt;
        }
        auto completed =
            call("requeueCompletedJobsWithNewFiles", [](CoreGateway& g) { return g.requeueCompletedJobsWithNewFiles(); });
        repaired += *co_await std::move(completed);
        if (!self) co_return std::nullopt;
        // The snapshots were loaded before the repairs, so they are out of date as soon as one
        // repair has changed something. With a total of 0 the second read is saved.
        if (repaired > 0) {
            auto reread = reloadQueueSnapshots();
            co_await std::move(reread);
            if (!self) co_return std::nullopt;
        }
    }

    // Runs whether or not the queue is authorized. Its count goes to the evaluation, which reloads
    // the volumes if any were forgotten.
    auto forget = call("forgetReplacedVolumes", [](CoreGateway& g) { return g.forgetReplacedVolumes(); });
    const auto forgotten = co_await std::move(forget);
    if (!self) co_return std::nullopt;
    co_return StartUpHandOver{*forgotten, std::move(trackSettings)};
}

// Shows the same text as error and as activity, then closes the check in the usual way. Without
// the closing, the start-up flag would stay set and the held disk events would never run.
// Automatic resume and the background loops are not started on this path.
QCoro::Task<> AppModel::abortStartUpCheck(std::string text) {
    setErrorMessage(text);
    setActivity("Проверка не завершена", text, std::nullopt, true);
    auto closing = closeStartUpCheck();
    co_await std::move(closing);
}

// Shared ending of a completed and an aborted check.
QCoro::Task<> AppModel::closeStartUpCheck() {
    QPointer<AppModel> self(this);
    // Lowered before the held events are replayed, so their handlers run with the check already
    // marked as finished.
    setIsBootstrapping(false);
    // Disk events that came before the database was migrated run now, in their order.
    for (auto& [mounted, mountPoint] : std::exchange(heldDiskEvents_, {})) {
        // The loop walks a list already taken out of heldDiskEvents_, so an event added by a
        // handler goes into the emptied member and can't disturb the iteration.
        if (mounted)
            handleVolumeMounted(std::move(mountPoint));
        else
            handleVolumeUnmounted();
    }
    if (core) {
        // Tells a failed read from an empty answer: an empty list is published and means that no
        // volume is mounted.
        std::optional<Texts> mounted;
        try {
            auto read = onWorker(*pools_, [engine = core] { return engine->mountedVolumeUUIDs(); });
            mounted = co_await std::move(read);
        } catch (...) {
            mounted.reset();  // the volumes shown stay
        }
        if (!self) co_return;
        if (mounted) setMountedVolumeUUIDs(std::move(*mounted));
    }
    // Reached without an engine and after a failed read as well, since neither returns early.
    applyFirstLaunchTrackChoice();
}

// Second half of the check. It settles what is shown, closes the check, and only then starts work
// that runs on: reconciliation, background loops and, last, the resumed tracks.
QCoro::Task<> AppModel::evaluateReadinessAndResume(std::int64_t forgottenVolumes,
                                                   std::vector<TrackSettingsSnapshot> trackSettings) {
    QPointer<AppModel> self(this);
    // Forgetting volumes changed the stored list after the steps had loaded it, so the copy in the
    // model must be refreshed first.
    if (forgottenVolumes > 0) {
        std::exception_ptr failure;
        try {
            auto read = onWorker(*pools_, [engine = core] { return engine->loadArchiveVolumes(); });
            auto volumes = co_await std::move(read);
            if (!self) co_return;
            syncStickerDrafts(std::move(volumes));
        } catch (...) {
            failure = std::current_exception();
        }
        // A volume list that can't be read aborts the check, unlike the archive locations below,
        // whose failure only keeps the old values.
        if (failure) {
            if (!self) co_return;
            auto abort = abortStartUpCheck(errorDescription(failure));
            co_await std::move(abort);
            co_return;
        }
        std::optional<std::vector<ProjectArchiveLocation>> locations;
        try {
            auto read = onWorker(*pools_, [engine = core] { return engine->loadProjectArchiveLocations(); });
            locations = co_await std::move(read);
        } catch (...) {
            locations.reset();  // published again as it is
        }
        if (!self) co_return;
        setProjectArchiveLocations(locations ? std::move(*locations) : projectArchiveLocations());
    }
    // Decided now, from the settings read during the steps, but acted on at the very end.
    const std::vector<MediaTrack> resume = tracksToResumeAutomatically(trackSettings);
    showStoredBandwidthChoice();
    if (dropboxConnected()) {
        auto folders = loadDropboxTopFolders();
        co_await std::move(folders);
        if (!self) co_return;
    }
    showReadinessLine();
    // Closes the check before the reconciliation, so the start-up flag does not stay up while that
    // runs.
    auto closing = closeStartUpCheck();
    co_await std::move(closing);
    if (!self) co_return;
    // Awaited before anything below starts, so the loops and the resumed tracks begin after the
    // queue has been compared with the catalog.
    auto reconcile = reconcileQueueWithCatalog(true);
    co_await std::move(reconcile);
    if (!self) co_return;
    startLocalArchiveRevalidationTask();
    startMountedVolumeReconciliation();
    recordApplicationEvent("application_started", appVersionString() + " (" + appBuildString() + ")");
    startBackgroundLoops();
    // Kept last, so transfers resume only when the reconciliation is over and the background loops
    // have been started.
    auto resumed = resumeTracksAutomatically(resume);
    co_await std::move(resumed);
}

}  // namespace vandrel
