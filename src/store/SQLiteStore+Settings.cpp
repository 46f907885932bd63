// Settings: one app_settings row per key, its value a JSON text. Also the statements the
// other operation files share for settings and application events.
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "store/StoreOperationHelpers.h"
#include "support/Numbers.h"

namespace vandrel {

namespace {

namespace keys = setting_keys;


// The record as compact JSON. Text that is not UTF-8 fails with `notUTF8Message`; any other
// error of the encoder is thrown as it is.
template <class Record>
std::string encodeRecord(const Record& record, std::string_view notUTF8Message) {
    // Converting the record copies its strings unchecked. Their UTF-8 is first examined by dump(),
    // so this conversion stands outside the try, and an error from it reaches the caller
    // untranslated.
    const json value = record;
    try {
        return value.dump();
    } catch (const json::type_error& error) {
        if (error.id == store_detail::kInvalidUTF8ErrorID) throw StoreError::execute(std::string(notUTF8Message));
        throw;
    }
}

// Throws on malformed JSON and also when the record's own conversion rejects the value. The
// loaders below let that through, while saveSourceConfiguration catches it.
template <class Record>
Record decodeRecord(const std::string& text) {
    return jsonutil::parse(text).get<Record>();
}

// Runs `sql` (a SELECT of one member of the key's row, key bound as ?1): nullopt when there
// is no row, else the statement positioned on it.
std::optional<Statement> settingMember(sqlite3* db, std::string_view key, const char* sql) {
    // The returned statement is still open on its row, so the caller must hold the OperationLock
    // until it has read the column. Callers declare the lock first, which means the statement is
    // destroyed before the lock is released.
    Statement statement(db, sql);
    statement.bindText(1, key);
    if (!statement.step()) return std::nullopt;
    return statement;
}

// json_extract gives 1 for true, 0 for false and NULL when the member is absent, so readers
// compare with 1.
constexpr const char* kSelectEnabled = "SELECT json_extract(value_json,'$.enabled') FROM app_settings WHERE key=?1;";

// The word of an audit event of the physical acceptance.
std::string_view phaseWord(PhysicalAcceptancePhase phase) {
    // These words are stored as the tail of audit event names. loadPhysicalAcceptanceStatus
    // searches for two of the resulting names, so changing "waiting_for_disk" or "passed" here
    // alone would stop it finding the times it fills in.
    switch (phase) {
        case PhysicalAcceptancePhase::notStarted: return "not_started";
        case PhysicalAcceptancePhase::readyToDetach: return "ready_to_detach";
        case PhysicalAcceptancePhase::waitingForDisk: return "waiting_for_disk";
        case PhysicalAcceptancePhase::passed: return "passed";
        case PhysicalAcceptancePhase::failed: return "failed";
    }
    // Reached only by a value outside the enumerators above. It then counts as a failure and not
    // as a pass.
    return "failed";
}

}  // namespace

// ---- Shared statements -------------------------------------------------------------------

namespace store_detail {

// One id that is not UTF-8 empties the whole list: {"a","b"} gives ["a","b"], but a bad second id
// gives [] and not ["a"]. Callers get no error and cannot tell this from an empty input.
std::string jsonIDArray(const std::vector<std::string>& ids) {
    try {
        return json(ids).dump();
    } catch (const json::exception&) {
        return "[]";
    }
}

// Writes the text as given, without checking it. It must be valid JSON, because the loaders that
// use json_extract fail on malformed text. updated_at moves on each call, even when the value
// stays the same. Takes no lock itself, so the caller must hold it.
void upsertSetting(sqlite3* db, std::string_view key, std::string_view valueJSON) {
    Statement statement(db,
                        "INSERT INTO app_settings(key,value_json,updated_at) VALUES(?1,?2,datetime('now')) "
                        "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at;");
    statement.bindText(1, key).bindText(2, valueJSON);
    statement.run();
}

// A key without a row is no error: the statement then deletes nothing.
void deleteSetting(sqlite3* db, std::string_view key) {
    Statement statement(db, "DELETE FROM app_settings WHERE key=?1;");
    statement.bindText(1, key);
    statement.run();
}

std::optional<std::string> readSetting(sqlite3* db, std::string_view key) {
    Statement statement(db, "SELECT value_json FROM app_settings WHERE key=?1 LIMIT 1;");
    statement.bindText(1, key);
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

}  // namespace store_detail

using store_detail::readSetting;
using store_detail::upsertSetting;

// ---- Bandwidth, queue and destination switches ------------------------------------------

void HousekeepingStore::saveBandwidthLimit(std::optional<double> megabitsPerSecond) {
    // "No limit" is stored as a row with a null member and does not delete the row.
    // loadBandwidthLimit returns nullopt for both cases.
    std::string value = R"({"mbps":null})";
    if (megabitsPerSecond) {
        // JSON has no form for NaN or infinity, and this text is put together by hand, so no
        // encoder would refuse them. The check comes before the write, which leaves the earlier
        // limit in place. Zero and negative numbers pass.
        if (!std::isfinite(*megabitsPerSecond)) throw StoreError::execute("Bandwidth limit is not a finite number");
        value = R"({"mbps":)" + numbers::formatDouble(*megabitsPerSecond) + "}";
    }
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kBandwidthLimit, value);
}

std::optional<double> HousekeepingStore::loadBandwidthLimit() {
    OperationLock lock(*this);
    auto row = settingMember(connection(), keys::kBandwidthLimit,
                             "SELECT json_extract(value_json,'$.mbps') FROM app_settings WHERE key=?1;");
    if (!row) return std::nullopt;
    return row->optionalReal(0);
}

void HousekeepingStore::saveContinuousQueueEnabled(bool enabled) {
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kContinuousQueue, enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}

void HousekeepingStore::saveAutoResumeEnabled(bool enabled) {
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kAutoResume, enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}

bool HousekeepingStore::loadContinuousQueueEnabled() {
    OperationLock lock(*this);
    auto row = settingMember(connection(), keys::kContinuousQueue, kSelectEnabled);
    // Off unless stored as on: a missing row, a missing member (NULL) and false (0) all give
    // false.
    return row && row->optionalInt64(0) == 1;
}

bool HousekeepingStore::loadAutoResumeEnabled() {
    OperationLock lock(*this);
    auto row = settingMember(connection(), keys::kAutoResume, kSelectEnabled);
    return row && row->optionalInt64(0) == 1;
}

void HousekeepingStore::saveDestinationYearGrouping(bool enabled) {
    OperationLock lock(*this);
    // SQLite has no boolean type, so the bound switch is stored as a number, {"enabled":1} or
    // {"enabled":0}, unlike the true and false of the switches above. json_extract yields 1 or 0
    // for either form.
    Statement statement(connection(),
                        "INSERT INTO app_settings(key,value_json,updated_at) "
                        "VALUES(?1,json_object('enabled',?2),datetime('now')) "
                        "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at;");
    statement.bindText(1, keys::kDestinationYearGrouping).bindBool(2, enabled);
    statement.run();
}

bool HousekeepingStore::loadDestinationYearGrouping() {
    OperationLock lock(*this);
    auto row = settingMember(connection(), keys::kDestinationYearGrouping,
                             "SELECT COALESCE(json_extract(value_json,'$.enabled'),1) FROM app_settings WHERE key=?1;");
    // On by default, the reverse of the other switches. Without a row the inner test is false and
    // the result true; a row lacking the member reads as 1 through COALESCE, again true. Only a
    // stored 0 or false turns grouping off.
    return !(row && row->optionalInt64(0) == 0);
}

bool HousekeepingStore::loadInventoryConfigurationStale() {
    OperationLock lock(*this);
    auto row = settingMember(connection(), keys::kInventoryConfigurationStale,
                             "SELECT json_extract(value_json,'$.stale') FROM app_settings WHERE key=?1;");
    // The flag is set by replaceSourceConfiguration. Without a row the inventory counts as not
    // stale.
    return row && row->optionalInt64(0) == 1;
}

// ---- Retention folder selection ---------------------------------------------------------

void HousekeepingStore::saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders) {
    // What is stored is the result of collapseNestedFolders, so a later load can return a
    // different list from the one passed in. Encoding comes before the lock, so a failure leaves
    // the stored selection as it was.
    const std::string value = encodeRecord(collapseNestedFolders(folders), kRetentionSelectionNotUTF8);
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kRetentionFolderSelection, value);
}

