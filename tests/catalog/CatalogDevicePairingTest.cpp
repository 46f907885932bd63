// Pairing and credential upkeep of the device service against the fake server's device
// protocol: the poll outcomes, activation and the finishing of an interrupted one, an
// expired pending credential that no longer blocks, rotation at the refresh margin, answer
// checks that store nothing, broken answers to the exchange and the rotation that leave the
// keychain as it was, concurrent rotations, and the revocation table.
#include "CatalogServiceTestSupport.h"

#include "model/CatalogSyncRecords.h"

#include <functional>
#include <thread>

namespace vandrel {
namespace {

using test::CatalogServiceTest;
using test::FakeCatalogDevice;
using test::FakeCatalogServer;
using test::thrownSyncError;
using Kind = CatalogSyncError::Kind;
using R = CatalogAPIRoute;
using namespace std::chrono_literals;

using CatalogDevicePairingTest = CatalogServiceTest;

// Takes the device service through pairing, activation, rotation and revocation, checking after
// each step both the error kind and what the credential store holds. Control passes from a start
// request through polling to a credential that is first saved as pending and becomes active once
// the server confirms it; rotation repeats that save and confirmation with a higher generation.
// Queued answers and injected faults replace the fake device's own replies for one request, while
// a manual clock moves tokens past their limits exactly. The fixture's server, device, clock and
// credential store are shared within a test, so later steps build on the state left by earlier
// ones.
TEST_F(CatalogDevicePairingTest, StartSendsCutTextsAndChecksTheApprovalPage) {
    // The name is 50 characters over its limit of 100. The version is one over its limit of 40 and
    // ends in a different letter, so the body shows that the end is what gets cut.
    const std::string name(150, 'n');
    const std::string version = std::string(40, 'v') + "w";
    auto start = service().startAuthorization(name, version);
    EXPECT_EQ(start.userCode, FakeCatalogDevice::kUserCode);
    EXPECT_EQ(start.receivedAt, clock->now());
    ASSERT_EQ(requestsOf(R::start).size(), 1u);
    EXPECT_EQ(requestsOf(R::start)[0].body, R"({"appVersion":")" + std::string(40, 'v') + R"(","displayName":")" +
                                                std::string(100, 'n') + R"(","platform":"macos"})");

    struct Case {
        int status;
        json body;
        Kind expected;
    };
    const std::string approval = fake->baseURL() + "/archive/device/approve?user_code=ABCD-1234";
    // The user code in the record is fixed, so a page address with another code in its query
    // contradicts the record it came in.
    auto record = [&](std::int64_t expiresIn, std::int64_t interval, std::string code, std::string url) {
        return json{{"deviceCode", code}, {"userCode", "ABCD-1234"}, {"verificationURL", url},
                    {"expiresIn", expiresIn}, {"interval", interval}};
    };
    const std::string code32(32, 'c');
    // Each row breaks one rule of an otherwise good answer: the status must be 201, the lifetime
    // 60 to 3600, the interval 2 to 30, the device code at least 32 characters. The approval page
    // must be on the server's own address and carry the same user code; failing that is
    // untrustedServer and not invalidResponse.
    const std::vector<Case> cases = {
        {200, record(600, 5, code32, approval), Kind::invalidResponse},
        {201, record(59, 5, code32, approval), Kind::invalidResponse},
        {201, record(3601, 5, code32, approval), Kind::invalidResponse},
        {201, record(600, 1, code32, approval), Kind::invalidResponse},
        {201, record(600, 31, code32, approval), Kind::invalidResponse},
        {201, record(600, 5, std::string(31, 'c'), approval), Kind::invalidResponse},
        {201, record(600, 5, code32, "https://example.com/archive/device/approve?user_code=ABCD-1234"),
         Kind::untrustedServer},
        {201, record(600, 5, code32, fake->baseURL() + "/archive/device/approve?user_code=WXYZ-0000"),
         Kind::untrustedServer},
    };
    for (const auto& c : cases) {
        fake->queueAnswer(R::start, {c.status, {}, c.body.dump()});
        auto error = thrownSyncError([&] { service().startAuthorization("n", "v"); });
        ASSERT_TRUE(error) << c.body.dump();
        EXPECT_EQ(error->kind(), c.expected) << c.body.dump();
    }
    // Both lower ends together, and below both upper ends, are accepted, which fixes the ranges as
    // inclusive.
    fake->queueAnswer(R::start, {201, {}, record(60, 2, code32, approval).dump()});
    EXPECT_NO_THROW(service().startAuthorization("n", "v"));
    fake->queueAnswer(R::start, {201, {}, record(3600, 30, code32, approval).dump()});
    EXPECT_NO_THROW(service().startAuthorization("n", "v"));
}

