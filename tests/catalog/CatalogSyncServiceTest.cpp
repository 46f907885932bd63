// The catalog sync service over a real database and the fake server's device protocol:
// prepare's fail-closed table and its idempotency keys; drainOnce per server answer (row,
// settings, history, dumps; an acknowledged hash must match to the letter), the renewal
// around "expired_token" (the item is not stranded in "sending"), back-off, and two
// services sharing one due item.
#include "CatalogServiceTestSupport.h"
#include "StoreTestSupport.h"

#include "catalog/CatalogSyncService.h"
#include "catalog/CatalogUpdateFlag.h"
#include "model/DiagnosticsLog.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace vandrel {
namespace {

using test::FakeCatalogDevice;
using test::FakeCatalogServer;
using test::Rows;
using test::thrownSyncError;
using Kind = CatalogSyncError::Kind;
using R = CatalogAPIRoute;
using namespace std::chrono_literals;

// Each test starts with a migrated database, a paired device and sync switched on. Tests change
// the database through `store` or the raw connection `db` and read it back through `rows`, which
// opens the same file by its path, so assertions see what was really written.
class CatalogSyncServiceTest : public test::CatalogServiceTest {
protected:
    void SetUp() override {
        CatalogServiceTest::SetUp();
        // The database copy has to be in place before `store` and `db` open the file. Pairing
        // comes before sync is enabled, and both concern the same device ID; PrepareFailsClosed
        // shows that an ID differing from the credential's switches sync off.
        test::copyMigratedDatabase(databaseFile());
        store = std::make_unique<SQLiteStore>(databaseFile());
        store->migrate();
        db = std::make_unique<test::RawConnection>(databaseFile());
        pair();
        store->enableCatalogSync(fake->baseURL(), FakeCatalogDevice::kDeviceID);
    }
    void TearDown() override {
        // Cleared here as well as in the test that sets it, so a test that ends early cannot leave
        // the flag on for the next one.
        setUpdateInstalling(false);
        CatalogServiceTest::TearDown();
    }
    std::filesystem::path databaseFile() const { return dir.path() / "vandrel.sqlite3"; }
    Rows rows(std::string_view sql) const { return test::queryRows(databaseFile(), sql); }

    // Each call builds a new service, so whatever one call leaves for the next has to be in the
    // store, the credentials or the defaults and not in the service object. Tests may therefore
    // call `sync()` repeatedly as if the program had been started again.
    CatalogSyncService sync() { return CatalogSyncService(*store, {transport(), credentials, clock, defaults}); }
    // A volume with one scanned project folder per name.
    void volume(const std::string& uuid, const std::vector<std::string>& folders) {
        test::seedVolume(*db, uuid, std::nullopt, "Disk " + uuid);
        // The first path component becomes the project, so "Shoot" is seeded as "Shoot/a.jpg". An
        // empty list leaves a volume without files, for which prepare queues nothing.
        for (const auto& folder : folders)
            test::seedArchiveFile(*db, uuid, "/r/" + uuid, folder + "/a.jpg", 100);
    }
    // Rows queued by one prepare can share a creation time; the key then decides. It holds the
    // volume after the device ID, so VOL-A comes before VOL-B.
    Rows outbox() { return rows("SELECT volume_uuid,state,attempts,last_error_code FROM catalog_sync_outbox ORDER BY created_at,idempotency_key;"); }
    // (enabled, reason)
    std::pair<bool, std::optional<std::string>> settings() {
        auto value = store->loadCatalogSyncSettings();
        return {value.enabled, value.disabledReason};
    }
    std::vector<std::string> dumpMessages() {
        std::vector<std::string> out;
        // A dump reads "code message @context"; one without a context ends in a bare "@".
        for (const auto& dump : DiagnosticsLog::dumps(*defaults))
            out.push_back(std::string(rawValue(dump.code)) + " " + dump.message + " @" + dump.context.value_or(""));
        return out;
    }
    // drainOnce as text: "true", "false" or the error kind's number.
    std::string drain() {
        // The time is the test clock's, so back-off and token expiry move only with
        // `clock->advance`. Only CatalogSyncError becomes text. A transport failure is a UrlError
        // and passes through, which is why the back-off test calls drainOnce directly for the
        // dropped send.
        try {
            return sync().drainOnce(clock->now()) ? "true" : "false";
        } catch (const CatalogSyncError& error) {
            return "error " + std::to_string(static_cast<int>(error.kind()));
        }
    }