std::vector<DropboxSourceFolder> HousekeepingStore::loadRetentionFolderSelection() {
    std::optional<std::string> stored;
    {
        // The lock covers only the read of the text. Parsing works on the copy after the lock is
        // released, so other store operations need not wait for it.
        OperationLock lock(*this);
        stored = readSetting(connection(), keys::kRetentionFolderSelection);
    }
    if (!stored) return {};
    const json value = jsonutil::parse(*stored);
    // Checked by hand so that the error names the setting. A bad element inside the array still
    // fails in the conversion below.
    if (!value.is_array()) throw JsonError("retention_folder_selection: expected an array");
    return value.get<std::vector<DropboxSourceFolder>>();
}

// ---- Source configuration -----------------------------------------------------------------

void HousekeepingStore::saveSourceConfiguration(const SourceConfiguration& configuration) {
    // Encoded first: a configuration that is not UTF-8 fails with its own message before
    // anything else looks at it.
    const std::string value = encodeRecord(configuration, kSourceConfigurationNotUTF8);
    const std::string fingerprint = configuration.inventoryFingerprint();
    OperationLock lock(*this);
    // The comparison and the writes share one immediate transaction, so no other writer can
    // change the stored configuration in between.
    runTransaction([&](Tx& tx) {
        // Stays empty when there is no row or when the stored text cannot be decoded.
        std::optional<std::string> storedFingerprint;
        // Without this catch, a stored text that no longer decodes would make each later save
        // fail, and the setting could not be replaced through this method.
        try {
            if (auto stored = readSetting(connection(), keys::kSourceConfiguration)) {
                storedFingerprint = decodeRecord<SourceConfiguration>(*stored).inventoryFingerprint();
            }
        } catch (const std::exception&) {
            // Unreadable counts as nothing stored: the inventory is invalidated below.
        }
        // An empty optional never equals a string, so a first save, or one over unreadable text,
        // goes on to the full replacement.
        if (storedFingerprint == fingerprint) {
            // Names and other details outside the fingerprint change without invalidating.
            upsertSetting(connection(), keys::kSourceConfiguration, value);
            // Leaves only the lambda; the write above still ends with the transaction that
            // runTransaction manages.
            return;
        }
        replaceSourceConfiguration(tx, value);
    });
}

