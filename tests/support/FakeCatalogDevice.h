#pragma once
// The device protocol of the fake catalog server, installed as route handlers: one device
// (family, grant) that the test approves, denies or lets expire; credentials with token
// lifetimes on the test's clock; one-time activation; rotation by generations with reuse
// detection (a refresh token used twice revokes the device); revocation; authorised calls
// that check the bearer token of the newest activated generation; manifest deltas with
// per-volume versions (raised only when a volume's projects change; a stale base is a
// version_conflict) and idempotency (same key and hash: duplicate acknowledgement; another
// hash: idempotency_mismatch); file index pages recorded per volume.
//
// Anything the handlers pass on (catalog, tree, probes, report bodies) gets the route's
// standing or queued answer of the server, so tests shape those as before.
#include "support/Clock.h"
#include "support/FakeCatalogServer.h"
#include "support/Json.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vandrel::test {

class FakeCatalogDevice {
public:
    enum class Approval { pending, approved, denied, expired };

    static constexpr const char* kDeviceID = "device-7f3a";
    static constexpr const char* kFamilyID = "family-1";
    static constexpr const char* kGrantID = "grant-1";
    static constexpr const char* kUserCode = "ABCD-1234";

    struct Lifetimes {
        std::int64_t access = 3600;
        std::int64_t refresh = 86400;
        std::int64_t activation = 600;
    };

    // Installs the handlers on `server` (after its reset).
    FakeCatalogDevice(FakeCatalogServer& server, std::shared_ptr<Clock> clock);

    std::string deviceCode() const;
    void setApproval(Approval approval);
    void setLifetimes(Lifetimes lifetimes);
    void setAccount(std::optional<std::string> account);
    // The server drops the device: every later call is refused with revoked_device.
    void revoke();
    // A server that raises a volume's version on every accepted upload, changed or not
    // (by default only a change of its projects raises it).
    void setVersionRaisedOnEveryUpload(bool raised);

    // ---- What the server holds.
    bool revoked() const;
    std::int64_t newestGeneration() const;      // 0 before the first exchange
    std::int64_t activatedGeneration() const;   // 0 before the first activation
    int rotateRequests() const;
    // Per volume: the current version and the projects of the last accepted manifest.
    std::map<std::string, std::int64_t> volumeVersions() const;
    std::map<std::string, json> volumeProjects() const;
    // Per volume: the page numbers received, in order.
    std::map<std::string, std::vector<std::int64_t>> filePages() const;
    std::int64_t filesReceived(const std::string& volumeUUID) const;

private:
    struct Generation {
        std::int64_t number = 0;
        std::string accessToken, refreshToken, activationToken;
        SystemTime accessExpiresAt{}, refreshExpiresAt{}, activationExpiresAt{};
        bool activated = false;
    };
    struct Delta {
        std::string hash;
        std::int64_t version = 0;
    };

    using Answer = FakeCatalogServer::Answer;
    using Request = FakeCatalogServer::Request;

    std::optional<Answer> token(const Request& request);
    std::optional<Answer> rotate(const Request& request);
    std::optional<Answer> revokeRoute(const Request& request);
    std::optional<Answer> authorised(const Request& request);
    Answer delta(const Request& request);
    Answer issue(std::int64_t number); // (mutex held) a token answer for a new generation
    std::string makeToken(const char* kind, std::int64_t number);

    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    Approval approval_ = Approval::pending;
    Lifetimes lifetimes_;
    std::optional<std::string> account_ = "studio@example.com";
    bool codeUsed_ = false;
    bool revoked_ = false;
    bool versionRaisedOnEveryUpload_ = false;
    int rotateRequests_ = 0;
    std::vector<Generation> generations_;
    std::set<std::string> usedRefreshTokens_;
    std::map<std::string, std::int64_t> versions_;
    std::map<std::string, json> projects_;
    std::map<std::string, Delta> deltas_;
    std::map<std::string, std::vector<std::int64_t>> pages_;
    std::map<std::string, std::int64_t> files_;
};

} // namespace vandrel::test