    test::TempDir dir;
    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<test::RawConnection> db;
};

// Has to give the same text as the error branch of `drain`, since the two are compared as strings.
std::string errorOf(Kind kind) {
    return "error " + std::to_string(static_cast<int>(kind));
}

TEST_F(CatalogSyncServiceTest, PrepareFailsClosed) {
    volume("VOL-A", {"Shoot"});
    // Sync is enabled and the credential is good at this point, so the update flag alone causes
    // the refusal.
    setUpdateInstalling(true);
    EXPECT_EQ(thrownSyncError([&] { sync().prepare(); }), CatalogSyncError::disabled("идёт обновление"));
    setUpdateInstalling(false);

    store->disableCatalogSync("Доступ устройства отозван");
    EXPECT_EQ(thrownSyncError([&] { sync().prepare(); }), CatalogSyncError::disabled("Доступ устройства отозван"));
    // With no stored reason the error falls back to a fixed text instead of an empty one.
    db->exec("UPDATE catalog_sync_settings SET disabled_reason=NULL;");
    EXPECT_EQ(thrownSyncError([&] { sync().prepare(); }), CatalogSyncError::disabled("отключено вручную"));

    // A credential of another device, then none in a readable keychain: sync goes off.
    store->enableCatalogSync(fake->baseURL(), "another-device");
    // The stored credential belongs to kDeviceID while the settings now name another device, so it
    // counts as missing even though it can be read.
    EXPECT_EQ(thrownSyncError([&] { sync().prepare(); })->kind(), Kind::credentialMissing);
    EXPECT_EQ(settings(), std::make_pair(false, std::optional<std::string>("Требуется повторное подключение устройства")));

    // No credential in a keychain this process cannot read: sync stays on.
    store->enableCatalogSync(fake->baseURL(), FakeCatalogDevice::kDeviceID);
    // The forced status makes the lookup itself fail, which is different from a lookup that finds
    // nothing. Only the second proves that the credential is gone, so only that one may switch
    // sync off.
    auto unreadable = std::make_shared<platform::MemorySecretStore>();
    unreadable->forceStatus(platform::SecretTier::dataProtection, platform::MemorySecretStore::Operation::find,
                            platform::secstatus::notAvailable);
    auto unreadableCredentials = std::make_shared<CatalogKeychainCredentialStore>(
        catalogServerHost(), std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{unreadable}));
    EXPECT_EQ(thrownSyncError([&] {
                  CatalogSyncService(*store, {transport(), unreadableCredentials, clock, defaults}).prepare();
              })->kind(),
              Kind::credentialMissing);
    // Together with the dump below this pins the temporary case: prepare still throws, but the
    // setting survives, so a later run can go on without pairing the device again.
    EXPECT_EQ(settings().first, true);
    EXPECT_EQ(dumpMessages().back(),
              "catalog_credential_missing Хранилище паролей недоступно этому процессу — ключ каталога не прочитан. "
              "Каталог не отключаем: это временно (например, идёт обновление). @prepare");
    // Sync is still on after the unreadable keychain, so the switch to off below can only come
    // from this lookup, which works and finds nothing.
    credentials->deleteEnvelope();
    EXPECT_EQ(thrownSyncError([&] { sync().prepare(); })->kind(), Kind::credentialMissing);
    EXPECT_EQ(settings().first, false);
    // One dump for each of the three credentialMissing cases; the refusals for a disabled sync
    // leave none.
    EXPECT_EQ(dumpMessages().size(), 3u);
    // VOL-A had a project to send the whole time, so an empty outbox shows that each refusal came
    // before anything was queued.
    EXPECT_EQ(outbox(), Rows{});
}

