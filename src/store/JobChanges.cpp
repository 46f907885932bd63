#include "store/JobChanges.h"

#include "store/Statement.h"

namespace vandrel::store_detail {

namespace {

// One above the table's highest, so a value never comes back after a row was marked.
#define VANDREL_NEXT_CHANGE_SEQ "(SELECT COALESCE(max(change_seq),0)+1 FROM job_changes)"

constexpr const char* kMarkJob =
    "INSERT INTO job_changes(job_id,change_seq) VALUES(?1," VANDREL_NEXT_CHANGE_SEQ ") "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

constexpr const char* kMarkJobsOfFile =
    "INSERT INTO job_changes(job_id,change_seq) SELECT jf.job_id," VANDREL_NEXT_CHANGE_SEQ " "
    "FROM job_files jf WHERE jf.file_id=?1 "
    "ON CONFLICT(job_id) DO UPDATE SET change_seq=excluded.change_seq;";

#undef VANDREL_NEXT_CHANGE_SEQ

}  // namespace

void markJobChanged(sqlite3* db, const std::string& jobID) {
    Statement statement(db, kMarkJob);
    statement.bindText(1, jobID);
    statement.run();
}

void markJobsOfFileChanged(sqlite3* db, const std::string& fileID) {
    Statement statement(db, kMarkJobsOfFile);
    statement.bindText(1, fileID);
    statement.run();
}

void markEveryJobChanged(sqlite3* db) {
    Statement statement(db, kMarkEveryJobSql);
    statement.run();
}

std::unordered_map<std::string, std::int64_t> readJobChanges(sqlite3* db) {
    std::unordered_map<std::string, std::int64_t> changes;
    Statement statement(db, "SELECT job_id,change_seq FROM job_changes;");
    while (statement.step()) changes.emplace(statement.text(0), statement.int64(1));
    return changes;
}

}  // namespace vandrel::store_detail
