// The company catalog sync state: the one settings row, the outbox of per-volume
// manifests, the per-volume checkpoints of what the server accepted, and the append-only
// history the catalog screen shows. Nothing here deletes an outbox item, a checkpoint or a
// history row. None of these operations opens a transaction: each runs its statements in
// order and stops at the first failure (acknowledge runs inside its caller's transaction).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "model/CatalogServerAddress.h"
#include "store/SQLiteStore.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// The value list is left open after ?4: historyRow appends the details expression and the time.
// The records column is fixed at 0 here, which is why enqueueCatalogManifest, which counts
// projects, writes its own statement.
constexpr std::string_view kInsertHistory =
    "INSERT INTO catalog_sync_history(event,volume_uuid,idempotency_key,records,error_code,details_json,created_at) "
    "VALUES(?1,?2,?3,0,?4,";

// One history row of the item (or of none): event, error code and the details expression
// over ?5 and following parameters.
Statement historyRow(sqlite3* db, std::string_view event, const CatalogSyncOutboxItem* item,
                     const std::optional<std::string>& errorCode, std::string_view detailsSQL) {
    // The details expression becomes part of the SQL text, so it must be a fixed string. Changing
    // values such as a reason or a version are bound by the caller from ?5 on, before it runs the
    // returned statement.
    Statement statement(db, std::string(kInsertHistory) + std::string(detailsSQL) + ",datetime('now'));");
    statement.bindText(1, event);
    // Without an item, ?2 and ?3 stay unbound, which SQLite treats as NULL: the event then belongs
    // to no volume.
    if (item) {
        statement.bindText(2, item->volumeUUID).bindText(3, item->idempotencyKey);
    }
    statement.bindText(4, errorCode);
    return statement;
}

}  // namespace

CatalogSyncSettings CatalogSyncStore::loadCatalogSyncSettings() {
    OperationLock lock(*this);
    Statement statement =
        prepare("SELECT enabled,server_url,device_id,disabled_reason FROM catalog_sync_settings WHERE id=1 LIMIT 1;");
    // The settings row must already exist. Its absence is an error and is not read as "sync is
    // off".
    if (!statement.step()) throw StoreError::execute(std::string(kCatalogSettingsMissingMessage));
    CatalogSyncSettings settings;
    const auto serverURL = statement.optionalText(1);
    if (!serverURL) throw StoreError::execute(std::string(kCatalogServerURLInvalidMessage));
    // The stored address is validated on every load, and a bad one is reported as a store error,
    // so callers never receive settings with an address that failed the check.
    try {
        settings.serverURL = validatedCatalogServerURL(*serverURL);
    } catch (const CatalogServerConfigError&) {
        throw StoreError::execute(std::string(kCatalogServerURLInvalidMessage));
    }
    // Only the value 1 means enabled; NULL or any other number reads as off.
    settings.enabled = !statement.isNull(0) && statement.int64(0) == 1;
    settings.deviceID = statement.optionalText(2);
    settings.disabledReason = statement.optionalText(3);
    return settings;
}

void CatalogSyncStore::enableCatalogSync(const std::string& serverURL, const std::string& deviceID) {
    requireTrustedCatalogServerURL(serverURL);  // CatalogSyncError::untrustedServer, nothing written
    OperationLock lock(*this);
    // Clearing disabled_reason keeps the reason of an earlier shutdown from showing beside an
    // enabled sync.
    Statement update = prepare(
        "UPDATE catalog_sync_settings SET enabled=1,server_url=?1,device_id=?2,disabled_reason=NULL,"
        "updated_at=datetime('now') WHERE id=1;");
    update.bindText(1, serverURL).bindText(2, deviceID);
    update.run();
    // json('false') puts a JSON boolean into the object, where a plain 'false' would become a
    // string.
    historyRow(connection(), "enabled", nullptr, std::nullopt,
               "json_object('cloudMutation',json('false'),'mediaUploaded',json('false'))")
        .run();
}

