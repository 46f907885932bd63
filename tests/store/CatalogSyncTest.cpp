// The catalog sync state: settings, the outbox (enqueue, claim, release, retry, conflict,
// block, acknowledge), checkpoints and history.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "store/SQLiteStore.h"

namespace vandrel {
namespace {

using test::row;
using test::Rows;

// A placeholder of the accepted length. The tests use it with different payloads, which works
// because enqueueing does not compare it with a hash of the payload.
const std::string kDigest(64, 'd');

// An unreadable literal throws here instead of turning into a wrong time.
SystemTime at(const char* iso) { return parseIso8601(iso).value(); }
SystemTime now() { return toSystemTime(std::chrono::system_clock::now()); }

// Opens only the store. Tests that need to set timestamps or damage rows open their own raw
// connection to the same file.
class CatalogSyncTest : public test::StoreTest {
protected:
    void SetUp() override { store_ = openStore(); }

    // The default payload lists two projects. A fatal assertion leaves only this helper, so after
    // a refused key the test is marked failed but goes on.
    void enqueue(const std::string& key, const std::string& volume = "VOL-1",
                 const std::string& payload = R"({"projects":[{},{}]})") {
        ASSERT_TRUE(store_->enqueueCatalogManifest(key, volume, payload, kDigest));
    }
    // Claiming moves the item to "sending", so a second call gives the next due item, not the same
    // one.
    CatalogSyncOutboxItem claim(SystemTime when) {
        auto item = store_->claimNextCatalogOutboxItem(when);
        // A fatal assertion cannot be used in a function that returns a value; the exception ends
        // the test instead.
        if (!item) throw std::runtime_error("nothing to claim");
        return *item;
    }
    Rows outbox() {
        return rows("SELECT idempotency_key,state,attempts,next_attempt_at,last_error_code,remote_version "
                    "FROM catalog_sync_outbox ORDER BY idempotency_key;");
    }
    Rows history() {
        return rows("SELECT event,volume_uuid,idempotency_key,records,error_code,details_json "
                    "FROM catalog_sync_history ORDER BY id;");
    }

