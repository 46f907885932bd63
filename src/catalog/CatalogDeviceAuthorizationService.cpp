// Pairing of the device service: start, exchange polls, activation of a received
// credential and the finishing of an interrupted one; the request plumbing the other
// operations share.
#include "catalog/CatalogDeviceAuthorizationService.h"

#include "catalog/CatalogErrorRules.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "model/CatalogSyncRecords.h"
#include "support/Unicode.h"

#include <algorithm>
#include <array>

namespace vandrel {

namespace {

// routeURL strips the slashes at both ends of a path, so the leading one here does not double the
// separator.
constexpr std::string_view kStartPath = "/api/archive/device/authorize/start";
constexpr std::string_view kTokenPath = "/api/archive/device/authorize/token";
constexpr std::size_t kDisplayNameCharacters = 100;
constexpr std::size_t kAppVersionCharacters = 40;
// Applies alike to the access, refresh and activation token of an answer, counted in
// user-perceived characters rather than bytes.
constexpr std::size_t kMinimumTokenCharacters = 48;
constexpr std::size_t kMinimumDeviceCodeCharacters = 32;

// An absent token fails as a short one does, so acceptTokenAnswer needs no separate presence check
// before it dereferences the value.
bool longEnough(const std::optional<std::string>& token) {
    return token && unicode::graphemeCount(*token) >= kMinimumTokenCharacters;
}

// Both ends are allowed and an absent value fails: with 300 to 86400, 300 passes and 299 does not.
bool within(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
    return value && *value >= low && *value <= high;
}

} // namespace

bool hasCatalogWriteScope(const std::vector<std::string>& scopes) {
    return std::find(scopes.begin(), scopes.end(), "catalog:write") != scopes.end();
}

// activateDevice turns these codes into invalidCredential, which makes finishPendingCredential
// drop the stored credential. Adding a code here therefore also decides that a pending credential
// is thrown away for it.
bool CatalogDeviceAuthorizationService::isRevokingCode(std::string_view code) {
    static constexpr std::array<std::string_view, 5> codes{"invalid_token", "revoked_device", "revoked_grant",
                                                           "inactive_membership", "cross_org"};
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

CatalogDeviceAuthorizationService::CatalogDeviceAuthorizationService(std::string serverURL, Parts parts)
    : serverURL_(std::move(serverURL)), parts_(std::move(parts)) {
    // The check reads the member because the parameter has already been moved from. It runs before
    // any default is filled in, so a refused address leaves no service behind.
    requireTrustedCatalogServerURL(serverURL_);
    // Only the clock and the defaults have a fallback. The transport and the credential store are
    // dereferenced without a check, so the caller must supply both.
    if (!parts_.clock)
        parts_.clock = Clock::system();
    if (!parts_.defaults)
        parts_.defaults = platform::FileKeyValueStore::standard();
}

// Joins with exactly one slash whether or not the server address ends in one: "/api/x/" becomes
// "api/x" and is then appended after the separator.
std::string CatalogDeviceAuthorizationService::routeURL(std::string_view path) const {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string url = serverURL_;
    if (url.empty() || url.back() != '/')
        url += '/';
    url += path;
    return url;
}

CatalogHTTPRequest CatalogDeviceAuthorizationService::jsonPost(std::string_view path, std::string body) const {
    CatalogHTTPRequest request;
    request.url = routeURL(path);
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}, {"accept", "application/json"}};
    request.body = std::move(body);
    return request;
}

CatalogHTTPResponse CatalogDeviceAuthorizationService::send(const CatalogHTTPRequest& request) {
    return parts_.transport->send(request);
}