// Switches the sync off, returns items in flight to the queue and records the reason both in the
// settings and in the history.
void CatalogSyncStore::disableCatalogSync(const std::string& reason) {
    OperationLock lock(*this);
    Statement update = prepare(
        "UPDATE catalog_sync_settings SET enabled=0,disabled_reason=?1,updated_at=datetime('now') WHERE id=1;");
    update.bindText(1, reason);
    update.run();
    // Attempts and next_attempt_at stay as they are, so an interrupted item keeps its place and no
    // failed attempt is counted. Without this step it would stay "sending" until its lease ran
    // out.
    executeLocked("UPDATE catalog_sync_outbox SET state='pending',updated_at=datetime('now') WHERE state='sending';");
    Statement history = historyRow(connection(), "disabled_fail_closed", nullptr, std::string("disabled"),
                                   "json_object('reason',?5,'queueMutation',json('false'),"
                                   "'dropboxMutation',json('false'))");
    history.bindText(5, reason);
    history.run();
}

// Puts a manifest into the outbox and records it as prepared. Returns false and writes nothing
// when the key is already there in any state, acknowledged and blocked ones included, so the same
// key is never queued twice.
bool CatalogSyncStore::enqueueCatalogManifest(const std::string& idempotencyKey,
                                              const std::string& volumeUUID, const std::string& payload,
                                              const std::string& payloadSHA256) {
    // The size limit is in bytes, not characters. For the hash only the length is checked, 64
    // being a SHA-256 in hex; it is not recomputed from the payload, so the caller must pass a
    // matching pair.
    if (static_cast<std::int64_t>(payload.size()) > kCatalogManifestMaxBytes || !unicode::isValidUtf8(payload) ||
        payloadSHA256.size() != 64) {
        throw StoreError::execute(std::string(kCatalogManifestInvalidMessage));
    }
    OperationLock lock(*this);
    {
        Statement exists = prepare("SELECT count(*) FROM catalog_sync_outbox WHERE idempotency_key=?1;");
        exists.bindText(1, idempotencyKey);
        if (exists.step() && exists.int64(0) != 0) return false;
    }
    Statement insert = prepare(
        "INSERT INTO catalog_sync_outbox(idempotency_key,volume_uuid,payload_json,payload_sha256,state,attempts,"
        "created_at,updated_at) VALUES(?1,?2,?3,?4,'pending',0,datetime('now'),datetime('now'));");
    insert.bindText(1, idempotencyKey).bindText(2, volumeUUID).bindText(3, payload).bindText(4, payloadSHA256);
    insert.run();
    // The records column gets the number of projects in the payload: three entries give 3, and a
    // payload without a projects list gives 0. The json_valid test comes first because
    // json_extract raises an error on malformed JSON, which would fail the insert after the outbox
    // row was written.
    Statement history = prepare(
        "INSERT INTO catalog_sync_history(event,volume_uuid,idempotency_key,records,error_code,details_json,created_at) "
        "VALUES('prepared',?1,?2,CASE WHEN json_valid(?3) "
        "THEN COALESCE(json_array_length(json_extract(?3,'$.projects')),0) ELSE 0 END,NULL,"
        "json_object('payloadSha256',?4,'mediaUploaded',json('false'),'dropboxTokenUploaded',json('false'),"
        "'checkpointUploaded',json('false')),datetime('now'));");
    history.bindText(1, volumeUUID).bindText(2, idempotencyKey).bindText(3, payload).bindText(4, payloadSHA256);
    history.run();
    return true;
}

std::optional<std::string> CatalogSyncStore::loadLastAcknowledgedCatalogPayload(const std::string& volumeUUID) {
    OperationLock lock(*this);
    // The checkpoint names the manifest by its hash, and the outbox still holds the text. The
    // 'acked' condition matters after a version conflict on a volume's first upload: the
    // checkpoint then carries the hash of a refused manifest, which must not be returned as
    // accepted.
    Statement select = prepare(
        "SELECT o.payload_json FROM catalog_sync_checkpoints c JOIN catalog_sync_outbox o "
        "ON o.volume_uuid=c.volume_uuid AND o.payload_sha256=c.manifest_sha256 AND o.state='acked' "
        "WHERE c.volume_uuid=?1 LIMIT 1;");
    select.bindText(1, volumeUUID);
    if (!select.step()) return std::nullopt;
    return select.text(0);
}

