// The scripted gateway's company catalog operations: recorded, failed on cue, else the
// engine's.
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

// enter() runs before the engine in every operation here, so a call failed on cue throws before
// the engine does any work. The CoreGateway:: qualifier is needed: an unqualified call would
// dispatch back to this override and recurse without end.
void ScriptedCoreGateway::disconnectPreviousCatalogDevice() {
    enter("disconnectPreviousCatalogDevice");
    CoreGateway::disconnectPreviousCatalogDevice();
}

CatalogAuthorizationStart ScriptedCoreGateway::startCatalogDeviceAuthorization(const std::string& displayName,
                                                                               const std::string& appVersion) {
    enter("startCatalogDeviceAuthorization");
    return CoreGateway::startCatalogDeviceAuthorization(displayName, appVersion);
}

CatalogSyncSettings ScriptedCoreGateway::pollCatalogDeviceAuthorization(const std::string& deviceCode) {
    enter("pollCatalogDeviceAuthorization");
    return CoreGateway::pollCatalogDeviceAuthorization(deviceCode);
}

// The limit becomes part of the recorded name, so a limit of 50 gives "pushCatalogChanges:50" and
// a test can fail that one call or the operation as a whole.
std::int64_t ScriptedCoreGateway::pushCatalogChanges(int limit) {
    enter("pushCatalogChanges", std::to_string(limit));
    return CoreGateway::pushCatalogChanges(limit);
}

void ScriptedCoreGateway::rotateCatalogDeviceKey() {
    enter("rotateCatalogDeviceKey");
    CoreGateway::rotateCatalogDeviceKey();
}

void ScriptedCoreGateway::disconnectCatalogDevice(bool revoke) {
    // The flag is recorded as a word: true gives "disconnectCatalogDevice:revoke", false gives
    // "disconnectCatalogDevice:keep".
    enter("disconnectCatalogDevice", revoke ? "revoke" : "keep");
    CoreGateway::disconnectCatalogDevice(revoke);
}

RecoverySummary ScriptedCoreGateway::recoverJobStates(const std::string& reason) {
    enter("recoverJobStates", reason);
    return CoreGateway::recoverJobStates(reason);
}

SharedCatalog ScriptedCoreGateway::fetchSharedCatalog() {
    enter("fetchSharedCatalog");
    return CoreGateway::fetchSharedCatalog();
}

// The status is kept after enter() and before the engine runs. A report failed on cue therefore
// never reaches sentStatuses(), while one the engine itself throws on is still listed there.
void ScriptedCoreGateway::sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status) {
    enter("sendCatalogDeviceReport");
    {
        // The inner block frees the mutex before the engine call; held any longer, it would make a
        // thread reading sentStatuses() wait until the engine is done.
        std::lock_guard lock(mutex_);
        // An absent status is stored as an empty optional, so it still takes its place in the
        // order.
        sentStatuses_.push_back(status);
    }
    CoreGateway::sendCatalogDeviceReport(status);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on sending
// reports.
std::vector<std::optional<CatalogDeviceStatus>> ScriptedCoreGateway::sentStatuses() const {
    std::lock_guard lock(mutex_);
    return sentStatuses_;
}

CatalogSyncSettings ScriptedCoreGateway::loadCurrentCatalogSyncSettings() {
    enter("loadCurrentCatalogSyncSettings");
    return CoreGateway::loadCurrentCatalogSyncSettings();
}

std::vector<CatalogSyncHistoryEntry> ScriptedCoreGateway::loadCurrentCatalogSyncHistory(std::int64_t limit) {
    enter("loadCurrentCatalogSyncHistory", std::to_string(limit));
    return CoreGateway::loadCurrentCatalogSyncHistory(limit);
}

std::optional<std::vector<CatalogProbeRequest>> ScriptedCoreGateway::fetchProbeRequests(
    const CatalogSyncSettings& settings) {
    enter("fetchProbeRequests");
    return CoreGateway::fetchProbeRequests(settings);
}

bool ScriptedCoreGateway::uploadProbeResult(const CatalogSyncSettings& settings, const std::string& requestID,
                                            const std::string& answer) {
    // Only the request ID is recorded: two different answers to one request look the same in
    // calls().
    enter("uploadProbeResult", requestID);
    return CoreGateway::uploadProbeResult(settings, requestID, answer);
}

std::optional<std::vector<CatalogProbeRequest>> ScriptedCoreGateway::fetchServiceProbeRequests() {
    enter("fetchServiceProbeRequests");
    return CoreGateway::fetchServiceProbeRequests();
}

bool ScriptedCoreGateway::answerServiceProbe(const std::string& requestID, const std::string& answer) {
    enter("answerServiceProbe", requestID);
    return CoreGateway::answerServiceProbe(requestID, answer);
}

// The limit goes to the engine but not into the recorded call, so a failure is cued by the bare
// operation name.
std::vector<ApplicationEventRow> ScriptedCoreGateway::loadApplicationEvents(std::int64_t limit) {
    enter("loadApplicationEvents");
    return CoreGateway::loadApplicationEvents(limit);
}

std::vector<InventorySessionSummary> ScriptedCoreGateway::loadInventorySessions(std::int64_t limit) {
    enter("loadInventorySessions");
    return CoreGateway::loadInventorySessions(limit);
}

std::vector<DownloadDurationSample> ScriptedCoreGateway::loadRecentDownloadDurations(std::int64_t limit) {
    enter("loadRecentDownloadDurations");
    return CoreGateway::loadRecentDownloadDurations(limit);
}

}  // namespace vandrel::test
