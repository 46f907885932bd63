// The engine's company catalog operations: the gate and set-up every one of them starts
// with, pairing and device access, the shared catalog and tree reads, and service probes.
// Nothing here keeps state in the engine: the settings live in catalog_sync_settings, the
// credential in its keychain item, and each operation builds its own device service.
#include "engine/VandrelCore.h"

#include "catalog/CatalogUpdateFlag.h"
#include "engine/ApplicationEvents.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "model/DiagnosticsLog.h"
#include "model/ServiceProbe.h"

namespace vandrel {

namespace {

constexpr const char* kSaveFailedReason = "Не удалось безопасно сохранить доступ устройства";

bool isInvalidCredential(const CatalogSyncError& error) {
    return error.kind() == CatalogSyncError::Kind::invalidCredential;
}

} // namespace

std::shared_ptr<CatalogCredentialStoring> VandrelCore::catalogCredentials() const {
    if (parts_.catalogCredentials)
        return parts_.catalogCredentials;
    // The account is the trusted server's host, never a value from the settings.
    return std::make_shared<CatalogKeychainCredentialStore>(catalogServerHost(), parts_.keychain);
}

platform::KeyValueStore& VandrelCore::userDefaults() const {
    return parts_.userDefaults ? *parts_.userDefaults : *platform::FileKeyValueStore::standard();
}

void VandrelCore::dumpCatalogFailure(std::string_view message, const char* context) noexcept {
    try {
        DiagnosticsLog::recordDump(DiagnosticCode::catalogServerUnreachable, message, std::string(context),
                                   parts_.clock->now(), userDefaults());
    } catch (...) {
    }
}

std::shared_ptr<CatalogHTTPTransport> VandrelCore::catalogTransport() const {
    return parts_.catalogTransport ? parts_.catalogTransport() : CatalogURLSessionTransport::makeDefault();
}

CatalogDeviceAuthorizationService VandrelCore::makeCatalogDeviceService(const CatalogSyncSettings& settings) {
    // The service's constructor checks the address against the trusted one.
    return CatalogDeviceAuthorizationService(settings.serverURL, {catalogTransport(), catalogCredentials(),
                                                                  parts_.clock, parts_.userDefaults});
}

// ---- Pairing and device access ---------------------------------------------------------

std::optional<std::string> VandrelCore::loadCatalogAccountLabel() {
    const auto settings = store_->loadCatalogSyncSettings();
    if (!settings.enabled)
        return std::nullopt;
    makeCatalogDeviceService(settings);
    const auto credential = catalogCredentials()->loadActiveCredential();
    return credential ? credential->account : std::nullopt;
}

CatalogAuthorizationStart VandrelCore::startCatalogDeviceAuthorization(std::string_view displayName,
                                                                       std::string_view appVersion) {
    const auto settings = store_->loadCatalogSyncSettings();
    return makeCatalogDeviceService(settings).startAuthorization(displayName, appVersion);
}

CatalogSyncSettings VandrelCore::pollCatalogDeviceAuthorization(const std::string& deviceCode) {
    const auto settings = store_->loadCatalogSyncSettings();
    auto service = makeCatalogDeviceService(settings);
    if (auto finished = service.activatePendingCredential()) {
        store_->enableCatalogSync(settings.serverURL, finished->deviceID);
        return store_->loadCatalogSyncSettings();
    }
    const auto credential = service.pollAuthorization(deviceCode);
    try {
        auto credentials = catalogCredentials();
        // Save, activate and promote as one credential sequence: no rotation may run in
        // between and promote a different pending credential.
        std::lock_guard lock(catalogCredentialLock());
        credentials->savePending(credential);
        service.activateDevice(credential);
        credentials->activatePending();
        store_->enableCatalogSync(settings.serverURL, credential.deviceID);
    } catch (...) {
        try {
            store_->disableCatalogSync(kSaveFailedReason);
        } catch (...) {
        }
        throw;
    }
    return store_->loadCatalogSyncSettings();
}

void VandrelCore::rotateCatalogDeviceKey() {
    const auto settings = store_->loadCatalogSyncSettings();
    CatalogDeviceCredential renewed;
    try {
        renewed = makeCatalogDeviceService(settings).rotateToken();
    } catch (const CatalogSyncError& error) {
        if (!isInvalidCredential(error))
            throw;
        try {
            store_->disableCatalogSync("Сервер отклонил продление доступа; подключите устройство заново");
        } catch (...) {
        }
        throw CatalogSyncError::invalidCredential();
    }
    if (settings.deviceID && *settings.deviceID == renewed.deviceID)
        return;
    store_->disableCatalogSync("Сервер вернул другой идентификатор устройства");
    throw CatalogSyncError::invalidCredential();
}

void VandrelCore::disconnectCatalogDevice(bool revoke) {
    const auto settings = store_->loadCatalogSyncSettings();
    store_->disableCatalogSync("Отключено вручную");
    if (!revoke)
        return;
    makeCatalogDeviceService(settings).revokeDevice();
}

void VandrelCore::disconnectPreviousCatalogDevice() noexcept {
    try {
        if (!store_->loadCatalogSyncSettings().deviceID)
            return;
        disconnectCatalogDevice(true);
    } catch (...) {
        // A previous device that cannot be disconnected does not stop a new pairing.
    }
}

void VandrelCore::sendCatalogDeviceReport(const std::optional<CatalogDeviceStatus>& status) noexcept {
    try {
        const auto settings = store_->loadCatalogSyncSettings();
        if (!settings.enabled)
            return;
        const auto counters = DiagnosticsLog::counters(userDefaults());
        const auto dumps = DiagnosticsLog::dumps(userDefaults());
        if (counters.empty() && !status && dumps.empty())
            return;
        makeCatalogDeviceService(settings).sendReport(counters, status, dumps);
    } catch (...) {
        // The report is background work: it is tried again with the next one.
    }
}

// ---- Shared catalog and service probes ------------------------------------------------

SharedCatalog VandrelCore::fetchSharedCatalog() {
    const auto settings = store_->loadCatalogSyncSettings();
    if (!settings.enabled)
        return {};
    auto catalog = makeCatalogDeviceService(settings).fetchCatalog();
    try {
        store_->inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { store_->replaceCatalogKnownVolumes(tx, catalog.volumes); });
    } catch (...) {
        // Rolled back: the previous copy stays, and the caller still gets what was fetched.
    }
    return catalog;
}