// Works out the next attempt number and its time from a wait that doubles: attempts 0 gives
// attempt 1 after 5 seconds, and attempts 3 gives attempt 4 after 40, before the upper limit. A
// longer wait asked for by the server wins, so 60 against 40 gives 60.
std::pair<std::int64_t, std::string> CatalogSyncStore::nextCatalogAttempt(std::int64_t attempts,
                                                                        double retryAfterSeconds, SystemTime now) {
    // The number stops at the maximum but the item is not given up: it goes on being retried with
    // the same wait. The limit also keeps the exponent below bounded.
    const std::int64_t attempt = std::min<std::int64_t>(attempts + 1, kCatalogMaxAttempts);
    const double base = 5.0 * std::ldexp(1.0, static_cast<int>(attempt - 1));
    // Written this way round so that a NaN fails the comparison and falls back to the computed
    // wait; a negative value does the same.
    double delay = base <= retryAfterSeconds ? retryAfterSeconds : base;
    // The limit applies to the server's wait too, and it must come before the duration cast, which
    // could not hold an infinite or huge number.
    delay = std::min(delay, static_cast<double>(kCatalogMaxRetryDelaySeconds));
    return {attempt, formatIso8601(now + std::chrono::duration_cast<SystemTime::duration>(
                                             std::chrono::duration<double>(delay)))};
}

// Hands out the oldest due item and marks it "sending", or returns nothing when none is due. It
// does not look at the enabled flag. The caller should end each claim through one of the methods
// below; if it does not, the lease expires and the item is rescheduled here.
std::optional<CatalogSyncOutboxItem> CatalogSyncStore::claimNextCatalogOutboxItem(SystemTime now) {
    OperationLock lock(*this);
    const std::string nowText = formatIso8601(now);
    // Each round either claims, reschedules an item whose sender died, or finds the item it
    // chose taken by another process on the same database; the bound only guards the loop.
    for (int round = 0; round < 64; ++round) {
        CatalogSyncOutboxItem item;
        std::string rowState;
        {
            // A row still "sending" after the lease belongs to a sender that died mid-send.
            Statement select = prepare(
                "SELECT idempotency_key,volume_uuid,payload_json,payload_sha256,attempts,state,next_attempt_at,"
                "last_error_code,updated_at FROM catalog_sync_outbox "
                "WHERE (state='pending' AND (next_attempt_at IS NULL OR next_attempt_at<=?1)) "
                "OR (state='sending' AND datetime(updated_at)<=datetime(?1,?2)) "
                "ORDER BY created_at,idempotency_key LIMIT 1;");
            // The second parameter is an SQLite date modifier of the form "-N seconds", N being
            // the lease. updated_at is written by datetime('now') and ?1 by formatIso8601, so both
            // go through datetime() to compare in one form. next_attempt_at is written by
            // formatIso8601 as well and is compared directly.
            select.bindText(1, nowText).bindText(2, "-" + std::to_string(kCatalogClaimLease.count()) + " seconds");
            if (!select.step()) return std::nullopt;
            item.idempotencyKey = select.text(0);
            item.volumeUUID = select.text(1);
            item.payload = select.text(2);
            item.payloadSHA256 = select.text(3);
            item.attempts = select.int64(4);
            rowState = select.text(5);
            // Only a pending row is ever returned, so this is fixed. The reserved fields keep the
            // row as it was before the claim, for updateSendingCatalogOutboxItem to restore.
            item.reservedFromState = "pending";
            item.reservedNextAttemptAt = select.optionalText(6);
            item.reservedLastErrorCode = select.optionalText(7);
            item.reservedUpdatedAt = select.text(8);
        }
        if (rowState == "sending") {
            // The send that died counts as an attempt: the item waits for that attempt's back-off.
            const auto [attempt, next] = nextCatalogAttempt(item.attempts, 0, now);
            // The row changes only if it is still "sending" with the updated_at just read. If
            // another process rescheduled it first, this update finds nothing and the attempt is
            // not counted twice.
            Statement reschedule = prepare(
                "UPDATE catalog_sync_outbox SET state='pending',attempts=?3,next_attempt_at=?4,"
                "updated_at=datetime('now') WHERE idempotency_key=?1 AND state='sending' AND updated_at=?2;");
            reschedule.bindText(1, item.idempotencyKey).bindText(2, item.reservedUpdatedAt);
            reschedule.bindInt(3, attempt).bindText(4, next);
            reschedule.run();
            // The next round selects afresh whether or not the update changed the row. The
            // rescheduled item now lies in the future, so another due item gets its turn.
            continue;
        }
        // Only the process whose update changes the row holds the item.
        Statement claim = prepare(
            "UPDATE catalog_sync_outbox SET state='sending',updated_at=datetime('now') "
            "WHERE idempotency_key=?1 AND state='pending' AND (next_attempt_at IS NULL OR next_attempt_at<=?2);");
        // The conditions of the selection are repeated because the row may have changed since it
        // was read.
        claim.bindText(1, item.idempotencyKey).bindText(2, nowText);
        // The attempt count is not raised by the claim; a failure adds to it later, in
        // scheduleCatalogRetry or when the lease runs out.
        if (claim.run() == 1) return item;
    }
    // After 64 rounds without a claim the caller gets the same answer as for an empty queue, and
    // can simply ask again later.
    return std::nullopt;
}

