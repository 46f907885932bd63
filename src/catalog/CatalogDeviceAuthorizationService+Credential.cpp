// Credential upkeep of the device service: the usable credential, rotation, revocation and
// the two kinds of authenticated request. Rotation and revocation hold
// catalogCredentialLock() across their requests (see the header for why).
#include "catalog/CatalogDeviceAuthorizationService.h"

#include "catalog/CatalogErrorRules.h"
#include "model/CatalogSyncError.h"
#include "model/CatalogSyncRecords.h"

namespace vandrel {

namespace {

constexpr std::string_view kRotatePath = "/api/archive/device/token/rotate";
constexpr std::string_view kRevokePath = "/api/archive/device/revoke";

} // namespace

std::optional<CatalogDeviceCredential> CatalogDeviceAuthorizationService::usableCredential(SystemTime now) {
    auto active = parts_.credentials->loadActiveCredential();
    if (!active)
        return std::nullopt;
    if (active->accessExpiresAt <= now + kRefreshMargin && active->refreshExpiresAt > now)
        return rotateToken(active->generation);
    return active;
}

CatalogDeviceCredential CatalogDeviceAuthorizationService::rotateToken(std::optional<std::int64_t> callerGeneration) {
    // Held for the whole rotation, across the request on purpose: two rotations that
    // overlapped would send one refresh token twice, and the server answers the second with
    // refresh_reuse, which revokes the device. The transport's time-outs bound the wait.
    std::lock_guard lock(catalogCredentialLock());
    if (auto pending = parts_.credentials->loadPendingCredential()) {
        if (finishPendingCredential(*pending))
            return *pending;
    }
    auto active = parts_.credentials->loadActiveCredential();
    if (!active)
        throw CatalogSyncError::credentialMissing();
    if (callerGeneration && active->generation > *callerGeneration)
        return *active; // another rotation renewed it while this caller waited

    const auto response = send(refreshTokenRequest(kRotatePath, *active));
    if (response.status != 200) {
        const auto error = canonicalError(CatalogAPIRoute::rotate, response.status, response.headers, response.body);
        if (error.code == "invalid_token" || error.code == "expired_token" || error.code == "refresh_reuse" ||
            error.code == "revoked_device")
            throw CatalogSyncError::invalidCredential();
        throw CatalogSyncError::invalidResponse();
    }
    CatalogDeviceCredential renewed = acceptTokenAnswer(response.body, active);
    parts_.credentials->savePending(renewed);
    // A failed activation leaves it pending beside the old active one; the next rotation
    // (or activatePendingCredential) finishes it.
    activateDevice(renewed);
    parts_.credentials->activatePending();
    return renewed;
}

void CatalogDeviceAuthorizationService::revokeDevice() {
    std::lock_guard lock(catalogCredentialLock()); // not interleaved with a rotation
    auto active = parts_.credentials->loadActiveCredential();
    if (!active)
        return;
    const auto response = send(refreshTokenRequest(kRevokePath, *active));
    if (isCleanNoContent(response.status, response.headers, response.body)) {
        parts_.credentials->deleteEnvelope();
        return;
    }
    if (response.status == 204)
        throw CatalogSyncError::invalidResponse();
    const auto error = canonicalError(CatalogAPIRoute::revoke, response.status, response.headers, response.body);
    if (error.code == "invalid_token" || error.code == "revoked_device") {
        parts_.credentials->deleteEnvelope(); // the server no longer knows the device
        return;
    }
    throw CatalogSyncError::invalidResponse();
}

CatalogHTTPRequest CatalogDeviceAuthorizationService::authorizedRequest(std::string_view path, std::string_view method,
                                                                        const CatalogDeviceCredential& credential) const {
    CatalogHTTPRequest request;
    request.url = routeURL(path);
    request.method = std::string(method);
    request.headers = {{"content-type", "application/json"},
                       {"accept", "application/json"},
                       {"authorization", "Bearer " + credential.accessToken},
                       {"x-archive-device-id", credential.deviceID},
                       {"x-archive-grant-id", credential.grantID},
                       {"x-archive-token-generation", std::to_string(credential.generation)}};
    return request;
}

CatalogHTTPRequest CatalogDeviceAuthorizationService::refreshTokenRequest(std::string_view path,
                                                                          const CatalogDeviceCredential& credential) const {
    if (credential.refreshExpiresAt <= parts_.clock->now() || !hasCatalogWriteScope(credential.scopes) ||
        credential.grantID.empty())
        throw CatalogSyncError::invalidCredential();
    const json body{{"deviceID", credential.deviceID},
                    {"familyID", credential.familyID},
                    {"generation", credential.generation},
                    {"grantID", credential.grantID},
                    {"refreshToken", credential.refreshToken}};
    return jsonPost(path, catalogCanonicalJSON(body));
}

} // namespace vandrel
