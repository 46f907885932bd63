/*
 * Plays the server's side of a device's sign-in and uploads, keeping its state in memory under one
 * mutex. An approved device code is exchanged for generation 1 of the credentials; a generation
 * opens the other routes only once its activation token has been presented, and rotation adds the
 * next one. Calls to those routes pass through `authorised`, which then answers a manifest delta
 * itself, records a file page, or returns nullopt to leave the answer to the server. Times come
 * from the clock passed in, so a test decides when a token expires.
 */
#include "support/FakeCatalogDevice.h"

namespace vandrel::test {

namespace {

using Route = CatalogAPIRoute;

FakeCatalogServer::Answer jsonAnswer(int status, const json& body) {
    return {status, {}, body.dump()};
}

FakeCatalogServer::Answer noContent() {
    return {204, {}, ""};
}

// Gives the token after "Bearer " (7 characters), or an empty string when the header is missing or
// has another scheme. Header names are looked up in lower case.
std::string bearerOf(const FakeCatalogServer::Request& request) {
    auto found = request.headers.find("authorization");
    if (found == request.headers.end() || found->second.rfind("Bearer ", 0) != 0)
        return {};
    return found->second.substr(7);
}

std::string headerOf(const FakeCatalogServer::Request& request, const std::string& name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

} // namespace

FakeCatalogDevice::FakeCatalogDevice(FakeCatalogServer& server, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)) {
    // The handlers keep `this`, and this one the server by reference too, so both must outlive any
    // request. The start answer reads no changing state and needs no lock; each start gets the
    // same device code.
    server.setHandler(Route::start, [this, &server](const Request&) -> std::optional<Answer> {
        return jsonAnswer(201, json{{"deviceCode", deviceCode()},
                                    {"userCode", kUserCode},
                                    {"verificationURL", server.baseURL() + "/archive/device/approve?user_code=" +
                                                            std::string(kUserCode)},
                                    {"expiresIn", 600},
                                    {"interval", 5}});
    });
    server.setHandler(Route::token, [this](const Request& request) { return token(request); });
    server.setHandler(Route::rotate, [this](const Request& request) { return rotate(request); });
    server.setHandler(Route::revoke, [this](const Request& request) { return revokeRoute(request); });
    // These routes share one check of the credentials, so a refused call never reaches the
    // server's own answers.
    for (Route route : {Route::delta, Route::catalog, Route::report, Route::files, Route::tree, Route::retire,
                        Route::probes, Route::probe})
        server.setHandler(route, [this](const Request& request) { return authorised(request); });
}

std::string FakeCatalogDevice::deviceCode() const {
    return "device-code-0123456789abcdefghijklmnopqrstuvwxyz";
}

void FakeCatalogDevice::setApproval(Approval approval) {
    std::lock_guard lock(mutex_);
    approval_ = approval;
}

void FakeCatalogDevice::setLifetimes(Lifetimes lifetimes) {
    std::lock_guard lock(mutex_);
    lifetimes_ = lifetimes;
}

void FakeCatalogDevice::setAccount(std::optional<std::string> account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

void FakeCatalogDevice::revoke() {
    std::lock_guard lock(mutex_);
    revoked_ = true;
}

bool FakeCatalogDevice::revoked() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

// Generations are appended with rising numbers, so the last is the newest, activated or not.
std::int64_t FakeCatalogDevice::newestGeneration() const {
    std::lock_guard lock(mutex_);
    return generations_.empty() ? 0 : generations_.back().number;
}

std::int64_t FakeCatalogDevice::activatedGeneration() const {
    std::lock_guard lock(mutex_);
    std::int64_t number = 0;
    // The last activated one wins: with 1 activated and 2 only issued, the answer is 1.
    for (const auto& generation : generations_) {
        if (generation.activated)
            number = generation.number;
    }
    return number;
}

void FakeCatalogDevice::setVersionRaisedOnEveryUpload(bool raised) {
    std::lock_guard lock(mutex_);
    versionRaisedOnEveryUpload_ = raised;
}

int FakeCatalogDevice::rotateRequests() const {
    std::lock_guard lock(mutex_);
    return rotateRequests_;
}

std::map<std::string, std::int64_t> FakeCatalogDevice::volumeVersions() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

std::map<std::string, json> FakeCatalogDevice::volumeProjects() const {
    std::lock_guard lock(mutex_);
    return projects_;
}

std::map<std::string, std::vector<std::int64_t>> FakeCatalogDevice::filePages() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

std::int64_t FakeCatalogDevice::filesReceived(const std::string& volumeUUID) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(volumeUUID);
    return found == files_.end() ? 0 : found->second;
}

// The token is predictable and differs by kind and number. "access-1-" has 9 characters and gets
// 55 "x" to make 64; kind and number must stay short enough for that subtraction not to wrap.
std::string FakeCatalogDevice::makeToken(const char* kind, std::int64_t number) {
    std::string token = std::string(kind) + "-" + std::to_string(number) + "-";
    token.append(64 - token.size(), 'x');
    return token;
}

FakeCatalogServer::Answer FakeCatalogDevice::issue(std::int64_t number) {
    // One reading of the clock serves the three expiry times. The lifetimes are copied into the
    // generation here, so a later `setLifetimes` affects only generations issued after it.
    const SystemTime now = clock_->now();
    Generation generation;
    generation.number = number;
    generation.accessToken = makeToken("access", number);
    generation.refreshToken = makeToken("refresh", number);
    generation.activationToken = makeToken("activation", number);
    generation.accessExpiresAt = now + std::chrono::seconds(lifetimes_.access);
    generation.refreshExpiresAt = now + std::chrono::seconds(lifetimes_.refresh);
    generation.activationExpiresAt = now + std::chrono::seconds(lifetimes_.activation);
    generations_.push_back(generation);
    json body{{"deviceID", kDeviceID},
              {"accessToken", generation.accessToken},
              {"refreshToken", generation.refreshToken},
              {"accessExpiresIn", lifetimes_.access},
              {"refreshExpiresIn", lifetimes_.refresh},
              {"familyID", kFamilyID},
              {"generation", number},
              {"scopes", json::array({"catalog:read", "catalog:write"})},
              {"grantID", kGrantID},
              {"activationToken", generation.activationToken},
              {"activationExpiresIn", lifetimes_.activation}};
    // Without an account the member is left out of the answer.
    if (account_)
        body["account"] = *account_;
    return jsonAnswer(200, body);
}

std::optional<FakeCatalogServer::Answer> FakeCatalogDevice::token(const Request& request) {
    const json body = jsonutil::parse(request.body);
    std::lock_guard lock(mutex_);
    if (body.at("mode") == "exchange") {
        // The code works for one successful exchange; after that it is answered as expired.
        if (body.at("deviceCode") != deviceCode() || codeUsed_)
            return FakeCatalogServer::canonicalError("expired_code");
        // Each case returns, so an exchange does not run on into the activation below. A pending
        // answer leaves the code unused, and the device can ask again until the test approves it.
        switch (approval_) {
        case Approval::pending:
            return jsonAnswer(202, json{{"status", "authorization_pending"}});
        case Approval::denied:
            return FakeCatalogServer::canonicalError("revoked_grant");
        case Approval::expired:
            return FakeCatalogServer::canonicalError("expired_code");
        case Approval::approved:
            codeUsed_ = true;
            return issue(generations_.empty() ? 1 : generations_.back().number + 1);
        }
    }
    // Activation: the generation's one-time token, before it expires.
    if (revoked_)
        return FakeCatalogServer::canonicalError("revoked_device");
    // A wrong number, token or device, a second activation and an expired token all end in the
    // same invalid_token. A token whose expiry equals the current time has expired.
    for (auto& generation : generations_) {
        if (generation.number == body.at("generation").get<std::int64_t>() &&
            generation.activationToken == body.at("activationToken") && !generation.activated &&
            generation.activationExpiresAt > clock_->now() && body.at("deviceID") == kDeviceID) {
            // From here on `authorised` expects this generation, and the access token of the one
            // before stops working.
            generation.activated = true;
            return noContent();
        }
    }
    return FakeCatalogServer::canonicalError("invalid_token");
}

std::optional<FakeCatalogServer::Answer> FakeCatalogDevice::rotate(const Request& request) {
    const json body = jsonutil::parse(request.body);
    const std::string refresh = body.at("refreshToken");
    std::lock_guard lock(mutex_);
    // Counted before the checks, so refused requests are included.
    ++rotateRequests_;
    if (revoked_)
        return FakeCatalogServer::canonicalError("revoked_device");
    // This must come before the comparison with the newest token. After refresh token 1 has been
    // traded for generation 2, it is no longer the newest, and a second use would get a plain
    // invalid_token without revoking the device.
    if (usedRefreshTokens_.contains(refresh)) {
        revoked_ = true; // reuse detection: the whole family is gone
        return FakeCatalogServer::canonicalError("refresh_reuse");
    }
    if (generations_.empty() || generations_.back().refreshToken != refresh)
        return FakeCatalogServer::canonicalError("invalid_token");
    // An expired token is refused before it is marked as used, so sending it again gets
    // expired_token and does not count as reuse.
    if (generations_.back().refreshExpiresAt <= clock_->now())
        return FakeCatalogServer::canonicalError("expired_token");
    usedRefreshTokens_.insert(refresh);
    // The new generation is not activated yet, so the previous access token keeps working until it
    // is, or until it expires.
    return issue(generations_.back().number + 1);
}

std::optional<FakeCatalogServer::Answer> FakeCatalogDevice::revokeRoute(const Request& request) {
    const json body = jsonutil::parse(request.body);
    std::lock_guard lock(mutex_);
    // Only the newest refresh token can revoke, and a repeated revocation gets invalid_token.
    if (revoked_ || generations_.empty() || generations_.back().refreshToken != body.at("refreshToken"))
        return FakeCatalogServer::canonicalError("invalid_token");
    revoked_ = true;
    return noContent();
}

std::optional<FakeCatalogServer::Answer> FakeCatalogDevice::authorised(const Request& request) {
    {
        // The lock ends with this block because `delta` and the files branch take the same mutex
        // again, and std::mutex is not recursive. `current` points into `generations_` and is
        // valid only while the lock is held.
        std::lock_guard lock(mutex_);
        if (revoked_)
            return FakeCatalogServer::canonicalError("revoked_device");
        const Generation* current = nullptr;
        for (const auto& generation : generations_) {
            if (generation.activated)
                current = &generation;
        }
        // Token and generation header must both match. Expiry is checked afterwards, so the token
        // of a superseded generation gets invalid_token even when it has expired too.
        if (!current || current->accessToken != bearerOf(request) ||
            headerOf(request, "x-archive-token-generation") != std::to_string(current->number))
            return FakeCatalogServer::canonicalError("invalid_token");
        if (current->accessExpiresAt <= clock_->now())
            return FakeCatalogServer::canonicalError("expired_token");
    }
    if (request.route == Route::delta)
        return delta(request);
    // The page is recorded and the server's own answer follows. A page sent twice is listed twice
    // and its files are counted twice.
    if (request.route == Route::files) {
        const json page = jsonutil::parse(request.body);
        std::lock_guard lock(mutex_);
        const std::string volume = page.at("volumeUUID");
        pages_[volume].push_back(page.at("page").get<std::int64_t>());
        files_[volume] += static_cast<std::int64_t>(page.at("files").size());
    }
    return std::nullopt;
}

FakeCatalogServer::Answer FakeCatalogDevice::delta(const Request& request) {
    const json manifest = jsonutil::parse(request.body);
    const std::string key = headerOf(request, "idempotency-key");
    const std::string hash = headerOf(request, "x-content-sha256");
    const std::string volume = manifest.at("volumeUUID");
    std::lock_guard lock(mutex_);
    // A known key is answered before the base version is looked at. An upload with base 0 that
    // made version 1 can be retried unchanged and gets version 1 as a duplicate; checked the other
    // way round, its base would now be stale and give a conflict.
    if (auto seen = deltas_.find(key); seen != deltas_.end()) {
        if (seen->second.hash != hash)
            return FakeCatalogServer::canonicalError("idempotency_mismatch");
        return jsonAnswer(200,
                          json{{"remoteVersion", seen->second.version}, {"manifestSHA256", hash}, {"duplicate", true}});
    }
    // An unknown volume starts at version 0, so its first manifest must have base 0. The lookup
    // creates the entry, which `volumeVersions` then lists even if the upload is refused.
    const std::int64_t current = versions_[volume];
    const std::int64_t base = manifest.at("baseRemoteVersion");
    // The base must match exactly; one ahead of the current version conflicts as well.
    if (base != current)
        return FakeCatalogServer::canonicalError("version_conflict", 1, std::make_pair(base, current));
    // The same projects again leave the version as it is, unless the test asked for a rise on
    // every upload.
    if (versionRaisedOnEveryUpload_ || projects_[volume] != manifest.at("projects")) {
        versions_[volume] = current + 1;
        projects_[volume] = manifest.at("projects");
    }
    // Only accepted uploads are remembered, so a key refused for a conflict can be used again with
    // a corrected base.
    deltas_[key] = {hash, versions_[volume]};
    return jsonAnswer(200, json{{"remoteVersion", versions_[volume]}, {"manifestSHA256", hash}, {"duplicate", false}});
}

} // namespace vandrel::test