TEST_F(CatalogSyncServiceTest, PrepareQueuesEachContentOnce) {
    volume("VOL-A", {"Shoot"});
    volume("VOL-B", {"Wedding", "Party"});
    volume("VOL-C", {});
    // Two and not three: VOL-C has no projects. The second prepare finds the same content under
    // the same keys and adds nothing.
    EXPECT_EQ(sync().prepare(), 2);
    EXPECT_EQ(sync().prepare(), 0);
    const auto keys = rows("SELECT idempotency_key FROM catalog_sync_outbox ORDER BY idempotency_key;");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0][0]->rfind(std::string(FakeCatalogDevice::kDeviceID) + ":VOL-A:", 0), 0u);
    // The key is the device ID, ":VOL-A:" (7 characters) and 64 more, the length of a SHA-256 in
    // hex.
    EXPECT_EQ(keys[0][0]->size(), std::string(FakeCatalogDevice::kDeviceID).size() + 7 + 64);
    test::seedArchiveFile(*db, "VOL-A", "/r/VOL-A", "Second/b.jpg", 5);
    EXPECT_EQ(sync().prepare(), 1) << "a changed manifest is a new row beside the old one";
}

TEST_F(CatalogSyncServiceTest, DrainSendsEveryVolumeAndTheServerHoldsItsProjects) {
    volume("VOL-A", {"Shoot"});
    volume("VOL-B", {"Wedding"});
    ASSERT_EQ(sync().prepare(), 2);
    // One call sends at most one item: true for each of the two volumes, then false once nothing
    // is due.
    EXPECT_EQ(drain(), "true");
    EXPECT_EQ(drain(), "true");
    EXPECT_EQ(drain(), "false");
    // `attempts` counts failed sends that are to be retried, so an item accepted the first time
    // still has 0.
    EXPECT_EQ(outbox(), (Rows{{"VOL-A", "acked", "0", std::nullopt}, {"VOL-B", "acked", "0", std::nullopt}}));
    EXPECT_EQ(device->volumeVersions(), (std::map<std::string, std::int64_t>{{"VOL-A", 1}, {"VOL-B", 1}}));
    const auto delta = requestsOf(R::delta).at(0);
    EXPECT_EQ(delta.headers.at("idempotency-key").rfind(FakeCatalogDevice::kDeviceID, 0), 0u);
    EXPECT_EQ(rows("SELECT volume_uuid,remote_version FROM catalog_sync_checkpoints ORDER BY volume_uuid;"),
              (Rows{{"VOL-A", "1"}, {"VOL-B", "1"}}));
}

// An unchanged volume is uploaded once and then left alone, whether the server keeps its
// version for an unchanged upload or raises it on every accepted one; a change of the
// volume is still uploaded.
TEST_F(CatalogSyncServiceTest, AnUnchangedVolumeSettlesWhateverTheServersVersioning) {
    const auto uploadsOf = [&](const std::string& uuid) {
        std::size_t uploads = 0;
        // The body is parsed because one fake device serves both passes of the loop below, and its
        // request list holds the uploads of both volumes.
        for (const auto& request : requestsOf(R::delta))
            uploads += jsonutil::parse(request.body).at("volumeUUID") == uuid ? 1 : 0;
        return uploads;
    };
    const auto syncRounds = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            sync().prepare();
            // Drains until nothing is due. The cap of 20 ends the round even if drainOnce went on
            // reporting work for ever.
            for (int sent = 0; sent < 20 && drain() == "true"; ++sent) {
            }
        }
    };
    // Each pass has its own volume, so uploads and versions of the first pass cannot be mistaken
    // for those of the second.
    for (bool raisedOnEveryUpload : {false, true}) {
        const std::string uuid = raisedOnEveryUpload ? "VOL-RAISING" : "VOL-KEEPING";
        SCOPED_TRACE(uuid);
        device->setVersionRaisedOnEveryUpload(raisedOnEveryUpload);
        volume(uuid, {"Shoot"});
        // Eight rounds give a loop the chance to show. If a raised server version alone counted as
        // a change, each acknowledgement would lead to another upload, and the count would climb
        // towards 8 instead of staying at 1.
        syncRounds(8);
        EXPECT_EQ(uploadsOf(uuid), 1u);
        test::seedArchiveFile(*db, uuid, "/r/" + uuid, "Second/b.jpg", 5);
        syncRounds(8);
        EXPECT_EQ(uploadsOf(uuid), 2u) << "the changed volume is uploaded";
        EXPECT_EQ(device->volumeProjects().at(uuid).size(), 2u);
        EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox WHERE state<>'acked';"), (Rows{{"0"}}));
    }
}

