// The engine's catalog operations over a real database and the fake catalog server's device
// protocol: pairing through the engine, the gate table (sync off, update installing,
// untrusted address), the catalog refresh with sticker adoption and rollback, the probe
// event and the user's service-access permission, retirements, the file index rules, and
// the engine's own catalog sync task (directly and when the network returns).
#include "EngineTestSupport.h"

#include "catalog/CatalogUpdateFlag.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "model/ServiceProbe.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"

namespace vandrel {
namespace {

using test::FakeCatalogDevice;
using test::FakeCatalogServer;
using test::Rows;
using Kind = CatalogSyncError::Kind;
using R = CatalogAPIRoute;

// Gives the kind of the CatalogSyncError that the body throws, or nothing when it returns
// normally. An exception of another type passes through and fails the test, so it cannot be
// mistaken for "no error".
template <class F> std::optional<Kind> syncErrorKind(F&& body) {
    try {
        body();
    } catch (const CatalogSyncError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Runs a real engine against the shared fake server. The tests read the outcome from four sides:
// the requests the server saw, the state the fake device keeps, the credentials, and the database
// rows.
class VandrelCoreCatalogTest : public test::VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        fake_ = &FakeCatalogServer::shared();
        // The server object is shared between tests, so answers, faults and requests of an earlier
        // one are cleared before this one starts.
        fake_->reset();
        device_ = std::make_unique<FakeCatalogDevice>(*fake_, clock_);
        // The same store object goes to the engine through parts, so a test can look at the
        // credentials the engine saved, or delete them under it.
        credentials_ = std::make_shared<CatalogKeychainCredentialStore>(catalogServerHost(), keychain_);
        // The local variable hides the inherited function of the same name, hence the this->.
        auto parts = this->parts();
        // Generous time-outs: a page of 5000 files through the sanitised fake on a loaded
        // machine can take seconds; time-outs are not what these tests check.
        parts.catalogTransport = [this] {
            return CatalogURLSessionTransport::makeDefault({fake_->caFile().string(), std::chrono::seconds(60),
                                                            std::chrono::seconds(120), {}});
        };
        parts.catalogCredentials = credentials_;
        parts.userDefaults = defaults_;
        core_ = std::make_unique<VandrelCore>(parts);
        db_ = std::make_unique<test::RawConnection>(databaseFile());
        // Has to come before the first call that reaches the server: the engine reads the address
        // from this row, and GateTable shows that another address is refused.
        db_->exec("UPDATE catalog_sync_settings SET server_url='" + fake_->baseURL() + "';");
    }
    void TearDown() override {
        // Lowers the flag again even when GateTable ends between raising and lowering it, so that
        // no later test starts with an update installing.
        setUpdateInstalling(false);
        EXPECT_EQ(fake_->violations(), std::vector<std::string>{});
        fake_->reset();
    }
    // Pairs through the engine: pending twice, then approved.
    void pairThroughEngine() {
        // Polling reports "not yet" by throwing authorizationPending; the poll after the approval
        // is the one that returns settings. That same poll also exchanges the code and activates
        // the credential, so the device is ready to sync when this returns.
        const auto start = core_->startCatalogDeviceAuthorization("Студия", "1.0 (1)");
        EXPECT_EQ(syncErrorKind([&] { core_->pollCatalogDeviceAuthorization(start.deviceCode); }),
                  Kind::authorizationPending);
        EXPECT_EQ(syncErrorKind([&] { core_->pollCatalogDeviceAuthorization(start.deviceCode); }),
                  Kind::authorizationPending);
        device_->setApproval(FakeCatalogDevice::Approval::approved);
        const auto settings = core_->pollCatalogDeviceAuthorization(start.deviceCode);
        EXPECT_TRUE(settings.enabled);
        EXPECT_EQ(settings.deviceID, FakeCatalogDevice::kDeviceID);
    }
    std::size_t requestCount() const { return fake_->requests().size(); }
    // Keeps the order of the server's log, which the tests rely on when they take the last or the
    // fifth request of a route.
    std::vector<FakeCatalogServer::Request> requestsOf(R route) const {
        std::vector<FakeCatalogServer::Request> out;
        for (auto& request : fake_->requests())
            if (request.route == route)
                out.push_back(request);
        return out;
    }

    FakeCatalogServer* fake_ = nullptr;
    std::unique_ptr<FakeCatalogDevice> device_;
    std::shared_ptr<CatalogKeychainCredentialStore> credentials_;
    std::shared_ptr<platform::MemoryKeyValueStore> defaults_ = std::make_shared<platform::MemoryKeyValueStore>();
    // Declared after the fake device, the credentials and the defaults, so it is destroyed before
    // them. Its destruction joins the catalog task, which may still be using them.
    std::unique_ptr<VandrelCore> core_;
    std::unique_ptr<test::RawConnection> db_;
};

TEST_F(VandrelCoreCatalogTest, PairingThroughTheEngine) {
    pairThroughEngine();
    // The pairing ends with the credential moved from pending to active. A pending one left behind
    // would mean that its activation was never confirmed.
    EXPECT_EQ(credentials_->loadActiveCredential()->generation, 1);
    EXPECT_EQ(credentials_->loadPendingCredential(), std::nullopt);
    EXPECT_EQ(device_->activatedGeneration(), 1);
    EXPECT_EQ(core_->loadCatalogAccountLabel(), "studio@example.com");

    // The user's rotation, then a disconnection with revocation.
    core_->rotateCatalogDeviceKey();
    // The rotation replaces the credential in place: generation 1 becomes 2 and the device stays
    // paired.
    EXPECT_EQ(credentials_->loadActiveCredential()->generation, 2);
    core_->disconnectCatalogDevice(true);
    // Both ends must let go: the server has revoked the device, and the local credential is
    // deleted with sync switched off.
    EXPECT_TRUE(device_->revoked());
    EXPECT_EQ(credentials_->loadActiveCredential(), std::nullopt);
    const auto settings = store_->loadCatalogSyncSettings();
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.disabledReason, "Отключено вручную");
}

TEST_F(VandrelCoreCatalogTest, AFailedActivationIsFinishedByTheNextPoll) {
    // A complete token answer with an activationToken: the credential it carries stays pending
    // until a second request to the same route confirms it.
    const json token{{"deviceID", "device-q"},         {"accessToken", std::string(48, 'a')},
                     {"refreshToken", std::string(48, 'r')}, {"accessExpiresIn", 3600},
                     {"refreshExpiresIn", 86400},       {"familyID", "f"},
                     {"generation", 1},                 {"scopes", {"catalog:write"}},
                     {"grantID", "g"},                  {"activationToken", std::string(48, 't')},
                     {"activationExpiresIn", 600}};
    // One poll makes two requests to the token route, and queued answers are used in order: the
    // exchange succeeds and the activation gets the 503.
    fake_->queueAnswer(R::token, {200, {}, token.dump()}); // the exchange
    fake_->queueAnswer(R::token, {503, {}, "busy"});       // the activation
    EXPECT_ANY_THROW(core_->pollCatalogDeviceAuthorization(device_->deviceCode()));
    auto settings = store_->loadCatalogSyncSettings();
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.disabledReason, "Не удалось безопасно сохранить доступ устройства");
    // The credential must survive the failure, because the next poll finishes with it instead of
    // exchanging the device code again.
    ASSERT_TRUE(credentials_->loadPendingCredential());
    EXPECT_EQ(credentials_->loadActiveCredential(), std::nullopt);