    std::unique_ptr<SQLiteStore> store_;
};

// ---- Settings ----------------------------------------------------------------------------------

TEST_F(CatalogSyncTest, SettingsStartOffAndAreEnabledOnlyForTheTrustedServer) {
    // A new database already holds a settings row: off, with the server's address, no device and a
    // reason for being off.
    EXPECT_EQ(store_->loadCatalogSyncSettings(),
              (CatalogSyncSettings{false, catalogServerURL(), std::nullopt,
                                   std::string("Требуется явное подключение устройства")}));

    const Rows before = rows("SELECT * FROM catalog_sync_settings;");
    // The first, second and fourth addresses differ from the accepted one only by a slash, a port
    // or a query, so a prefix or host comparison would not be enough to refuse them.
    for (const std::string& untrusted : std::vector<std::string>{catalogServerURL() + "/", catalogServerURL() + ":8443",
                                        std::string("https://catalog.example.com"), catalogServerURL() + "?x=1"}) {
        SCOPED_TRACE(untrusted);
        try {
            store_->enableCatalogSync(untrusted, "device-1");
            ADD_FAILURE() << "an untrusted address was accepted";
        } catch (const CatalogSyncError& error) {
            EXPECT_EQ(error.kind(), CatalogSyncError::Kind::untrustedServer);
        }
    }
    // The refusals must come before any write: the settings row is unchanged and the history is
    // still empty.
    EXPECT_EQ(rows("SELECT * FROM catalog_sync_settings;"), before);
    EXPECT_TRUE(history().empty());

    // Enabling stores the device and clears the reason for being off.
    store_->enableCatalogSync(catalogServerURL(), "device-1");
    EXPECT_EQ(store_->loadCatalogSyncSettings(),
              (CatalogSyncSettings{true, catalogServerURL(), std::string("device-1"), std::nullopt}));

    // Disabling keeps the device id and replaces only the flag and the reason.
    store_->disableCatalogSync("Отключено вручную");
    EXPECT_EQ(store_->loadCatalogSyncSettings(),
              (CatalogSyncSettings{false, catalogServerURL(), std::string("device-1"), std::string("Отключено вручную")}));
    EXPECT_EQ(history(),
              (Rows{row({"enabled", "NULL", "NULL", "0", "NULL", R"({"cloudMutation":false,"mediaUploaded":false})"}),
                    row({"disabled_fail_closed", "NULL", "NULL", "0", "disabled",
                         R"({"reason":"Отключено вручную","queueMutation":false,"dropboxMutation":false})"})}));
}

TEST_F(CatalogSyncTest, UnusableSettingsRowsAreReportedOrReadAsOff) {
    test::RawConnection db(databaseFile());
    // A flag of 2 reads as off, so a value outside 0 and 1 cannot switch syncing on.
    db.exec("UPDATE catalog_sync_settings SET enabled=2;");
    EXPECT_FALSE(store_->loadCatalogSyncSettings().enabled);

    // An address that cannot be parsed is an error, even though the flag also reads as off by now.
    db.exec("UPDATE catalog_sync_settings SET server_url='not a url';");
    try {
        store_->loadCatalogSyncSettings();
        ADD_FAILURE() << "an unusable address was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), SQLiteStore::kCatalogServerURLInvalidMessage);
    }
    // This step comes last because the updates above need the row to exist.
    db.exec("DELETE FROM catalog_sync_settings;");
    try {
        store_->loadCatalogSyncSettings();
        ADD_FAILURE() << "a missing row was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), SQLiteStore::kCatalogSettingsMissingMessage);
    }
}

// ---- Enqueue -----------------------------------------------------------------------------------

TEST_F(CatalogSyncTest, AKeyIsQueuedOnceWithOnePreparedRow) {
    EXPECT_TRUE(store_->enqueueCatalogManifest("k1", "VOL-1", R"({"projects":[1,2,3]})", kDigest));
    // The repeated key is answered with false, not an exception, and adds neither an outbox row
    // nor a history row.
    EXPECT_FALSE(store_->enqueueCatalogManifest("k1", "VOL-1", R"({"projects":[1,2,3]})", kDigest));
    // This payload has no project list, so its history row records 0, where the first one records
    // the 3 elements of its array.
    EXPECT_TRUE(store_->enqueueCatalogManifest("k2", "VOL-2", R"({"schemaVersion":1})", kDigest));

    EXPECT_EQ(outbox(), (Rows{row({"k1", "pending", "0", "NULL", "NULL", "NULL"}),
                              row({"k2", "pending", "0", "NULL", "NULL", "NULL"})}));
    // The digest is spliced into the expected JSON, so the comparison also fixes the order of its
    // keys.
    const std::string details = R"({"payloadSha256":")" + kDigest +
                                R"(","mediaUploaded":false,"dropboxTokenUploaded":false,"checkpointUploaded":false})";
    EXPECT_EQ(history(), (Rows{row({"prepared", "VOL-1", "k1", "3", "NULL", details.c_str()}),
                               row({"prepared", "VOL-2", "k2", "0", "NULL", details.c_str()})}));
}

