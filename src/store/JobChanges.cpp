/*
 * Keeps a change number per job in job_changes, so a reader can tell what moved by comparing
 * numbers. Each mark made with the statements below writes one more than the table's highest
 * number, either as a new row or over the job's old one. Files that no included job of their own
 * track lists share one row under kUnlistedFilesKey. Nothing here opens a transaction, so a caller
 * that needs the marks to land together with its own change must supply one.
 */
#include "store/JobChanges.h"

#include "store/Statement.h"

namespace vandrel::store_detail {

namespace {

// One above the table's highest, so a value never comes back after a row was marked.
#define VANDREL_NEXT_CHANGE_SEQ "(SELECT COALESCE(max(change_seq),0)+1 FROM job_changes)"

constexpr const char* kMarkJob =
    "INSERT INTO job_changes(job_id,change_seq) VALUES(?1," VANDREL_NEXT_CHANGE_SEQ ") "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

// The subquery does not depend on the row, so all jobs of the file get the same number: with a
// highest of 7, two jobs both become 8.
constexpr const char* kMarkJobsOfFile =
    "INSERT INTO job_changes(job_id,change_seq) SELECT jf.job_id," VANDREL_NEXT_CHANGE_SEQ " "
    "FROM job_files jf WHERE jf.file_id=?1 "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

// The files' own track decides, as in the unqueued backlog.
constexpr const char* kMarkUnlistedFile =
    "INSERT INTO job_changes(job_id,change_seq) SELECT ?2," VANDREL_NEXT_CHANGE_SEQ " "
    "FROM files f WHERE f.id=?1 AND NOT EXISTS (SELECT 1 FROM job_files jf JOIN jobs j ON j.id=jf.job_id "
    "WHERE jf.file_id=f.id AND jf.included=1 AND j.media_track=f.media_track) "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

#undef VANDREL_NEXT_CHANGE_SEQ

}  // namespace

// Changing a job can also change which files count as unlisted, so their shared row is marked too,
// without checking.
void markJobChanged(sqlite3* db, const std::string& jobID) {
    Statement statement(db, kMarkJob);
    statement.bindText(1, jobID);
    statement.run();
    markUnlistedFilesChanged(db);
}

// The second statement inserts nothing while an included job of the file's track lists it.
void markJobsOfFileChanged(sqlite3* db, const std::string& fileID) {
    Statement jobs(db, kMarkJobsOfFile);
    jobs.bindText(1, fileID);
    jobs.run();
    Statement unlisted(db, kMarkUnlistedFile);
    unlisted.bindText(1, fileID).bindText(2, kUnlistedFilesKey);
    unlisted.run();
}

void markEveryJobChanged(sqlite3* db) {
    Statement statement(db, kMarkEveryJobSql);
    statement.run();
}

void markUnlistedFilesChanged(sqlite3* db) {
    Statement statement(db, kMarkJob);
    statement.bindText(1, kUnlistedFilesKey);
    statement.run();
}

// 0 means never marked; the first mark in an empty table is 1.
std::int64_t readUnlistedFilesChange(sqlite3* db) {
    Statement statement(db, "SELECT change_seq FROM job_changes WHERE job_id=?1;");
    statement.bindText(1, kUnlistedFilesKey);
    return statement.step() ? statement.int64(0) : 0;
}

// The map also holds the kUnlistedFilesKey row once it exists, so not every key is a job id.
std::unordered_map<std::string, std::int64_t> readJobChanges(sqlite3* db) {
    std::unordered_map<std::string, std::int64_t> changes;
    Statement statement(db, "SELECT job_id,change_seq FROM job_changes;");
    while (statement.step()) changes.emplace(statement.text(0), statement.int64(1));
    return changes;
}

}  // namespace vandrel::store_detail