// Overwrites the configuration without comparing fingerprints, so nothing is invalidated. Use it
// only when the fingerprint is unchanged; otherwise the stale flag and the queue preview would no
// longer match the stored configuration.
void HousekeepingStore::saveSourceConfigurationMetadata(const SourceConfiguration& configuration) {
    const std::string value = encodeRecord(configuration, kSourceConfigurationMetadataNotUTF8);
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kSourceConfiguration, value);
}

// Takes the open transaction because its writes belong together: a new configuration without the
// stale flag would let the old inventory pass as current.
void HousekeepingStore::replaceSourceConfiguration(Tx& tx, std::string_view configurationJSON) {
    sqlite3* db = tx.connection();
    upsertSetting(db, keys::kSourceConfiguration, configurationJSON);
    // The preview goes in the same transaction, so no reader finds it beside the new
    // configuration.
    store_detail::deleteSetting(db, keys::kQueuePreview);
    upsertSetting(db, keys::kInventoryConfigurationStale, R"({"stale":true})");
    store_detail::insertApplicationEvent(db, "inventory_invalidated", std::string(kInventoryInvalidatedReason));
}

SourceConfiguration HousekeepingStore::loadSourceConfiguration() {
    std::optional<std::string> stored;
    {
        OperationLock lock(*this);
        stored = readSetting(connection(), keys::kSourceConfiguration);
    }
    // No row gives a default configuration, but unreadable text throws here, although
    // saveSourceConfiguration treats it as nothing stored.
    if (!stored) return SourceConfiguration{};
    return decodeRecord<SourceConfiguration>(*stored);
}

// ---- Acceptance -----------------------------------------------------------------------------