TEST_F(CatalogDevicePairingTest, PollOutcomes) {
    struct Case {
        std::optional<FakeCatalogServer::Answer> answer; // nothing: the protocol answers
        FakeCatalogDevice::Approval approval;
        std::optional<Kind> expected;
    };
    using A = FakeCatalogDevice::Approval;
    // The rows run in order against one device, and the order counts: the approved row uses up the
    // code, so the same poll afterwards reports it as expired. Being told to slow down or being
    // rate limited is still "pending", whereas a 202 with an unexpected status or an extra key is
    // invalid.
    const std::vector<Case> cases = {
        {std::nullopt, A::pending, Kind::authorizationPending},
        {std::nullopt, A::pending, Kind::authorizationPending},
        {FakeCatalogServer::canonicalError("slow_down", 10), A::pending, Kind::authorizationPending},
        {FakeCatalogServer::canonicalError("rate_limited", 10), A::pending, Kind::authorizationPending},
        {FakeCatalogServer::Answer{202, {}, R"({"status":"denied"})"}, A::pending, Kind::invalidResponse},
        {FakeCatalogServer::Answer{202, {}, R"({"status":"authorization_pending","x":1})"}, A::pending,
         Kind::invalidResponse},
        {FakeCatalogServer::Answer{401, {}, "not json"}, A::pending, Kind::invalidResponse},
        {FakeCatalogServer::Answer{500, {}, "not json"}, A::pending, Kind::invalidResponse},
        {std::nullopt, A::denied, Kind::authorizationDenied},
        {std::nullopt, A::expired, Kind::authorizationExpired},
        {std::nullopt, A::approved, std::nullopt},
        {std::nullopt, A::approved, Kind::authorizationExpired}, // the code is used up
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        device->setApproval(cases[i].approval);
        if (cases[i].answer)
            fake->queueAnswer(R::token, *cases[i].answer);
        auto error = thrownSyncError([&] { service().pollAuthorization(device->deviceCode()); });
        // No error becomes nullopt, which is how the table writes a successful poll.
        EXPECT_EQ(error ? std::optional<Kind>(error->kind()) : std::nullopt, cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(credentials->loadActiveCredential(), std::nullopt) << "a poll stores nothing";
    EXPECT_EQ(credentials->loadPendingCredential(), std::nullopt);
}

TEST_F(CatalogDevicePairingTest, TokenAnswerChecks) {
    // A complete answer that passes every check, with the three tokens at the shortest accepted
    // length of 48. The braces around the single scope make a JSON array of one text.
    const json good{{"deviceID", "d"},         {"accessToken", std::string(48, 'a')},
                    {"refreshToken", std::string(48, 'r')}, {"accessExpiresIn", 3600},
                    {"refreshExpiresIn", 86400}, {"familyID", "f"},
                    {"generation", 1},          {"scopes", {"catalog:write"}},
                    {"grantID", "g"},           {"activationToken", std::string(48, 't')},
                    {"activationExpiresIn", 900}};
    // Changes one field of the good answer. A discarded value is the signal to remove the key,
    // which differs from nullptr: that one stays in the body as null.
    auto with = [&](const char* key, json value) {
        json body = good;
        if (value.is_discarded())
            body.erase(key);
        else
            body[key] = value;
        return body;
    };
    // Each body differs from the good one in a single field, so a refusal can be put down to that
    // field. Besides values just out of range, such as 7,776,001 seconds, one more than 90 days,
    // they cover an extra "status" key, an empty grant, a null family and a missing device.
    const std::vector<json> refused = {
        with("scopes", json::array({"catalog:read"})), with("generation", 0), with("accessExpiresIn", 299),
        with("refreshExpiresIn", 7'776'001), with("activationExpiresIn", 901), with("accessToken", std::string(47, 'a')),
        // The lower bounds, one below each.
        with("refreshExpiresIn", 3599), with("activationExpiresIn", 59), with("refreshToken", std::string(47, 'r')),
        with("activationToken", std::string(47, 't')),
        with("status", "ok"), with("grantID", ""), with("familyID", nullptr), with("deviceID", json(json::value_t::discarded)),
    };
    for (const auto& body : refused) {
        fake->queueAnswer(R::token, {200, {}, body.dump()});
        auto error = thrownSyncError([&] { service().pollAuthorization("code"); });
        ASSERT_TRUE(error) << body.dump();
        EXPECT_EQ(error->kind(), Kind::invalidResponse) << body.dump();
    }
    // Each lower bound itself is accepted.
    json atTheBounds = good;
    atTheBounds["accessExpiresIn"] = 300;
    atTheBounds["refreshExpiresIn"] = 3600;
    atTheBounds["activationExpiresIn"] = 60;
    fake->queueAnswer(R::token, {200, {}, atTheBounds.dump()});
    EXPECT_NO_THROW(service().pollAuthorization("code"));
    fake->queueAnswer(R::token, {200, {}, good.dump()});
    const auto credential = service().pollAuthorization("code");
    // The answer names no account, and the credential leaves it empty rather than making one up.
    EXPECT_EQ(credential.account, std::nullopt);
    EXPECT_EQ(credential.issuedAt, clock->now());
    // The wire gives lifetimes in seconds, and the credential holds points in time counted from
    // the moment of issue. The manual clock stands still, so the differences are exact.
    EXPECT_EQ(credential.accessExpiresAt - credential.issuedAt, 3600s);
    EXPECT_EQ(credential.refreshExpiresAt - credential.issuedAt, 86400s);
    EXPECT_EQ(credential.activationExpiresAt - credential.issuedAt, 900s);
}

TEST_F(CatalogDevicePairingTest, ActivationAndAnInterruptedOneFinishedLater) {
    device->setApproval(FakeCatalogDevice::Approval::approved);
    auto credential = service().pollAuthorization(device->deviceCode());
    // Polling stores nothing, so saving the credential as pending is the caller's step and has to
    // come before the activation.
    credentials->savePending(credential);

    // The activation answer is lost: the pending credential stays and is finished later.
    FakeCatalogServer::Fault serverError;
    serverError.kind = FakeCatalogServer::Fault::Kind::serverError;
    fake->injectFault(R::token, serverError);
    EXPECT_ANY_THROW(service().activatePendingCredential());
    EXPECT_EQ(credentials->loadPendingCredential(), credential);
    // A 204 with a Retry-After header is not taken as a confirmation, although the status alone
    // would be right. The credential stays pending for another try.
    fake->queueAnswer(R::token, {204, {{"Retry-After", "0"}}, ""});
    EXPECT_EQ(thrownSyncError([&] { service().activatePendingCredential(); })->kind(), Kind::invalidResponse);
    EXPECT_EQ(credentials->loadPendingCredential(), credential);

    // The third attempt reaches the device's own protocol, succeeds and returns the credential it
    // activated.
    EXPECT_EQ(service().activatePendingCredential(), credential);
    EXPECT_EQ(credentials->loadActiveCredential(), credential);
    EXPECT_EQ(credentials->loadPendingCredential(), std::nullopt);
    EXPECT_EQ(device->activatedGeneration(), 1);
    EXPECT_EQ(service().activatePendingCredential(), std::nullopt) << "nothing pending: nothing sent";
    // The code exchange and the activation use the same route: one exchange, two failed
    // activations and the successful one make four. The call with nothing pending adds none.
    EXPECT_EQ(requestsOf(R::token).size(), 4u);

    // A local expiry sends nothing.
    auto late = credential;
    // A token that expires at this very moment already counts as expired, so the limit is
    // exclusive.
    late.activationExpiresAt = clock->now();
    const auto before = fake->requests().size();
    EXPECT_EQ(thrownSyncError([&] { service().activateDevice(late); })->kind(), Kind::invalidCredential);
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(CatalogDevicePairingTest, AnExpiredPendingCredentialNoLongerBlocksPairing) {
    // This credential must come through unharmed while pending ones are dropped beside it.
    const auto old = pair();
    // A second pairing whose activation never happened, and now its token has expired.
    auto stale = old;
    // Another device name keeps the stale credential distinguishable from the active one it was
    // copied from.
    stale.deviceID = "stale";
    stale.activationExpiresAt = clock->now() + 900s;
    credentials->savePending(stale);
    // One second past the 900 s of the activation token, yet well inside the 3600 s of the active
    // access token.
    clock->advance(901s);
    EXPECT_EQ(service().activatePendingCredential(), std::nullopt);
    EXPECT_EQ(credentials->loadPendingCredential(), std::nullopt) << "dropped";
    EXPECT_EQ(credentials->loadActiveCredential(), old) << "the active one is kept";

    // The server refusing it as revoked drops it as well; a network failure keeps it.
    auto refused = stale;
    refused.activationExpiresAt = clock->now() + 600s;
    credentials->savePending(refused);
    // A revoked grant cannot be activated by trying again, so the result is "nothing activated"
    // and no error.
    fake->queueAnswer(R::token, FakeCatalogServer::canonicalError("revoked_grant"));
    EXPECT_EQ(service().activatePendingCredential(), std::nullopt);
    EXPECT_EQ(credentials->loadPendingCredential(), std::nullopt);
    credentials->savePending(refused);
    FakeCatalogServer::Fault drop;
    // The connection ends without an answer, so the client cannot tell whether the activation took
    // effect. It has to keep the credential in order to ask again.
    drop.kind = FakeCatalogServer::Fault::Kind::dropBeforeAnswer;
    fake->injectFault(R::token, drop);
    EXPECT_ANY_THROW(service().activatePendingCredential());
    EXPECT_EQ(credentials->loadPendingCredential(), refused);

    // A rotation no longer fails on it either: it starts from the active credential.
    clock->advance(601s);
    // The device went from generation 1 to 2, counted from the active credential and not from the
    // dropped one.
    EXPECT_EQ(service().rotateToken().generation, 2);
    EXPECT_EQ(device->activatedGeneration(), 2);
}

TEST_F(CatalogDevicePairingTest, RotationAtTheRefreshMargin) {
    const auto first = pair(); // access token valid for 3600 s
    // Leaves 61 s on the access token, one more than the margin, so the stored credential is
    // returned and no rotation is requested.
    clock->advance(3600s - 61s);
    EXPECT_EQ(service().usableCredential(clock->now()), first);
    EXPECT_EQ(device->rotateRequests(), 0);
    // Now exactly 60 s are left, and that already counts as inside the margin.
    clock->advance(1s);
    const auto renewed = service().usableCredential(clock->now());
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->generation, 2);
    EXPECT_EQ(renewed->account, "studio@example.com");
    EXPECT_EQ(credentials->loadActiveCredential(), renewed);
    // The server has confirmed the new generation too; the rotation does not end with the new
    // tokens merely stored.
    EXPECT_EQ(device->activatedGeneration(), 2);

    // Both tokens expired: returned as stored, nothing sent.
    clock->advance(86400s * 2);
    const auto before = fake->requests().size();
    EXPECT_EQ(service().usableCredential(clock->now()), renewed);
    EXPECT_EQ(fake->requests().size(), before);
    // An explicit rotation throws in the state where usableCredential hands back the stored
    // credential, so callers have to expect different results from the two.
    EXPECT_EQ(thrownSyncError([&] { service().rotateToken(); })->kind(), Kind::invalidCredential)
        << "an expired refresh token builds no request";
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(CatalogDevicePairingTest, PendingRotationIsResumedWithoutARotateRequest) {
    const auto first = pair();
    // Stands for a rotation that was cut off between storing the new credential and confirming it:
    // same grant, generation 2, still pending.
    auto next = first;
    next.generation = 2;
    credentials->savePending(next);
    // The confirmation is queued by hand, because the fake device itself has issued no generation
    // 2.
    fake->queueAnswer(R::token, {204, {}, ""});
    EXPECT_EQ(service().rotateToken(), next);
    EXPECT_EQ(requestsOf(R::rotate).size(), 0u);
    EXPECT_EQ(credentials->loadActiveCredential(), next);
}

TEST_F(CatalogDevicePairingTest, RotationAnswersThatFailTheirChecksStoreNothing) {
    const auto first = pair();
    // The raw item is kept, so any write at all, a pending credential included, would show as a
    // change.
    const auto keychainBefore = secrets->peek({platform::SecretTier::dataProtection, kCatalogCredentialService,
                                               catalogServerHost()});
    // Builds a rotation answer that matches the paired device in every field and then replaces one
    // of them.
    auto answer = [&](const char* key, json value) {
        json body{{"deviceID", first.deviceID},   {"accessToken", std::string(48, 'a')},
                  {"refreshToken", std::string(48, 'r')}, {"accessExpiresIn", 3600},
                  {"refreshExpiresIn", 86400},    {"familyID", first.familyID},
                  {"generation", 2},              {"scopes", {"catalog:write"}},
                  {"grantID", first.grantID},     {"activationToken", std::string(48, 't')},
                  {"activationExpiresIn", 600}};
        body[key] = value;
        return FakeCatalogServer::Answer{200, {}, body.dump()};
    };
    // The first four rows answer 200 but do not continue this credential: another device, family
    // or grant, or a generation that stays at 1. An expired or reused refresh token means
    // invalidCredential, while rate limiting and a server error are invalidResponse.
    const std::vector<std::pair<FakeCatalogServer::Answer, Kind>> cases = {
        {answer("deviceID", "other"), Kind::invalidResponse},
        {answer("familyID", "other"), Kind::invalidResponse},
        {answer("grantID", "other"), Kind::invalidResponse},
        {answer("generation", 1), Kind::invalidResponse},
        {FakeCatalogServer::canonicalError("expired_token", 30), Kind::invalidCredential},
        {FakeCatalogServer::canonicalError("refresh_reuse"), Kind::invalidCredential},
        {FakeCatalogServer::canonicalError("rate_limited", 5), Kind::invalidResponse},
        {FakeCatalogServer::Answer{500, {}, "{}"}, Kind::invalidResponse},
    };
    for (const auto& [reply, expected] : cases) {
        fake->queueAnswer(R::rotate, reply);
        auto error = thrownSyncError([&] { service().rotateToken(); });
        ASSERT_TRUE(error) << reply.body;
        EXPECT_EQ(error->kind(), expected) << reply.body;
        // Looked at after each row, which also means that every later row starts again from
        // generation 1.
        EXPECT_EQ(secrets->peek({platform::SecretTier::dataProtection, kCatalogCredentialService, catalogServerHost()}),
                  keychainBefore)
            << reply.body;
    }
    // The request names the generation the client holds, not the one it expects, and its keys are
    // in sorted order.
    EXPECT_EQ(requestsOf(R::rotate).at(0).body,
              R"({"deviceID":")" + first.deviceID + R"(","familyID":")" + first.familyID +
                  R"(","generation":1,"grantID":")" + first.grantID + R"(","refreshToken":")" + first.refreshToken +
                  R"("})");
}

// Answers broken in transit: the exchange of a pairing and the rotation store nothing.
TEST_F(CatalogDevicePairingTest, BrokenAnswersToTheExchangeAndTheRotationLeaveTheKeychainUnchanged) {
    using Fault = FakeCatalogServer::Fault;
    // The edit is optional. An empty std::function tests as false, so faults without settings of
    // their own skip it.
    auto fault = [](Fault::Kind kind, const std::function<void(Fault&)>& edit = {}) {
        Fault f;
        f.kind = kind;
        if (edit)
            edit(f);
        return f;
    };
    // The cut answer goes last: the server has acted on it (the code is used, the
    // generation rotated) although the client never saw the answer.
    const std::vector<std::pair<const char*, Fault>> faults = {
        {"dropped", fault(Fault::Kind::dropBeforeAnswer)},
        {"5xx", fault(Fault::Kind::serverError)},
        {"drip", fault(Fault::Kind::slowDrip, [](Fault& f) {
             f.interval = 10ms;
             f.duration = 300ms;
         })},
        {"oversized", fault(Fault::Kind::oversizedBody, [](Fault& f) { f.bytes = kCatalogDefaultResponseLimit + 1; })},
        {"malformed JSON", fault(Fault::Kind::malformedJSON)},
        {"redirect", fault(Fault::Kind::redirect)},
        {"cut", fault(Fault::Kind::dropDuringAnswer)},
    };
    // The item is filed under the server's host as its account, so the peeks below look where the
    // service's credential store writes.
    const platform::SecretItemKey item{platform::SecretTier::dataProtection, kCatalogCredentialService,
                                   catalogServerHost()};
    // With the approval given, the polls could succeed, so the failures below come from the broken
    // answers.
    device->setApproval(FakeCatalogDevice::Approval::approved);
    for (const auto& [name, broken] : faults) {
        fake->injectFault(R::token, broken);
        EXPECT_ANY_THROW(service().pollAuthorization(device->deviceCode())) << name;
        EXPECT_EQ(secrets->peek(item), std::nullopt) << name;
    }

    // The cut answer has used up the device code, so the server is cleared and a new device made
    // before pairing again.
    fake->reset();
    device = std::make_unique<FakeCatalogDevice>(*fake, clock);
    const auto paired = pair();
    // For the rotation, unchanged means equal to this item, whereas in the first half it meant
    // that no item existed.
    const auto before = secrets->peek(item);
    ASSERT_TRUE(before);
    for (const auto& [name, broken] : faults) {
        fake->injectFault(R::rotate, broken);
        EXPECT_ANY_THROW(service().rotateToken()) << name;
        // The loop checks the raw item as well as the loaded credential, since a stray pending
        // entry would not show in the active one.
        EXPECT_EQ(secrets->peek(item), before) << name;
        EXPECT_EQ(credentials->loadActiveCredential(), paired) << name;
    }
    EXPECT_EQ(credentials->loadPendingCredential(), std::nullopt);
}

TEST_F(CatalogDevicePairingTest, TwoThreadsRotatingAtOnceSendOneRequest) {
    pair();
    // Leaves 30 s of the 3600 s, less than the 60 s margin, so every thread would want to rotate
    // on its own.
    clock->advance(3600s - 30s); // inside the margin for both
    // Sized before the threads start: each of the four writes to its own element, and the vector
    // does not move while they hold references into it.
    std::vector<std::optional<CatalogDeviceCredential>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = service().usableCredential(clock->now()); });
    for (auto& thread : threads)
        thread.join();
    // The first thread in rotates, and the rest find that generation 1 has already been replaced
    // and take the new credential. A second request with the same refresh token would count as
    // reuse.
    EXPECT_EQ(device->rotateRequests(), 1);
    EXPECT_FALSE(device->revoked()) << "no refresh token was sent twice";
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->generation, 2);
    }
    // The user's own rotation passes no generation and always rotates.
    EXPECT_EQ(service().rotateToken().generation, 3);
}