    const auto tokenRequests = requestsOf(R::token).size();
    // A single answer is queued, with an empty body. It suits an activation, while an exchange
    // would find no token in it.
    fake_->queueAnswer(R::token, {204, {}, ""});
    settings = core_->pollCatalogDeviceAuthorization(device_->deviceCode());
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(settings.deviceID, "device-q");
    // The first poll made two token requests and this one adds one, whose body asks for the
    // activation.
    EXPECT_EQ(requestsOf(R::token).size(), tokenRequests + 1) << "only the activation, no exchange";
    EXPECT_NE(requestsOf(R::token).back().body.find("\"mode\":\"activate\""), std::string::npos);
    EXPECT_EQ(credentials_->loadPendingCredential(), std::nullopt);
    EXPECT_EQ(credentials_->loadActiveCredential()->deviceID, "device-q");
}

TEST_F(VandrelCoreCatalogTest, GateTable) {
    pairThroughEngine();
    // Taken after the pairing, which sends requests of its own. From here an unchanged count
    // proves that a call stopped before the network.
    const auto before = requestCount();
    // Sync off.
    store_->disableCatalogSync("Отключено вручную");
    // With sync off the calls do not throw. Each gives its empty result: no label, an empty
    // catalog, no tree, no probe list, an answer not accepted. The three calls without a result
    // are covered by the request count.
    EXPECT_EQ(core_->loadCatalogAccountLabel(), std::nullopt);
    EXPECT_EQ(core_->fetchSharedCatalog(), SharedCatalog{});
    EXPECT_EQ(core_->fetchSharedCatalogTree("V", "/"), std::nullopt);
    EXPECT_EQ(core_->fetchServiceProbeRequests(), std::nullopt);
    EXPECT_FALSE(core_->answerServiceProbe("r1", R"({"a":1})"));
    core_->sendCatalogDeviceReport(CatalogDeviceStatus{});
    core_->retireReplacedVolumes();
    core_->uploadFileIndexes();
    EXPECT_EQ(requestCount(), before);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{}));

    // Update installing: only the probe list (and the background uploads) stop.
    store_->enableCatalogSync(fake_->baseURL(), FakeCatalogDevice::kDeviceID);
    setUpdateInstalling(true);
    // The answer is ready on the server, so the missing result below can come from the gate alone.
    fake_->setAnswer(R::probes, {200, {}, R"({"requests":[]})"});
    EXPECT_EQ(core_->fetchServiceProbeRequests(), std::nullopt);
    EXPECT_EQ(requestCount(), before);
    fake_->setAnswer(R::catalog, {200, {}, R"({"volumes":[]})"});
    // The catalog refresh is not held back by an installing update.
    EXPECT_NO_THROW(core_->fetchSharedCatalog());
    setUpdateInstalling(false);
    // An empty list means the server was asked and wants nothing; no value, as above, means it was
    // not asked.
    EXPECT_EQ(core_->fetchServiceProbeRequests(), std::vector<CatalogProbeRequest>{});

    // An address other than the trusted one: nothing sent, no event.
    db_->exec("UPDATE catalog_sync_settings SET server_url='https://catalog.quorvex.com';");
    // A new baseline, since the calls between the two gates did reach the server.
    const auto trusted = requestCount();
    // These five calls report the wrong address to their caller as untrustedServer. The probe
    // calls and the disconnection of the previous device below give up without an error.
    EXPECT_EQ(syncErrorKind([&] { core_->fetchSharedCatalog(); }), Kind::untrustedServer);
    EXPECT_EQ(syncErrorKind([&] { core_->fetchSharedCatalogTree("V", "/"); }), Kind::untrustedServer);
    EXPECT_EQ(syncErrorKind([&] { core_->loadCatalogAccountLabel(); }), Kind::untrustedServer);
    EXPECT_EQ(syncErrorKind([&] { core_->startCatalogDeviceAuthorization("a", "b"); }), Kind::untrustedServer);
    EXPECT_EQ(syncErrorKind([&] { core_->rotateCatalogDeviceKey(); }), Kind::untrustedServer);
    EXPECT_EQ(core_->fetchServiceProbeRequests(), std::nullopt);
    // Closed by the gate, the answer leaves no event. That differs from an answer that passes the
    // gate and is then not accepted, which is recorded.
    EXPECT_FALSE(core_->answerServiceProbe("r1", R"({"a":1})"));
    core_->disconnectPreviousCatalogDevice();
    EXPECT_EQ(requestCount(), trusted);
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{}));
}

