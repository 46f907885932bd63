// The job history (job events, application events, transfer events) and the audit log:
// their writers and the readers of recent rows.
#include <algorithm>
#include <cmath>
#include <string>

#include <sqlite3.h>

#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "store/StoreOperationHelpers.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Limits of the readers.
constexpr std::int64_t kMaxHistoryRows = 5000;
// The caps below are enforced through clampLimit, so a caller asking for more gets a shorter list
// and no error.
constexpr std::int64_t kMaxApplicationEvents = 500;
constexpr std::int64_t kMaxUnplayableSources = 200;
constexpr std::int64_t kMaxDownloadDurations = 100;
// Longest application event reason returned, in user-perceived characters.
constexpr std::size_t kApplicationEventReasonCharacters = 400;

// With a maximum of 500, 0 becomes 1 and 9000 becomes 500. The lower bound matters because SQLite
// treats a negative LIMIT as no limit at all.
std::int64_t clampLimit(std::int64_t limit, std::int64_t maximum) { return std::clamp<std::int64_t>(limit, 1, maximum); }

}  // namespace

namespace store_detail {

// Application events share job_history with job events and are set apart by the reserved
// kApplicationJobID, the same id loadApplicationEvents filters on. Working on the bare connection
// lets the insert join a transaction the caller has open; no lock is taken here.
void insertApplicationEvent(sqlite3* db, std::string_view event, const std::optional<std::string>& reason) {
    Statement statement(db,
                        "INSERT INTO job_history(job_id,event,timestamp,reason,details_json) "
                        "VALUES(?1,?2,datetime('now'),?3,?4);");
    statement.bindText(1, SQLiteStore::kApplicationJobID)
        .bindText(2, event)
        .bindText(3, reason)
        .bindText(4, SQLiteStore::kApplicationEventDetails);
    statement.run();
}

// Newest means the highest id, not the latest timestamp, so the order of insertion decides even if
// the clock was set back. The caller must hold the operation lock, as lastAuditEventDate does.
std::optional<SystemTime> newestAuditTime(sqlite3* db, std::string_view eventType) {
    Statement statement(db, "SELECT timestamp FROM audit_log WHERE event_type=?1 ORDER BY id DESC LIMIT 1;");
    statement.bindText(1, eventType);
    // No event of this type and a null timestamp both give an empty result, so callers can't tell
    // the two apart.
    if (!statement.step()) return std::nullopt;
    const std::optional<std::string> timestamp = statement.optionalText(0);
    if (!timestamp) return std::nullopt;
    return parseSqliteDateTime(*timestamp);
}

}  // namespace store_detail

// ---- Writers -------------------------------------------------------------------------------

void HousekeepingStore::recordApplicationEvent(Tx& tx, std::string_view event,
                                               const std::optional<std::string>& reason) {
    // Both statements below use the transaction's own connection, so dropping the queue plan and
    // recording the event take effect together or not at all.
    sqlite3* db = tx.connection();
    // A new inventory makes the prepared queue plan obsolete.
    if (event == "inventory_started") store_detail::deleteSetting(db, setting_keys::kQueuePreview);
    store_detail::insertApplicationEvent(db, event, reason);
}

// Writes to the audit log alone, so the entry doesn't show up in loadRecentHistory. The three
// false flags are constants in the SQL, not values measured by the preflight.
void HousekeepingStore::recordProjectPreflightCompleted(std::string_view jobID, std::int64_t examinedFiles,
                                                        std::int64_t matchedFiles,
                                                        std::int64_t matchedBytes) {
    OperationLock lock(*this);
    Statement statement(connection(),
                        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
                        "VALUES(datetime('now'),'system','project_local_archive_preflight_completed','job',?1,"
                        "json_object('examinedFiles',?2,'matchedFiles',?3,'matchedBytes',?4,"
                        "'networkStarted',false,'destinationFoldersCreated',false,'cloudMutation',false));");
    statement.bindText(1, jobID).bindInt(2, examinedFiles).bindInt(3, matchedFiles).bindInt(4, matchedBytes);
    statement.run();
}

// ---- Readers -------------------------------------------------------------------------------