// Undoes a claim: state, attempts, due time, last error and updated_at all return to their values
// from before it, so the send leaves no trace and costs no attempt. A row that is no longer
// "sending" is left alone, so an acknowledgement or a block is not overwritten.
void CatalogSyncStore::updateSendingCatalogOutboxItem(const CatalogSyncOutboxItem& item) {
    OperationLock lock(*this);
    Statement release = prepare(
        "UPDATE catalog_sync_outbox SET state=?2,attempts=?3,next_attempt_at=?4,last_error_code=?5,updated_at=?6 "
        "WHERE idempotency_key=?1 AND state='sending';");
    release.bindText(1, item.idempotencyKey)
        .bindText(2, item.reservedFromState)
        .bindInt(3, item.attempts)
        .bindText(4, item.reservedNextAttemptAt)
        .bindText(5, item.reservedLastErrorCode)
        .bindText(6, item.reservedUpdatedAt);
    release.run();
}

// Returns a failed item to the queue with its error and the next due time. With two earlier
// attempts and no wait from the server it becomes attempt 3, due in 20 seconds unless the limit is
// lower.
void CatalogSyncStore::scheduleCatalogRetry(const CatalogSyncOutboxItem& item, const std::string& errorCode,
                                            double retryAfterSeconds, SystemTime now) {
    const auto [attempt, next] = nextCatalogAttempt(item.attempts, retryAfterSeconds, now);
    OperationLock lock(*this);
    Statement update = prepare(
        "UPDATE catalog_sync_outbox SET state='pending',attempts=?2,next_attempt_at=?3,last_error_code=?4,"
        "updated_at=datetime('now') WHERE idempotency_key=?1;");
    update.bindText(1, item.idempotencyKey).bindInt(2, attempt).bindText(3, next).bindText(4, errorCode);
    update.run();
    Statement history = historyRow(connection(), "retry_scheduled", &item, errorCode,
                                   "json_object('attempt',?5,'nextAttemptAt',?6)");
    history.bindInt(5, attempt).bindText(6, next);
    history.run();
}

// Handles a manifest refused because the server holds another version. The item itself stays
// blocked, since it was built on the wrong version; the corrected checkpoint lets
// buildCatalogManifests base the next manifest on the actual one.
void CatalogSyncStore::resolveCatalogVersionConflict(const CatalogSyncOutboxItem& item,
                                                     std::int64_t actualVersion) {
    OperationLock lock(*this);
    Statement update = prepare(
        "UPDATE catalog_sync_outbox SET state='blocked',last_error_code='version_conflict',remote_version=?2,"
        "updated_at=datetime('now') WHERE idempotency_key=?1;");
    update.bindText(1, item.idempotencyKey).bindInt(2, actualVersion);
    update.run();
    // For a known volume only the version and time change. Its hash stays, because it names the
    // last accepted manifest and this payload was not accepted.
    Statement checkpoint = prepare(
        "INSERT INTO catalog_sync_checkpoints(volume_uuid,manifest_sha256,remote_version,synced_at) "
        "VALUES(?1,?2,?3,datetime('now')) ON CONFLICT(volume_uuid) DO UPDATE SET "
        "remote_version=excluded.remote_version,synced_at=excluded.synced_at;");
    checkpoint.bindText(1, item.volumeUUID).bindText(2, item.payloadSHA256).bindInt(3, actualVersion);
    checkpoint.run();
    Statement history = historyRow(connection(), "version_resynced", &item, std::string("version_conflict"),
                                   "json_object('queueMutation',json('false'),'dropboxMutation',json('false'),"
                                   "'actualVersion',?5)");
    history.bindInt(5, actualVersion);
    history.run();
}