TEST_F(VandrelCoreCatalogTest, CatalogRefreshAdoptsStickersAndKeepsTheOldCopyOnAFailedWrite) {
    pairThroughEngine();
    // VOL-A has no sticker of its own and VOL-B already has "03": the two cases of the adoption.
    test::seedVolume(*db_, "VOL-A", std::nullopt);
    test::seedVolume(*db_, "VOL-B", std::string("03"));
    // The counts arrive as text: "12" is stored as 12 and the unreadable "x" as 0. The sticker "
    // 07 " loses its spaces.
    fake_->setAnswer(R::catalog, {200, {}, R"({"volumes":[
        {"volumeUUID":"VOL-A","stickerNumber":" 07 ","displayName":"A","retired":false,
         "projects":[{"name":"Wedding","relativePath":"W","fileCount":"12","totalBytes":"x","verifiedAt":"t"}]},
        {"volumeUUID":"VOL-B","stickerNumber":"09","displayName":"B","retired":false,"projects":[]},
        {"volumeUUID":"VOL-R","displayName":"R","retired":true,
         "projects":[{"name":"Old","relativePath":"O","fileCount":"1","totalBytes":"1","verifiedAt":"t"}]}]})"});
    const auto catalog = core_->fetchSharedCatalog();
    EXPECT_EQ(catalog.volumes.size(), 3u);
    // The copy of the catalog keeps what the server said, so VOL-B stands here with "09". The
    // retired VOL-R keeps its project count, but its project is not among the stored ones below.
    EXPECT_EQ(rows("SELECT volume_uuid,sticker_number,retired,project_count FROM catalog_known_volumes ORDER BY 1;"),
              (Rows{{"VOL-A", "07", "0", "1"}, {"VOL-B", "09", "0", "0"}, {"VOL-R", std::nullopt, "1", "1"}}));
    EXPECT_EQ(rows("SELECT volume_uuid,name,file_count,total_bytes FROM catalog_known_projects;"),
              (Rows{{"VOL-A", "Wedding", "12", "0"}}));
    // The volume's own row takes the catalog's sticker only where it had none: VOL-A gets "07" and
    // VOL-B keeps "03".
    EXPECT_EQ(rows("SELECT volume_uuid,sticker_number FROM archive_volumes ORDER BY 1;"),
              (Rows{{"VOL-A", "07"}, {"VOL-B", "03"}}));

    // A volume listed twice: the write fails and rolls back, the fetch still returns it.
    fake_->setAnswer(R::catalog, {200, {}, R"({"volumes":[
        {"volumeUUID":"VOL-X","displayName":"X","retired":false,"projects":[]},
        {"volumeUUID":"VOL-X","displayName":"X","retired":false,"projects":[]}]})"});
    EXPECT_EQ(core_->fetchSharedCatalog().volumes.size(), 2u);
    // All three rows of the earlier refresh are still there. Had the write removed them and failed
    // without a rollback, the count would be below 3.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_known_volumes WHERE volume_uuid IN ('VOL-A','VOL-B','VOL-R');"),
              (Rows{{"3"}}));
}