CatalogAuthorizationStart CatalogDeviceAuthorizationService::startAuthorization(std::string_view displayName,
                                                                                std::string_view appVersion) {
    // Cutting by user-perceived characters keeps an accented letter or emoji at the limit whole,
    // where a byte cut could leave invalid UTF-8 in the JSON.
    const json body{{"appVersion", unicode::graphemePrefix(appVersion, kAppVersionCharacters)},
                    {"displayName", unicode::graphemePrefix(displayName, kDisplayNameCharacters)},
                    {"platform", "macos"}};
    const auto response = send(jsonPost(kStartPath, catalogCanonicalJSON(body)));
    // Only 201 counts as success; a 200 with a well-formed body is refused too.
    if (response.status != 201) {
        // Every error answer of this route is unreadable as an outcome of its own.
        canonicalError(CatalogAPIRoute::start, response.status, response.headers, response.body);
        throw CatalogSyncError::invalidResponse();
    }
    auto start = decodeStrict<CatalogAuthorizationStart>(response.body);
    // The limits are inclusive: an expiresIn of 60 or 3600 passes, 59 or 3601 does not. The
    // interval is bounded at both ends, so a server can ask neither for a tight polling loop nor
    // for a stalled one.
    if (start.expiresIn < 60 || start.expiresIn > 3600 || start.interval < 2 || start.interval > 30 ||
        unicode::graphemeCount(start.deviceCode) < kMinimumDeviceCodeCharacters || start.userCode.empty())
        throw CatalogSyncError::invalidResponse();
    // Called for its check alone, the result is unused: it throws when the approval page is not
    // acceptable for this user code.
    approvalPageURL(start.verificationURL, start.userCode);
    // Stamped from the local clock, since the answer gives its lifetime only as a number of
    // seconds.
    start.receivedAt = parts_.clock->now();
    return start;
}

// Waiting is reported as an exception as well: the caller has to catch authorizationPending and
// poll again, while the other errors end this attempt.
CatalogDeviceCredential CatalogDeviceAuthorizationService::pollAuthorization(const std::string& deviceCode) {
    const json body{{"deviceCode", deviceCode}, {"mode", "exchange"}};
    const auto response = send(jsonPost(kTokenPath, catalogCanonicalJSON(body)));
    switch (response.status) {
    case 200:
        // A first pairing has no earlier credential to compare with, so only the checks on the
        // answer itself apply.
        return acceptTokenAnswer(response.body, std::nullopt);
    case 202: {
        const auto pending = decodeStrict<CatalogAuthorizationPendingResponse>(response.body);
        if (pending.status == "authorization_pending")
            throw CatalogSyncError::authorizationPending();
        throw CatalogSyncError::invalidResponse();
    }
    case 403:
    case 410:
    case 429: {
        // canonicalError has already matched the code to its status and to the token route, so a
        // 429 carrying "expired_code" throws there and does not reach the comparisons below.
        const auto error = canonicalError(CatalogAPIRoute::token, response.status, response.headers, response.body);
        if (response.status == 403 && (error.code == "inactive_membership" || error.code == "revoked_device" ||
                                        error.code == "revoked_grant" || error.code == "cross_org"))
            throw CatalogSyncError::authorizationDenied();
        if (response.status == 410 && error.code == "expired_code")
            throw CatalogSyncError::authorizationExpired();
        if (response.status == 429 && (error.code == "slow_down" || error.code == "rate_limited"))
            throw CatalogSyncError::authorizationPending(); // the server's wait is not passed on
        // The present rule table gives these three statuses no code beyond those handled above; a
        // code added to it later ends here until it gets a case.
        throw CatalogSyncError::invalidResponse();
    }
    // The body is not read for other statuses, so even a canonical 400 or 401 gives
    // invalidResponse.
    default:
        throw CatalogSyncError::invalidResponse();
    }
}

