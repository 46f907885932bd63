// The status snapshot that answers a service probe: one JSON object whose keys are the
// requested sections ("status", "activity", "errors", "queue", "volumes", "versions",
// "pipeline"; exact names, a repeated one built again and replacing the earlier value).
//
// Values: dates ISO-8601 UTC with whole seconds; stored time stamps unchanged; absent
// optional texts ""; media tracks "photo"/"video"; job states in lower camel case. No local
// path, token, credential or cloud folder name is included (the fingerprints only as
// SHA-256); free texts are left to encodeProbeAnswer's redaction.
//
// Bounded reads (ServiceAccessDeadline on the long-work pool): the engine's project
// preflight 3 s (missed: no "preflight"), the application events 5 s (missed: the one
// "busy" entry), the inventory sessions 5 s (missed: "storeBusy" true and no sessions),
// the recent download durations 5 s (missed: no "recentFiles"). A read that fails within
// its time gives an empty list. Nothing is written anywhere.
#include <algorithm>
#include <cmath>

#include "app_model/AppModel.h"
#include "app_model/AppModelHelpers.h"
#include "app_model/ServiceAccessDeadline.h"
#include "model/DiagnosticsLog.h"
#include "support/Crypto.h"

namespace vandrel {

namespace {

using namespace std::chrono_literals;

constexpr Duration kPreflightDeadline = 3s;
constexpr Duration kStoreReadDeadline = 5s;
// The std::int64_t limits are handed to the engine's load calls; the std::size_t ones cut lists
// that are already in memory.
constexpr std::int64_t kSnapshotEventRows = 80;
constexpr std::size_t kSnapshotDumps = 30;
constexpr std::size_t kSnapshotQueueRows = 30;
constexpr std::int64_t kSnapshotInventorySessions = 6;
constexpr std::int64_t kSnapshotDownloadRows = 20;
constexpr std::size_t kSnapshotExclusionReasons = 20;
constexpr int kSmallFileLanes = 4;

// The switch has no default, so a compiler's switch warning can point at a newly added state. The
// return after it only serves values outside the enumerators, which are reported as "queued".
std::string_view lowerCamelState(TransferState state) {
    switch (state) {
    case TransferState::queued: return "queued";
    case TransferState::downloading: return "downloading";
    case TransferState::pause_requested: return "pauseRequested";
    case TransferState::waiting_for_disk: return "waitingForDisk";
    case TransferState::waiting_for_network: return "waitingForNetwork";
    case TransferState::paused: return "paused";
    case TransferState::verifying: return "verifying";
    case TransferState::verified: return "verified";
    case TransferState::retry_backoff: return "retryBackoff";
    case TransferState::failed_needs_attention: return "failedNeedsAttention";
    case TransferState::skipped_for_now: return "skippedForNow";
    case TransferState::waiting_for_new_disk: return "waitingForNewDisk";
    case TransferState::insufficient_space: return "insufficientSpace";
    }
    return "queued";
}

const char* trackText(MediaTrack track) { return track == MediaTrack::video ? "video" : "photo"; }

json errorsSection(const platform::KeyValueStore& defaults) {
    json dumps = json::array();
    const auto stored = DiagnosticsLog::dumps(defaults);
    // Keeps the tail of the stored list: with 45 dumps first is 15 and entries 15 to 44 are sent.
    // The comparison is needed because the sizes are unsigned, and 10 - 30 would wrap to a huge
    // index.
    const std::size_t first = stored.size() > kSnapshotDumps ? stored.size() - kSnapshotDumps : 0;
    for (std::size_t i = first; i < stored.size(); ++i) {
        const auto& dump = stored[i];
        dumps.push_back({{"code", rawValue(dump.code)},
                         {"message", dump.message},
                         {"context", dump.context.value_or("")},
                         {"at", formatIso8601(dump.at)}});
    }
    json counters = json::array();
    for (const auto& entry : DiagnosticsLog::counters(defaults))
        counters.push_back({{"code", rawValue(entry.code)}, {"count", entry.count}, {"lastAt", formatIso8601(entry.lastAt)}});
    return {{"dumps", std::move(dumps)}, {"counters", std::move(counters)}};
}

// Takes the first 30 jobs in the order given. The cut leaves no mark, so 45 jobs also give 30 rows
// and the row count is not the queue length.
json queueSection(const std::vector<QueueSnapshot>& queue) {
    json rows = json::array();
    for (std::size_t i = 0; i < queue.size() && i < kSnapshotQueueRows; ++i) {
        const auto& job = queue[i];
        rows.push_back({{"project", job.projectName},
                        {"track", trackText(job.mediaTrack)},
                        {"state", lowerCamelState(job.state)},
                        {"verifiedFiles", job.verifiedFiles},
                        {"selectedFiles", job.selectedFiles},
                        {"bytesTotal", job.bytesTotal},
                        {"lastError", job.lastError.value_or("")}});
    }
    return rows;
}

json volumesSection(const std::vector<ArchiveVolumeSnapshot>& volumes) {
    // Starting from json::array() makes an empty list come out as [] and not as null. Unlike the
    // queue, the volumes are not capped.
    json rows = json::array();
    for (const auto& volume : volumes)
        rows.push_back({{"volumeUUID", volume.volumeUUID},
                        {"name", volume.displayName},
                        {"sticker", volume.stickerNumber.value_or("")},
                        {"presentFiles", volume.presentFiles},
                        {"matchedCloudFiles", volume.matchedCloudFiles}});
    return rows;
}

// The 20 reasons with the highest counts; equal counts by reason text.
json topExclusionReasons(const std::map<std::string, std::int64_t>& reasons) {
    // Copied out of the map because a map can only be ordered by its key. With 25 reasons the five
    // lowest are left out. The result is a JSON object, whose key order carries no rank, so a
    // reader has to compare the counts.
    std::vector<std::pair<std::string, std::int64_t>> list(reasons.begin(), reasons.end());
    sortByCountDescending(list);
    json out = json::object();
    for (std::size_t i = 0; i < list.size() && i < kSnapshotExclusionReasons; ++i) out[list[i].first] = list[i].second;
    return out;
}

// Both numbers keep one decimal, but seconds are rounded while the size is truncated by the
// integer division: 12.36 s becomes 12.4, and 1,290,000 bytes become 12 tenths, so 1.2 MB. A file
// below 100,000 bytes shows 0.
json recentFilesOf(const std::vector<DownloadDurationSample>& samples) {
    json rows = json::array();
    for (const auto& sample : samples)
        rows.push_back({{"seconds", std::round(sample.seconds * 10) / 10},
                        {"mb", static_cast<double>(sample.size / 100'000) / 10}});
    return rows;
}

// Equal fingerprints give equal digests, so sessions can still be compared with each other without
// the fingerprint text being sent.
json inventorySessionsOf(const std::vector<InventorySessionSummary>& sessions) {
    json rows = json::array();
    for (const auto& session : sessions)
        rows.push_back({{"id", session.id},
                        {"state", session.state},
                        {"startedAt", session.startedAt},
                        {"updatedAt", session.updatedAt},
                        {"insertedFiles", session.insertedFiles},
                        {"pages", session.pages},
                        {"fingerprintDigest", sha256Hex(session.fingerprint)}});
    return rows;
}

// A read bounded by its deadline; a failure within it gives an empty list.
template <class T>
std::function<T()> emptyOnFailure(std::function<T()> read) {
    // Turns a thrown error into an empty T, which keeps it apart from a missed deadline: the
    // caller sees a present but empty list for the first and no value for the second. The closure
    // owns read, so it can be run after this function has returned.
    return [read = std::move(read)] {
        try {
            return read();
        } catch (...) {
            return T{};
        }
    };
}

}  // namespace

// Derives the version from the running kernel's release. Three parts are written even when they
// are zero: 14, 5 and 0 give "14.5.0".
std::string AppModel::systemVersionText() {
    const auto [major, minor, patch] = systemVersionOfRelease(runningKernelRelease());
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Builds the sections one after another, so their deadlines add up: "status", "activity" and
// "pipeline" asked for once each can wait 3 + 5 + 5 + 5 = 18 s. The names are taken by value
// because the loop refers to them across suspensions. An unknown name adds no key; without a core
// the object is empty.
QCoro::Task<json> AppModel::buildServiceStatusSnapshot(std::vector<std::string> sections) {
    json snapshot = json::object();
    if (!core) co_return snapshot;
    QPointer<AppModel> self(this);
    // The reads capture this copy and not the model, so the gateway stays alive for a read that is
    // still running when the model is gone.
    const std::shared_ptr<CoreGateway> engine = core;
    for (const std::string& name : sections) {
        if (name == "status") {
            // These fields, "now" included, are read before the preflight wait and may be about 3
            // s old when the section is finished.
            json status = {{"activityTitle", activityTitle_},
                           {"activityDetail", activityDetail_},
                           {"activityStartedAt", formatIso8601(activityStartedAt_)},
                           {"quickCheckRunning", localArchiveQuickCheckRunning_},
                           {"fullScanRunning", localArchiveScanRunning_},
                           {"now", formatIso8601(clock_->now())}};
            // Depends on the progress being present, not on quickCheckRunning, so a reader must
            // allow for either without the other.
            if (localArchiveQuickCheckProgress_)
                status["quickCheck"] = {{"examined", localArchiveQuickCheckProgress_->examinedFiles},
                                        {"total", localArchiveQuickCheckProgress_->totalFiles},
                                        {"matched", localArchiveQuickCheckProgress_->matchedFiles}};
            // The result is an optional inside an optional: the outer one is empty when the
            // deadline was missed, the inner one when the engine has no preflight to report. Both
            // cases leave the key out.
            auto read = ServiceAccessDeadline::run<std::optional<ProjectPreflightProgress>>(
                pools_->longWork(), timers_, kPreflightDeadline, [engine] { return engine->projectPreflight(); });
            const auto preflight = co_await std::move(read);
            // The model may have gone during the wait, and the later sections read its members.
            // The caller checks its own pointer too and drops this empty object.
            if (!self) co_return json::object();
            if (preflight && *preflight) {
                const auto& p = **preflight;
                status["preflight"] = {{"project", p.projectName},   {"examined", p.examinedFiles},
                                       {"matched", p.matchedFiles},  {"total", p.totalFiles},
                                       {"startedAt", formatIso8601(p.startedAt)}, {"currentFile", p.currentFile.value_or("")}};
            }
            snapshot["status"] = std::move(status);
        } else if (name == "activity") {
            auto read = ServiceAccessDeadline::run<std::vector<ApplicationEventRow>>(
                pools_->longWork(), timers_, kStoreReadDeadline,
                emptyOnFailure<std::vector<ApplicationEventRow>>(
                    [engine] { return engine->loadApplicationEvents(kSnapshotEventRows); }));
            const auto events = co_await std::move(read);
            if (!self) co_return json::object();
            json rows = json::array();
            // No value means the deadline was missed; a failed read arrives as an empty list and
            // gives []. The text names the 5 s of kStoreReadDeadline, so the two have to be
            // changed together.
            if (!events)
                rows.push_back({{"at", formatIso8601(clock_->now())},
                                {"event", "busy"},
                                {"reason", "база занята долгой операцией — журнал не прочитан за 5 с"}});
            else
                for (const auto& event : *events)
                    rows.push_back({{"at", event.timestamp}, {"event", event.event}, {"reason", event.reason.value_or("")}});
            snapshot["activity"] = std::move(rows);
        } else if (name == "errors") {
            // This section and the next three are built in place without a co_await, so they need
            // no new check of self.
            snapshot["errors"] = errorsSection(*defaults_);
        } else if (name == "queue") {
            snapshot["queue"] = queueSection(queue());
        } else if (name == "volumes") {
            snapshot["volumes"] = volumesSection(archiveVolumes());
        } else if (name == "versions") {
            snapshot["versions"] = {{"app", appVersionString()}, {"build", appBuildString()}, {"macOS", systemVersionText()}};
        } else if (name == "pipeline") {
            auto build = buildPipelineSection(engine);
            json pipeline = co_await std::move(build);
            if (!self) co_return json::object();
            snapshot["pipeline"] = std::move(pipeline);
        }
    }
    co_return snapshot;
}

// Puts together the state of the download chain, with two store reads in between. Members are read
// before, between and after these waits, so the object does not show one single instant. An empty
// object is returned if the model goes away meanwhile.
QCoro::Task<json> AppModel::buildPipelineSection(std::shared_ptr<CoreGateway> engine) {
    QPointer<AppModel> self(this);
    // Absent error texts become "", so these keys are there in a finished section. For the
    // selected folders only their number is sent.
    json pipeline = {{"serviceAccessEnabled", serviceAccessEnabled_},
                     {"inventoryRunning", inventoryRunning_},
                     {"inventoryConfigurationStale", inventoryConfigurationStale_},
                     {"inventoryError", inventoryErrorMessage_.value_or("")},
                     {"diskCheckError", localArchiveScanError_.value_or("")},
                     {"queuePreparationError", queuePreparationError_.value_or("")},
                     {"selectedDropboxFolders", sourceConfiguration_.selectedFolders.size()},
                     {"scanFingerprintDigest", sha256Hex(sourceConfiguration_.inventoryFingerprint())}};
    json readiness = json::object();
    // Without a report "downloadReadiness" stays an empty object, whereas "queuePlan" below is
    // left out entirely when there is no plan.
    if (acceptanceReport_)
        readiness = {{"result", acceptanceReport_->result},
                     {"at", acceptanceReport_->generatedAt},
                     {"appVersion", acceptanceReport_->appVersion}};
    pipeline["downloadReadiness"] = std::move(readiness);
    if (queuePreparation_)
        pipeline["queuePlan"] = {{"generatedAt", formatIso8601(queuePreparation_->generatedAt)},
                                 {"eligibleProjects", queuePreparation_->eligibleProjects},
                                 {"eligibleFiles", queuePreparation_->eligibleFiles},
                                 {"eligibleBytes", queuePreparation_->eligibleBytes},
                                 {"excludedProjects", queuePreparation_->excludedProjects},
                                 {"excludedFiles", queuePreparation_->excludedFiles},
                                 {"exclusionReasons", topExclusionReasons(queuePreparation_->exclusionReasons)}};
    json destinations = json::array();
    // Both tracks get a row, photo first. A track without a profile shows disk "" and configured
    // false; known is tested before profile->second, since the end iterator must not be
    // dereferenced.
    for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
        const auto profile = destinationProfiles_.find(track);
        const bool known = profile != destinationProfiles_.end();
        destinations.push_back({{"track", trackText(track)},
                                {"disk", known ? profile->second.displayTitle() : std::string()},
                                {"configured", known && profile->second.identity.has_value()}});
    }
    pipeline["destinations"] = std::move(destinations);

    auto sessionsRead = ServiceAccessDeadline::run<std::vector<InventorySessionSummary>>(
        pools_->longWork(), timers_, kStoreReadDeadline,
        emptyOnFailure<std::vector<InventorySessionSummary>>(
            [engine] { return engine->loadInventorySessions(kSnapshotInventorySessions); }));
    const auto sessions = co_await std::move(sessionsRead);
    if (!self) co_return json::object();
    // "storeBusy" appears only after a missed deadline. The session list is [] then as well as
    // after a failed read, so this key is what tells the two apart.
    if (!sessions) pipeline["storeBusy"] = true;
    pipeline["inventorySessions"] = inventorySessionsOf(sessions.value_or(std::vector<InventorySessionSummary>{}));
    // 0 stands for no configured limit, not for a stopped transfer.
    pipeline["bandwidthLimitMbps"] = configuredBandwidthMbps_.value_or(0.0);
    pipeline["smallFileLanes"] = kSmallFileLanes;

    // Started only after the sessions read is over, so this section alone can wait 10 s. A missed
    // deadline leaves "recentFiles" out, while a failed read gives [].
    auto durationsRead = ServiceAccessDeadline::run<std::vector<DownloadDurationSample>>(
        pools_->longWork(), timers_, kStoreReadDeadline,
        emptyOnFailure<std::vector<DownloadDurationSample>>(
            [engine] { return engine->loadRecentDownloadDurations(kSnapshotDownloadRows); }));
    const auto durations = co_await std::move(durationsRead);
    if (!self) co_return json::object();
    if (durations) pipeline["recentFiles"] = recentFilesOf(*durations);
    // front() of an empty list is undefined, hence the check. The first entry is reported as the
    // last sync.
    if (!catalogSyncHistory_.empty()) {
        const auto& last = catalogSyncHistory_.front();
        pipeline["catalogLastSync"] = {{"at", last.createdAt},
                                       {"event", last.event},
                                       {"records", last.records},
                                       {"error", last.errorCode.value_or("")}};
    }
    co_return pipeline;
}

}  // namespace vandrel