TEST_F(CatalogSyncServiceTest, DrainPerAnswer) {
    // One server answer and the state it must leave behind. Without an `answer` the fake device
    // handles the upload itself and accepts it.
    struct Case {
        std::string name;
        std::optional<FakeCatalogServer::Answer> answer;
        std::string result;
        Rows row; // volume, state, attempts, last error
        std::pair<bool, std::optional<std::string>> settings;
    };
    const auto on = std::make_pair(true, std::optional<std::string>());
    const auto off = [](const char* reason) { return std::make_pair(false, std::optional<std::string>(reason)); };
    // A well-formed acknowledgement in which only the hash varies, so a refusal can be put down to
    // the hash.
    const auto ack = [](std::string hash) {
        return FakeCatalogServer::Answer{201, {}, json{{"remoteVersion", 4}, {"manifestSHA256", hash}, {"duplicate", false}}.dump()};
    };
    // Three outcomes are kept apart. An answer that cannot be relied on puts the item back to
    // pending with sync on and no attempt counted. A refusal of the item itself blocks it and
    // switches sync off, whereas a revoked grant switches sync off but leaves the item pending. A
    // rate limit counts an attempt and waits. The version conflict is the exception: the row is
    // blocked but sync stays on, because the next prepare builds a new row on the server's
    // version.
    const std::vector<Case> cases = {
        {"wrong hash", ack(std::string(64, 'A')), errorOf(Kind::invalidResponse), {{"VOL-A", "pending", "0", std::nullopt}}, on},
        {"ack without duplicate", FakeCatalogServer::Answer{200, {}, R"({"remoteVersion":1,"manifestSHA256":"x"})"},
         errorOf(Kind::invalidResponse), {{"VOL-A", "pending", "0", std::nullopt}}, on},
        {"unreadable error", FakeCatalogServer::Answer{500, {}, "{}"}, errorOf(Kind::invalidResponse),
         {{"VOL-A", "pending", "0", std::nullopt}}, on},
        {"rate limited", FakeCatalogServer::canonicalError("rate_limited", 120), "false",
         {{"VOL-A", "pending", "1", "rate_limited"}}, on},
        {"revoked", FakeCatalogServer::canonicalError("revoked_grant"), errorOf(Kind::invalidCredential),
         {{"VOL-A", "pending", "0", std::nullopt}}, off("Доступ устройства отозван")},
        {"idempotency", FakeCatalogServer::canonicalError("idempotency_mismatch"), errorOf(Kind::invalidResponse),
         {{"VOL-A", "blocked", "0", "idempotency_mismatch"}}, off("Конфликт idempotency; требуется review")},
        {"invalid request", FakeCatalogServer::canonicalError("invalid_scope"), errorOf(Kind::invalidResponse),
         {{"VOL-A", "blocked", "0", "invalid_scope"}}, off("Запрос каталога отклонён; требуется review")},
        {"too large", FakeCatalogServer::canonicalError("payload_too_large"), errorOf(Kind::invalidResponse),
         {{"VOL-A", "blocked", "0", "payload_too_large"}}, off("Пакет каталога превышает лимит")},
        {"conflict", FakeCatalogServer::canonicalError("version_conflict", 1, std::make_pair(0, 7)), "false",
         {{"VOL-A", "blocked", "0", "version_conflict"}}, on},
        {"accepted", std::nullopt, "true", {{"VOL-A", "acked", "0", std::nullopt}}, on},
    };
    // Starts without folders, as each case seeds its own.
    volume("VOL-A", {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier files are marked absent so that the manifest holds only this case's folder. Sync
        // is enabled again below because cases such as "revoked" leave it off.
        db->exec("DELETE FROM catalog_sync_outbox; DELETE FROM catalog_sync_checkpoints; "
                 "UPDATE local_archive_files SET present=0;");
        store->enableCatalogSync(fake->baseURL(), FakeCatalogDevice::kDeviceID);
        test::seedArchiveFile(*db, "VOL-A", "/r/VOL-A", "Shoot " + c.name + "/a.jpg", 100);
        // Without a queued item drain would return "false", which is also the expected result of
        // the rate limit and the conflict.
        ASSERT_EQ(sync().prepare(), 1);
        if (c.answer)
            fake->queueAnswer(R::delta, *c.answer);
        EXPECT_EQ(drain(), c.result);
        EXPECT_EQ(outbox(), c.row);
        EXPECT_EQ(settings(), c.settings);
    }
    // The item's own hash in upper case is another hash: the acknowledgement is refused.
    {
        SCOPED_TRACE("hash differing only in letter case");
        // Sync is not enabled again here: the last case of the table leaves it on. A case that
        // switches it off, added at the end, would make the prepare below throw.
        db->exec("DELETE FROM catalog_sync_outbox; DELETE FROM catalog_sync_checkpoints; "
                 "UPDATE local_archive_files SET present=0;");
        test::seedArchiveFile(*db, "VOL-A", "/r/VOL-A", "Shoot case/a.jpg", 100);
        ASSERT_EQ(sync().prepare(), 1);
        // The outbox was just emptied, so the first row is this item. Its true hash is needed, as
        // a made-up one would be refused whatever its letter case.
        std::string upper = rows("SELECT payload_sha256 FROM catalog_sync_outbox;").at(0).at(0).value();
        // Taken as unsigned char because toupper is undefined for negative values other than EOF.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        fake->queueAnswer(R::delta, ack(upper));
        EXPECT_EQ(drain(), errorOf(Kind::invalidResponse));
        EXPECT_EQ(outbox(), (Rows{{"VOL-A", "pending", "0", std::nullopt}}));
    }
    // After the conflict the checkpoint took the server's version and the next manifest is new.
    db->exec("DELETE FROM catalog_sync_outbox; DELETE FROM catalog_sync_checkpoints;");
    volume("VOL-B", {"Shoot"});
    // Two rows: VOL-A still has the folder "Shoot case" from the block above, and VOL-B is new.
    // The checks below hold whichever of them is sent first.
    ASSERT_EQ(sync().prepare(), 2);
    fake->queueAnswer(R::delta, FakeCatalogServer::canonicalError("version_conflict", 1, std::make_pair(0, 7)));
    EXPECT_EQ(drain(), "false");
    // Only the volume that met the conflict gets a new row. The other one is still pending with an
    // unchanged manifest. The new payload is based on version 7 from the conflict answer, while
    // the blocked row keeps its old base.
    EXPECT_EQ(sync().prepare(), 1);
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox WHERE payload_json LIKE '%\"baseRemoteVersion\":7%';"),
              (Rows{{"1"}}));
}