std::vector<HistoryRow> HousekeepingStore::loadRecentHistory(std::int64_t limit) {
    OperationLock lock(*this);
    // There is no filter on job_id, so application and transfer events come back mixed with job
    // events. Descending id puts the most recently inserted row first.
    Statement statement(connection(),
                        "SELECT id,job_id,file_id,event,timestamp,bytes,retries,reason "
                        "FROM job_history ORDER BY id DESC LIMIT ?1;");
    statement.bindInt(1, clampLimit(limit, kMaxHistoryRows));
    std::vector<HistoryRow> rows;
    while (statement.step()) {
        HistoryRow row;
        row.id = statement.int64(0);
        row.jobID = statement.text(1);
        row.fileID = statement.optionalText(2);
        row.event = statement.text(3);
        row.timestamp = statement.text(4);
        // Bytes and retries stay optional so that a null column remains distinct from a recorded
        // 0.
        row.bytes = statement.optionalInt64(5);
        row.retries = statement.optionalInt64(6);
        row.reason = statement.optionalText(7);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ApplicationEventRow> HousekeepingStore::loadApplicationEvents(std::int64_t limit) {
    std::vector<ApplicationEventRow> rows;
    {
        // The inner block releases the lock and the statement before the reasons are shortened,
        // since that work needs no database.
        OperationLock lock(*this);
        Statement statement(connection(),
                            "SELECT timestamp,event,reason FROM job_history WHERE job_id=?1 ORDER BY id DESC LIMIT ?2;");
        statement.bindText(1, kApplicationJobID).bindInt(2, clampLimit(limit, kMaxApplicationEvents));
        while (statement.step()) {
            rows.push_back({statement.text(0), statement.text(1), statement.optionalText(2)});
        }
    }
    for (ApplicationEventRow& row : rows) {
        // Cutting by user-perceived characters and not by bytes keeps an accented letter or a
        // joined emoji whole. A reason of 500 such characters comes back as its first 400; a
        // missing reason stays missing.
        if (row.reason) row.reason = unicode::graphemePrefix(*row.reason, kApplicationEventReasonCharacters);
    }
    return rows;
}

// The outer joins keep an event whose file or project row is gone: COALESCE then gives an empty
// path or project name, and the event still counts towards the limit. Events older than 60 days
// are left out however few rows remain.
std::vector<SourceUnplayableFile> HousekeepingStore::loadRecentUnplayableSources(std::int64_t limit) {
    OperationLock lock(*this);
    // Unplayable sources are transfer events, whose job_id names no job: the project is the
    // one of the event's file (the job's project remains the fallback for rows that name one).
    Statement statement(connection(),
                        "SELECT COALESCE(fp.title,jp.title,''),COALESCE(f.display_path,''),h.timestamp "
                        "FROM job_history h "
                        "LEFT JOIN files f ON f.id=h.file_id "
                        "LEFT JOIN projects fp ON fp.id=f.project_id "
                        "LEFT JOIN jobs j ON j.id=h.job_id "
                        "LEFT JOIN projects jp ON jp.id=j.project_id "
                        "WHERE h.event='source_unplayable' AND h.timestamp>=datetime('now','-60 days') "
                        "ORDER BY h.id DESC LIMIT ?1;");
    statement.bindInt(1, clampLimit(limit, kMaxUnplayableSources));
    std::vector<SourceUnplayableFile> rows;
    while (statement.step()) {
        SourceUnplayableFile file;
        file.projectName = statement.text(0);
        file.path = statement.text(1);
        file.at = statement.text(2);
        rows.push_back(std::move(file));
    }
    return rows;
}

// Measures each recent start up to the earliest staging event of the same file at or after it. A
// start at 10:00:00 staged at 10:01:30 gives 90 seconds: julianday returns days, hence the factor
// 86400. Two starts at 10:00 and 10:05 before one staging at 10:06 give two samples, 360 and 60
// seconds.
std::vector<DownloadDurationSample> HousekeepingStore::loadRecentDownloadDurations(std::int64_t limit) {
    OperationLock lock(*this);
    Statement statement(connection(),
                        "SELECT (julianday((SELECT MIN(s.timestamp) FROM job_history s "
                        "WHERE s.file_id=h.file_id AND s.event='download_staged_for_verification' "
                        "AND s.timestamp>=h.timestamp))-julianday(h.timestamp))*86400.0,"
                        "COALESCE((SELECT f.size FROM files f WHERE f.id=h.file_id),0) "
                        "FROM job_history h "
                        "WHERE h.event='started' AND h.timestamp>=datetime('now','-3 hours') "
                        "ORDER BY h.id DESC LIMIT ?1;");
    // The limit counts start events before unfinished ones are skipped, so fewer samples than
    // requested can come back even when older finished downloads exist.
    statement.bindInt(1, clampLimit(limit, kMaxDownloadDurations));
    std::vector<DownloadDurationSample> samples;
    while (statement.step()) {
        // Null means that no staging event follows the start, for example while the download is
        // still running, or that the start names no file.
        const std::optional<double> seconds = statement.optionalReal(0);
        // A duration of 0 is kept: datetime('now') stores whole seconds, so a small file can start
        // and be staged within the same one. Code dividing by the duration has to allow for that.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0) continue;
        // The size is 0 when the file's row is missing or has no size, so it doesn't prove that
        // the file was empty.
        samples.push_back({*seconds, statement.int64(1)});
    }
    return samples;
}

std::optional<SystemTime> HousekeepingStore::lastAuditEventDate(std::string_view eventType) {
    OperationLock lock(*this);
    // newestAuditTime takes no lock itself, so the one above has to cover the whole call.
    return store_detail::newestAuditTime(connection(), eventType);
}

}  // namespace vandrel
