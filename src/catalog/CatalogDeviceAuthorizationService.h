#pragma once
// CatalogDeviceAuthorizationService: pairs this computer, as a device, with the company
// catalog server, keeps the device credential usable and makes the device's authenticated
// calls. A service is built for one operation and dropped after it; it keeps nothing
// between calls beyond its parts. Every operation blocks; nothing retries by itself.
//
// Construction checks the server address with requireTrustedCatalogServerURL
// (CatalogSyncError::untrustedServer); the transport refuses any other address as well.
//
// Requests: the server address with the route path appended as one component; pairing and
// credential routes carry exactly "content-type" and "accept" ("application/json") and a
// canonical JSON body (sorted, compact, "/" unescaped). The catalog calls carry the six
// headers of authorizedRequest (uploads add "x-content-sha256" of the exact body bytes).
//
// Pairing (CatalogDeviceAuthorizationService.cpp): startAuthorization once; at each poll
// activatePendingCredential, then pollAuthorization until a credential comes back; the
// caller saves it as pending, activates it (activateDevice) and promotes it. A pending
// credential that can no longer be activated - its one-time activation token expired, or
// the server refused it as revoked (invalid_token, revoked_device, revoked_grant,
// inactive_membership, cross_org) - is dropped (discardPendingCredential, the active one
// kept) and the operation goes on as if there were none: otherwise it would block every
// later poll and rotation for good. A network failure or an unreadable answer keeps it.
//
// Credential upkeep (+Credential.cpp): usableCredential rotates an access token that
// expires within 60 s while its refresh token is valid; rotateToken exchanges the refresh
// token for the next generation, stores it pending, activates it and promotes it;
// revokeDevice revokes on the server and deletes the keychain item.
//
// Serialisation: rotateToken, activatePendingCredential and revokeDevice hold
// catalogCredentialLock() for their whole run, across the HTTP request. Services are built
// per operation, so without it two rotations (a sync pass and a catalog read) would both
// send the same refresh token and the server's reuse detection would revoke the device.
// Inside the lock rotateToken reads the active credential again and hands it back
// unrotated when another rotation already moved it past the caller's generation.
//
// Catalog calls (+Calls.cpp): fetchCatalog, sendReport, uploadFileIndex,
// fetchProbeRequests, uploadProbeResult, retireVolume, fetchTree. Their answers are read
// leniently (unknown keys ignored, a required key missing or of another type is
// invalidResponse); 404 on an optional route means the server does not offer it.
#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogTransport.h"
#include "catalog/CatalogWireRecords.h"
#include "model/CatalogRecords.h"
#include "model/DiagnosticsLog.h"
#include "model/ServiceProbe.h"
#include "platform/KeyValueStore.h"
#include "support/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The result of fetchCatalog.
struct SharedCatalog {
    std::optional<std::string> catalogName; // trimmed; absent when missing or blank
    std::vector<SharedCatalogVolume> volumes;
    CatalogFeatures features;

    bool operator==(const SharedCatalog&) const = default;
};

// Whether the scopes hold "catalog:write" (exact match of one element).
bool hasCatalogWriteScope(const std::vector<std::string>& scopes);

class CatalogDeviceAuthorizationService {
public:
    // Refresh margin: an access token expiring within this time of now is renewed first.
    static constexpr std::chrono::seconds kRefreshMargin{60};
    // Answers of the server that mean the device's grant is gone.
    static bool isRevokingCode(std::string_view code);

    struct Parts {
        std::shared_ptr<CatalogHTTPTransport> transport;
        std::shared_ptr<CatalogCredentialStoring> credentials;
        std::shared_ptr<Clock> clock;                       // default Clock::system()
        std::shared_ptr<platform::KeyValueStore> defaults;  // default FileKeyValueStore::standard()
    };

    // Throws CatalogSyncError::untrustedServer for any address but the trusted one.
    CatalogDeviceAuthorizationService(std::string serverURL, Parts parts);

    const std::string& serverURL() const { return serverURL_; }