TEST_F(CatalogSyncServiceTest, CredentialChecksBeforeSending) {
    volume("VOL-A", {"Shoot"});
    ASSERT_EQ(sync().prepare(), 1);
    // Expiring within 59 s: renewed before the claim.
    clock->advance(3600s - 59s);
    // The access token is still valid for 59 s here, yet it is replaced first: the upload already
    // carries generation 2, so the renewal came before the send and not after a refusal.
    EXPECT_EQ(drain(), "true");
    EXPECT_EQ(device->activatedGeneration(), 2);
    EXPECT_EQ(requestsOf(R::delta).at(0).headers.at("x-archive-token-generation"), "2");

    // Both tokens expired: no renewal, sync off with the reason in the dump.
    clock->advance(86400s * 3);
    // The only item is already acknowledged, so this error comes from the credential check alone.
    // The credential is judged even when there is nothing to send.
    EXPECT_EQ(drain(), errorOf(Kind::credentialMissing));
    EXPECT_EQ(settings(), std::make_pair(false, std::optional<std::string>("Доступ устройства отсутствует")));
    EXPECT_EQ(dumpMessages().back(),
              "catalog_disabled_fail_closed Доступ устройства отсутствует: срок ключа доступа истёк до ротации. @drainOnce");

    // An untrusted address in the settings: sync off before anything is read or sent.
    db->exec("UPDATE catalog_sync_settings SET enabled=1, server_url='https://catalog.quorvex.com';");
    // Both tokens are still expired, so getting untrustedServer instead of credentialMissing shows
    // that the address is checked first. The request count also covers renewals: no token may go
    // to that address.
    const auto before = fake->requests().size();
    EXPECT_EQ(drain(), errorOf(Kind::untrustedServer));
    EXPECT_EQ(settings(), std::make_pair(false, std::optional<std::string>("Недоверенный адрес сервера")));
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(CatalogSyncServiceTest, ExpiredTokenAnswerRenewsAndTheItemIsSentNext) {
    volume("VOL-A", {"Shoot"});
    ASSERT_EQ(sync().prepare(), 1);
    fake->queueAnswer(R::delta, FakeCatalogServer::canonicalError("expired_token", 1));
    // True although nothing was acknowledged: the renewal counts as work done, which tells the
    // caller to drain again. The next call sends the item with the new token, and the expired one
    // is not counted as an attempt.
    EXPECT_EQ(drain(), "true");
    EXPECT_EQ(outbox(), (Rows{{"VOL-A", "pending", "0", std::nullopt}})) << "not stranded in sending";
    EXPECT_EQ(device->activatedGeneration(), 2);
    EXPECT_EQ(drain(), "true");
    EXPECT_EQ(outbox(), (Rows{{"VOL-A", "acked", "0", std::nullopt}}));

    // A refused renewal switches sync off and returns the item to pending.
    test::seedArchiveFile(*db, "VOL-A", "/r/VOL-A", "More/b.jpg", 5);
    ASSERT_EQ(sync().prepare(), 1);
    // The two answers are queued for different routes: the upload meets the expired token, and the
    // renewal that follows meets the refusal.
    fake->queueAnswer(R::delta, FakeCatalogServer::canonicalError("expired_token", 1));
    fake->queueAnswer(R::rotate, FakeCatalogServer::canonicalError("refresh_reuse"));
    EXPECT_EQ(drain(), errorOf(Kind::invalidCredential));
    EXPECT_EQ(settings(), std::make_pair(false, std::optional<std::string>("Доступ устройства отозван")));
    // Counts only rows in "sending", as the acknowledged row of the first upload is still in the
    // table.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_outbox WHERE state='sending';"), (Rows{{"0"}}));
}

TEST_F(CatalogSyncServiceTest, TransportFailureBacksOffAndTwoServicesShareOneItem) {
    volume("VOL-A", {"Shoot"});
    ASSERT_EQ(sync().prepare(), 1);
    FakeCatalogServer::Fault drop;
    drop.kind = FakeCatalogServer::Fault::Kind::dropBeforeAnswer;
    fake->injectFault(R::delta, drop);
    // Called directly, since `drain` would not turn a UrlError into text. The error reaches the
    // caller, but the item is already back to pending with one attempt counted.
    EXPECT_THROW(sync().drainOnce(clock->now()), UrlError);
    EXPECT_EQ(outbox(), (Rows{{"VOL-A", "pending", "1", "network"}}));
    EXPECT_EQ(drain(), "false") << "not due for 5 s";
    clock->advance(5s);

    // Sized before the threads start, so each writes only its own element, and the joins come
    // before the results are read. The clock was moved on by exactly the 5 s of the first
    // back-off, so the item is due at that very moment.
    std::vector<std::string> results(2);
    std::thread first([&] { results[0] = drain(); });
    std::thread second([&] { results[1] = drain(); });
    first.join();
    second.join();
    // Either thread may win the claim; sorting puts "false" first whichever it was.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"false", "true"}));
    // The dropped send and one successful one. If both services had claimed the item there would
    // be 3.
    EXPECT_EQ(requestsOf(R::delta).size(), 2u);
}

} // namespace
} // namespace vandrel