TEST_F(CatalogSyncTest, InvalidManifestsAreRefusedBeforeAnySQL) {
    // A payload of exactly the maximum size is accepted. It consists of spaces, which shows that
    // enqueueing checks size, encoding and digest length but does not insist on valid JSON.
    const std::string limit(static_cast<std::size_t>(SQLiteStore::kCatalogManifestMaxBytes), ' ');
    EXPECT_TRUE(store_->enqueueCatalogManifest("exact", "VOL-1", limit, kDigest));

    struct Case {
        const char* name;
        std::string payload;
        std::string digest;
    };
    // In the second case byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte.
    // The digest cases sit one character either side of the required 64.
    const std::vector<Case> cases{
        {"one byte over 8 MiB", limit + " ", kDigest},
        {"not UTF-8", "{\"a\":\"\xC3\x28\"}", kDigest},
        {"63-character digest", "{}", std::string(63, 'd')},
        {"65-character digest", "{}", std::string(65, 'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            store_->enqueueCatalogManifest(std::string("k-") + c.name, "VOL-1", c.payload, c.digest);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), SQLiteStore::kCatalogManifestInvalidMessage);
        }
    }
    EXPECT_EQ(rows("SELECT idempotency_key FROM catalog_sync_outbox;"), (Rows{row({"exact"})}));
    // The one history row belongs to the accepted "exact" item; refusals leave no trace.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_history;"), (Rows{row({"1"})}));
}

// ---- Claim and release -----------------------------------------------------------------------

TEST_F(CatalogSyncTest, ClaimTakesTheOldestDueItemByCreationThenKey) {
    // The keys are queued in an order that differs from the expected claims, so insertion order
    // alone cannot make the test pass.
    enqueue("b");
    enqueue("a");
    enqueue("c");
    test::RawConnection db(databaseFile());
    // All rows first get the same creation time, then "c" is made older. That leaves the key to
    // decide between "a" and "b".
    db.exec("UPDATE catalog_sync_outbox SET created_at='2026-01-01 00:00:00';"
            "UPDATE catalog_sync_outbox SET created_at='2025-12-31 00:00:00' WHERE idempotency_key='c';"
            "UPDATE catalog_sync_outbox SET next_attempt_at='2026-03-01T10:15:01Z' WHERE idempotency_key='c';"
            "UPDATE catalog_sync_outbox SET next_attempt_at='2026-03-01T10:15:00Z',attempts=2,"
            "last_error_code='network',updated_at='2026-03-01 10:00:00' WHERE idempotency_key='a';");

    // "c" is oldest but not due yet; "a" is due exactly now and sorts before "b".
    const auto first = claim(at("2026-03-01T10:15:00Z"));
    // The returned item holds the values from before the claim, including the old state and update
    // time. A later release needs them to restore the row.
    EXPECT_EQ(first, (CatalogSyncOutboxItem{"a", "VOL-1", R"({"projects":[{},{}]})", kDigest, 2, "pending",
                                            std::string("2026-03-01T10:15:00Z"), std::string("network"),
                                            "2026-03-01 10:00:00"}));
    // "b" has no next attempt time and counts as due at once.
    EXPECT_EQ(claim(at("2026-03-01T10:15:00Z")).idempotencyKey, "b");
    // "a" and "b" are now being sent, and "c" is due one second later.
    EXPECT_FALSE(store_->claimNextCatalogOutboxItem(at("2026-03-01T10:15:00Z")));
    EXPECT_EQ(claim(at("2026-03-01T10:15:01Z")).idempotencyKey, "c");

    // Release puts the claimed item back exactly as it was.
    store_->updateSendingCatalogOutboxItem(first);
    EXPECT_EQ(rows("SELECT state,attempts,next_attempt_at,last_error_code,updated_at FROM catalog_sync_outbox "
                   "WHERE idempotency_key='a';"),
              (Rows{row({"pending", "2", "2026-03-01T10:15:00Z", "network", "2026-03-01 10:00:00"})}));
    // Neither claims nor releases are written to the history.
    EXPECT_EQ(rows("SELECT count(*) FROM catalog_sync_history WHERE event<>'prepared';"), (Rows{row({"0"})}));
}

TEST_F(CatalogSyncTest, AReleaseAfterADisableDoesNotUndoIt) {
    enqueue("k1");
    test::RawConnection db(databaseFile());
    // An old update time makes the later change visible even if all steps run within the same
    // second.
    db.exec("UPDATE catalog_sync_outbox SET updated_at='2000-01-01 00:00:00';");
    const auto item = claim(now());
    // Disabling puts the item that is being sent back to "pending" and renews its update time.
    store_->disableCatalogSync("Доступ устройства отозван");
    const Rows afterDisable = rows("SELECT state,updated_at FROM catalog_sync_outbox;");
    // The item still carries the update time from 2000. Since its row is no longer "sending", the
    // release must leave the row alone; otherwise the old time would come back.
    store_->updateSendingCatalogOutboxItem(item);
    EXPECT_EQ(rows("SELECT state,updated_at FROM catalog_sync_outbox;"), afterDisable);
    EXPECT_EQ(afterDisable[0][0], "pending");
    EXPECT_NE(afterDisable[0][1], "2000-01-01 00:00:00");
}

// A sender killed mid-send (quitting ends the process at once) leaves its item "sending";
// the same manifest can never be queued again, so the item itself must be sent again. The
// send that died counts as an attempt, with its back-off, so an item whose send kills the
// process is not sent again every few minutes for ever.
TEST_F(CatalogSyncTest, AnItemLeftSendingPastTheLeaseIsClaimedAgainAfterItsBackOff) {
    enqueue("k1");
    // One fixed moment serves as the base for all later times, so the expected retry time can be
    // computed exactly.
    const SystemTime claimedAt = now();
    const auto first = claim(claimedAt);
    // The key stays taken while its item is being sent, so queueing the manifest again cannot
    // rescue it.
    EXPECT_FALSE(store_->enqueueCatalogManifest("k1", "VOL-1", R"({"projects":[{},{}]})", kDigest));

    EXPECT_FALSE(store_->claimNextCatalogOutboxItem(claimedAt + std::chrono::minutes(5)));
    SystemTime expired = claimedAt + SQLiteStore::kCatalogClaimLease + std::chrono::minutes(1);
    // This call finds the expired lease but returns nothing. It puts the item back to "pending",
    // counts one attempt and sets the next one five seconds later, the delay after a first
    // failure.
    EXPECT_FALSE(store_->claimNextCatalogOutboxItem(expired));
    EXPECT_EQ(rows("SELECT state,attempts,next_attempt_at FROM catalog_sync_outbox;"),
              (Rows{row({"pending", "1", formatIso8601(expired + std::chrono::seconds(5)).c_str()})}));
    // The item is due at exactly its next attempt time, and only now is it handed out again.
    const auto again = claim(expired + std::chrono::seconds(5));
    EXPECT_EQ(again.idempotencyKey, "k1");
    EXPECT_EQ(again.reservedFromState, "pending");
    EXPECT_EQ(again.attempts, first.attempts + 1);
    EXPECT_EQ(rows("SELECT state FROM catalog_sync_outbox;"), (Rows{row({"sending"})}));
}

// Two processes on one database: the item another process claimed between this claim's
// look and its update is not sent by this one too; the claim takes the next item instead.
TEST_F(CatalogSyncTest, AnItemClaimedMeanwhileByAnotherProcessIsNotClaimedTwice) {
    enqueue("k1");
    enqueue("k2");
    test::RawConnection db(databaseFile());
    // The older creation time makes "k1" the first candidate. The trigger is stored in the
    // database file, so it also fires for the store's own connection. It marks the row as taken by
    // the other process, and RAISE(IGNORE) then drops the store's update without an error while
    // keeping the trigger's change. The store can notice the lost race only from the number of
    // rows it changed.
    db.exec("UPDATE catalog_sync_outbox SET created_at='2026-01-01 00:00:00' WHERE idempotency_key='k1';"
            "CREATE TRIGGER other_process BEFORE UPDATE OF state ON catalog_sync_outbox "
            "WHEN old.idempotency_key='k1' AND old.state='pending' AND new.state='sending' BEGIN "
            "UPDATE catalog_sync_outbox SET state='sending',updated_at='2000-01-01 00:00:00' "
            "WHERE idempotency_key='k1'; SELECT RAISE(IGNORE); END;");
    const auto item = store_->claimNextCatalogOutboxItem(now());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->idempotencyKey, "k2");
    // "k2" is being sent and "k1" is not handed out either, so the queue has nothing to give.
    EXPECT_FALSE(store_->claimNextCatalogOutboxItem(now()));
}

