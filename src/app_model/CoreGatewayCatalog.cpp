// The gateway's company catalog operations: the engine's own, and two reads of the
// read-write store.
#include "app_model/CoreGateway.h"

namespace vandrel {

void CoreGateway::disconnectPreviousCatalogDevice() { core()->disconnectPreviousCatalogDevice(); }

CatalogAuthorizationStart CoreGateway::startCatalogDeviceAuthorization(const std::string& displayName,
                                                                       const std::string& appVersion) {
    return core()->startCatalogDeviceAuthorization(displayName, appVersion);
}

// Makes a single engine call with no loop or delay of its own, so whatever repeats the poll has to
// hold on to the device code and pass it again each time.
CatalogSyncSettings CoreGateway::pollCatalogDeviceAuthorization(const std::string& deviceCode) {
    return core()->pollCatalogDeviceAuthorization(deviceCode);
}

std::int64_t CoreGateway::pushCatalogChanges(int limit) { return core()->pushCatalogChanges(limit); }

void CoreGateway::rotateCatalogDeviceKey() { core()->rotateCatalogDeviceKey(); }

void CoreGateway::disconnectCatalogDevice(bool revoke) { core()->disconnectCatalogDevice(revoke); }

RecoverySummary CoreGateway::recoverJobStates(const std::string& reason) { return core()->recoverJobStates(reason); }

SharedCatalog CoreGateway::fetchSharedCatalog() { return core()->fetchSharedCatalog(); }

// An absent status is handed on as nullopt; no default report is put in its place here.
void CoreGateway::sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status) {
    core()->sendCatalogDeviceReport(status);
}

// Reads the store directly instead of calling an engine operation, and returns the settings by
// value. fetchProbeRequests and uploadProbeResult take such an object as an argument, so the
// caller chooses which settings a request uses.
CatalogSyncSettings CoreGateway::loadCurrentCatalogSyncSettings() { return core()->store().loadCatalogSyncSettings(); }

std::vector<CatalogSyncHistoryEntry> CoreGateway::loadCurrentCatalogSyncHistory(std::int64_t limit) {
    return core()->store().loadCatalogSyncHistory(limit);
}

std::int64_t CoreGateway::removeEmptyProjectFolders(MediaTrack track) {
    return core()->removeEmptyProjectFolders(track);
}

// Gets a device service for the settings passed in, not for settings loaded here. The result has
// two different empty forms, nullopt and a vector with no requests, so test the optional before
// iterating.
std::optional<std::vector<CatalogProbeRequest>> CoreGateway::fetchProbeRequests(const CatalogSyncSettings& settings) {
    return core()->makeCatalogDeviceService(settings).fetchProbeRequests();
}

// Settings choose the service, while only the request ID and the answer go into the upload. A
// false result comes back as a value, not as an exception, so the caller has to check it.
bool CoreGateway::uploadProbeResult(const CatalogSyncSettings& settings, const std::string& requestID,
                                    const std::string& answer) {
    return core()->makeCatalogDeviceService(settings).uploadProbeResult(requestID, answer);
}

// Takes no settings, unlike fetchProbeRequests: the engine itself carries out the whole operation.
// Answers to these requests go through answerServiceProbe, which needs no settings either.
std::optional<std::vector<CatalogProbeRequest>> CoreGateway::fetchServiceProbeRequests() {
    return core()->fetchServiceProbeRequests();
}

bool CoreGateway::answerServiceProbe(const std::string& requestID, const std::string& answer) {
    return core()->answerServiceProbe(requestID, answer);
}

std::vector<ApplicationEventRow> CoreGateway::loadApplicationEvents(std::int64_t limit) {
    return core()->store().loadApplicationEvents(limit);
}

std::vector<InventorySessionSummary> CoreGateway::loadInventorySessions(std::int64_t limit) {
    return core()->store().loadInventorySessions(limit);
}

std::vector<DownloadDurationSample> CoreGateway::loadRecentDownloadDurations(std::int64_t limit) {
    return core()->store().loadRecentDownloadDurations(limit);
}

}  // namespace vandrel