void HousekeepingStore::saveAcceptanceReport(const AcceptanceReport& report) {
    const std::string value = encodeRecord(report, kAcceptanceReportNotUTF8);
    // The audit row says what the report says: only a passed report is recorded as passed.
    const char* event = report.result == AcceptanceReport::kPassed ? "live_acceptance_passed" : "live_acceptance_failed";
    OperationLock lock(*this);
    // Two statements without a transaction: a failed audit row leaves the stored report.
    upsertSetting(connection(), keys::kAcceptanceReport, value);
    // The details hold figures and flags, not the whole report. SQLite's false is the number 0, so
    // tokensIncluded is written as 0, and the bound flags likewise as 1 or 0.
    Statement audit(connection(),
                    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                    "VALUES(datetime('now'),'system',?1,'application',NULL,json_object("
                    "'fixtureBytes',?2,'resumeOffset',?3,'sizeVerified',?4,'hashVerified',?5,"
                    "'volumeUUIDMatched',?6,'tokensIncluded',false));");
    audit.bindText(1, event)
        .bindInt(2, report.fixtureBytes)
        .bindInt(3, report.resumedFromOffset)
        .bindBool(4, report.sizeVerified)
        .bindBool(5, report.dropboxContentHashVerified)
        .bindBool(6, report.volumeUUIDMatched);
    audit.run();
}

std::optional<AcceptanceReport> HousekeepingStore::loadAcceptanceReport() {
    std::optional<std::string> stored;
    {
        OperationLock lock(*this);
        stored = readSetting(connection(), keys::kAcceptanceReport);
    }
    // nullopt means that no report is stored, which callers can tell from a stored report that
    // failed.
    if (!stored) return std::nullopt;
    return decodeRecord<AcceptanceReport>(*stored);
}

void HousekeepingStore::savePhysicalAcceptanceStatus(const PhysicalAcceptanceStatus& status) {
    const std::string value = encodeRecord(status, kPhysicalAcceptanceNotUTF8);
    // For example, the phase passed gives "physical_acceptance_passed", the name the loader looks
    // up.
    const std::string event = "physical_acceptance_" + std::string(phaseWord(status.phase));
    OperationLock lock(*this);
    upsertSetting(connection(), keys::kPhysicalAcceptance, value);
    // Each save adds an audit row, even when the phase is the same as before. As in
    // saveAcceptanceReport, there is no transaction, so the status stays stored if this insert
    // fails.
    Statement audit(connection(),
                    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                    "VALUES(datetime('now'),'system',?1,'application',NULL,"
                    "json_object('durableOffset',?2,'tokensIncluded',false));");
    audit.bindText(1, event).bindInt(2, status.durableOffset);
    audit.run();
}

PhysicalAcceptanceStatus HousekeepingStore::loadPhysicalAcceptanceStatus() {
    std::optional<std::string> stored;
    std::optional<SystemTime> waitingSince;
    std::optional<SystemTime> passedAt;
    {
        OperationLock lock(*this);
        stored = readSetting(connection(), keys::kPhysicalAcceptance);
        // The audit times are read under the same lock as the status, and only when there is a
        // status to complete.
        if (stored) {
            waitingSince = store_detail::newestAuditTime(connection(), "physical_acceptance_waiting_for_disk");
            passedAt = store_detail::newestAuditTime(connection(), "physical_acceptance_passed");
        }
    }
    if (!stored) return PhysicalAcceptanceStatus::initial();
    PhysicalAcceptanceStatus status = decodeRecord<PhysicalAcceptanceStatus>(*stored);
    // A time in the stored status wins; the audit time only fills a gap. If the audit log has none
    // either, the field stays empty.
    if (!status.detachedAt) status.detachedAt = waitingSince;
    if (!status.reattachedAt) status.reattachedAt = passedAt;
    return status;
}

// ---- Markers -----------------------------------------------------------------------------

std::optional<SystemTime> HousekeepingStore::loadSettingMarkerDate(std::string_view key) {
    OperationLock lock(*this);
    auto row = settingMember(connection(), key, "SELECT json_extract(value_json,'$.at') FROM app_settings WHERE key=?1;");
    if (!row) return std::nullopt;
    // The marker holds seconds since 1970: {"at":86400} is the start of 2 January 1970 UTC. A
    // missing or null member gives nullopt, the same as a missing row.
    const std::optional<double> seconds = row->optionalReal(0);
    if (!seconds) return std::nullopt;
    return fromSecondsSince1970(*seconds);
}

}  // namespace vandrel