TEST_F(CatalogDevicePairingTest, RevocationTable) {
    struct Case {
        std::optional<FakeCatalogServer::Answer> answer;
        std::optional<Kind> expected;
        // Says whether the credential must still be stored after the attempt.
        bool itemKept;
    };
    // A server that no longer knows the device or its token has nothing left to revoke, so those
    // answers count as success and the credential is deleted. When the outcome is unclear, as with
    // rate limiting or a 204 carrying Retry-After, it stays so that the revocation can be
    // repeated.
    const std::vector<Case> cases = {
        {FakeCatalogServer::canonicalError("revoked_device"), std::nullopt, false},
        {FakeCatalogServer::canonicalError("invalid_token"), std::nullopt, false},
        {FakeCatalogServer::canonicalError("rate_limited", 3), Kind::invalidResponse, true},
        {FakeCatalogServer::Answer{204, {{"Retry-After", "0"}}, ""}, Kind::invalidResponse, true},
        {std::nullopt, std::nullopt, false}, // the protocol's clean 204
    };
    for (const auto& c : cases) {
        // Some rows leave the credential stored and others a revoked device, so the server, the
        // device and the item are all renewed before pairing for the next row.
        fake->reset();
        device = std::make_unique<FakeCatalogDevice>(*fake, clock);
        credentials->deleteEnvelope();
        pair();
        if (c.answer)
            fake->queueAnswer(R::revoke, *c.answer);
        auto error = thrownSyncError([&] { service().revokeDevice(); });
        EXPECT_EQ(error ? std::optional<Kind>(error->kind()) : std::nullopt, c.expected);
        EXPECT_EQ(credentials->loadActiveCredential().has_value(), c.itemKept);
    }
    // The last row ended in a clean revocation, so the store is empty at this point.
    const auto before = fake->requests().size();
    EXPECT_NO_THROW(service().revokeDevice()) << "nothing stored: nothing sent";
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(CatalogDevicePairingTest, AuthorisedRequestHeaders) {
    // Filled by hand with just the fields that go into the headers. No pairing is needed, as
    // building a request reads nothing from the store.
    CatalogDeviceCredential key;
    key.deviceID = "d";
    key.grantID = "g";
    key.accessToken = "t";
    key.generation = 7;
    // The path ends in a slash on purpose: it is dropped from the request's address.
    const auto request = service().authorizedRequest("/api/archive/device/catalog/", "GET", key);
    EXPECT_EQ(request.url, fake->baseURL() + "/api/archive/device/catalog");
    // The whole map is compared, so an additional header fails the test just as a missing one
    // does.
    EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"content-type", "application/json"},
                                                                   {"accept", "application/json"},
                                                                   {"authorization", "Bearer t"},
                                                                   {"x-archive-device-id", "d"},
                                                                   {"x-archive-grant-id", "g"},
                                                                   {"x-archive-token-generation", "7"}}));
    EXPECT_EQ(request.body, std::nullopt);
    // Another host is refused by the constructor itself, before there is a service that could send
    // anything to it.
    EXPECT_EQ(thrownSyncError([&] { CatalogDeviceAuthorizationService("https://example.com", serviceParts()); })->kind(),
              Kind::untrustedServer);
}

} // namespace
} // namespace vandrel