TEST_F(VandrelCoreCatalogTest, ProbeAnswersAreRecorded) {
    pairThroughEngine();
    fake_->setAnswer(R::probe, {200, {}, R"({"accepted":true})"});
    EXPECT_TRUE(core_->answerServiceProbe("r1", R"({"status":{"x":1}})"));
    // The server would still accept, as its answer stays set. Without a credential the answer is
    // not accepted, yet the attempt is recorded.
    credentials_->deleteEnvelope();
    EXPECT_FALSE(core_->answerServiceProbe("r2", R"({"status":{"x":1}})"));
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"service_probe_answered", "request=r1 accepted=true"},
                            {"service_probe_answered", "request=r2 accepted=false"}}));
}

TEST_F(VandrelCoreCatalogTest, RetirementsOfReplacedVolumes) {
    pairThroughEngine();
    for (const char* uuid : {"OLD-1", "OLD-2", "NEW-1"})
        test::seedVolume(*db_, uuid, std::nullopt);
    test::seedCatalogVolume(*db_, "OLD-1", std::nullopt);
    test::seedCatalogVolume(*db_, "OLD-2", std::nullopt);
    // Creates the scan that the replacement rows name as their verified_scan_id, so it has to be
    // seeded before them.
    test::seedArchiveFile(*db_, "NEW-1", "/r", "x.jpg", 1); // its completed scan
    db_->exec("INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
              "new_root,verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) VALUES"
              "('r1','video','OLD-1','NEW-1','','/r','local-scan:seed-NEW-1',0,0,'completed',datetime('now')),"
              "('r2','photo','OLD-2','NEW-1','','/r','local-scan:seed-NEW-1',0,0,'completed',datetime('now'));");
    // The two retirements use these in order: OLD-1 is accepted and OLD-2 is refused with 404. The
    // refusal leaves OLD-2 unretired and without an event, and does not undo OLD-1.
    fake_->queueAnswer(R::retire, {200, {}, "{}"});
    fake_->queueAnswer(R::retire, {404, {}, "{}"});
    core_->retireReplacedVolumes();
    EXPECT_EQ(rows("SELECT volume_uuid,retired FROM catalog_known_volumes ORDER BY 1;"),
              (Rows{{"OLD-1", "1"}, {"OLD-2", "0"}}));
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{
                            {"catalog_volume_retired", "volume=OLD-1 replacedBy=NEW-1"}}));
    core_->retireReplacedVolumes(); // the refused one comes back
    // Two requests in the first pass and one in the second: the accepted retirement is not sent
    // again.
    EXPECT_EQ(requestsOf(R::retire).size(), 3u);
}