// Turns a token answer into a credential without storing it. All fields are optional in the
// decoded record, so everything is checked first and dereferenced only afterwards.
CatalogDeviceCredential
CatalogDeviceAuthorizationService::acceptTokenAnswer(std::string_view body,
                                                     const std::optional<CatalogDeviceCredential>& previous) const {
    CatalogTokenResponse answer;
    try {
        answer = decodeStrict<CatalogTokenResponse>(body);
    } catch (const std::exception&) {
        throw CatalogSyncError::invalidResponse();
    }
    // Every failed check is the same error, so their order shows nowhere.
    bool valid = answer.deviceID && longEnough(answer.accessToken) && longEnough(answer.refreshToken) &&
                 answer.familyID && !answer.familyID->empty() && within(answer.accessExpiresIn, 300, 86400) &&
                 within(answer.refreshExpiresIn, 3600, 7'776'000) && answer.generation && *answer.generation >= 1 &&
                 answer.scopes && hasCatalogWriteScope(*answer.scopes) && answer.grantID && !answer.grantID->empty() &&
                 longEnough(answer.activationToken) && within(answer.activationExpiresIn, 60, 900);
    // A rotation must stay with the same device, family and grant and move the generation forward:
    // after generation 4, a 4 is refused while 5 or 7 is accepted. Testing valid first guarantees
    // that the optionals dereferenced here hold values.
    if (valid && previous) {
        valid = *answer.deviceID == previous->deviceID && *answer.familyID == previous->familyID &&
                *answer.generation > previous->generation && *answer.grantID == previous->grantID;
    }
    if (!valid)
        throw CatalogSyncError::invalidResponse();

    // One clock reading serves all dates, so they share the same origin: issued at 12:00:00 with
    // an accessExpiresIn of 300, the access token expires at 12:05:00.
    const SystemTime now = parts_.clock->now();
    CatalogDeviceCredential credential;
    credential.deviceID = *answer.deviceID;
    credential.accessToken = *answer.accessToken;
    credential.refreshToken = *answer.refreshToken;
    credential.issuedAt = now;
    credential.accessExpiresAt = now + std::chrono::seconds(*answer.accessExpiresIn);
    credential.refreshExpiresAt = now + std::chrono::seconds(*answer.refreshExpiresIn);
    credential.familyID = *answer.familyID;
    credential.generation = *answer.generation;
    credential.scopes = *answer.scopes;
    credential.grantID = *answer.grantID;
    credential.activationToken = *answer.activationToken;
    credential.activationExpiresAt = now + std::chrono::seconds(*answer.activationExpiresIn);
    // An answer without an account keeps the one known from the previous credential, so a rotation
    // does not lose it.
    credential.account = answer.account ? answer.account : (previous ? previous->account : std::nullopt);
    return credential;
}

void CatalogDeviceAuthorizationService::activateDevice(const CatalogDeviceCredential& credential) {
    // A date equal to now already counts as expired, and no request is spent on it.
    if (credential.activationExpiresAt <= parts_.clock->now())
        throw CatalogSyncError::invalidCredential();
    const json body{{"activationToken", credential.activationToken},
                    {"deviceID", credential.deviceID},
                    {"familyID", credential.familyID},
                    {"generation", credential.generation},
                    {"grantID", credential.grantID},
                    {"mode", "activate"}};
    const auto response = send(jsonPost(kTokenPath, catalogCanonicalJSON(body)));
    if (isCleanNoContent(response.status, response.headers, response.body))
        return;
    // Split off before canonicalError, which expects an error envelope: a 204 with a body, an
    // action header or a retry-after header is neither success nor a readable refusal.
    if (response.status == 204)
        throw CatalogSyncError::invalidResponse();
    // An answer that is not canonical throws here, so a garbled refusal is not mistaken for a
    // revocation and the pending credential survives.
    const auto error = canonicalError(CatalogAPIRoute::token, response.status, response.headers, response.body);
    // The kind of error matters to finishPendingCredential: invalidCredential discards the pending
    // credential, whereas a code such as rate_limited becomes invalidResponse and leaves it for
    // another try.
    if (isRevokingCode(error.code))
        throw CatalogSyncError::invalidCredential();
    throw CatalogSyncError::invalidResponse();
}

// Takes no lock itself; activatePendingCredential calls it while holding catalogCredentialLock(),
// and any other caller needs the same protection for the store.
bool CatalogDeviceAuthorizationService::finishPendingCredential(const CatalogDeviceCredential& pending) {
    try {
        activateDevice(pending);
    } catch (const CatalogSyncError& error) {
        if (error.kind() != CatalogSyncError::Kind::invalidCredential)
            throw;
        // Expired activation token or a revoking refusal: it can never be activated, and
        // keeping it would make every later poll and rotation fail the same way.
        parts_.credentials->discardPendingCredential();
        return false;
    }
    // Promotion comes only after the server has confirmed the activation; done earlier, a refused
    // credential would replace the active one that still works.
    parts_.credentials->activatePending();
    return true;
}

std::optional<CatalogDeviceCredential> CatalogDeviceAuthorizationService::activatePendingCredential() {
    // Held across the activation request: see the header (one credential sequence at a time).
    std::lock_guard lock(catalogCredentialLock());
    // Read under the lock, so a pending credential that another operation has just finished or
    // dropped is not activated a second time.
    auto pending = parts_.credentials->loadPendingCredential();
    // No stored credential and a dropped one look the same to the caller, who can go on to poll in
    // both cases.
    if (!pending || !finishPendingCredential(*pending))
        return std::nullopt;
    return pending;
}

} // namespace vandrel