std::optional<std::vector<RemoteTreeEntry>> VandrelCore::fetchSharedCatalogTree(const std::string& volume,
                                                                                const std::string& path) {
    const auto settings = store_->loadCatalogSyncSettings();
    if (!settings.enabled)
        return std::nullopt;
    return makeCatalogDeviceService(settings).fetchTree(volume, path);
}

std::optional<std::vector<CatalogProbeRequest>> VandrelCore::fetchServiceProbeRequests() noexcept {
    try {
        const auto settings = store_->loadCatalogSyncSettings();
        if (!settings.enabled || isUpdateInstalling() || !serviceAccessEnabled(userDefaults()))
            return std::nullopt;
        return makeCatalogDeviceService(settings).fetchProbeRequests();
    } catch (...) {
        return std::nullopt;
    }
}

bool VandrelCore::answerServiceProbe(const std::string& requestID, std::string_view answer) noexcept {
    std::optional<CatalogDeviceAuthorizationService> service;
    try {
        const auto settings = store_->loadCatalogSyncSettings();
        if (!settings.enabled || !serviceAccessEnabled(userDefaults()))
            return false;
        service.emplace(makeCatalogDeviceService(settings));
    } catch (...) {
        return false;
    }
    bool accepted = false;
    try {
        accepted = service->uploadProbeResult(requestID, answer);
    } catch (...) {
    }
    recordApplicationEventBestEffort(*store_, "service_probe_answered",
                                     "request=" + requestID + " accepted=" + (accepted ? "true" : "false"));
    return accepted;
}

} // namespace vandrel