// ---- Outcomes ----------------------------------------------------------------------------------

TEST_F(CatalogSyncTest, RetryDelaysDoubleFromFiveSecondsUpToAnHour) {
    struct Case {
        std::int64_t attempts;
        double hint;
        std::int64_t attempt;
        const char* next;  // from 2026-03-01T10:00:00Z
    };
    // The delay is 5 seconds doubled for each earlier attempt, with a ceiling of 3600: 4 attempts
    // give 5 x 16 = 80 seconds, 9 give 2560, and 10 would give 5120 and are cut to an hour. A hint
    // counts only when it is longer, and the same ceiling applies: 30 beats 5, while 3 and -1
    // change nothing and 7200 becomes 3600. The stored attempt number stops at 12.
    const std::vector<Case> cases{
        {0, 0, 1, "2026-03-01T10:00:05Z"},     {1, 0, 2, "2026-03-01T10:00:10Z"},
        {4, 0, 5, "2026-03-01T10:01:20Z"},     {9, 0, 10, "2026-03-01T10:42:40Z"},
        {10, 0, 11, "2026-03-01T11:00:00Z"},   {11, 0, 12, "2026-03-01T11:00:00Z"},
        {12, 0, 12, "2026-03-01T11:00:00Z"},   {0, 7200, 1, "2026-03-01T11:00:00Z"},
        {0, 30, 1, "2026-03-01T10:00:30Z"},    {0, 3, 1, "2026-03-01T10:00:05Z"},
        {3, 40, 4, "2026-03-01T10:00:40Z"},    {0, -1, 1, "2026-03-01T10:00:05Z"},
    };
    enqueue("k1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.attempts) + " attempts, hint " + std::to_string(c.hint));
        // The item is built by hand, so the attempt count comes from it and not from the row. That
        // lets one row serve all cases, each overwriting the result of the last.
        CatalogSyncOutboxItem item{"k1", "VOL-1", "{}", kDigest, c.attempts, "pending", std::nullopt, std::nullopt, ""};
        store_->scheduleCatalogRetry(item, "rate_limited", c.hint, at("2026-03-01T10:00:00Z"));
        EXPECT_EQ(outbox(), (Rows{row({"k1", "pending", std::to_string(c.attempt).c_str(), c.next, "rate_limited",
                                       "NULL"})}));
        const std::string details = R"({"attempt":)" + std::to_string(c.attempt) + R"(,"nextAttemptAt":")" + c.next + "\"}";
        EXPECT_EQ(rows("SELECT event,error_code,details_json FROM catalog_sync_history ORDER BY id DESC LIMIT 1;"),
                  (Rows{row({"retry_scheduled", "rate_limited", details.c_str()})}));
    }
}