    // ---- Pairing -------------------------------------------------------------------
    // Sends the first 100 characters of the name and 40 of the version (user-perceived
    // characters) with "platform":"macos". 201 with a valid record (60 <= expiresIn <=
    // 3600, 2 <= interval <= 30, device code of 32 characters or more, a user code, an
    // approval page on the trusted server for that code) returns it with receivedAt = now;
    // anything else is invalidResponse (untrustedServer for a foreign approval page).
    CatalogAuthorizationStart startAuthorization(std::string_view displayName, std::string_view appVersion);
    // One exchange poll: the new credential (not stored, not activated), or
    // authorizationPending (202 pending, 429 slow_down / rate_limited), authorizationDenied
    // (403 with a denial code), authorizationExpired (410 expired_code), invalidResponse.
    CatalogDeviceCredential pollAuthorization(const std::string& deviceCode);
    // Confirms the credential to the server with its one-time activation token. An
    // activation date not after now is invalidCredential without a request; a refusal with
    // a revoking code is invalidCredential; a 204 that is not clean and other codes are
    // invalidResponse. The keychain is not touched.
    void activateDevice(const CatalogDeviceCredential& credential);
    // Activates and promotes the stored pending credential and returns it; absent when none
    // is stored or when it was dropped as no longer activatable (see above). Other failures
    // are thrown and the pending credential stays.
    std::optional<CatalogDeviceCredential> activatePendingCredential();

    // ---- Credential upkeep ---------------------------------------------------------
    // The active credential, rotated first when its access token expires within 60 s of
    // `now` and its refresh token is still valid; absent when none is stored. Expired
    // tokens that cannot be refreshed are returned unchanged.
    std::optional<CatalogDeviceCredential> usableCredential(SystemTime now);
    // Finishes a stored pending credential when there is one (no rotate request), else
    // rotates the active one. `callerGeneration`: the generation the caller found expiring;
    // when the active credential is already newer, it is returned without a request.
    // Throws credentialMissing without any credential, invalidCredential for a refusal
    // (invalid_token, expired_token, refresh_reuse, revoked_device) or an unusable
    // credential, invalidResponse for an answer that fails its checks (nothing stored).
    CatalogDeviceCredential rotateToken(std::optional<std::int64_t> callerGeneration = std::nullopt);
    // Revokes the active credential on the server and deletes the keychain item (also when
    // the server no longer knows the device: invalid_token, revoked_device). Nothing stored:
    // returns without a request.
    void revokeDevice();
    // GET/POST/PUT request to `path` with the two JSON headers, the bearer access token,
    // "x-archive-device-id", "x-archive-grant-id" and "x-archive-token-generation".
    CatalogHTTPRequest authorizedRequest(std::string_view path, std::string_view method,
                                         const CatalogDeviceCredential& credential) const;
    // POST to `path` with the refresh body; invalidCredential when the refresh token has
    // expired, "catalog:write" is missing or the grant is empty.
    CatalogHTTPRequest refreshTokenRequest(std::string_view path, const CatalogDeviceCredential& credential) const;

    // ---- Catalog calls -------------------------------------------------------------
    // Every call but the report throws credentialMissing without a stored credential.
    SharedCatalog fetchCatalog();
    // Nothing to report, or no credential: returns without a request. 200 removes the
    // reported counters (and dumps); a canonical invalid_request with dumps is resent once
    // without them (200 then removes the counters only).
    void sendReport(const std::vector<DiagnosticsLog::Entry>& counters,
                    const std::optional<CatalogDeviceStatus>& status,
                    const std::vector<DiagnosticsLog::Dump>& dumps);
    // Loads page i (from 0) only after page i-1 was accepted; at least one page is sent.
    // True after the last page's 200; false on 404, or a canonical invalid_request on the
    // first page (invalidResponse on a later one).
    using PageLoader = std::function<std::vector<CatalogFilePayload>(std::int64_t pageIndex)>;
    bool uploadFileIndex(const std::string& volumeUUID, std::int64_t pageCount, const PageLoader& loadPage);
    // Absent on 404 (the server offers no probes).
    std::optional<std::vector<CatalogProbeRequest>> fetchProbeRequests();
    // `answer` must be a non-empty JSON object (invalidResponse otherwise).
    bool uploadProbeResult(const std::string& requestID, std::string_view answer);
    bool retireVolume(const std::string& volumeUUID, const std::optional<std::string>& replacedByVolumeUUID);
    // Absent on 404 (the server offers no tree).
    std::optional<std::vector<RemoteTreeEntry>> fetchTree(const std::string& volume, const std::string& path);

private:
    std::string routeURL(std::string_view path) const;
    CatalogHTTPRequest jsonPost(std::string_view path, std::string body) const;
    CatalogHTTPResponse send(const CatalogHTTPRequest& request);
    // A pending credential that activation refused is dropped; true when it was activated.
    bool finishPendingCredential(const CatalogDeviceCredential& pending);
    // The credential of a token answer (pairing: no `previous`; rotation: checked against it).
    CatalogDeviceCredential acceptTokenAnswer(std::string_view body,
                                              const std::optional<CatalogDeviceCredential>& previous) const;
    CatalogDeviceCredential requireCredential();

    std::string serverURL_;
    Parts parts_;
};

} // namespace vandrel