// Takes an item out of circulation for good reason: claiming selects only pending and sending
// rows, so a blocked one is not sent again. The row stays, and its key still prevents the same
// manifest from being queued anew.
void CatalogSyncStore::blockCatalogOutboxItem(const CatalogSyncOutboxItem& item,
                                              const std::string& errorCode) {
    OperationLock lock(*this);
    Statement update = prepare(
        "UPDATE catalog_sync_outbox SET state='blocked',last_error_code=?2,updated_at=datetime('now') "
        "WHERE idempotency_key=?1;");
    update.bindText(1, item.idempotencyKey).bindText(2, errorCode);
    update.run();
    historyRow(connection(), "blocked", &item, errorCode,
               "json_object('queueMutation',json('false'),'dropboxMutation',json('false'))")
        .run();
}

void CatalogSyncStore::acknowledgeCatalogOutboxItem(Tx& tx, const CatalogSyncOutboxItem& item,
                                                    std::int64_t newVersion) {
    // Outbox row, checkpoint and history row belong together, so the caller's transaction is
    // required before the first write. Half of it would mislead: a checkpoint whose item is not
    // "acked" makes loadLastAcknowledgedCatalogPayload find nothing.
    requireOwnTransaction(tx);
    Statement update = prepare(
        "UPDATE catalog_sync_outbox SET state='acked',remote_version=?2,last_error_code=NULL,next_attempt_at=NULL,"
        "updated_at=datetime('now') WHERE idempotency_key=?1;");
    update.bindText(1, item.idempotencyKey).bindInt(2, newVersion);
    update.run();
    // Unlike after a conflict, the hash is replaced along with the version, since this payload is
    // now what the server holds.
    Statement checkpoint = prepare(
        "INSERT INTO catalog_sync_checkpoints(volume_uuid,manifest_sha256,remote_version,synced_at) "
        "VALUES(?1,?2,?3,datetime('now')) ON CONFLICT(volume_uuid) DO UPDATE SET "
        "manifest_sha256=excluded.manifest_sha256,remote_version=excluded.remote_version,"
        "synced_at=excluded.synced_at;");
    checkpoint.bindText(1, item.volumeUUID).bindText(2, item.payloadSHA256).bindInt(3, newVersion);
    checkpoint.run();
    Statement history = historyRow(connection(), "acknowledged", &item, std::nullopt,
                                   "json_object('remoteVersion',?5,'manifestSha256',?6)");
    history.bindInt(5, newVersion).bindText(6, item.payloadSHA256);
    history.run();
}

std::vector<CatalogSyncHistoryEntry> CatalogSyncStore::loadCatalogSyncHistory(std::int64_t limit) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT id,event,volume_uuid,records,error_code,created_at FROM catalog_sync_history "
        "ORDER BY id DESC LIMIT ?1;");
    // Keeps the limit between 1 and 500: 0 becomes 1 and 9000 becomes 500. A negative number must
    // not get through, because SQLite reads a negative LIMIT as no limit.
    statement.bindInt(1, std::clamp<std::int64_t>(limit, 1, 500));
    std::vector<CatalogSyncHistoryEntry> entries;
    while (statement.step()) {
        CatalogSyncHistoryEntry entry;
        entry.id = statement.int64(0);
        entry.event = statement.optionalText(1).value_or("unknown");
        entry.volumeUUID = statement.optionalText(2);
        entry.records = statement.int64(3);
        entry.errorCode = statement.optionalText(4);
        entry.createdAt = statement.text(5);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace vandrel