TEST_F(CatalogSyncTest, ConflictsBlockAndResyncTheCheckpointAcknowledgementsReplaceIt) {
    enqueue("k1", "VOL-1");
    enqueue("k2", "VOL-1");
    enqueue("k3", "VOL-2");
    // The claims follow creation time and then key, which is why each variable gets the item of
    // its name.
    const auto k1 = claim(now());
    const auto k2 = claim(now());
    const auto k3 = claim(now());

    // No checkpoint yet: the conflicting manifest's digest is kept with the server's version.
    store_->resolveCatalogVersionConflict(k1, 7);
    EXPECT_EQ(rows("SELECT volume_uuid,manifest_sha256,remote_version FROM catalog_sync_checkpoints;"),
              (Rows{row({"VOL-1", kDigest.c_str(), "7"})}));

    // Copies with their own digests show which call wrote the checkpoint: "e" for the
    // acknowledgement and "f" for the later conflict.
    CatalogSyncOutboxItem acknowledged = k2;
    acknowledged.payloadSHA256 = std::string(64, 'e');
    // Acknowledging runs in the caller's transaction and replaces both digest and version of the
    // checkpoint, here with "e" and 8.
    store_->inImmediateTransaction([&](SQLiteStore::Tx& tx) { store_->acknowledgeCatalogOutboxItem(tx, acknowledged, 8); });
    CatalogSyncOutboxItem conflicting = k2;
    conflicting.payloadSHA256 = std::string(64, 'f');
    store_->resolveCatalogVersionConflict(conflicting, 9);  // an existing row keeps its digest
    store_->blockCatalogOutboxItem(k3, "payload_too_large");

    // The version 9 comes from the last conflict, but the digest is still that of the
    // acknowledgement. VOL-2 has no row, because blocking an item does not touch checkpoints.
    EXPECT_EQ(rows("SELECT volume_uuid,manifest_sha256,remote_version FROM catalog_sync_checkpoints;"),
              (Rows{row({"VOL-1", std::string(64, 'e').c_str(), "9"})}));
    // The conflict after the acknowledgement leaves "k2" blocked with version 9. "k3" has no
    // version, since no server version was passed for it.
    EXPECT_EQ(outbox(), (Rows{row({"k1", "blocked", "0", "NULL", "version_conflict", "7"}),
                              row({"k2", "blocked", "0", "NULL", "version_conflict", "9"}),
                              row({"k3", "blocked", "0", "NULL", "payload_too_large", "NULL"})}));
    EXPECT_EQ(rows("SELECT event,idempotency_key,error_code,details_json FROM catalog_sync_history "
                   "WHERE event<>'prepared' ORDER BY id;"),
              (Rows{row({"version_resynced", "k1", "version_conflict",
                         R"({"queueMutation":false,"dropboxMutation":false,"actualVersion":7})"}),
                    row({"acknowledged", "k2", "NULL",
                         (R"({"remoteVersion":8,"manifestSha256":")" + std::string(64, 'e') + "\"}").c_str()}),
                    row({"version_resynced", "k2", "version_conflict",
                         R"({"queueMutation":false,"dropboxMutation":false,"actualVersion":9})"}),
                    row({"blocked", "k3", "payload_too_large", R"({"queueMutation":false,"dropboxMutation":false})"})}));
    // Final states are never claimed again.
    EXPECT_FALSE(store_->claimNextCatalogOutboxItem(now() + std::chrono::hours(2)));
}

TEST_F(CatalogSyncTest, HistoryIsReadNewestFirstWithinOneToFiveHundredRows) {
    test::RawConnection db(databaseFile());
    // The recursive query makes 600 rows, and the separate insert adds the newest one with id 601.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
            "INSERT INTO catalog_sync_history(event,created_at) SELECT 'e'||i,datetime('now') FROM n;"
            "INSERT INTO catalog_sync_history(event,volume_uuid,records,error_code,created_at) "
            "VALUES('prepared','VOL-1',4,'x','2026-03-01 10:00:00');");
    // A limit of 0 is raised to 1, so the newest row comes back and not an empty list.
    const auto one = store_->loadCatalogSyncHistory(0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (CatalogSyncHistoryEntry{601, "prepared", std::string("VOL-1"), 4, std::string("x"),
                                               "2026-03-01 10:00:00"}));
    // A limit of 1000 is lowered to 500. Counting down from id 601, the 500th row has id 601 - 499
    // = 102.
    const auto many = store_->loadCatalogSyncHistory(1000);
    ASSERT_EQ(many.size(), 500u);
    EXPECT_EQ(many.back().id, 102);
}

}  // namespace
}  // namespace vandrel