TEST_F(VandrelCoreCatalogTest, FileIndexRules) {
    pairThroughEngine();
    // Unlisted volumes of 1, 5000 and 5001 files; a listed one with 10 present, 8 hashed.
    const std::vector<std::pair<std::string, int>> sizes = {{"V1", 1}, {"V5000", 5000}, {"V5001", 5001}};
    for (const auto& [uuid, count] : sizes) {
        test::seedVolume(*db_, uuid, std::nullopt);
        test::seedArchiveFile(*db_, uuid, "/r", "f1", 1);
        // The seeding above made f1 and the scan; this adds f2 up to the count in one statement.
        // For a count of 1 the first SELECT is empty, as 2<=1 is false, and nothing is added.
        db_->exec("WITH RECURSIVE n(i) AS (SELECT 2 WHERE 2<=" + std::to_string(count) +
                  " UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(count) +
                  ") INSERT INTO local_archive_files(volume_uuid,root_path,absolute_path,relative_path,"
                  "top_level_folder,file_name,size,modification_time,present,last_scan_id,first_seen_at,last_seen_at) "
                  "SELECT '" + uuid + "','/r','/r/f'||i,'f'||i,'','f'||i,1,1000.0,1,'local-scan:seed-" + uuid +
                  "',datetime('now'),datetime('now') FROM n;");
    }
    test::seedVolume(*db_, "VL", std::nullopt);
    test::seedCatalogVolume(*db_, "VL", std::nullopt);
    // Needs no condition, since VL is the one catalog volume this test seeds. The project count
    // makes the catalog's knowledge of the disk worth keeping.
    db_->exec("UPDATE catalog_known_volumes SET project_count=1;");
    // The files 0 to 7 get a hash and 8 and 9 do not, which is 8 of 10: too few to replace what
    // the catalog has for a listed volume. The unlisted volumes go up with no hashes at all.
    for (int i = 0; i < 10; ++i)
        test::seedArchiveFile(*db_, "VL", "/r", "p/f" + std::to_string(i), 1, 1000.0,
                              i < 8 ? std::optional<std::string>(std::string(64, 'a')) : std::nullopt);

    core_->uploadFileIndexes();
    const auto pages = device_->filePages();
    EXPECT_EQ(pages.at("V1"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(pages.at("V5000"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(pages.at("V5001"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(device_->filesReceived("V5001"), 5001);
    EXPECT_FALSE(pages.contains("VL"));
    // Sorted because the rule says which volumes are sent, not in what order.
    auto recorded = events();
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::pair<std::string, std::string>>{
                            {"catalog_files_upload_skipped", "volume=VL present=10 hashed=8: каталог знает диск лучше"},
                            {"catalog_files_uploaded", "volume=V1 files=1 pages=1"},
                            {"catalog_files_uploaded", "volume=V5000 files=5000 pages=1"},
                            {"catalog_files_uploaded", "volume=V5001 files=5001 pages=2"}}));

    // Nothing changed: nothing sent, the skip not recorded again.
    const auto before = requestCount();
    // Both outcomes are remembered: the uploaded volumes by their fingerprint, and the skipped one
    // so that its event is not repeated.
    core_->uploadFileIndexes();
    EXPECT_EQ(requestCount(), before);
    EXPECT_EQ(events().size(), 4u);

    // A ninth hashed file: uploaded. A changed fingerprint: uploaded again.
    db_->exec("UPDATE local_archive_files SET content_hash='" + std::string(64, 'b') +
              "' WHERE volume_uuid='VL' AND relative_path='p/f8';");
    // The size is part of the fingerprint, so one changed file sends the whole index of V1 again.
    db_->exec("UPDATE local_archive_files SET size=2 WHERE volume_uuid='V1';");
    core_->uploadFileIndexes();
    EXPECT_EQ(device_->filePages().at("VL"), (std::vector<std::int64_t>{1}));
    // Page 1 twice, once for each upload of V1. VL now has 9 of 10 hashed and goes up for the
    // first time, while the untouched V5001 stays at its two pages.
    EXPECT_EQ(device_->filePages().at("V1"), (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(device_->filePages().at("V5001").size(), 2u);
}

TEST_F(VandrelCoreCatalogTest, AStoredFalseServiceAccessSendsNothing) {
    pairThroughEngine();
    fake_->setAnswer(R::probes, {200, {}, R"({"requests":[]})"});
    fake_->setAnswer(R::probe, {200, {}, R"({"accepted":true})"});
    struct Case {
        const char* name;
        std::optional<platform::DefaultsValue> stored;
        bool allowed;
    };
    // Only a stored boolean false closes the access. A missing value, the text "false" and the
    // number 0 leave it open, so a value of the wrong type does not switch it off.
    const std::vector<Case> cases = {
        {"true", platform::DefaultsValue(true), true},
        {"false", platform::DefaultsValue(false), false},
        {"missing", std::nullopt, true},
        {"a text", platform::DefaultsValue("false"), true},
        {"a number", platform::DefaultsValue(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the value of the case before; the "missing" case sets none and would otherwise
        // inherit the false.
        defaults_->remove(kServiceAccessEnabledKey);
        if (c.stored)
            defaults_->set(kServiceAccessEnabledKey, *c.stored);
        // Requests and events add up over the cases, so each case compares with its own starting
        // point.
        const auto requestsBefore = requestCount();
        const auto eventsBefore = events().size();
        const auto probes = core_->fetchServiceProbeRequests();
        const bool accepted = core_->answerServiceProbe("r1", R"({"status":{"x":1}})");
        if (c.allowed) {
            EXPECT_EQ(probes, std::vector<CatalogProbeRequest>{});
            EXPECT_TRUE(accepted);
            // One request for the probe list and one for the answer. Only the answer records an
            // event.
            EXPECT_EQ(requestCount(), requestsBefore + 2);
            EXPECT_EQ(events().size(), eventsBefore + 1);
        } else {
            EXPECT_EQ(probes, std::nullopt);
            EXPECT_FALSE(accepted);
            EXPECT_EQ(requestCount(), requestsBefore);
            EXPECT_EQ(events().size(), eventsBefore);
        }
    }
}

// Volumes with one scanned project folder each (one manifest per volume), unknown to the
// catalog, so their file indexes go up too.
void seedFolderVolumes(test::RawConnection& db, const std::vector<std::string>& uuids) {
    for (const auto& uuid : uuids) {
        test::seedVolume(db, uuid, std::nullopt, "Disk " + uuid);
        // The first folder of the path is the project, and the root is unique to the volume. The
        // replacement row in the next test names the same root.
        test::seedArchiveFile(db, uuid, "/r/" + uuid, "Shoot " + uuid + "/a.jpg", 100);
    }
}

TEST_F(VandrelCoreCatalogTest, TheCatalogTaskDrainsFourItemsThenRetiresAndUploads) {
    pairThroughEngine();
    // Five volumes make five manifests, one more than a single pass sends.
    seedFolderVolumes(*db_, {"VOL-1", "VOL-2", "VOL-3", "VOL-4", "VOL-5"});
    test::seedVolume(*db_, "OLD-1", std::nullopt);
    test::seedCatalogVolume(*db_, "OLD-1", std::nullopt);
    db_->exec("INSERT INTO archive_volume_replacements(id,media_track,old_volume_uuid,new_volume_uuid,old_root,"
              "new_root,verified_scan_id,migrated_jobs,blocked_jobs,state,created_at) VALUES"
              "('r1','video','OLD-1','VOL-1','','/r/VOL-1','local-scan:seed-VOL-1',0,0,'completed',datetime('now'));");

    // One pass queues the manifests in the outbox, sends up to four, then retires the replaced
    // volumes and uploads the file indexes. An item left waiting does not hold back the last two.
    core_->syncCatalog();
    EXPECT_EQ(requestsOf(R::delta).size(), 4u);
    EXPECT_EQ(device_->volumeProjects().size(), 4u);
    EXPECT_EQ(rows("SELECT state,count(*) FROM catalog_sync_outbox GROUP BY state ORDER BY 1;"),
              (Rows{{"acked", "4"}, {"pending", "1"}}));
    // The key is read now because the second pass acknowledges the item; it then shows that the
    // same item was sent and not a newly built one.
    const auto waiting = rows("SELECT idempotency_key FROM catalog_sync_outbox WHERE state='pending';");
    EXPECT_EQ(rows("SELECT retired FROM catalog_known_volumes WHERE volume_uuid='OLD-1';"), Rows{{"1"}});
    // All five indexes went up, including that of the volume whose manifest still waits. OLD-1 has
    // no files and so no index.
    EXPECT_EQ(device_->filePages().size(), 5u);

    // The fifth item goes in the next pass, alone: the four acknowledged volumes are not
    // sent again for their new base version; retirement and indexes are not repeated.
    core_->syncCatalog();
    EXPECT_EQ(requestsOf(R::delta).size(), 5u);
    // Checked as an assertion because the next line reads the first row.
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(requestsOf(R::delta).at(4).headers.at("idempotency-key"), waiting[0][0]);
    EXPECT_EQ(requestsOf(R::retire).size(), 1u);
    // Built from the store afterwards: after both passes the server must hold the projects of
    // every manifest, volume by volume.
    std::map<std::string, json> expected;
    for (const auto& manifest : store_->buildCatalogManifests())
        expected[manifest.volumeUUID] = json(manifest).at("projects");
    EXPECT_EQ(device_->volumeProjects(), expected);
    for (const auto& [volume, pages] : device_->filePages())
        EXPECT_EQ(pages, std::vector<std::int64_t>{1}) << volume;
}

TEST_F(VandrelCoreCatalogTest, TheCatalogTaskStopsAtAFailedPreparationOrDrain) {
    pairThroughEngine();
    seedFolderVolumes(*db_, {"VOL-1", "VOL-2"});
    const auto paired = requestCount();
    // Sync off: no manifest, no retirement, no file index.
    store_->disableCatalogSync("Отключено вручную");
    core_->syncCatalog();
    EXPECT_EQ(requestCount(), paired);
    // With sync off the pass ends before the manifests are queued, so nothing piles up for later.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox;"), Rows{{"0"}});

    // A drain that fails ends the pass: the item waits with its back-off, no index is sent.
    store_->enableCatalogSync(fake_->baseURL(), FakeCatalogDevice::kDeviceID);
    FakeCatalogServer::Fault drop;
    // The connection breaks before an answer comes, so the engine cannot know whether the delta
    // was taken. The item has to stay pending.
    drop.kind = FakeCatalogServer::Fault::Kind::dropBeforeAnswer;
    fake_->injectFault(R::delta, drop);
    core_->syncCatalog();
    // Two items were waiting but one request went out: after a failure the pass does not go on to
    // the second.
    EXPECT_EQ(requestsOf(R::delta).size(), 1u);
    EXPECT_EQ(device_->filePages().size(), 0u);
    // Ordered so that the tried item comes first: one attempt with the error "network". The other
    // still has no attempts and no error, so it has no back-off to wait for.
    EXPECT_EQ(rows("SELECT state,attempts,last_error_code FROM catalog_sync_outbox ORDER BY attempts DESC;"),
              (Rows{{"pending", "1", "network"}, {"pending", "0", std::nullopt}}));
}

TEST_F(VandrelCoreCatalogTest, ARunningEngineSyncsWhenTheNetworkComes) {
    pairThroughEngine();
    seedFolderVolumes(*db_, {"VOL-1"});
    core_->startNetworkMonitor(); // the monitor's first report: the network is there
    // The file index is the last step of a pass, so its arrival shows that the delta went before
    // it. If it never comes, the loop ends after 60 s and the checks below fail instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device_->filePages().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The task may still be writing its results when the server has the pages. Joining it first
    // makes the rows read below final.
    core_.reset(); // joins the task
    EXPECT_EQ(device_->volumeProjects().size(), 1u);
    EXPECT_EQ(device_->filePages().at("VOL-1"), std::vector<std::int64_t>{1});
    EXPECT_EQ(rows("SELECT state FROM catalog_sync_outbox;"), Rows{{"acked"}});
}

} // namespace
} // namespace vandrel
